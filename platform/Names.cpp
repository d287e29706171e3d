#include "platform/Names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform {

extern const char kPathSeparators[] = "/";

namespace {

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string result(real);
  std::free(real);
  return result;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

// Folder and last component of |path| ("." for a bare name).
void SplitLast(const std::string& path, std::string& folder, std::string& name) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) {
    folder.assign(1, '.');
    name = trimmed;
  } else {
    // assign(), not substr() or a literal: g++ 12 at -O2 warns falsely
    // (-Wrestrict) on the copies.
    folder.assign(trimmed, 0, slash == 0 ? 1 : slash);
    name.assign(trimmed, slash + 1, std::string::npos);
  }
}

}  // namespace

std::string ResolvedPath(const std::string& path) {
  std::string current = path;
  // A link chain longer than the kernel's own limit is left where it stands.
  for (int hops = 0; hops < 40; ++hops) {
    const std::string real = RealPath(current);
    if (!real.empty()) return real;
    std::string folder;
    std::string name;
    SplitLast(current, folder, name);
    // A dangling link: what it points at is the file a write creates.
    // (readlink answers only for a link; no lstat, which the carried
    // extractor could only bind to a C library version newer than 2.17.)
    char target[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), target, sizeof target - 1);
    if (n > 0) {
      const std::string to(target, static_cast<std::size_t>(n));
      current = to[0] == '/' ? to : folder + "/" + to;
      continue;
    }
    const std::string real_folder = RealPath(folder);
    if (real_folder.empty()) return Absolute(current);
    return (real_folder == "/" ? "" : real_folder) + "/" + name;
  }
  return Absolute(current);
}

std::string ResolvedFolderPath(const std::string& path) {
  std::string folder;
  std::string name;
  SplitLast(path, folder, name);
  const std::string real_folder = ResolvedPath(folder);
  return (real_folder == "/" ? "" : real_folder) + "/" + name;
}

std::string PathResolver::Resolve(const std::string& path) {
  std::string folder;
  std::string name;
  SplitLast(path, folder, name);
  if (path.empty() || path.back() == '/' || name.empty() || name == "." || name == "..") return ResolvedPath(path);
  auto known = folders_.find(folder);
  if (known == folders_.end()) known = folders_.emplace(folder, RealPath(folder)).first;
  const std::string& real_folder = known->second;
  if (real_folder.empty()) return ResolvedPath(path);
  std::string resolved = (real_folder == "/" ? "" : real_folder) + "/" + name;
  // The name itself is no link when readlink says it is something else
  // (EINVAL) or nothing (ENOENT); then the folder's real path is the
  // name's. Anything else takes the long way.
  char target[1];
  if (::readlink(resolved.c_str(), target, sizeof target) < 0 && (errno == EINVAL || errno == ENOENT))
    return resolved;
  return ResolvedPath(path);
}

PathIdentity PathResolver::Identify(const std::string& path) {
  PathIdentity id = IdentifyFile(path);
  id.resolved = Resolve(path);
  return id;
}

PathIdentity IdentifyFile(const std::string& path) {
  PathIdentity id;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
  }
  return id;
}

PathIdentity IdentifyStandardOutput() { return IdentifyFile("/proc/self/fd/1"); }

bool SameName(const std::string& a, const std::string& b) { return a == b; }

}  // namespace platform
