#include "platform/OwnExecutable.h"

#include <windows.h>

#include "platform/windows/WinText.h"

namespace platform {

// The system's record of the running image, whatever the working folder.
std::string OwnExecutablePath() {
  std::wstring path(32768, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return {};
  path.resize(n);
  return win::Utf8(path);
}

}  // namespace platform
