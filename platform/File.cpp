#include "platform/File.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <utility>

#include "platform/Lock.h"
#include "platform/Names.h"
#include "platform/SystemCalls.h"
#include "platform/Temporary.h"

namespace platform {
namespace {

struct Holders {
  int exclusive = 0;
  int shared = 0;
};

// Process-wide table of the files this process holds open, by identity.
std::map<std::pair<dev_t, ino_t>, Holders>& ShareTable() {
  static std::map<std::pair<dev_t, ino_t>, Holders> table;
  return table;
}

// The abandoned temporary files removed and not yet told of.
std::vector<std::string>& RemovedTemporaries() {
  static std::vector<std::string> removed;
  return removed;
}

bool Conflicts(const Holders& h, bool exclusive) {
  return h.exclusive > 0 || (exclusive && h.shared > 0);
}

// Enters the file |fd| is open on in the share table, unless this process
// or (for a regular file, by its lock) another run holds it in a way that
// conflicts; returns false then, the table as it was. |writing| decides the
// lock across processes, |exclusive| the hold within this one.
// Takes a share of the file for this run; when another holder stands in the
// way, says whose it is (a file of this run, or another program's lock).
std::optional<FileError::Holder> TakeShare(int fd, const struct stat& st, bool exclusive,
                                           bool writing) {
  Holders& holders = ShareTable()[{st.st_dev, st.st_ino}];
  const bool held_here = Conflicts(holders, exclusive);
  if (held_here || (S_ISREG(st.st_mode) && !HeldByThisProcess(st.st_dev, st.st_ino, writing) &&
                    LockWhole(fd, writing) == LockResult::kConflict)) {
    if (holders.exclusive == 0 && holders.shared == 0) ShareTable().erase({st.st_dev, st.st_ino});
    return held_here ? FileError::Holder::kThisRun : FileError::Holder::kOtherProgram;
  }
  (exclusive ? holders.exclusive : holders.shared)++;
  return std::nullopt;
}

void DropShare(dev_t device, ino_t inode, bool exclusive) {
  auto it = ShareTable().find({device, inode});
  if (it == ShareTable().end()) return;
  (exclusive ? it->second.exclusive : it->second.shared)--;
  if (it->second.exclusive == 0 && it->second.shared == 0) ShareTable().erase(it);
}

}  // namespace

File::~File() { Release(); }

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// A destination that is a FIFO, a device, a socket or a terminal is written
// as it is: renaming a file over it would replace the name, not reach what
// it stands for. Only what the file is counts, never where its name lies.
// (A folder goes the temporary way, whose open names the error.)
bool File::WrittenStraightThrough(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

namespace {

FileStamp StampOf(const struct stat& st) {
  return {st.st_dev,          st.st_ino,          st.st_size,
          st.st_mtim.tv_sec,  st.st_mtim.tv_nsec, st.st_ctim.tv_sec,
          st.st_ctim.tv_nsec};
}

// O_NONBLOCK off again once the open is past. The opens here set no other
// status flag (no O_APPEND, O_DIRECT, O_NOATIME, O_ASYNC), so clearing all
// of them needs no look at them first.
void ClearNonBlocking(int fd) { ::fcntl(fd, F_SETFL, 0); }

}  // namespace

unsigned long long TemporarySeed() {
  return static_cast<unsigned long long>(::getpid()) * 1000003u +
         static_cast<unsigned long long>(std::time(nullptr)) * 7919u +
         static_cast<unsigned long long>(::clock());
}

void File::OpenDirect(const std::string& path, OpenMode mode, mode_t permissions) {
  const bool writing = mode == OpenMode::kCreateWrite;
  // O_NONBLOCK keeps a named pipe without a peer from hanging the open; it is
  // cleared again below and means nothing for regular files.
  const int flags = (writing ? O_WRONLY | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
  // A name that is free is taken with O_EXCL: the file is new, empty and
  // has its permissions already, which saves a set of thousands of pieces
  // as many looks at the umask. A taken name is opened as it is.
  bool created = false;
  int fd;
  do {
    fd = sys::Open(path, writing ? flags | O_EXCL : flags, permissions);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    created = writing;
  } else if (writing && errno == EEXIST) {
    do {
      fd = sys::Open(path, flags, permissions);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) throw FileError::FromErrno("Cannot open", path, errno);

  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    throw FileError::FromErrno("Cannot open", path, e);
  }
  if (!writing && !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) throw FileError::FromErrno("Cannot open", path, EISDIR);
    throw FileError("Cannot open ", path, ": not a regular file", EINVAL);
  }
  // In this process a plain read shares with no one; across processes the
  // lock follows the access: shared for reading, exclusive for writing.
  const bool exclusive = mode != OpenMode::kReadShared;
  if (const auto holder = TakeShare(fd, st, exclusive, writing)) {
    ::close(fd);
    throw FileError::SharingViolation(path, *holder);
  }
  // Only now, with the file known to be free, may an existing one be emptied;
  // it takes the permissions a new one would have.
  if (writing && !created && S_ISREG(st.st_mode)) {
    if (st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
      const int e = errno;
      DropShare(st.st_dev, st.st_ino, exclusive);
      ::close(fd);
      throw FileError::FromErrno("Cannot open", path, e);
    }
    const mode_t wanted = permissions & 0777 & ~CurrentUmask();
    if ((st.st_mode & 07777) != wanted) ::fchmod(fd, wanted);  // not the owner: kept as it is
  }
  ClearNonBlocking(fd);

  fd_ = fd;
  path_ = path;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  exclusive_ = exclusive;
}

void File::OpenHeld(const std::string& path, int fd, dev_t device, ino_t inode, bool rewind) {
  // The claim found a regular file and holds its lock; in this process the
  // read is as exclusive as any other kRead.
  struct stat st {};
  st.st_dev = device;
  st.st_ino = inode;
  st.st_mode = S_IFREG;
  if (const auto holder = TakeShare(fd, st, true, false))
    throw FileError::SharingViolation(path, *holder);
  if (rewind && sys::Seek(fd, 0, SEEK_SET, path) < 0) {
    const int e = errno;
    DropShare(device, inode, true);
    throw FileError::FromErrno("Cannot seek in", path, e);
  }
  ClearNonBlocking(fd);
  fd_ = fd;
  borrowed_ = true;
  path_ = path;
  device_ = device;
  inode_ = inode;
  exclusive_ = true;
}

void File::OpenReplacement(const std::string& path, mode_t permissions, bool follow_links) {
  final_path_ = follow_links ? ResolvedPath(path) : ResolvedFolderPath(path);
  // The destination as it is: locked and in the share table until the
  // temporary file has replaced it, so no other run reads or writes it
  // meanwhile. One this user may not write (read-only, a running program)
  // is refused as an open for writing would be, not replaced behind its
  // back. Where the name itself is replaced, a link (ELOOP) or a FIFO or
  // socket (ENXIO) under it is only a name that goes.
  const int guard = ::open(final_path_.c_str(),
                           O_WRONLY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW));
  bool name_taken = guard < 0 && !follow_links && (errno == ELOOP || errno == ENXIO);
  if (guard < 0 && errno != ENOENT && !name_taken)
    throw FileError::FromErrno("Cannot open", path, errno);
  if (guard >= 0) {
    struct stat st {};
    if (::fstat(guard, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(guard);
      name_taken = !follow_links;
    } else {
      if (const auto holder = TakeShare(guard, st, true, true)) {
        ::close(guard);
        throw FileError::SharingViolation(path, *holder);
      }
      guard_fd_ = guard;
      guard_device_ = st.st_dev;
      guard_inode_ = st.st_ino;
    }
  }
  replacing_ = guard_fd_ >= 0 || name_taken;

  const std::size_t slash = final_path_.rfind('/');
  const std::string folder = final_path_.substr(0, slash + 1);
  const std::string name = final_path_.substr(slash + 1);
  // What a run killed outright left under this name goes first.
  for (std::string& removed : RemoveAbandonedTemporaries(folder, name))
    RemovedTemporaries().push_back(std::move(removed));

  int fd = -1;
  std::string temp;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = TemporaryPath(folder, name);
    // Read and write: a split reads its piece 0 back for the recovery data
    // before the piece takes its name.
    fd = sys::Open(temp, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
    if (fd >= 0) break;
    if (errno == EINTR || (errno == EEXIST && attempt < 100)) continue;
    const int e = errno;
    ReleaseGuard();
    throw FileError::FromErrno("Cannot open", path, e);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    ReleaseGuard();
    throw FileError::FromErrno("Cannot open", path, e);
  }
  LockWhole(fd, true);
  ShareTable()[{st.st_dev, st.st_ino}].exclusive++;
  fd_ = fd;
  path_ = path;
  temp_path_ = temp;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  exclusive_ = true;
}

void File::OpenStandardDescriptor(int descriptor, const std::string& label, bool writing) {
  // A descriptor of our own on the same open file: the offset, O_APPEND and
  // whatever the shell set up are shared, and closing it leaves the
  // standard one open.
  const int fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) throw FileError::FromErrno("Cannot open", label, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    throw FileError::FromErrno("Cannot open", label, e);
  }
  // A standard stream that is one of the files the run reads or writes
  // (">> x.001", "< x.001") is refused like any other name of it.
  if (const auto holder = TakeShare(fd, st, true, writing)) {
    ::close(fd);
    throw FileError::SharingViolation(label, *holder);
  }
  fd_ = fd;
  path_ = label;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  exclusive_ = true;
}

bool File::OpenStandardOutput() {
  OpenStandardDescriptor(STDOUT_FILENO, "/dev/stdout", true);
  return true;
}

void File::OpenStandardInput() { OpenStandardDescriptor(STDIN_FILENO, "/dev/stdin", false); }

std::size_t File::Read(void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = sys::Read(fd_, out + done, count - done, path_);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError::FromErrno("Cannot read", path_, errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void File::Write(const void* buffer, std::size_t count) {
  const auto* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = sys::Write(fd_, in + done, count - done, path_);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError::FromErrno("Cannot write", path_, errno);
    }
    if (n == 0) throw FileError::FromErrno("Cannot write", path_, ENOSPC);
    done += static_cast<std::size_t>(n);
  }
}

void File::Seek(std::int64_t offset, SeekFrom from) {
  const int whence = from == SeekFrom::kBegin ? SEEK_SET : SEEK_END;
  if (sys::Seek(fd_, offset, whence, path_) < 0)
    throw FileError::FromErrno("Cannot seek in", path_, errno);
}

std::int64_t File::Length() {
  struct stat st {};
  if (sys::Stat(fd_, &st, path_) != 0) throw FileError::FromErrno("Cannot measure", path_, errno);
  return st.st_size;
}

FileStamp File::Stamp() {
  struct stat st {};
  if (sys::Stat(fd_, &st, path_) != 0) throw FileError::FromErrno("Cannot measure", path_, errno);
  return StampOf(st);
}

void File::Close() {
  if (fd_ < 0) return;
  const std::string path = path_;
  // The descriptor is released whatever close() says, an injected failure
  // included; only the report differs.
  const int injected = sys::InjectedCloseFault(path);
  const int e = Release();
  if (injected != 0 && injected != EINTR)
    throw FileError::FromErrno("Cannot close", path, injected);
  if (e) throw FileError::FromErrno("Cannot close", path, e);
}

void File::CommitTemporary(const std::string& temp) {
  const std::string path = path_;
  // The data reaches the disk before its name replaces the old file's, or a
  // power loss could leave the new name over blocks never written.
  int synced = 0;
  do {
    synced = replacing_ ? sys::DataSync(fd_, path) : 0;
  } while (synced != 0 && errno == EINTR);
  if (synced != 0) {
    const int e = errno;
    temp_path_ = temp;  // removed by Release()
    Release();
    throw FileError::FromErrno("Cannot write", path, e);
  }
  const int injected = sys::InjectedCloseFault(path);
  int e = Release();
  if (injected != 0 && injected != EINTR) e = injected;
  const char* verb = "Cannot close";
  if (e == 0) {
    e = PutInPlace(temp);
    verb = "Cannot write";
  }
  if (e != 0) ::unlink(temp.c_str());
  ReleaseGuard();
  if (e == EEXIST) throw FileError::SharingViolation(path, FileError::Holder::kOtherProgram);
  if (e != 0) throw FileError::FromErrno(verb, path, e);
}

namespace {

// renameat2(RENAME_NOREPLACE) through the system call itself: the carried
// extractor may bind to nothing newer than the C library of years ago.
int RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef SYS_renameat2
  constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), kNoReplace) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // A file system without it: link() fails just as surely on a taken name.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  // Nor hard links (FAT, some network shares): the best left is to look.
  if (::access(to.c_str(), F_OK) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void SyncFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The rename is done; a folder that cannot be synced (some file systems
  // refuse) changes nothing about it.
  sys::Sync(fd, folder);
  ::close(fd);
}

}  // namespace

