// The system calls of the Windows file layer, each behind the same test seam
// as on Linux (platform/SystemCalls.h): a hook sees every call first and can
// fail it or let it move fewer bytes than asked. Here a Fault's error is a
// system error code (ERROR_DISK_FULL, ERROR_SHARING_VIOLATION, ...), which
// the call leaves for GetLastError() as the system would.
#pragma once

#include <sys/types.h>
#include <windows.h>

#include <cstdint>
#include <string>

namespace platform::win {

HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition,
            DWORD attributes);
// False with the error set; |done| receives the bytes moved.
bool Read(HANDLE file, void* buffer, DWORD count, DWORD& done, const std::string& path);
bool Write(HANDLE file, const void* buffer, DWORD count, DWORD& done, const std::string& path);
bool Seek(HANDLE file, std::int64_t offset, DWORD method, const std::string& path);
bool Size(HANDLE file, std::int64_t& size, const std::string& path);
// The error a hook injects into a close, or 0; the handle is closed by the
// caller whatever the answer.
DWORD InjectedCloseFault(const std::string& path);

// The handle as the file layer keeps it (kernel handles fit 32 bits, by the
// system's own promise to 32-bit programs) and back.
inline int HandleToInt(HANDLE h) { return h == INVALID_HANDLE_VALUE ? -1 : HandleToLong(h); }
inline HANDLE IntToHandle(int fd) { return fd < 0 ? INVALID_HANDLE_VALUE : LongToHandle(fd); }

// The identity of the open file |h|, its volume serial number and file
// index, as (device, inode); false, both left as they were, when the system
// does not tell. A look at an open file, not behind the seam.
inline bool Identify(HANDLE h, dev_t& device, ino_t& inode) {
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(h, &info) == 0) return false;
  device = info.dwVolumeSerialNumber;
  inode = (static_cast<ino_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

}  // namespace platform::win

namespace platform {

// Closes the handles by which this process's claims hold the file
// (|device|, |inode|): it is about to be replaced or removed, which Windows
// refuses while anyone holds it open. (Lock.cpp)
void ReleaseClaimsOn(dev_t device, ino_t inode);
// Closes this process's exclusive claims on the file |path| names: the run
// opens it itself. (Lock.cpp)
void ReleaseExclusiveClaimsOn(const std::string& path);

}  // namespace platform
