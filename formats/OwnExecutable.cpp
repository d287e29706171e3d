/*
 * Finds the running program's path through the kernel's link and derives its stem from it.
 */
#include "formats/OwnExecutable.h"

#include <unistd.h>

#include <climits>

namespace formats {

std::string StemOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  // A dot before the file name belongs to a folder: "/opt/app.d/tool" is returned whole.
  if (dot == std::string::npos || dot < name_start) return path;
  return path.substr(0, dot);
}

OwnExecutable LocateOwnExecutable() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(n));
  return {path, StemOf(path)};
}

}  // namespace formats
