#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <utility>

#include "platform/Lock.h"
#include "platform/Names.h"
#include "platform/SystemCalls.h"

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

bool Conflicts(const Holders& h, bool exclusive) {
  return h.exclusive > 0 || (exclusive && h.shared > 0);
}

}  // namespace

File::~File() { Release(); }

namespace {

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// A destination that is no regular file, or a name of the system's own
// (/dev/stdout, /proc/self/fd/1), is written as it is: renaming a file over
// it would replace the name, not reach what it stands for.
bool WrittenStraightThrough(const std::string& path) {
  if (path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0) return true;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

constexpr char kTempMark[] = ".carvex-";

std::string TempSuffix() {
  static std::atomic<unsigned> counter{0};
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned long long seed = static_cast<unsigned long long>(::getpid()) * 1000003u +
                            static_cast<unsigned long long>(std::time(nullptr)) * 7919u +
                            counter.fetch_add(1) * 104729u +
                            static_cast<unsigned long long>(::clock());
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    suffix += kDigits[(seed >> 33) % 36];
  }
  return suffix;
}

}  // namespace

bool IsTemporaryName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t mark = name.rfind(kTempMark);
  return !name.empty() && name[0] == '.' && mark != std::string::npos &&
         name.size() == mark + sizeof kTempMark - 1 + 6;
}

