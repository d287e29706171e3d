// What a name a run reads or writes stands for, before anything is opened:
// the file it resolves to (symbolic links followed, a missing last component
// kept), so that two names of one file are known as one before a byte is
// written.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace platform {

// The characters that end a folder in a path: "/", and on Windows "\\/".
extern const char kPathSeparators[];

// |path| with every symbolic link followed and made absolute: the real path
// of the file when it exists; else the real path of its folder and the last
// component as given (a dangling link is followed to the name it points at).
// A folder that cannot be resolved leaves the path as given, made absolute.
std::string ResolvedPath(const std::string& path);

// |path| with its folder resolved as ResolvedPath resolves it and its last
// component kept as given: the name itself, a symbolic link not followed.
std::string ResolvedFolderPath(const std::string& path);

// A name as a run will use it: the resolved path and, when a file is there,
// its identity, so hard links are caught as well.
struct PathIdentity {
  std::string resolved;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
};

PathIdentity IdentifyPath(const std::string& path);

// The identity of the file |path| names (links followed) from one look at
// it, its name left unresolved (|resolved| empty): for comparing many names
// with one identified whole, where only a name with no file behind it needs
// resolving (see SameTarget).
PathIdentity IdentifyFile(const std::string& path);

// The identity of the file standard output writes to (a redirected file),
// |exists| false when it is no file of the file system.
PathIdentity IdentifyStandardOutput();

// Resolves the many names of one run (a set's thousands of pieces) that
// lie in a few folders: each folder is resolved once, and a name in it
// costs one look, to learn whether it is a link; a link still takes the
// whole walk of ResolvedPath. For names checked together, at one moment: a
// folder renamed after its first name was resolved is not noticed.
class PathResolver {
 public:
  // ResolvedPath(|path|).
  std::string Resolve(const std::string& path);
  // IdentifyPath(|path|).
  PathIdentity Identify(const std::string& path);

 private:
  std::map<std::string, std::string> folders_;  // as named -> resolved ("" when it cannot be)
};

// True when writing one of the two would change the other: the same existing
// file, or the same name where nothing exists yet.
bool SameTarget(const PathIdentity& a, const PathIdentity& b);

// True when the two resolved paths are one name as the file system compares
// names: byte for byte, and on Windows without case.
bool SameName(const std::string& a, const std::string& b);

}  // namespace platform
