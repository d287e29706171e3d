// The names in a folder, for the files that lie beside a set without being
// named by it (recovery files of any number).
#pragma once

#include <string>
#include <vector>

namespace platform {

// The entries of |folder| ("" for the working folder), without "." and
// "..", in no particular order; empty when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& folder);

}  // namespace platform
