// Claims on Windows: a claimed file is held open for reading with a share
// mode that keeps other processes from writing it (a shared claim) or from
// opening it at all (an exclusive one); a handle without access to the data
// would hold nothing, as the system ignores its share mode. The run's own
// opens meet its claims as anyone's would, so an exclusive claim is let go
// of when the run itself opens the file (the open file then holds it, and
// Keep() keeps it held), and every claim when the run replaces or removes
// the file.
#include "platform/Lock.h"

#include <windows.h>

#include <map>
#include <mutex>

#include "platform/File.h"
#include "platform/Names.h"
#include "platform/windows/WinCalls.h"
#include "platform/windows/WinText.h"

namespace platform {

namespace {

// Every claim's handle in this process, with the file it holds and the
// Claims that holds it: a file this run replaces or removes is let go of
// first (ReleaseClaimsOn), since Windows renames over and deletes no file
// that is still open.
struct Registered {
  dev_t device;
  ino_t inode;
  bool exclusive;
  const Claims* owner;
};
std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<int, Registered>& Registry() {
  static std::map<int, Registered> registry;
  return registry;
}

// Closes the claims on (|device|, |inode|), or only the exclusive ones.
void ReleaseMatching(dev_t device, ino_t inode, bool only_exclusive) {
  const std::lock_guard<std::mutex> lock(RegistryMutex());
  auto& registry = Registry();
  for (auto it = registry.begin(); it != registry.end();) {
    const Registered& r = it->second;
    if (r.device == device && r.inode == inode && (r.exclusive || !only_exclusive)) {
      ::CloseHandle(win::IntToHandle(it->first));
      it = registry.erase(it);
    } else {
      ++it;
    }
  }
}

bool AnyExclusiveClaim() {
  const std::lock_guard<std::mutex> lock(RegistryMutex());
  for (const auto& entry : Registry())
    if (entry.second.exclusive) return true;
  return false;
}

}  // namespace

void ReleaseClaimsOn(dev_t device, ino_t inode) {
  if (device != 0 || inode != 0) ReleaseMatching(device, inode, false);
}

void ReleaseExclusiveClaimsOn(const std::string& path) {
  if (!AnyExclusiveClaim()) return;
  const PathIdentity id = IdentifyFile(path);
  if (id.exists) ReleaseMatching(id.device, id.inode, true);
}

// Share modes do the locking when the file is opened.
LockResult LockWhole(int /*fd*/, bool /*exclusive*/) { return LockResult::kTaken; }

bool HeldByThisProcess(dev_t /*device*/, ino_t /*inode*/, bool /*exclusive*/) { return false; }

Claims::~Claims() { Release(); }

void Claims::ClaimExisting(const std::string& path, bool exclusive) {
  // A claim of this run's on the file gives way to the new one, which would
  // meet its share mode as another program's would.
  ReleaseExclusiveClaimsOn(path);
  const DWORD share = exclusive ? FILE_SHARE_DELETE : FILE_SHARE_READ | FILE_SHARE_DELETE;
  const HANDLE h = ::CreateFileW(win::SystemPath(path).c_str(), FILE_READ_DATA, share, nullptr,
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
  ReleaseExclusiveClaimsOn(path);
  const HANDLE h = ::CreateFileW(win::SystemPath(path).c_str(), FILE_READ_DATA, FILE_SHARE_DELETE,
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

// The piece is opened again, as any file is: a handle of the claim's would
// read from wherever the last read left it.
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
  if (device == 0 && inode == 0) win::Identify(win::IntToHandle(fd), device, inode);
  held_.push_back({fd, device, inode, exclusive});
  const std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry()[fd] = {device, inode, exclusive, this};
}

void Claims::Release() {
  const std::lock_guard<std::mutex> lock(RegistryMutex());
  auto& registry = Registry();
  // A handle let go of early is closed already; its number may be another
  // claim's by now.
  for (const Held& h : held_) {
    const auto it = registry.find(h.fd);
    if (it == registry.end() || it->second.owner != this) continue;
    ::CloseHandle(win::IntToHandle(h.fd));
    registry.erase(it);
  }
  held_.clear();
}

}  // namespace platform
