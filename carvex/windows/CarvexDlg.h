// The splitter's main dialog on Windows: template 102 in the system's own
// controls, a view over carvex::DialogRules. Every event goes to the rules
// and the controls are redrawn from them; the dialog keeps no rule of its
// own, only what the system asks of a window (its size in pixels, the
// choosers, the message boxes, the run's message pump).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "carvex/DialogRules.h"
#include "engine/ops/Operations.h"
#include "ui/windows/DialogReporter.h"

namespace carvex::windows {

class CCarvexDlg final {
 public:
  // |arguments|: the files named on the command line, as typed (UTF-8);
  // once the window shows they are opened as a dropped file would be.
  CCarvexDlg(HINSTANCE instance, std::vector<std::string> arguments);
  CCarvexDlg(const CCarvexDlg&) = delete;
  CCarvexDlg& operator=(const CCarvexDlg&) = delete;

  // Shows the dialog and runs it until it ends: IDOK after "E&xit",
  // IDCANCEL after Escape or the close box. When the window cannot open
  // (no desktop to show it on), returns -1 with the system's error in
  // |*failure|.
  INT_PTR DoModal(DWORD* failure);

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM w, LPARAM l);
  INT_PTR OnMessage(UINT message, WPARAM w, LPARAM l);
  bool OnCommand(int id, int code);

  BOOL OnInitDialog();
  bool OnSysCommand(UINT nID);
  void OnDetails();
  void OnRadioSplit();
  void OnRadioSplice();
  void OnOpen();
  void OnSave();
  void OnSelchangeUnit();
  void OnSelchangeSize();
  void OnRun();
  void OnSelfExtracting();
  void OnOK();
  void OnCancel();
  void OnDropFiles(HDROP drop);

  // Files from outside the window (command line, drop), made absolute.
  void OpenFromOutside(const std::vector<std::wstring>& names);
  // The rules' answer, if any, in a message box.
  void ShowAnswer(const Answer& answer);
  // Every control from the rules: texts, lists, checks, enabled states.
  void UpdateControls();
  void FillList(int id, const std::vector<const char*>& labels, int selected);
  // Grows (or shrinks, for a negative amount) the window by |pixels| of
  // the template at its usual metrics, scaled to the dialog's real font.
  void ResizeBy(int pixels);
  // Controls below the visible part of a collapsed window take no focus:
  // they are hidden until the window grows again.
  void ShowControlsInView();

  HINSTANCE instance_;
  std::vector<std::string> arguments_;
  HWND hWnd_ = nullptr;
  HICON hIcon_ = nullptr;
  HBITMAP bmpFolder_ = nullptr;
  DialogRules rules_;
  ui::windows::DialogReporter reporter_;
  engine::Splitter operations_;
  // The close box was used during the run: the window closes once the run
  // has stopped and said what it left.
  bool closeAfterRun_ = false;
};

}  // namespace carvex::windows