void File::Open(const std::string& path, OpenMode mode, mode_t permissions) {
  if (mode == OpenMode::kReplace) {
    if (!WrittenStraightThrough(path)) {
      OpenReplacement(path, permissions);
      return;
    }
    mode = OpenMode::kCreateWrite;
  }
  const bool writing = mode == OpenMode::kCreateWrite;
  // O_NONBLOCK keeps a named pipe without a peer from hanging the open; it is
  // cleared again below and means nothing for regular files.
  const int flags = (writing ? O_WRONLY | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
  int fd;
  do {
    fd = sys::Open(path, flags, permissions);
  } while (fd < 0 && errno == EINTR);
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
  Holders& holders = ShareTable()[{st.st_dev, st.st_ino}];
  const bool held_here = Conflicts(holders, exclusive);
  if (held_here || (S_ISREG(st.st_mode) && !HeldByThisProcess(st.st_dev, st.st_ino, writing) &&
                    LockWhole(fd, writing) == LockResult::kConflict)) {
    if (holders.exclusive == 0 && holders.shared == 0) ShareTable().erase({st.st_dev, st.st_ino});
    ::close(fd);
    throw FileError::SharingViolation(path, held_here ? FileError::Holder::kThisRun
                                                      : FileError::Holder::kOtherProgram);
  }
  // Only now, with the file known to be free, may an existing one be emptied;
  // it takes the permissions a new one would have.
  if (writing && S_ISREG(st.st_mode)) {
    if (st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
      const int e = errno;
      if (holders.exclusive == 0 && holders.shared == 0) ShareTable().erase({st.st_dev, st.st_ino});
      ::close(fd);
      throw FileError::FromErrno("Cannot open", path, e);
    }
    const mode_t wanted = permissions & 0777 & ~CurrentUmask();
    if ((st.st_mode & 07777) != wanted) ::fchmod(fd, wanted);  // not the owner: kept as it is
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  (exclusive ? holders.exclusive : holders.shared)++;
  fd_ = fd;
  path_ = path;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  exclusive_ = exclusive;
}

void File::OpenReplacement(const std::string& path, mode_t permissions) {
  final_path_ = ResolvedPath(path);
  // The destination as it is: locked and in the share table until the
  // temporary file has replaced it, so no other run reads or writes it
  // meanwhile. One this user may not write (read-only, a running program)
  // is refused as an open for writing would be, not replaced behind its
  // back.
  const int guard = ::open(final_path_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (guard < 0 && errno != ENOENT) throw FileError::FromErrno("Cannot open", path, errno);
  if (guard >= 0) {
    struct stat st {};
    if (::fstat(guard, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(guard);
    } else {
      Holders& holders = ShareTable()[{st.st_dev, st.st_ino}];
      const bool held_here = Conflicts(holders, true);
      if (held_here || (!HeldByThisProcess(st.st_dev, st.st_ino, true) &&
                        LockWhole(guard, true) == LockResult::kConflict)) {
        if (holders.exclusive == 0 && holders.shared == 0)
          ShareTable().erase({st.st_dev, st.st_ino});
        ::close(guard);
        throw FileError::SharingViolation(path, held_here ? FileError::Holder::kThisRun
                                                          : FileError::Holder::kOtherProgram);
      }
      holders.exclusive++;
      guard_fd_ = guard;
      guard_device_ = st.st_dev;
      guard_inode_ = st.st_ino;
    }
  }

  const std::size_t slash = final_path_.rfind('/');
  const std::string folder = final_path_.substr(0, slash + 1);
  const std::string name = final_path_.substr(slash + 1);
  // A name near the file system's limit leaves no room for the mark around it.
  const std::string stem = name.size() > 200 ? std::string(".") : "." + name;
  int fd = -1;
  std::string temp;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = folder + stem + kTempMark + TempSuffix();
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
  return {st.st_dev,          st.st_ino,          st.st_size,
          st.st_mtim.tv_sec,  st.st_mtim.tv_nsec, st.st_ctim.tv_sec,
          st.st_ctim.tv_nsec};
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

void File::Commit() {
  if (fd_ < 0 || temp_path_.empty()) {
    Close();
    return;
  }
  const std::string temp = std::move(temp_path_);
  temp_path_.clear();
  const std::string path = path_;
  const int injected = sys::InjectedCloseFault(path);
  int e = Release();
  if (injected != 0 && injected != EINTR) e = injected;
  const char* verb = "Cannot close";
  if (e == 0 && ::rename(temp.c_str(), final_path_.c_str()) != 0) {
    e = errno;
    verb = "Cannot write";
  }
  if (e != 0) ::unlink(temp.c_str());
  ReleaseGuard();
  if (e != 0) throw FileError::FromErrno(verb, path, e);
}

mode_t File::Permissions() const {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 ? st.st_mode & 07777 : 0666;
}

int File::Release() {
  if (fd_ < 0) return 0;
  auto it = ShareTable().find({device_, inode_});
  if (it != ShareTable().end()) {
    (exclusive_ ? it->second.exclusive : it->second.shared)--;
    if (it->second.exclusive == 0 && it->second.shared == 0) ShareTable().erase(it);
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
  auto it = ShareTable().find({guard_device_, guard_inode_});
  if (it != ShareTable().end()) {
    it->second.exclusive--;
    if (it->second.exclusive == 0 && it->second.shared == 0) ShareTable().erase(it);
  }
  ::close(guard_fd_);
  guard_fd_ = -1;
}

void File::MakeExecutable() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw FileError::FromErrno("Cannot change the mode of", path_, errno);
  if (!S_ISREG(st.st_mode)) return;  // never touch a device's permissions
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const mode_t add = ((st.st_mode & 0444) >> 2) & ~mask;
  if (::fchmod(fd_, (st.st_mode & 07777) | add) != 0)
    throw FileError::FromErrno("Cannot change the mode of", path_, errno);
}

FileError File::ShortReadError() const {
  FileError error = FileError::Changed(path_, "read");
  return error;
}

PathKind KindOf(const std::string& path, std::int64_t* length) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return PathKind::kMissing;
  if (length != nullptr) *length = st.st_size;
  if (S_ISREG(st.st_mode)) return PathKind::kRegular;
  return S_ISDIR(st.st_mode) ? PathKind::kDirectory : PathKind::kOther;
}

std::int64_t LengthOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

void RemoveRegularFile(const std::string& path) {
  const std::string target = ResolvedPath(path);
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (::unlink(target.c_str()) != 0 && errno != ENOENT)
    throw FileError::FromErrno("Cannot remove", path, errno);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace platform
