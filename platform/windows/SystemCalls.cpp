/*
 * Passes the file layer's opens, reads, writes, seeks and size queries to Win32, asking the fault
 * hook first through Injected. A call the hook fails returns before the system is reached, with
 * the last error set, so a caller handles it like a real failure. Close differs: the hook's error
 * is returned as a value and no handle is touched.
 */
#include "platform/SystemCalls.h"
#include "platform/windows/WinCalls.h"
#include "platform/windows/WinText.h"

namespace platform {
namespace {

// True when the hook fails the call: the error is then set as the system
// would set it. Otherwise |count| is lowered to what the hook allows.
bool Injected(FileCall call, const std::string& path, DWORD& count) {
  std::size_t allowed = count;
  if (const int error = InjectedFault(call, path, allowed)) {
    ::SetLastError(static_cast<DWORD>(error));
    return true;
  }
  count = static_cast<DWORD>(allowed);
  return false;
}

}  // namespace

namespace win {

HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition,
            DWORD attributes) {
  DWORD unused = 0;
  if (Injected(FileCall::kOpen, path, unused)) return INVALID_HANDLE_VALUE;
  return ::CreateFileW(SystemPath(path).c_str(), access, share, nullptr, disposition, attributes,
                       nullptr);
}

bool Read(HANDLE file, void* buffer, DWORD count, DWORD& done, const std::string& path) {
  // Cleared before the hook is asked, so an injected failure reports 0 bytes, not a stale count.
  done = 0;
  // |count| is this function's own copy: lowered from 4096 to 10, say, it makes ReadFile return a
  // short read.
  if (Injected(FileCall::kRead, path, count)) return false;
  return ::ReadFile(file, buffer, count, &done, nullptr) != 0;
}

bool Write(HANDLE file, const void* buffer, DWORD count, DWORD& done, const std::string& path) {
  done = 0;
  if (Injected(FileCall::kWrite, path, count)) return false;
  return ::WriteFile(file, buffer, count, &done, nullptr) != 0;
}

bool Seek(HANDLE file, std::int64_t offset, DWORD method, const std::string& path) {
  DWORD unused = 0;
  if (Injected(FileCall::kSeek, path, unused)) return false;
  LARGE_INTEGER to;
  to.QuadPart = offset;
  return ::SetFilePointerEx(file, to, nullptr, method) != 0;
}

bool Size(HANDLE file, std::int64_t& size, const std::string& path) {
  DWORD unused = 0;
  if (Injected(FileCall::kLength, path, unused)) return false;
  LARGE_INTEGER got;
  // On failure |size| keeps its old value.
  if (::GetFileSizeEx(file, &got) == 0) return false;
  size = got.QuadPart;
  return true;
}

DWORD InjectedCloseFault(const std::string& path) {
  std::size_t none = 0;
  return static_cast<DWORD>(InjectedFault(FileCall::kClose, path, none));
}

}  // namespace win
}  // namespace platform
