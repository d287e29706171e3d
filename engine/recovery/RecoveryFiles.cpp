/*
 * Finds, recognises and removes a set's PAR2 files by name alone, opening none of them. One folder
 * listing serves both the existence test and the removal, while a single path is judged by
 * resolving it and comparing folder and name separately.
 */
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
  // Names as the file system compares them: on Windows "FILM.par2" is a
  // recovery file of "film.000".
  const std::string index_key = platform::NameKey(std::string(formats::BaseName(index)));
  std::vector<std::string> paths;
  // The keys serve the match only: the path keeps the name as listed, appended directly, so the
  // folder text must bring its own separator.
  for (const std::string& name : platform::FolderEntries(folder))
    if (formats::IsPar2NameOf(index_key, platform::NameKey(name))) paths.push_back(folder + name);
  std::sort(paths.begin(), paths.end());
  return paths;
}

bool HasRecoveryFiles(const std::string& piece0) { return !RecoveryFilesOf(piece0).empty(); }

bool IsRecoveryFileOf(const std::string& piece0, const std::string& path) {
  const std::string index = platform::ResolvedPath(formats::Par2IndexName(piece0));
  const std::string resolved = platform::ResolvedPath(path);
  const std::size_t slash = index.find_last_of(platform::kPathSeparators);
  const std::size_t its_slash = resolved.find_last_of(platform::kPathSeparators);
  // Both cuts keep the separator: "/a/film.par2" splits into "/a/" and "film.par2". A path without
  // one matches nothing.
  if (slash == std::string::npos || its_slash == std::string::npos ||
      !platform::SameName(resolved.substr(0, its_slash + 1), index.substr(0, slash + 1)))
    return false;
  return formats::IsPar2NameOf(platform::NameKey(index.substr(slash + 1)),
                               platform::NameKey(resolved.substr(its_slash + 1)));
}

void RemoveRecoveryFiles(const std::string& piece0) {
  // The list is complete before the first removal, so deleting cannot disturb the folder listing.
  for (const std::string& path : RecoveryFilesOf(piece0)) platform::RemoveRegularFile(path);
}

}  // namespace engine
