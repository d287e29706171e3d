#include "platform/Folder.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/File.h"

namespace platform {

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

std::string MakePrivateFolder() {
  const char* root = std::getenv("TMPDIR");
  std::string path = std::string(root != nullptr && *root != '\0' ? root : "/tmp") + "/carvex-XXXXXX";
  if (::mkdtemp(path.data()) == nullptr) throw FileError::FromErrno("Cannot create", path, errno);
  return path + "/";
}

void RemovePrivateFolder(const std::string& folder) {
  for (const std::string& name : FolderEntries(folder)) ::unlink((folder + name).c_str());
  ::rmdir(folder.c_str());
}

}  // namespace platform
