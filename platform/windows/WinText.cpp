/*
 * Converts strings between the layers' UTF-8 and the system's UTF-16, and builds on that the paths
 * and error texts the file layer uses. Both conversions call the system twice, first to measure
 * and then to fill a string of that size. SystemPath widens a path before measuring its full form;
 * ErrorFrom wraps SystemErrorText in a FileError.
 */
#include "platform/windows/WinText.h"

namespace platform::win {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::wstring SystemPath(const std::string& path) {
  std::wstring wide = Wide(path);
  if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  // Without a buffer the answer counts the terminating null: a full path of 246 characters gives
  // 247 and stays as it is, one of 247 gives 248 (260 - 12) and gets the prefix.
  const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  // Folders stop 12 characters short of the limit, room for an 8.3 name.
  if (n == 0 || n < MAX_PATH - 12) return wide;
  std::wstring full(n, L'\0');
  // This call's answer leaves the null out, so the resize drops it.
  full.resize(::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr));
  // A share's two leading backslashes are replaced: \\server\share\f becomes
  // \\?\UNC\server\share\f.
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string Utf8(const wchar_t* wide, std::size_t length) {
  if (length == 0) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0,
                                      nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), utf8.data(), n, nullptr,
                        nullptr);
  return utf8;
}

std::string Utf8(const std::wstring& wide) { return Utf8(wide.data(), wide.size()); }

std::string SystemErrorText(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n > 0 ? Utf8(buffer, n) : "system error " + std::to_string(error);
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

FileError ErrorFrom(const char* verb, const std::string& path, DWORD error) {
  return FileError(std::string(verb) + " ", path, ": " + SystemErrorText(error),
                   static_cast<int>(error));
}

}  // namespace platform::win
