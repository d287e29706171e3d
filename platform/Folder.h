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
// files a run needs away from the set it reads; its path ends in '/'. The
// run holds it (a lock on a file in it) until RemovePrivateFolder or its
// end, however it ends; the private folders of runs that are gone are
// removed first (RemoveAbandonedPrivateFolders). Throws FileError.
std::string MakePrivateFolder();
// Removes |folder|, made by MakePrivateFolder, and the files in it; errors
// are passed over (what is left is the system's temporary space).
void RemovePrivateFolder(const std::string& folder);

// Removes the private folders (and their files) of this user's runs that
// are gone: a run killed outright cannot remove its own. A folder whose run
// still holds it stays. Returns their paths, which TakeRemovedPrivateFolders
// also gives until it is called.
std::vector<std::string> RemoveAbandonedPrivateFolders();
// The folders RemoveAbandonedPrivateFolders removed since the last call.
std::vector<std::string> TakeRemovedPrivateFolders();

}  // namespace platform
