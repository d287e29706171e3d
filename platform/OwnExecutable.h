// Where a running program finds its own executable file.
//
// The kernel's record of the running image (/proc/self/exe) is used, not the
// working directory: on Linux a program lives in a bin folder under a name
// without extension, and a self-extracting piece may be started from any
// folder. Letter case is kept, since Linux file names are case-sensitive.
#pragma once

#include <string>

namespace platform {

// The absolute path of the running executable; empty when the kernel does
// not tell.
std::string OwnExecutablePath();

}  // namespace platform
