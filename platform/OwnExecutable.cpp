#include "platform/OwnExecutable.h"

#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// The kernel's own record; fails with ENOENT where /proc is not mounted.
std::string FromProc(int& error) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) {
    error = errno;
    return {};
  }
  return std::string(buffer, static_cast<std::size_t>(n));
}

// A path as the program was started by, relative to the working directory
// unless absolute, made absolute and free of links, as the kernel's record
// would be. Empty unless it names a regular file.
std::string Resolved(const std::string& path) {
  if (path.empty()) return {};
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return {};
  struct stat info {};
  if (::stat(buffer, &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return buffer;
}

// A name without a slash is how a shell found the program: along PATH.
std::string AlongSearchPath(const std::string& name) {
  const char* search = std::getenv("PATH");
  if (!search || !*search) return {};
  const std::string dirs = search;
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // An empty entry means the working directory.
    const std::string dir = end == start ? "." : dirs.substr(start, end - start);
    const std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) {
      const std::string found = Resolved(candidate);
      if (!found.empty()) return found;
    }
    start = end + 1;
  }
  return {};
}

std::string FromStartName(const std::string& name) {
  if (name.empty()) return {};
  return name.find('/') == std::string::npos ? AlongSearchPath(name) : Resolved(name);
}

}  // namespace

OwnExecutable FindOwnExecutable() {
  OwnExecutable self;
  int proc_error = 0;
  self.path = FromProc(proc_error);
  if (!self.path.empty()) return self;

  const char* exec_name = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  const std::string started_as = exec_name ? exec_name : "";
  self.path = Resolved(started_as);
  if (!self.path.empty()) return self;

  // The C library's copy of argv[0].
  const std::string invoked = program_invocation_name ? program_invocation_name : "";
  self.path = FromStartName(invoked);
  if (!self.path.empty()) return self;

  std::string why = std::strerror(proc_error);
  if (proc_error == ENOENT) why += " (is /proc mounted?)";
  self.problem = "Cannot find this program's own file: /proc/self/exe cannot be read: " + why +
                 "; and the path it was started by (\"" +
                 (started_as.empty() ? invoked : started_as) + "\") no longer leads to it.";
  return self;
}

std::string OwnExecutablePath() { return FindOwnExecutable().path; }

}  // namespace platform
