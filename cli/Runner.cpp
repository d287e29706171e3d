#include "cli/Runner.h"

#include "cli/ErrorLine.h"
#include "cli/TerminalReporter.h"
#include "engine/set/Destination.h"
#include "engine/ops/Extraction.h"
#include "engine/ops/Operations.h"
#include "engine/ops/Repair.h"
#include "engine/ops/Verify.h"
#include "formats/PieceName.h"
#include "platform/File.h"
#include "platform/Names.h"
#include "platform/OwnExecutable.h"

#ifndef CARVEX_VERSION
#define CARVEX_VERSION "unknown"
#endif

namespace cli {
namespace {

constexpr char kProgram[] = "carvex-cli";

// The destination as the engine takes it: "--dest -" is standard output;
// a default name that happens to be "-" (from "-.000") is the file.
std::string DestinationPath(const std::optional<std::string>& given, const std::string& fallback) {
  if (given) return *given == kStandardOutputName ? platform::kStandardOutputName : *given;
  return fallback == platform::kStandardOutputName ? "./" + fallback : fallback;
}

// The progress bar's stream, none when told to be quiet.
std::ostream* ProgressFor(const Command& command, const Streams& streams) {
  return command.quiet ? nullptr : streams.progress;
}

// Prints what the operation showed, each text on its own line, to standard
// error: standard output may be carrying the joined file. Failures as
// errors (ErrorLine), notes as the operation worded them; quiet, no
// success line.
int Conclude(TerminalReporter& reporter, bool ok, const Command& command, const Streams& streams) {
  reporter.Finish();
  std::ostream& stream = streams.err;
  for (const TerminalReporter::Shown& shown : reporter.shown()) {
    if (shown.failure)
      stream << ErrorLine(command.subcommand, command.input, shown.text) << '\n';
    else if (!command.quiet || shown.text != engine::kMsgSuccess)
      stream << shown.text << '\n';
  }
  stream.flush();
  return ok ? kExitSuccess : kExitFailed;
}

// Whether a join keeps a file it finds at |destination| and fails: unless
// told --force, and but for the file standard output writes to
// (the file the shell redirected it to), which is standard
// output by another name.
bool KeepsExisting(const Command& command, const std::string& destination) {
  if (command.force) return false;
  const platform::PathIdentity out = platform::IdentifyStandardOutput();
  return !(out.exists && platform::SameTarget(platform::IdentifyFile(destination), out));
}

int RunCarvexOperation(const Command& command, const Streams& streams) {
  const bool sfx = command.subcommand == Subcommand::kSfx;
  const bool splice = command.subcommand == Subcommand::kSplice;

  engine::RunSettings settings;
  settings.operation = splice ? engine::Operation::kSplice : engine::Operation::kSplit;
  settings.self_extracting = sfx;
  settings.extractor_system = command.extractor_system;
  if (command.size) {
    settings.unit = command.size->unit;
    settings.size_index = command.size->index;
  }
  settings.source_path = command.input;
  settings.source_is_standard_input = command.input == kStandardInputName;
  settings.write_checksum = !command.no_checksum;
  settings.verify_checksum = !command.no_verify;
  settings.recovery_blocks = command.recovery;
  settings.destination_path =
      DestinationPath(command.destination, DefaultDestination(command.subcommand, command.input));
  settings.keep_existing_destination = KeepsExisting(command, settings.destination_path);
  const std::string self_path =
      command.selfPath.value_or(sfx ? platform::OwnExecutablePath() : std::string());

  TerminalReporter reporter(ProgressFor(command, streams));
  engine::Splitter splitter(reporter);
  splitter.SetSelfPath(self_path);
  const bool ok = splitter.Run(settings);
  return Conclude(reporter, ok, command, streams);
}

int RunExtract(const Command& command, const Streams& streams) {
  // The set is read, never run: the extractor's engine takes piece 0 as a
  // plain file.
  TerminalReporter reporter(ProgressFor(command, streams));
  engine::Extractor extractor(reporter);
  extractor.SetVerifyChecksums(!command.no_verify);
  engine::JoinRepair repair;
  extractor.SetRepair(&repair);
  if (!extractor.InitExtractorFor(command.input)) return Conclude(reporter, false, command, streams);

  const std::string destination =
      DestinationPath(command.destination, extractor.proposed_destination());
  extractor.SetKeepExisting(KeepsExisting(command, destination));
  const bool ok = extractor.RunExtraction(destination) == engine::ExtractionOutcome::kSuccess;
  return Conclude(reporter, ok, command, streams);
}

// One line per problem, naming the piece, then the count: the report is
// the command's output. Quiet, a good set's report is left out.
int RunVerify(const Command& command, const Streams& streams) {
  TerminalReporter reporter(ProgressFor(command, streams));
  engine::VerifyReport report;
  try {
    report = engine::VerifySet(command.input, reporter);
  } catch (const engine::OperationError& e) {
    reporter.Finish();
    streams.err << ErrorLine(command.subcommand, command.input, e.what()) << '\n';
    return kExitFailed;
  }
  std::optional<std::string> verdict;
  try {
    verdict = engine::RecoveryVerdict(command.input, reporter, report);
  } catch (const engine::OperationError& e) {
    verdict = e.what();
  }
  reporter.Finish();
  if (command.quiet && report.Good()) return kExitSuccess;
  for (const std::string& problem : report.problems) streams.out << problem << '\n';
  streams.out << report.Summary() << '\n';
  for (const std::string& note : report.notes) streams.out << note << '\n';
  if (verdict) streams.out << *verdict << '\n';
  streams.out.flush();
  return report.Good() ? kExitSuccess : kExitFailed;
}

// Ends the progress line and prints what the repair showed on its way (the
// descriptions it ignored) on standard error.
void ShowRepairMessages(TerminalReporter& reporter, const Streams& streams) {
  reporter.Finish();
  for (const std::string& text : reporter.messages()) streams.err << text << '\n';
}

// Rebuilds what is missing or damaged, then checks the whole set as verify
// does: whole or not is what the exit status says. Quiet, a whole set's
// closing count is left out; what was rebuilt is still told.
int RunRepair(const Command& command, const Streams& streams) {
  TerminalReporter reporter(ProgressFor(command, streams));
  engine::RepairOutcome repair;
  engine::VerifyReport report;
  try {
    // The pieces are read once before and once after only where the
    // checksum file could not vouch for them: a rebuilt piece never is, so
    // the closing check reads every piece the repair wrote, from the disk.
    const std::vector<std::string> vouched = engine::VerifySet(command.input, reporter).vouched;
    repair = engine::RepairSet(command.input, reporter, vouched);
    report = engine::VerifySet(command.input, reporter, vouched);
    engine::RecoveryVerdict(command.input, reporter, report, false);
  } catch (const engine::OperationError& e) {
    ShowRepairMessages(reporter, streams);
    streams.err << ErrorLine(command.subcommand, command.input, e.what()) << '\n';
    return kExitFailed;
  } catch (const platform::FileError& e) {
    ShowRepairMessages(reporter, streams);
    streams.err << ErrorLine(command.subcommand, command.input, e.what()) << '\n';
    return kExitFailed;
  }
  ShowRepairMessages(reporter, streams);
  const bool told = !command.quiet || !report.Good();
  for (const std::string& name : repair.rebuilt) streams.err << "Rebuilt " << name << '\n';
  if (repair.rebuilt.empty() && told) streams.err << "Nothing to repair.\n";
  if (!repair.disagreement.empty()) streams.err << repair.disagreement << '\n';
  for (const std::string& problem : report.problems) streams.err << problem << '\n';
  if (told) streams.err << report.Summary() << '\n';
  return report.Good() ? kExitSuccess : kExitFailed;
}

}  // namespace

std::string DefaultDestination(Subcommand subcommand, const std::string& input) {
  switch (subcommand) {
    case Subcommand::kSplit:
      return engine::ProposeDestination(engine::Operation::kSplit, false, input);
    case Subcommand::kSfx:
      return engine::ProposeDestination(engine::Operation::kSplit, true, input);
    case Subcommand::kSplice:
      return engine::ProposeDestination(engine::Operation::kSplice, false, input);
    case Subcommand::kExtract:
      return formats::StemOf(input);
    case Subcommand::kVerify:
    case Subcommand::kRepair:
      break;
  }
  return std::string();
}

int RunCommand(const Command& command, const Streams& streams) {
  // A split writes a set of named pieces; only a join has one stream to give.
  const bool splits =
      command.subcommand == Subcommand::kSplit || command.subcommand == Subcommand::kSfx;
  const bool to_standard_output = command.destination == std::string(kStandardOutputName);
  if (splits && to_standard_output) {
    streams.err << kProgram << ": a split cannot write to standard output ('--dest -')\n";
    return kExitUsage;
  }
  if (to_standard_output && streams.out_is_terminal) {
    streams.err << kProgram
                << ": not writing the joined file to a terminal ('--dest -'): it is binary "
                   "data; redirect standard output to a file or a pipe, or give --dest a "
                   "file name\n";
    return kExitUsage;
  }
  if (command.subcommand == Subcommand::kExtract) return RunExtract(command, streams);
  if (command.subcommand == Subcommand::kVerify) return RunVerify(command, streams);
  if (command.subcommand == Subcommand::kRepair) return RunRepair(command, streams);
  return RunCarvexOperation(command, streams);
}

int RunCommandLine(const std::vector<std::string>& args, const Streams& streams) {
  const ParseResult parsed = ParseCommandLine(args);
  switch (parsed.kind) {
    case ParseResult::Kind::kHelp:
      streams.out << UsageText();
      return kExitSuccess;
    case ParseResult::Kind::kVersion:
      streams.out << kProgram << ' ' << CARVEX_VERSION << '\n';
      return kExitSuccess;
    case ParseResult::Kind::kUsageError:
      streams.err << kProgram << ": " << parsed.error << '\n'
                  << "Try '" << kProgram << " --help' for more information.\n";
      return kExitUsage;
    case ParseResult::Kind::kRun:
      break;
  }
  return RunCommand(parsed.command, streams);
}

}  // namespace cli
