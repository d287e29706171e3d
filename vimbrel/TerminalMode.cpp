/*
 * Runs the extractor from a command line and turns each result into an exit status. RunCommandLine
 * answers help, version and usage errors itself and hands the rest to RunTerminalMode, which
 * starts the engine on the set and then describes, checks or extracts. All three share one
 * extractor and one reporter, and a successful InitExtractor must come before any of them.
 */
#include "vimbrel/TerminalMode.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "engine/Wording.h"
#include "engine/ops/Extraction.h"
#include "engine/Failure.h"
#include "engine/Wording.h"
#include "engine/set/Destination.h"
#include "engine/set/SetCheck.h"
#include "engine/ops/Verify.h"
#include "formats/PieceName.h"
#include "formats/SetFormat.h"
#include "platform/File.h"
#include "terminal/ProgressBar.h"
#include "terminal/StopSignals.h"
#include "vimbrel/TerminalReporter.h"

#ifndef CARVEX_VERSION
// Used when the build defines no version, so that --version still prints a line.
#define CARVEX_VERSION "unknown"
#endif

namespace vimbrel {
namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// The bytes the set holds: piece 0's data slice (between the image and the
// trailer) and every numbered piece there is.
std::int64_t DataSize(const engine::SetReading& reading) {
  // With data from 1000 to 5000 in piece 0 and 8000 bytes in numbered pieces, this gives 4000 +
  // 8000 = 12000.
  return reading.data_end - reading.data_start + reading.survey.NumberedLength();
}

std::string Problem(const engine::PieceState& piece) {
  return "the piece " + Quoted(piece.name) + " is " + piece.Describe();
}

std::string BytesText(std::int64_t bytes) {
  return engine::Counted(bytes, "byte", "bytes");
}

// The first problem found in the survey decides three things: the note on the data size, the last
// line and the exit status.
int PrintInfo(const engine::Extractor& extractor) {
  // The pieces as start-up surveyed them, with the trailer.
  const engine::SetReading& reading = extractor.reading();
  const engine::PieceState* problem = reading.survey.FirstProblem();
  std::string data = BytesText(DataSize(reading));
  if (problem != nullptr) data += " in the pieces present";
  std::printf("Set:          %s\n", extractor.self_path().c_str());
  std::printf("Pieces:       %d\n", static_cast<int>(extractor.num_pieces()));
  std::printf("Piece size:   %s\n", BytesText(extractor.file_length()).c_str());
  std::printf("Destination:  %s\n", extractor.proposed_destination().c_str());
  std::printf("Data size:    %s\n", data.c_str());
  if (problem == nullptr) {
    std::printf("All present:  yes\n");
  } else {
    std::printf("All present:  no, %s\n", Problem(*problem).c_str());
  }
  return problem == nullptr ? kExitSuccess : kExitFailure;
}

// What the recovery files beside the set could do for it, as carvex-cli's
// verify says it; nothing without recovery files or a repair to ask.
std::optional<std::string> RecoveryLine(const engine::PieceRepair* repair,
                                        const std::string& piece0, TerminalReporter& reporter,
                                        engine::VerifyReport& report) {
  // A null repair gives no verdict, and a failure while asking becomes the verdict's text. The
  // check therefore still prints what it found when the recovery files cannot be read.
  if (repair == nullptr) return std::nullopt;
  try {
    return repair->Verdict(piece0, reporter, report);
  } catch (const engine::OperationError& e) {
    return e.what();
  } catch (const platform::FileError& e) {
    return e.Text(engine::kExtractErrorTextMax);
  }
}

// The same check as carvex-cli's verify: every piece there and of the
// right length, every digest when the checksum file lies beside the set, and
// whether the recovery files can rebuild what is not.
int RunCheck(const engine::Extractor& extractor, TerminalReporter& reporter,
             const engine::PieceRepair* repair) {
  engine::VerifyReport report = engine::VerifySet(extractor.self_path(), reporter);
  // Asked before report.Good() is read, because the verdict call receives the report by non-const
  // reference and may change it.
  const std::optional<std::string> verdict =
      RecoveryLine(repair, extractor.self_path(), reporter, report);
  // Ends the bar before the results are printed, since both can go to the same terminal.
  reporter.Finish();
  // A set that is not good has its problems listed one by one ahead of the summary, all on
  // standard error.
  if (!report.Good()) {
    for (const std::string& problem : report.problems) std::fprintf(stderr, "%s\n", problem.c_str());
    std::fprintf(stderr, "%s\n", report.Summary().c_str());
    for (const std::string& note : report.notes) std::fprintf(stderr, "%s\n", note.c_str());
    if (verdict) std::fprintf(stderr, "%s\n", verdict->c_str());
    return kExitFailure;
  }
  std::printf("%s%s\n", report.Summary().c_str(),
              report.digests_checked ? ", their digests as the checksum file lists them" : "");
  for (const std::string& note : report.notes) std::printf("%s\n", note.c_str());
  if (verdict) std::printf("%s\n", verdict->c_str());
  return kExitSuccess;
}

// DEST, or the proposed destination; a DEST that is a folder receives the
// file under its proposed name.
std::string DestinationFor(const TerminalOptions& options, const engine::Extractor& extractor) {
  // Without DEST the proposed path is used as it is. With a proposed "/a/film.avi" and an existing
  // folder "out", the result is "out/film.avi". For "out/" the name part starts at the end of the
  // string, so no second separator is added.
  const std::string& proposed = extractor.proposed_destination();
  if (!options.destination) return proposed;
  const std::string& named = *options.destination;
  if (platform::KindOf(named) != platform::PathKind::kDirectory) return named;
  const std::string name = proposed.substr(formats::FileNameStart(proposed));
  return formats::FileNameStart(named) == named.size() ? named + name
                                                       : named + kSeparator + name;
}

int Extract(engine::Extractor& extractor, TerminalReporter& reporter,
            const TerminalOptions& options) {
  const std::string destination = DestinationFor(options, extractor);
  // Without a window nobody is asked before a file is replaced.
  if (!options.force && engine::ReplacesExistingFile(destination)) {
    reporter.ShowMessage(engine::ExistingFileText(destination));
    return kExitFailure;
  }
  // Signals are watched only around the extraction; --info and --check do not come here.
  terminal::WatchStopSignals();
  const engine::ExtractionOutcome outcome = extractor.RunExtraction(destination);
  reporter.Finish();
  // Looked at before the outcome, so a stopped run reports its signal whatever the engine
  // returned: signal 2 gives 130.
  if (terminal::StopSignal() != 0) return 128 + terminal::StopSignal();
  // A refused destination counts as a failure here, as there is nobody to choose another.
  return outcome == engine::ExtractionOutcome::kSuccess ? kExitSuccess : kExitFailure;
}

}  // namespace

