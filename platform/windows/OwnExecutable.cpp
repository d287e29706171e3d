#include "platform/OwnExecutable.h"

#include <windows.h>

#include "platform/windows/WinText.h"

namespace platform {

// The system's record of the running image, whatever the working folder.
OwnExecutable FindOwnExecutable() {
  OwnExecutable self;
  std::wstring path(32768, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) {
    self.problem = "The program cannot find its own file: " + win::SystemErrorText(::GetLastError());
    return self;
  }
  path.resize(n);
  self.path = win::Utf8(path);
  return self;
}

std::string OwnExecutablePath() { return FindOwnExecutable().path; }

}  // namespace platform
