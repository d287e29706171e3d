// What two names have in common, the same on both sides once each has told
// a file's identity (IdentifyFile), resolved its name (ResolvedPath) and
// said how its file system compares names (SameName).
#include "platform/File.h"
#include "platform/Names.h"

namespace platform {

PathIdentity IdentifyPath(const std::string& path) {
  PathIdentity id = IdentifyFile(path);
  id.resolved = ResolvedPath(path);
  return id;
}

bool SameTarget(const PathIdentity& a, const PathIdentity& b) {
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
  return SameName(a.resolved, b.resolved);
}

bool SameFile(const std::string& a, const std::string& b) {
  const PathIdentity ia = IdentifyFile(a);
  const PathIdentity ib = IdentifyFile(b);
  return ia.exists && ib.exists && SameTarget(ia, ib);
}

}  // namespace platform
