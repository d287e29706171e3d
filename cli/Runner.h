// carvex-cli's commands: each runs one operation of the splitter or the
// extractor through a TerminalReporter and turns its outcome into an exit
// status.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// "--dest -": the joined file goes to standard output, the descriptor the
// tool was given (platform::kStandardOutputName).
inline constexpr char kStandardOutputName[] = "-";

// Standard output is for data (a join with "--dest -", --help, --version);
// every message of an operation goes to standard error.
struct Streams {
  std::ostream& out;       // --help, --version
  std::ostream& err;       // the operations' messages, success or failure, and usage errors
  std::ostream* progress;  // the progress bar; null when not on a terminal
  bool out_is_terminal = false;  // binary data is not written there
};

// Parses |args| (without the program name) and runs the command.
int RunCommandLine(const std::vector<std::string>& args, const Streams& streams);

// Runs a parsed command; returns kExitSuccess or kExitFailed.
int RunCommand(const Command& command, const Streams& streams);

// The destination used when --dest is not given, as the dialog proposes it.
// Not for extract, whose default comes from the set itself.
std::string DefaultDestination(Subcommand subcommand, const std::string& input);

}  // namespace cli
