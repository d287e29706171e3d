// The command line of carvex-cli, parsed into one command or a usage error.
//
// Parsing touches no file: whether the paths exist is the operations'
// business, and they say so in their own words.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/RunSettings.h"
#include "engine/SizeTables.h"

namespace cli {

// The SOURCE of a split that stands for standard input.
inline constexpr char kStandardInputName[] = "-";

enum class Subcommand { kSplit, kSfx, kSplice, kExtract, kVerify, kRepair };

// A piece size as the size lists offer it, e.g. "1.38MB" or "512KB".
struct SizeChoice {
  engine::Unit unit = engine::Unit::kMB;
  int index = 0;  // position in that unit's list
};

// The system a self-extracting piece 0 is for when --for is not given: the
// one the tool runs on, whose user is the likelier to open it.
#ifdef _WIN32
inline constexpr engine::ExtractorSystem kOwnSystem = engine::ExtractorSystem::kWindows;
#else
inline constexpr engine::ExtractorSystem kOwnSystem = engine::ExtractorSystem::kLinux;
#endif

struct Command {
  Subcommand subcommand = Subcommand::kSplit;
  std::string input;                       // SOURCE or PIECE0
  std::optional<SizeChoice> size;          // split and sfx only
  std::optional<std::string> destination;  // --dest; empty means the default
  bool no_checksum = false;                // split and sfx: write no checksum file
  bool no_verify = false;                  // splice and extract: ignore the checksum file
  bool force = false;                      // splice and extract: replace an existing file
  bool quiet = false;                      // no success line and no progress bar
  int recovery = 0;                        // split and sfx: recovery blocks to write
  // sfx: the system piece 0 runs on (--for linux|windows).
  engine::ExtractorSystem extractor_system = kOwnSystem;
  // Hidden: the file whose tail carries the extractor image, in place of
  // the running executable. Only the tests use it.
  std::optional<std::string> selfPath;
};

struct ParseResult {
  enum class Kind { kRun, kHelp, kVersion, kUsageError };
  Kind kind = Kind::kUsageError;
  Command command;
  std::string error;  // kUsageError: what is wrong, one line
};

// |args| excludes the program name.
ParseResult ParseCommandLine(const std::vector<std::string>& args);

// "1.38MB" and the like; nullopt for anything that is not on the lists.
std::optional<SizeChoice> ParseSize(const std::string& text);

// The accepted sizes, space-separated: all of them, or the MB list alone.
std::string AcceptedSizes(bool mb_only);

std::string UsageText();

}  // namespace cli
