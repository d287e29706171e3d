// Folders on Windows: listed with FindFirstFileW, the private folder made
// in the user's own temporary folder (%TEMP%, which the system already
// keeps to that user).
#include "platform/Folder.h"

#include <windows.h>
#include <bcrypt.h>

#include "platform/windows/WinText.h"

namespace platform {
namespace {

std::wstring WithSeparator(const std::string& folder) {
  if (folder.empty()) return L".\\";
  std::wstring wide = win::Wide(folder);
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
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring root = length > 0 && length <= MAX_PATH ? std::wstring(temp, length) : L".\\";
  // A name someone else took is tried again under another.
  for (int attempt = 0;; ++attempt) {
    const std::wstring path = WithSeparator(win::Utf8(root)) + L"carvex-" + RandomSuffix();
    if (::CreateDirectoryW(path.c_str(), nullptr)) return win::Utf8(path) + "\\";
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS || attempt == 100)
      throw win::ErrorFrom("Cannot create", win::Utf8(path), error);
  }
}

void RemovePrivateFolder(const std::string& folder) {
  const std::wstring wide = WithSeparator(folder);
  ForEachEntry(wide, [&](const std::wstring& name) { ::DeleteFileW((wide + name).c_str()); });
  ::RemoveDirectoryW(wide.c_str());
}

}  // namespace platform
