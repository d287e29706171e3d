// The About box on Windows: template 100, the icon, "Carvex Version 1.2"
// and OK.
#pragma once

#include <windows.h>

namespace carvex::windows {

class CAboutDlg final {
 public:
  explicit CAboutDlg(HINSTANCE instance) : instance_(instance) {}

  // Shows the box over |parent| until OK, Escape or its close box; returns
  // IDOK or IDCANCEL.
  INT_PTR DoModal(HWND parent);

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM w, LPARAM l);

  HINSTANCE instance_;
};

}  // namespace carvex::windows
