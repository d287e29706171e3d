/*
 * Passes each file operation through the installed fault hook before it reaches the kernel. The
 * wrappers in sys hand Hooked their call kind, path and byte count; it asks InjectedFault, then
 * either fails the call or runs the lambda holding the real one. The path serves the hook alone,
 * except in Open.
 */
#include "platform/SystemCalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// Runs |syscall| with the byte count the hook allows, unless the hook fails
// the call: then it returns -1 with errno set, exactly as the kernel would,
// so an injected EINTR goes through the same retry as a real one.
template <typename Syscall>
auto Hooked(FileCall call, const std::string& path, std::size_t count, Syscall syscall)
    -> decltype(syscall(count)) {
  // InjectedFault lowers |count| in place: with 4096 asked and a limit of 100, the kernel is asked
  // for 100 and the caller sees a short transfer.
  if (const int error = InjectedFault(call, path, count)) {
    errno = error;
    return -1;
  }
  return syscall(count);
}

}  // namespace

namespace sys {

int Open(const std::string& path, int flags, mode_t mode) {
  // With a count of 0 there is nothing to shorten, so the hook can only fail the call.
  return Hooked(FileCall::kOpen, path, 0,
                [&](std::size_t) { return ::open(path.c_str(), flags, mode); });
}

ssize_t Read(int fd, void* buffer, std::size_t count, const std::string& path) {
  return Hooked(FileCall::kRead, path, count,
                [&](std::size_t n) { return ::read(fd, buffer, n); });
}

ssize_t Write(int fd, const void* buffer, std::size_t count, const std::string& path) {
  return Hooked(FileCall::kWrite, path, count,
                [&](std::size_t n) { return ::write(fd, buffer, n); });
}

off_t Seek(int fd, off_t offset, int whence, const std::string& path) {
  return Hooked(FileCall::kSeek, path, 0,
                [&](std::size_t) { return ::lseek(fd, offset, whence); });
}

int Stat(int fd, struct stat* st, const std::string& path) {
  return Hooked(FileCall::kLength, path, 0, [&](std::size_t) { return ::fstat(fd, st); });
}

// Closes nothing and leaves errno alone: the result is the error number itself, 0 for none.
int InjectedCloseFault(const std::string& path) {
  std::size_t none = 0;
  return InjectedFault(FileCall::kClose, path, none);
}

ssize_t SpliceIn(int in, int pipe_write, std::size_t count, const std::string& path) {
  return Hooked(FileCall::kSpliceIn, path, count, [&](std::size_t n) {
    // Null offsets make splice use and advance the file's own position; a full pipe gives EAGAIN
    // instead of blocking.
    return ::splice(in, nullptr, pipe_write, nullptr, n, SPLICE_F_NONBLOCK);
  });
}

ssize_t SpliceOut(int pipe_read, int out, std::size_t count, const std::string& path) {
  return Hooked(FileCall::kSpliceOut, path, count, [&](std::size_t n) {
    return ::splice(pipe_read, nullptr, out, nullptr, n, 0);
  });
}

int DataSync(int fd, const std::string& path) {
  return Hooked(FileCall::kDataSync, path, 0, [&](std::size_t) { return ::fdatasync(fd); });
}

int Sync(int fd, const std::string& path) {
  return Hooked(FileCall::kSync, path, 0, [&](std::size_t) { return ::fsync(fd); });
}

}  // namespace sys
}  // namespace platform
