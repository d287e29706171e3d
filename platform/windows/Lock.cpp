// Claims on Windows: a claimed file is held open with a handle that takes
// no access to its data, only a share mode that keeps other runs from
// writing it (a shared claim) or from opening it at all (an exclusive
// one). A handle without data access never conflicts with this process's
// own later opens of the file, so no table of held files is needed.
#include "platform/Lock.h"

#include <windows.h>

#include "platform/File.h"
#include "platform/windows/WinCalls.h"
#include "platform/windows/WinText.h"

namespace platform {

// Share modes do the locking when the file is opened.
LockResult LockWhole(int /*fd*/, bool /*exclusive*/) { return LockResult::kTaken; }

bool HeldByThisProcess(dev_t /*device*/, ino_t /*inode*/, bool /*exclusive*/) { return false; }

Claims::~Claims() { Release(); }

void Claims::ClaimExisting(const std::string& path, bool exclusive) {
  const DWORD share = exclusive ? FILE_SHARE_DELETE : FILE_SHARE_READ | FILE_SHARE_DELETE;
  const HANDLE h = ::CreateFileW(win::SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, share, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    if (e == ERROR_SHARING_VIOLATION) throw win::ErrorFrom("Cannot open", path, e);
    return;  // not there, or not ours to hold: the open that follows tells
  }
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return;
  }
  Add(win::HandleToInt(h), 0, 0, exclusive);
}

void Claims::ClaimForWriting(const std::string& path) {
  // Created if missing, held without sharing for writing until the run ends.
  const HANDLE h = ::CreateFileW(win::SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_DELETE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    if (e == ERROR_SHARING_VIOLATION) throw win::ErrorFrom("Cannot open", path, e);
    return;  // the open that follows tells why
  }
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return;
  }
  Add(win::HandleToInt(h), 0, 0, true);
}

// A claim's handle has no access to the data: the piece is opened again.
void Claims::OpenForReading(File& file, const std::string& path) {
  file.Open(path, OpenMode::kRead);
}

void Claims::Keep(const File& file, bool exclusive) {
  if (!file.IsOpen()) return;
  // The duplicate is the same open file, with its access and share mode.
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (::DuplicateHandle(::GetCurrentProcess(), win::IntToHandle(file.descriptor()),
                        ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS) == 0)
    return;  // the run goes on, less guarded
  Add(win::HandleToInt(copy), file.device(), file.inode(), exclusive);
}

void Claims::Add(int fd, dev_t device, ino_t inode, bool exclusive) {
  held_.push_back({fd, device, inode, exclusive});
}

void Claims::Release() {
  for (const Held& h : held_) ::CloseHandle(win::IntToHandle(h.fd));
  held_.clear();
}

}  // namespace platform
