#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "platform/TransferBlock.h"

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

FileFaultHook& FaultHook() {
  static FileFaultHook hook;
  return hook;
}

// The injected errno for |call|, or 0.
int InjectedFault(FileCall call, const std::string& path) {
  const FileFaultHook& hook = FaultHook();
  return hook ? hook(call, path) : 0;
}

// Runs |syscall| unless the fault hook fails |call|, in which case the call
// returns -1 with errno set, exactly as the kernel would: an injected EINTR
// goes through the same retry as a real one.
template <typename Syscall>
auto SystemCall(FileCall call, const std::string& path, Syscall syscall) -> decltype(syscall()) {
  if (const int e = InjectedFault(call, path)) {
    errno = e;
    return -1;
  }
  return syscall();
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
    fd = SystemCall(FileCall::kOpen, path, [&] { return ::open(path.c_str(), flags, 0666); });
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
    const ssize_t n =
        SystemCall(FileCall::kRead, path_, [&] { return ::read(fd_, out + done, count - done); });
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
    const ssize_t n =
        SystemCall(FileCall::kWrite, path_, [&] { return ::write(fd_, in + done, count - done); });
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
  if (SystemCall(FileCall::kSeek, path_, [&] { return ::lseek(fd_, offset, whence); }) < 0)
    throw FileError::FromErrno("Cannot seek in", path_, errno);
}

std::int64_t File::Length() {
  struct stat st {};
  if (SystemCall(FileCall::kLength, path_, [&] { return ::fstat(fd_, &st); }) != 0)
    throw FileError::FromErrno("Cannot measure", path_, errno);
  return st.st_size;
}

void File::Close() {
  if (fd_ < 0) return;
  const std::string path = path_;
  // The descriptor is released whatever close() says, an injected failure
  // included; only the report differs.
  const int injected = InjectedFault(FileCall::kClose, path);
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

void SetFileFaultHook(FileFaultHook hook) { FaultHook() = std::move(hook); }

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace platform

namespace platform {

std::size_t ReadMeasured(File& file, void* buffer, std::size_t count, std::int64_t& remaining) {
  const std::size_t got = file.Read(buffer, count);
  remaining -= static_cast<std::int64_t>(got);
  if (got < count && remaining > 0) throw file.ShortReadError();
  return got;
}

namespace {

// The pipe through which the kernel copies a transfer: the source's cached
// pages go into it by reference and out of it into the destination, one copy
// of the bytes in all. It is sized for a whole transfer, which then lands in
// the destination in two writes. The default 64 KiB pipe (what
// copy_file_range uses inside) cuts a transfer into 16 writes, and with the
// set header shifting every offset by 6 bytes, each of those starts and ends
// inside a page: measured on 2 GiB split into 100 MB pieces, 0.50 s against
// 0.38 s through a 1 MiB pipe.
//
// No single splice moves a whole 1 MiB, though. A write of exactly 1 MiB at
// a 1 MiB boundary lets the page cache take 1 MiB folios, which on the
// virtual machine measured seemed to come from memory the host had taken
// back: the copy often ran at a quarter of its speed (a self-extracting split of
// 2 GiB whose pieces fall on page boundaries: 0.45-3.3 s, median 0.93 s,
// against 0.44-0.55 s). Moves of at most kLargestSplice keep every write
// below that size, at a cost within the noise where the pieces do not fall
// on page boundaries.
//
// Between calls the pipe is always empty: whatever is spliced in is either
// spliced out or drained into the caller's block before anything else
// happens, so no byte of one transfer can turn up in another.
class SplicePipe {
 public:
  SplicePipe() { Make(); }
  ~SplicePipe() { Close(); }
  SplicePipe(const SplicePipe&) = delete;
  SplicePipe& operator=(const SplicePipe&) = delete;

  bool IsOpen() const { return fds_[0] >= 0; }
  int ReadEnd() const { return fds_[0]; }
  int WriteEnd() const { return fds_[1]; }

  // A pipe whose content is in doubt is replaced, never reused.
  void Renew() {
    Close();
    Make();
  }

 private:
  void Make() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) {
      fds_[0] = fds_[1] = -1;
      return;
    }
    // A smaller pipe still works, in more pieces; pipe-max-size may forbid
    // 1 MiB to an unprivileged user.
    ::fcntl(fds_[1], F_SETPIPE_SZ, static_cast<int>(kTransferBlockSize));
  }
  void Close() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[0] = fds_[1] = -1;
  }

  int fds_[2] = {-1, -1};
};

constexpr std::size_t kLargestSplice = kTransferBlockSize - 4096;

SplicePipe& ThreadPipe() {
  thread_local SplicePipe pipe;
  return pipe;
}

// Moves up to |count| bytes of |in| into the empty pipe; returns the count,
// 0 at the end of the file, or -1 with errno. Never blocks: a pipe with no
// room answers EAGAIN, and the block takes the transfer.
ssize_t SpliceIn(int in, const SplicePipe& pipe, std::size_t count) {
  for (;;) {
    const ssize_t n = ::splice(in, nullptr, pipe.WriteEnd(), nullptr, count, SPLICE_F_NONBLOCK);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Moves |count| bytes from the pipe to |out|. Returns the count still in the
// pipe, 0 when all went; errno tells why the rest did not.
std::size_t SpliceOut(const SplicePipe& pipe, int out, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::splice(pipe.ReadEnd(), nullptr, out, nullptr, count, 0);
    if (n > 0) {
      count -= static_cast<std::size_t>(n);
    } else if (n == 0) {
      errno = ENOSPC;  // the destination took nothing and said nothing
      return count;
    } else if (errno != EINTR) {
      return count;
    }
  }
  return 0;
}

// Empties the pipe's |count| bytes into |block|.
void Drain(SplicePipe& pipe, char* block, std::size_t count, const std::string& path) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(pipe.ReadEnd(), block + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Never seen: a pipe of our own holding bytes cannot fail to give
      // them. The bytes are lost, so the transfer cannot be finished.
      const int e = n < 0 ? errno : EIO;
      pipe.Renew();
      throw FileError::FromErrno("Cannot write", path, e);
    }
  }
}

}  // namespace

std::size_t CopyMeasured(File& in, File& out, char* block, std::size_t count,
                         std::int64_t& remaining) {
  std::size_t done = 0;
  bool at_end = false;
  // A test's fault hook sees only Read and Write: with one set, the kernel
  // copy stays out of the way.
  SplicePipe& pipe = ThreadPipe();
  if (!FaultHook() && pipe.IsOpen()) {
    while (done < count) {
      const ssize_t n = SpliceIn(in.fd_, pipe, std::min(count - done, kLargestSplice));
      if (n == 0) at_end = true;
      // Refused (EINVAL on a file system without splicing, ...) or failed:
      // the block finishes the transfer, and a real failure then shows
      // again with the verb and the file it belongs to.
      if (n <= 0) break;
      const auto moved = static_cast<std::size_t>(n);
      const std::size_t left = SpliceOut(pipe, out.fd_, moved);
      if (left > 0) {
        // The destination refused or failed: its share goes through the
        // block, where Write either finishes it or throws the real error.
        Drain(pipe, block, left, out.path_);
        out.Write(block, left);
      }
      done += moved;
      if (left > 0) break;
    }
  }
  if (!at_end && done < count) {
    const std::size_t got = in.Read(block, count - done);
    if (got > 0) out.Write(block, got);
    done += got;
  }
  remaining -= static_cast<std::int64_t>(done);
  if (done < count && remaining > 0) throw in.ShortReadError();
  return done;
}

}  // namespace platform
