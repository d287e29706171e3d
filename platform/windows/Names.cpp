#include "platform/Names.h"

#include <windows.h>

#include "platform/windows/WinCalls.h"
#include "platform/windows/WinText.h"

namespace platform {

extern const char kPathSeparators[] = "\\/";

namespace {

// A handle that only asks about the file: it takes no access, so it
// conflicts with no one's sharing. Folders open too.
HANDLE OpenToAsk(const std::string& path) {
  return ::CreateFileW(win::SystemPath(path).c_str(), 0,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::string FullPath(const std::string& path) {
  const std::wstring wide = win::Wide(path);
  const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD got = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  full.resize(got);
  return win::Utf8(full);
}

// The path the system reaches an existing file by, links followed, without
// the long-path prefix the system puts before it.
std::string FinalPath(const std::string& path) {
  const HANDLE h = OpenToAsk(path);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::wstring final(32768, L'\0');
  const DWORD n = ::GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  ::CloseHandle(h);
  if (n == 0 || n >= final.size()) return {};
  final.resize(n);
  if (final.rfind(L"\\\\?\\UNC\\", 0) == 0) return win::Utf8(L"\\\\" + final.substr(8));
  if (final.rfind(L"\\\\?\\", 0) == 0) return win::Utf8(final.substr(4));
  return win::Utf8(final);
}

}  // namespace

std::string ResolvedPath(const std::string& path) {
  const std::string full = FullPath(path);
  std::string resolved = FinalPath(full);
  if (!resolved.empty()) return resolved;
  // A name not there yet: its folder resolved, the name as given.
  return ResolvedFolderPath(path);
}

std::string ResolvedFolderPath(const std::string& path) {
  const std::string full = FullPath(path);
  const std::size_t slash = full.find_last_of("\\/");
  if (slash == std::string::npos) return full;
  const std::string folder = FinalPath(full.substr(0, slash + 1));
  if (folder.empty()) return full;
  const bool ends_in_separator = folder.back() == '\\';
  return folder + (ends_in_separator ? "" : "\\") + full.substr(slash + 1);
}

// Every name asks the system afresh: the extractor resolves few of them.
std::string PathResolver::Resolve(const std::string& path) { return ResolvedPath(path); }

PathIdentity PathResolver::Identify(const std::string& path) { return IdentifyPath(path); }

PathIdentity IdentifyFile(const std::string& path) {
  PathIdentity id;
  const HANDLE h = OpenToAsk(path);
  if (h == INVALID_HANDLE_VALUE) return id;
  id.exists = win::Identify(h, id.device, id.inode);
  ::CloseHandle(h);
  return id;
}

PathIdentity IdentifyStandardOutput() {
  PathIdentity id;
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE && ::GetFileType(out) == FILE_TYPE_DISK)
    id.exists = win::Identify(out, id.device, id.inode);
  return id;
}

// File names are compared as the system compares them: without case.
bool SameName(const std::string& a, const std::string& b) {
  return ::CompareStringOrdinal(win::Wide(a).c_str(), -1, win::Wide(b).c_str(), -1, TRUE) ==
         CSTR_EQUAL;
}

}  // namespace platform
