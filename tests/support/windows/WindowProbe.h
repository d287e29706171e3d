// What the Windows test probes share: they run under Wine beside the
// program whose window they drive, find its dialogs and message boxes, read
// their controls from the other process and take pictures of the screen.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

namespace probe {

// Failed checks so far; a probe exits 0 when there were none.
inline int failures = 0;

// One line per check, with what was seen when it says something.
inline void Check(bool ok, const char* what, const std::wstring& seen = L"") {
  std::printf("%s: %s%s%ls\n", ok ? "ok" : "FAIL", what, seen.empty() ? "" : " -- saw ",
              seen.c_str());
  std::fflush(stdout);
  if (!ok) ++failures;
}

// Asked of the control itself: another process's GetWindowText does not
// reach an edit field's text.
inline std::wstring TextOf(HWND window) {
  wchar_t text[4096] = L"";
  ::SendMessageW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text));
  return text;
}

inline std::wstring ClassOf(HWND window) {
  wchar_t name[256] = L"";
  ::GetClassNameW(window, name, 256);
  return name;
}

// A visible dialog window with |title| owned by |owner| (null: any
// top-level one), waited for up to |seconds|. A dialog becomes visible only
// once its initialisation is done.
inline HWND WaitForDialog(const wchar_t* title, HWND owner, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    HWND found = nullptr;
    while ((found = ::FindWindowExW(nullptr, found, L"#32770", title)) != nullptr) {
      if ((owner == nullptr || ::GetWindow(found, GW_OWNER) == owner) && ::IsWindowVisible(found))
        return found;
    }
    ::Sleep(100);
  }
  return nullptr;
}

// The message box owned by |owner|: any title, since the title is the
// program's name.
inline HWND WaitForMessageBox(HWND owner, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    HWND found = nullptr;
    while ((found = ::FindWindowExW(nullptr, found, L"#32770", nullptr)) != nullptr) {
      if (found != owner && ::GetWindow(found, GW_OWNER) == owner && ::IsWindowVisible(found))
        return found;
    }
    ::Sleep(100);
  }
  return nullptr;
}

inline std::wstring MessageText(HWND box) { return TextOf(::GetDlgItem(box, 0xFFFF)); }

// Closes |box| as a click on its button |id| would, and waits until it has
// gone.
inline void Answer(HWND box, int id) {
  ::PostMessageW(box, WM_COMMAND, id, 0);
  for (int i = 0; i < 100 && ::IsWindow(box); ++i) ::Sleep(100);
}

// The whole screen as a 24-bit BMP file.
inline bool SaveScreen(const wchar_t* path) {
  const HDC screen = ::GetDC(nullptr);
  const int width = ::GetSystemMetrics(SM_CXSCREEN);
  const int height = ::GetSystemMetrics(SM_CYSCREEN);
  const HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  const HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  ::SelectObject(memory, old);
  const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  const DWORD size = stride * static_cast<DWORD>(height);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + size;
  bool ok = false;
  const HANDLE out = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out != INVALID_HANDLE_VALUE) {
    DWORD done = 0;
    ok = ::WriteFile(out, &file, sizeof file, &done, nullptr) &&
         ::WriteFile(out, &info.bmiHeader, sizeof info.bmiHeader, &done, nullptr) &&
         ::WriteFile(out, bits, size, &done, nullptr);
    ::CloseHandle(out);
  }
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return ok;
}

}  // namespace probe
