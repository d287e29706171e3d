#include "cli/Runner.h"

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <memory>

#include "carvex/Destination.h"
#include "carvex/Operations.h"
#include "cli/TerminalReporter.h"
#include "formats/Coding.h"
#include "formats/OwnExecutable.h"
#include "formats/PieceName.h"
#include "formats/SetFormat.h"
#include "vimbrel/Extractor.h"

#ifndef CARVEX_VERSION
#define CARVEX_VERSION "unknown"
#endif

namespace cli {
namespace {

constexpr char kProgram[] = "carvex-cli";

std::int64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The extractor image length E from the stub length word at the end of
// |self_path|, or 0 if it cannot be read; only sizes the progress bar.
std::int64_t StubLength(const std::string& self_path) {
  std::ifstream in(self_path, std::ios::binary);
  unsigned char word[formats::kStubWordSize] = {};
  if (!in.seekg(-static_cast<std::streamoff>(sizeof word), std::ios::end)) return 0;
  if (!in.read(reinterpret_cast<char*>(word), sizeof word)) return 0;
  return formats::DecodeFixed32(word);
}

// The joined size of the plain set of |piece0|: every piece it counts, less
// the header.
std::int64_t PlainSetDataSize(const std::string& piece0) {
  std::ifstream in(piece0, std::ios::binary);
  char bytes[formats::kSetHeaderSize] = {};
  in.read(bytes, sizeof bytes);
  const formats::SetHeader header =
      formats::ReadSetHeader(std::string_view(bytes, static_cast<std::size_t>(in.gcount())));
  if (!header.valid) return 0;
  std::int64_t total = SizeOf(piece0) - static_cast<std::int64_t>(formats::kSetHeaderSize);
  for (int i = 1; i < header.count; ++i) total += SizeOf(formats::PieceName(piece0, i));
  return total;
}

std::int64_t SelfExtractingSetDataSize(const vimbrel::VimbrelExtractor& extractor) {
  std::int64_t total = extractor.fileLength() - extractor.stubLength() -
                       static_cast<std::int64_t>(formats::kTrailerSize);
  if (total < 0) total = 0;
  const std::string base = formats::SelfExtractingBaseName(extractor.selfPath());
  for (int i = 1; i < extractor.numPieces(); ++i) {
    const std::string name = formats::PieceName(base, i);
    if (!Exists(name)) break;
    total += SizeOf(name);
  }
  return total;
}

// Prints what the operation showed: to |out| when it succeeded, to |err|
// when it failed, each text on its own line as the operation worded it.
int Conclude(TerminalReporter& reporter, bool ok, const Streams& streams) {
  reporter.Finish();
  std::ostream& stream = ok ? streams.out : streams.err;
  for (const std::string& text : reporter.messages()) stream << text << '\n';
  stream.flush();
  return ok ? kExitSuccess : kExitFailed;
}

int RunCarvexOperation(const Command& command, const Streams& streams) {
  const bool sfx = command.subcommand == Subcommand::kSfx;
  const bool splice = command.subcommand == Subcommand::kSplice;

  carvex::RunSettings settings;
  settings.operation = splice ? carvex::Operation::kSplice : carvex::Operation::kSplit;
  settings.selfExtracting = sfx;
  if (command.size) {
    settings.unit = command.size->unit;
    settings.sizeIndex = command.size->index;
  }
  settings.sourcePath = command.input;
  settings.destinationPath =
      command.destination.value_or(DefaultDestination(command.subcommand, command.input));
  const std::string self_path =
      command.selfPath.value_or(sfx ? formats::LocateOwnExecutable().path : std::string());

  std::unique_ptr<OutputMeter> meter;
  std::int64_t total = 0;
  if (splice) {
    meter = std::make_unique<SingleFileMeter>(settings.destinationPath);
    total = PlainSetDataSize(command.input);
  } else if (sfx) {
    meter = std::make_unique<PieceSetMeter>("Writing ");
    total = StubLength(self_path) + SizeOf(command.input) +
            static_cast<std::int64_t>(formats::kTrailerSize);
  } else {
    meter = std::make_unique<PieceSetMeter>("");
    total = SizeOf(command.input) + static_cast<std::int64_t>(formats::kSetHeaderSize);
  }

  TerminalReporter reporter(streams.progress);
  reporter.Track(*meter, total);
  carvex::CarvexOperations operations(reporter);
  operations.SetSelfPath(self_path);
  const bool ok = operations.OnRun(settings);
  return Conclude(reporter, ok, streams);
}

int RunExtract(const Command& command, const Streams& streams) {
  // The set is read, never run: the extractor's engine takes piece 0 as a
  // plain file.
  TerminalReporter reporter(streams.progress);
  vimbrel::VimbrelExtractor extractor(reporter);
  if (!extractor.InitExtractorFor(command.input)) return Conclude(reporter, false, streams);

  const std::string destination = command.destination.value_or(extractor.proposedDestination());
  SingleFileMeter meter(destination);
  reporter.Track(meter, SelfExtractingSetDataSize(extractor));
  const bool ok = extractor.RunExtraction(destination) == vimbrel::ExtractionOutcome::kSuccess;
  return Conclude(reporter, ok, streams);
}

}  // namespace

std::string DefaultDestination(Subcommand subcommand, const std::string& input) {
  switch (subcommand) {
    case Subcommand::kSplit:
      return carvex::ProposeDestination(0, 0, input);
    case Subcommand::kSfx:
      return carvex::ProposeDestination(0, 1, input);
    case Subcommand::kSplice:
      return carvex::ProposeDestination(1, 0, input);
    case Subcommand::kExtract:
      return formats::StemOf(input);
  }
  return std::string();
}

int RunCommand(const Command& command, const Streams& streams) {
  if (command.subcommand == Subcommand::kExtract) return RunExtract(command, streams);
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
