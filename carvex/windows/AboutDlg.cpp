/*
 * Runs the modal About box: DoModal waits in the system's dialog loop, and DialogProc ends that
 * loop with the pressed button's ID, which becomes DoModal's result.
 */
#include "carvex/windows/AboutDlg.h"

#include "carvex/windows/ResourceIds.h"

namespace carvex::windows {

INT_PTR CALLBACK CAboutDlg::DialogProc(HWND dialog, UINT message, WPARAM w, LPARAM /*l*/) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
    ::EndDialog(dialog, LOWORD(w));
    return TRUE;
  }
  return FALSE;
}

INT_PTR CAboutDlg::DoModal(HWND parent) {
  return ::DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_ABOUTBOX), parent, DialogProc, 0);
}

}  // namespace carvex::windows
