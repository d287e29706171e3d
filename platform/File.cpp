#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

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

std::string FileError::Text(std::size_t max_chars) const {
  std::string text = what();
  if (text.size() > max_chars) text.resize(max_chars);
  return text;
}

FileError FileError::FromErrno(const char* verb, const std::string& path, int error_code) {
  return FileError(std::string(verb) + " \"" + path + "\": " + std::strerror(error_code),
                   error_code);
}

File::~File() { Release(); }

void File::Open(const std::string& path, OpenMode mode) {
  const bool writing = mode == OpenMode::kCreateWrite;
  // O_NONBLOCK keeps a named pipe without a peer from hanging the open; it is
  // cleared again below and means nothing for regular files.
  const int flags = (writing ? O_WRONLY | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
  int fd;
  do {
    fd = sys::Open(path, flags, 0666);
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
    throw FileError("Cannot open \"" + path + "\": not a regular file", EINVAL);
  }
  const bool exclusive = mode != OpenMode::kReadShared;
  Holders& holders = ShareTable()[{st.st_dev, st.st_ino}];
  if (Conflicts(holders, exclusive)) {
    if (holders.exclusive == 0 && holders.shared == 0) ShareTable().erase({st.st_dev, st.st_ino});
    ::close(fd);
    throw FileError(
        "Cannot open \"" + path + "\": the file is in use by this operation (sharing violation)",
        EBUSY);
  }
  // Only now, with the file known to be free, may an existing one be emptied.
  if (writing && S_ISREG(st.st_mode) && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    const int e = errno;
    ::close(fd);
    throw FileError::FromErrno("Cannot open", path, e);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  (exclusive ? holders.exclusive : holders.shared)++;
  fd_ = fd;
  path_ = path;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  exclusive_ = exclusive;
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
  if (sys::Stat(fd_, &st, path_) != 0)
    throw FileError::FromErrno("Cannot measure", path_, errno);
  return st.st_size;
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
  // EINTR on close still releases the descriptor on Linux; anything else is a
  // real failure (a deferred write error on a network file system, say).
  return rc != 0 && e != EINTR ? e : 0;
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
  return FileError("Cannot read \"" + path_ + "\": the file ended before its measured length", EIO);
}

PathKind KindOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return PathKind::kMissing;
  if (S_ISREG(st.st_mode)) return PathKind::kRegular;
  return S_ISDIR(st.st_mode) ? PathKind::kDirectory : PathKind::kOther;
}

std::int64_t LengthOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace platform
