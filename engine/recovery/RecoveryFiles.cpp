#include "engine/recovery/RecoveryFiles.h"

#include <algorithm>

#include "engine/recovery/RecoveryWork.h"
#include "formats/Par2.h"
#include "formats/PieceName.h"
#include "platform/Folder.h"
#include "platform/Names.h"

namespace engine {

std::vector<std::string> RecoveryFilesOf(const std::string& piece0) {
  const std::string index = formats::Par2IndexName(piece0);
  const std::string folder = FolderOf(index);
  const std::string index_name(formats::BaseName(index));
  std::vector<std::string> paths;
  for (const std::string& name : platform::FolderEntries(folder))
    if (formats::IsPar2NameOf(index_name, name)) paths.push_back(folder + name);
  std::sort(paths.begin(), paths.end());
  return paths;
}

bool HasRecoveryFiles(const std::string& piece0) { return !RecoveryFilesOf(piece0).empty(); }

bool IsRecoveryFileOf(const std::string& piece0, const std::string& path) {
  const std::string index = platform::ResolvedPath(formats::Par2IndexName(piece0));
  const std::string resolved = platform::ResolvedPath(path);
  const std::size_t slash = index.rfind('/');
  if (resolved.compare(0, slash + 1, index, 0, slash + 1) != 0) return false;
  const std::string name = resolved.substr(slash + 1);
  return name.find('/') == std::string::npos &&
         formats::IsPar2NameOf(index.substr(slash + 1), name);
}

void RemoveRecoveryFiles(const std::string& piece0) {
  for (const std::string& path : RecoveryFilesOf(piece0)) platform::RemoveRegularFile(path);
}

}  // namespace engine
