// The system calls the file layer and the copy path make, each behind one
// test seam. A test hook sees every call before the kernel does and can fail
// it with an errno value or let it move fewer bytes than asked, exactly as a
// full disk, a failing device or a file-size limit would. With no hook set
// (the default), each function is the bare system call.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// The calls a test can make fail. kSpliceIn and kSpliceOut are the kernel
// copy's two halves: file to pipe and pipe to file.
// kDataSync and kSync flush a file's data and a folder's entries before and
// after a rename replaces a file.
enum class FileCall {
  kOpen,
  kRead,
  kWrite,
  kSeek,
  kLength,
  kClose,
  kSpliceIn,
  kSpliceOut,
  kDataSync,
  kSync
};

// What a hook makes of one call: an errno to fail it with, or a cap on the
// bytes it may move (a short read, write or splice). A hook may answer with
// a bare errno value; 0 lets the call proceed untouched.
struct Fault {
  Fault(int error_code = 0) : error(error_code) {}  // NOLINT: a bare errno is a Fault
  static Fault Short(std::size_t most) {
    Fault fault;
    fault.limit = most;
    return fault;
  }

  int error = 0;
  std::size_t limit = SIZE_MAX;
};

using FileFaultHook = std::function<Fault(FileCall call, const std::string& path)>;
// An empty hook (the default) fails nothing.
void SetFileFaultHook(FileFaultHook hook);

// What the hook makes of |call| on |path|, for the system calls of both file
// layers (SystemCallHooks.cpp): the error to fail the call with (an errno
// value here, a system error code on Windows), or 0 with |count| lowered to
// the bytes the call may move.
int InjectedFault(FileCall call, const std::string& path, std::size_t& count);

namespace sys {

// Each returns what the system call returns, -1 with errno set on failure;
// |path| names the file for the hook only.
int Open(const std::string& path, int flags, mode_t mode);
ssize_t Read(int fd, void* buffer, std::size_t count, const std::string& path);
ssize_t Write(int fd, const void* buffer, std::size_t count, const std::string& path);
off_t Seek(int fd, off_t offset, int whence, const std::string& path);
int Stat(int fd, struct stat* st, const std::string& path);
// The errno a hook injects into a close, or 0; the descriptor is closed by
// the caller whatever the answer.
int InjectedCloseFault(const std::string& path);
// |in| (a file named |path|) into the pipe's write end, never blocking.
ssize_t SpliceIn(int in, int pipe_write, std::size_t count, const std::string& path);
// The pipe's read end into |out| (a file named |path|).
ssize_t SpliceOut(int pipe_read, int out, std::size_t count, const std::string& path);

// fdatasync() and fsync() of |fd|, named |path| for the hook.
int DataSync(int fd, const std::string& path);
int Sync(int fd, const std::string& path);

}  // namespace sys
}  // namespace platform
