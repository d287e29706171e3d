// Folders on Windows: listed with FindFirstFileW, the private folder made
// in the user's own temporary folder (%TEMP%, which the system already
// keeps to that user). The run that made a private folder holds a file in
// it open without sharing; the system closes it when the process ends,
// however it ends, and a later run that can open it knows the folder is
// abandoned.
#include "platform/Folder.h"

#include <windows.h>
#include <bcrypt.h>

#include <map>
#include <mutex>

#include "platform/windows/WinText.h"

namespace platform {
namespace {

constexpr wchar_t kPrivatePrefix[] = L"carvex-";
constexpr std::size_t kPrivateRandomLength = 6;
constexpr wchar_t kOwnerLock[] = L".owner";

std::mutex& OwnedMutex() {
  static std::mutex mutex;
  return mutex;
}
// The owner files of this process's private folders, by folder.
std::map<std::string, HANDLE>& Owned() {
  static std::map<std::string, HANDLE> owned;
  return owned;
}

std::wstring TemporaryRoot() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  return length > 0 && length <= MAX_PATH ? std::wstring(temp, length) : L".\\";
}

bool IsPrivateFolderName(const std::wstring& name) {
  const std::wstring prefix = kPrivatePrefix;
  return name.size() == prefix.size() + kPrivateRandomLength && name.rfind(prefix, 0) == 0;
}

std::wstring WithSeparator(const std::string& folder) {
  if (folder.empty()) return L".\\";
  std::wstring wide = win::SystemPath(folder);
  if (wide.back() != L'\\' && wide.back() != L'/') wide += L'\\';
  return wide;
}

// Calls |each| with every entry of |folder| but "." and "..".
template <typename Each>
void ForEachEntry(const std::wstring& folder, Each each) {
  WIN32_FIND_DATAW entry;
  const HANDLE find = ::FindFirstFileW((folder + L"*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") each(name);
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
}

std::wstring RandomSuffix() {
  static const wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (::BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    const DWORD mix = ::GetTickCount() ^ (::GetCurrentProcessId() << 12);
    for (unsigned i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(mix >> (i * 5));
  }
  std::wstring suffix;
  for (const unsigned char b : bytes) suffix += kLetters[b % (sizeof kLetters / sizeof *kLetters - 1)];
  return suffix;
}

}  // namespace

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  ForEachEntry(WithSeparator(folder), [&](const std::wstring& name) { names.push_back(win::Utf8(name)); });
  return names;
}

std::string MakePrivateFolder() {
  RemoveAbandonedPrivateFolders();
  const std::wstring root = TemporaryRoot();
  // A name someone else took is tried again under another.
  for (int attempt = 0;; ++attempt) {
    const std::wstring path = WithSeparator(win::Utf8(root)) + kPrivatePrefix + RandomSuffix();
    if (::CreateDirectoryW(path.c_str(), nullptr)) {
      const std::wstring lock_path = path + L"\\" + kOwnerLock;
      const HANDLE lock = ::CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
      if (lock == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        ::RemoveDirectoryW(path.c_str());
        throw win::ErrorFrom("Cannot create", win::Utf8(lock_path), error);
      }
      const std::string folder = win::Utf8(path) + "\\";
      const std::lock_guard<std::mutex> guard(OwnedMutex());
      Owned()[folder] = lock;
      return folder;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS || attempt == 100)
      throw win::ErrorFrom("Cannot create", win::Utf8(path), error);
  }
}

void RemovePrivateFolder(const std::string& folder) {
  {
    // The owner file is let go first: it cannot be deleted while held.
    const std::lock_guard<std::mutex> guard(OwnedMutex());
    const auto owned = Owned().find(folder);
    if (owned != Owned().end()) {
      ::CloseHandle(owned->second);
      Owned().erase(owned);
    }
  }
  const std::wstring wide = WithSeparator(folder);
  ForEachEntry(wide, [&](const std::wstring& name) {
    if (name != kOwnerLock) ::DeleteFileW((wide + name).c_str());
  });
  ::DeleteFileW((wide + kOwnerLock).c_str());
  ::RemoveDirectoryW(wide.c_str());
}

std::vector<std::string> RemoveAbandonedPrivateFolders() {
  std::vector<std::string> removed;
  const std::wstring root = WithSeparator(win::Utf8(TemporaryRoot()));
  ForEachEntry(root, [&](const std::wstring& name) {
    if (!IsPrivateFolderName(name)) return;
    const std::wstring folder = root + name;
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      return;
    // Held by a live run: a sharing violation. Not there: being made.
    const HANDLE lock = ::CreateFileW((folder + L"\\" + kOwnerLock).c_str(), GENERIC_READ, 0,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock == INVALID_HANDLE_VALUE) return;
    ::CloseHandle(lock);
    const std::wstring inside = folder + L"\\";
    ForEachEntry(inside, [&](const std::wstring& entry) {
      if (entry != kOwnerLock) ::DeleteFileW((inside + entry).c_str());
    });
    ::DeleteFileW((inside + kOwnerLock).c_str());
    if (::RemoveDirectoryW(folder.c_str())) removed.push_back(win::Utf8(folder));
  });
  return removed;
}

// As with its temporary files, the Windows programs clean up without a
// word: none is ever reported removed.
std::vector<std::string> TakeRemovedPrivateFolders() { return {}; }

}  // namespace platform
