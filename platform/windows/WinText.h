// The Windows file layer's strings: paths travel through the layers above
// as UTF-8 and meet the system as UTF-16; the system's own error texts name
// the cause of a failure.
#pragma once

#include <windows.h>

#include <string>

#include "platform/File.h"

namespace platform::win {

std::wstring Wide(const std::string& utf8);
// |path| as the file system calls take it: one whose full path comes near
// MAX_PATH characters is made full and gets the "\\?\" prefix that lifts
// the limit (the prefix takes no relative path); a shorter one is passed as
// it is, so device names (NUL, CON) stay devices.
std::wstring SystemPath(const std::string& path);
std::string Utf8(const std::wstring& wide);
std::string Utf8(const wchar_t* wide, std::size_t length);

// The system's text for |error| (a GetLastError() value), without the line
// break the system ends it with.
std::string SystemErrorText(DWORD error);

// "<verb> "<path>": <system text>"
FileError ErrorFrom(const char* verb, const std::string& path, DWORD error);

}  // namespace platform::win