int File::PutInPlace(const std::string& temp) {
  if (!replacing_) return RenameNoReplace(temp, final_path_);
  if (::rename(temp.c_str(), final_path_.c_str()) != 0) return errno;
  SyncFolderOf(final_path_);
  return 0;
}

mode_t File::Permissions() const {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 ? st.st_mode & 07777 : 0666;
}

int File::Release() {
  if (fd_ < 0) return 0;
  DropShare(device_, inode_, exclusive_);
  if (borrowed_) {
    // The claim closes it, with its lock, when the run ends.
    fd_ = -1;
    borrowed_ = false;
    return 0;
  }
  const int rc = ::close(fd_);
  const int e = errno;
  fd_ = -1;
  // A replacement never committed goes, and with it the hold on the
  // destination it would have replaced.
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
  ReleaseGuard();
  // EINTR on close still releases the descriptor on Linux; anything else is a
  // real failure (a deferred write error on a network file system, say).
  return rc != 0 && e != EINTR ? e : 0;
}

void File::ReleaseGuard() {
  if (guard_fd_ < 0) return;
  DropShare(guard_device_, guard_inode_, true);
  ::close(guard_fd_);
  guard_fd_ = -1;
}

void File::SetPermissions(mode_t permissions) {
  if (::fchmod(fd_, permissions & 07777) != 0)
    throw FileError::FromErrno("Cannot change the mode of", path_, errno);
}

