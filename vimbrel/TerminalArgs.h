// The extractor's command line: film.exe [DEST] [--force] [--info]
// [--check] [--help] [--version].
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vimbrel {

struct TerminalOptions {
  std::optional<std::string> destination;
  bool force = false;  // an existing destination may be replaced
  bool info = false;   // describe the set, write nothing
  bool check = false;  // verify the set, write nothing
};

struct TerminalArgs {
  enum class Kind { kRun, kHelp, kVersion, kUsageError };
  Kind kind = Kind::kRun;
  TerminalOptions options;
  std::string error;  // for kUsageError
};

inline constexpr int kExitUsage = 2;

// |args| without the program name, read with getopt_long's conventions
// (terminal/Options.h): long options by any unambiguous abbreviation, -V
// for --version, "--" ending the options, so that a destination may begin
// with '-'. --help and --version answer unless a usage error comes first.
TerminalArgs ParseTerminalArgs(const std::vector<std::string>& args);

// The --help text; |program| is the name the user started us by.
std::string TerminalUsage(const std::string& program);

}  // namespace vimbrel
