// Where a running program finds its own executable file.
//
// The kernel's record of the running image (/proc/self/exe) is used, not the
// working directory: on Linux a program lives in a bin folder under a name
// without extension, and a self-extracting piece may be started from any
// folder. Letter case is kept, since Linux file names are case-sensitive.
#pragma once

#include <string>

namespace formats {

struct OwnExecutable {
  std::string path;  // absolute path of the running executable
  std::string stem;  // path without its extension (from the file name's last '.')
};

// Empty path and stem when the kernel does not tell.
OwnExecutable LocateOwnExecutable();

// The stem of |path|: the path less the file name's extension, if any.
std::string StemOf(const std::string& path);

}  // namespace formats
