// The extractor without its window: rebuilds the file, describes the set
// or checks it, through the same engine and with the same messages as the
// window. Messages go to standard error, the description and the check's
// verdict to standard output.
#pragma once

#include <string>

#include "vimbrel/TerminalArgs.h"

namespace vimbrel {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// Runs |options| on the set whose piece 0 is the running program. Returns
// the exit status: 0 on success (and for --info and --check, a whole set),
// 1 otherwise, 128 + the signal when stopped by one.
int RunTerminalMode(const TerminalOptions& options);

}  // namespace vimbrel