void File::MakeExecutable() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw FileError::FromErrno("Cannot change the mode of", path_, errno);
  if (!S_ISREG(st.st_mode)) return;  // never touch a device's permissions
  const mode_t add = ((st.st_mode & 0444) >> 2) & ~CurrentUmask();
  if (::fchmod(fd_, (st.st_mode & 07777) | add) != 0)
    throw FileError::FromErrno("Cannot change the mode of", path_, errno);
}

FileError File::ShortReadError() const {
  FileError error = FileError::Changed(path_, "read");
  return error;
}

PathKind KindOf(const std::string& path, std::int64_t* length, FileStamp* stamp) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return PathKind::kMissing;
  if (length != nullptr) *length = st.st_size;
  if (stamp != nullptr) *stamp = StampOf(st);
  if (S_ISREG(st.st_mode)) return PathKind::kRegular;
  return S_ISDIR(st.st_mode) ? PathKind::kDirectory : PathKind::kOther;
}

std::int64_t LengthOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

int PermissionsOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

std::string LinkTarget(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return {};
  return std::string(target, static_cast<std::size_t>(n));
}

bool RemoveRegularFile(const std::string& path) {
  const std::string target = ResolvedPath(path);
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (::unlink(target.c_str()) == 0) return true;
  if (errno != ENOENT) throw FileError::FromErrno("Cannot remove", path, errno);
  return false;
}

