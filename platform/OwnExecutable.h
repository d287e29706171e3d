// Where a running program finds its own executable file.
//
// The kernel's record of the running image (/proc/self/exe) is used, not the
// working directory: on Linux a program lives in a bin folder under a name
// without extension, and a self-extracting piece may be started from any
// folder. Letter case is kept, since Linux file names are case-sensitive.
//
// Where /proc is not mounted (some chroots, containers and sandboxes) the
// path the program was started by is followed instead: the one the kernel
// put in the auxiliary vector, then the name it was started under, looked up
// in PATH when it has no slash.
#pragma once

#include <string>

namespace platform {

struct OwnExecutable {
  std::string path;     // absolute; empty when it could not be found
  std::string problem;  // when it could not: why, in one sentence
};

OwnExecutable FindOwnExecutable();

// The absolute path of the running executable; empty when it cannot be
// found.
std::string OwnExecutablePath();

}  // namespace platform
