#include "platform/Folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/File.h"
#include "platform/Lock.h"

namespace platform {
namespace {

constexpr char kPrivatePrefix[] = "carvex-";
constexpr std::size_t kPrivateRandomLength = 6;  // mkdtemp's XXXXXX
// Held locked by the run that uses the folder, for as long as it does: a
// run killed outright cannot remove its folder, and the free lock tells a
// later run that nobody will.
constexpr char kOwnerLock[] = ".owner";

// The owner locks of this process's private folders, by folder.
std::mutex& OwnedMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::string, int>& Owned() {
  static std::map<std::string, int> owned;
  return owned;
}

std::vector<std::string>& RemovedFolders() {
  static std::vector<std::string> removed;
  return removed;
}

std::string TemporaryRoot() {
  const char* root = std::getenv("TMPDIR");
  return root != nullptr && *root != '\0' ? root : "/tmp";
}

bool IsPrivateFolderName(const std::string& name) {
  const std::string prefix = kPrivatePrefix;
  return name.size() == prefix.size() + kPrivateRandomLength && name.rfind(prefix, 0) == 0;
}

// Removes the entries of the folder |dir| is open on, then the folder
// |name| of |root|. The entries are files the run wrote; they are unlinked
// by name within the folder, so no link in it leads anywhere else.
void RemoveFolderAt(int root, const std::string& name, int dir) {
  const int listed = ::dup(dir);
  if (listed < 0) return;
  DIR* stream = ::fdopendir(listed);
  if (stream == nullptr) {
    ::close(listed);
    return;
  }
  // The owner lock goes last: a folder without it is one being made.
  while (const dirent* entry = ::readdir(stream)) {
    const std::string entry_name = entry->d_name;
    if (entry_name != "." && entry_name != ".." && entry_name != kOwnerLock)
      ::unlinkat(dir, entry_name.c_str(), 0);
  }
  ::closedir(stream);
  ::unlinkat(dir, kOwnerLock, 0);
  ::unlinkat(root, name.c_str(), AT_REMOVEDIR);
}

// Whether the folder |dir| is open on is one of ours whose run is gone:
// this user's, and its owner lock free.
bool Abandoned(int dir) {
  struct stat st {};
  if (::fstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  const int lock = ::openat(dir, kOwnerLock, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (lock < 0) return false;  // none yet: a run is making the folder
  struct stat lock_st {};
  const bool free = ::fstat(lock, &lock_st) == 0 && S_ISREG(lock_st.st_mode) &&
                    LockWhole(lock, true) == LockResult::kTaken;
  ::close(lock);
  return free;
}

}  // namespace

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
  RemoveAbandonedPrivateFolders();
  std::string path = TemporaryRoot() + "/" + kPrivatePrefix + std::string(kPrivateRandomLength, 'X');
  if (::mkdtemp(path.data()) == nullptr) throw FileError::FromErrno("Cannot create", path, errno);
  // The owner lock takes its name only once it is held, so that no other
  // run ever finds it free while this one lives. Where the file system
  // takes no locks, the folder is only ever removed by its own run.
  const std::string lock_path = path + "/" + kOwnerLock;
  const std::string new_lock_path = lock_path + "-new";
  const int lock =
      ::open(new_lock_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0 || (LockWhole(lock, true) == LockResult::kConflict) ||
      ::rename(new_lock_path.c_str(), lock_path.c_str()) != 0) {
    const int error = errno;
    if (lock >= 0) ::close(lock);
    ::unlink(new_lock_path.c_str());
    ::rmdir(path.c_str());
    throw FileError::FromErrno("Cannot create", lock_path, error);
  }
  path += "/";
  const std::lock_guard<std::mutex> guard(OwnedMutex());
  Owned()[path] = lock;
  return path;
}

void RemovePrivateFolder(const std::string& folder) {
  for (const std::string& name : FolderEntries(folder))
    if (name != kOwnerLock) ::unlink((folder + name).c_str());
  ::unlink((folder + kOwnerLock).c_str());
  ::rmdir(folder.c_str());
  const std::lock_guard<std::mutex> guard(OwnedMutex());
  const auto owned = Owned().find(folder);
  if (owned == Owned().end()) return;
  ::close(owned->second);
  Owned().erase(owned);
}

std::vector<std::string> RemoveAbandonedPrivateFolders() {
  std::vector<std::string> removed;
  const std::string root_path = TemporaryRoot();
  const int root = ::open(root_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return removed;
  for (const std::string& name : FolderEntries(root_path)) {
    if (!IsPrivateFolderName(name)) continue;
    const int dir = ::openat(root, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) continue;
    if (Abandoned(dir)) {
      RemoveFolderAt(root, name, dir);
      if (::faccessat(root, name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0) {
        removed.push_back(root_path + "/" + name);
        RemovedFolders().push_back(removed.back());
      }
    }
    ::close(dir);
  }
  ::close(root);
  return removed;
}

std::vector<std::string> TakeRemovedPrivateFolders() {
  std::vector<std::string> taken;
  taken.swap(RemovedFolders());
  return taken;
}

}  // namespace platform
