// The splitter's window program on Windows: the main dialog, run modally
// until it closes; a file named on the command line opens in it. It is a
// window program, so when no window can open (no desktop), the reason goes
// to the console of whoever started it.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "carvex/windows/CarvexDlg.h"
#include "platform/windows/WinText.h"

namespace {

// The arguments after the program's name, UTF-8.
std::vector<std::string> Arguments() {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; wide != nullptr && i < count; ++i) args.push_back(platform::win::Utf8(wide[i]));
  if (wide != nullptr) ::LocalFree(wide);
  return args;
}

void ReportNoWindow(DWORD failure) {
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  std::freopen("CONOUT$", "w", stderr);
  ::SetConsoleOutputCP(CP_UTF8);
  std::string cause = platform::win::SystemErrorText(failure);
  if (!cause.empty() && cause.back() == '.') cause.pop_back();
  std::fprintf(stderr, "carvex: Cannot open the window: %s.\n", cause.c_str());
  std::fflush(stderr);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  carvex::windows::CCarvexDlg dlg(instance, Arguments());
  DWORD failure = 0;
  if (dlg.DoModal(&failure) == -1) {
    ReportNoWindow(failure);
    return 1;
  }
  return 0;
}