namespace {

// Why no file can be created in |folder|, as an errno, or 0.
int FolderRefusal(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  return ::access(folder.c_str(), W_OK | X_OK) != 0 ? errno : 0;
}

void CheckWritable(const std::string& path, bool replaced, PathResolver& resolver,
                   std::map<std::string, int>& refusals) {
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) throw FileError::FromErrno("Cannot open", path, EISDIR);
  if (exists && S_ISREG(st.st_mode)) {
    // Opened for writing and closed again: no O_TRUNC, nothing changes (and
    // the locks of this run sit on other open files, untouched by close).
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw FileError::FromErrno("Cannot open", path, errno);
    ::close(fd);
  }
  if (exists && !replaced) return;
  if (exists && !S_ISREG(st.st_mode)) return;  // written straight through
  const std::string resolved = resolver.Resolve(path);
  const std::size_t slash = resolved.rfind('/');
  const std::string folder = slash == 0 ? "/" : resolved.substr(0, slash);
  auto known = refusals.find(folder);
  if (known == refusals.end()) known = refusals.emplace(folder, FolderRefusal(folder)).first;
  if (known->second != 0) throw FileError::FromErrno("Cannot open", path, known->second);
}

}  // namespace

void CheckWritable(const std::string& path, bool replaced) {
  CheckWritable(std::vector<std::string>{path}, replaced);
}

void CheckWritable(const std::vector<std::string>& paths, bool replaced) {
  PathResolver resolver;
  std::map<std::string, int> refusals;
  for (const std::string& path : paths) CheckWritable(path, replaced, resolver, refusals);
}

std::vector<std::string> TakeRemovedTemporaries() {
  std::vector<std::string> taken;
  taken.swap(RemovedTemporaries());
  return taken;
}

std::vector<std::string> RemoveAbandonedTemporaries(const std::string& path) {
  const std::string resolved = ResolvedPath(path);
  const std::size_t slash = resolved.rfind('/');
  return RemoveAbandonedTemporaries(resolved.substr(0, slash + 1), resolved.substr(slash + 1));
}

std::vector<std::string> RemoveAbandonedTemporaries(const std::string& folder,
                                                    const std::string& name) {
  std::vector<std::string> removed;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return removed;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string entry_name = entry->d_name;
    if (!IsTemporaryOf(entry_name, name)) continue;
    const std::string temp = folder + entry_name;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // A free lock means the run that wrote it is gone: a live run holds its
    // temporary file locked from the moment it exists until it is renamed.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        LockWhole(fd, true) == LockResult::kTaken && ::unlink(temp.c_str()) == 0) {
      removed.push_back(temp);
    }
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}

}  // namespace platform
