// The names in a folder, for the files that lie beside a set without being
// named by it (recovery files of any number).
#pragma once

#include <string>
#include <vector>

namespace platform {

// The entries of |folder| ("" for the working folder), without "." and
// "..", in no particular order; empty when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& folder);

// A new folder only this user may enter, under $TMPDIR (or /tmp), for
// files a run needs away from the set it reads; its path ends in '/'.
// Throws FileError.
std::string MakePrivateFolder();
// Removes |folder| and the files in it; errors are passed over (what is
// left is the system's temporary space).
void RemovePrivateFolder(const std::string& folder);

}  // namespace platform
