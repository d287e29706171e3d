// The extractor without its window: rebuilds the file, describes the set
// or checks it, through the same engine and with the same messages as the
// window. Messages go to standard error, the description and the check's
// verdict to standard output.
#pragma once

#include <string>
#include <vector>

#include "vimbrel/TerminalArgs.h"

namespace engine {
class PieceRepair;
}

namespace vimbrel {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// Runs |options| on the set whose piece 0 is the running program. Returns
// the exit status: 0 on success (and for --info and --check, a whole set),
// 1 otherwise, 128 + the signal when stopped by one. |repair|, when given,
// rebuilds pieces a rebuild of the file finds missing or damaged.
int RunTerminalMode(const TerminalOptions& options, engine::PieceRepair* repair = nullptr);

// The program started with |args| (without its own name): --help, --version,
// a usage error, or RunTerminalMode. |program| names it in messages.
int RunCommandLine(const std::string& program, const std::vector<std::string>& args,
                   engine::PieceRepair* repair = nullptr);

// The name the user started us by, for messages: piece 0's own name.
std::string ProgramName(const char* argv0);

}  // namespace vimbrel