int RunTerminalMode(const TerminalOptions& options, engine::PieceRepair* repair) {
  // A null second argument turns the bar off, while messages still go to standard error. The
  // reporter is declared before the extractor that uses it, and so outlives it.
  TerminalReporter reporter(stderr, terminal::ErrorStreamShowsBar() ? stderr : nullptr);
  engine::Extractor extractor(reporter);
  extractor.SetRepair(repair);
  // No message is added here; the function only passes the failure on as status 1.
  if (!extractor.InitExtractor()) return kExitFailure;
  if (options.info) {
    const int status = PrintInfo(extractor);
    // With both --info and --check the description is printed first, its status is dropped, and
    // the check decides the result.
    if (!options.check) return status;
  }
  if (options.check) return RunCheck(extractor, reporter, repair);
  return Extract(extractor, reporter, options);
}

std::string ProgramName(const char* argv0) {
  // A null or empty argv[0] falls back to "vimbrel"; "./film.exe" gives "film.exe".
  const std::string path = argv0 && *argv0 ? argv0 : "vimbrel";
  return path.substr(formats::FileNameStart(path));
}

int RunCommandLine(const std::string& program, const std::vector<std::string>& args,
                   engine::PieceRepair* repair) {
  const TerminalArgs parsed = ParseTerminalArgs(args);
  switch (parsed.kind) {
    case TerminalArgs::Kind::kHelp:
      std::fputs(TerminalUsage(program).c_str(), stdout);
      return kExitSuccess;
    case TerminalArgs::Kind::kVersion:
      std::printf("Vimbrel %s\n", CARVEX_VERSION);
      return kExitSuccess;
    case TerminalArgs::Kind::kUsageError:
      // Standard output stays empty on a usage error, and status 2 sets it apart from a failed
      // run.
      std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program.c_str(),
                   parsed.error.c_str(), program.c_str());
      return kExitUsage;
    case TerminalArgs::Kind::kRun:
      break;
  }
  return RunTerminalMode(parsed.options, repair);
}

}  // namespace vimbrel
