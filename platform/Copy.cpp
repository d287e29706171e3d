#include "platform/Copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/SystemCalls.h"
#include "platform/TransferBlock.h"

namespace platform {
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
ssize_t SpliceIn(int in, const std::string& path, const SplicePipe& pipe, std::size_t count) {
  for (;;) {
    const ssize_t n = sys::SpliceIn(in, pipe.WriteEnd(), count, path);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Moves |count| bytes from the pipe to |out|. Returns the count still in the
// pipe, 0 when all went; errno tells why the rest did not.
std::size_t SpliceOut(const SplicePipe& pipe, int out, const std::string& path,
                      std::size_t count) {
  while (count > 0) {
    const ssize_t n = sys::SpliceOut(pipe.ReadEnd(), out, count, path);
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

// The kernel declines to splice between these files (a file system or file
// kind without splicing): the transfer block does the work instead. Any
// other failure is the file's own and is reported as such.
bool KernelRefused(int error_code) {
  return error_code == EINVAL || error_code == ENOSYS || error_code == EOPNOTSUPP ||
         error_code == EXDEV || error_code == EAGAIN;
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
  bool refused = false;
  SplicePipe& pipe = ThreadPipe();
  while (pipe.IsOpen() && !refused && done < count) {
    const ssize_t n = SpliceIn(in.fd_, in.path(), pipe, std::min(count - done, kLargestSplice));
    if (n == 0) {
      at_end = true;
      break;
    }
    if (n < 0) {
      if (!KernelRefused(errno)) throw FileError::FromErrno("Cannot read", in.path(), errno);
      refused = true;
      break;
    }
    const auto moved = static_cast<std::size_t>(n);
    const std::size_t left = SpliceOut(pipe, out.fd_, out.path(), moved);
    if (left > 0) {
      // The pipe is emptied before anything else happens: its bytes either
      // go through the block or, after a real failure, nowhere.
      const int error_code = errno;
      Drain(pipe, block, left, out.path());
      if (!KernelRefused(error_code))
        throw FileError::FromErrno("Cannot write", out.path(), error_code);
      out.Write(block, left);
      refused = true;
    }
    done += moved;
  }
  if (!at_end && done < count) {
    const std::size_t got = in.Read(block, count - done);
    if (got > 0) out.Write(block, got);
    done += got;
  }
  return CountMeasured(in, done, count, remaining);
}

}  // namespace platform
