// The extractor's one window: the destination of the rebuilt file in a
// read-only field with a browse button beside it, Extract (the default
// button), Exit, a status line and a progress bar. A right click on its
// background offers the About box.
//
// The dialog never ends the process itself: it hands the exit status to the
// function its owner gives it (the program passes exit()), so a test can
// build the real dialog and watch what it would do.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/WidgetReporter.h"
#include "vimbrel/DialogRules.h"

class Fl_Box;
class Fl_Button;
class Fl_Double_Window;
class Fl_Output;
class Fl_Progress;

namespace ui {
class DialogWindow;
}

namespace vimbrel {

inline constexpr char kAboutItem[] = "&About Vimbrel...";  // string 101
inline constexpr int kIdmAboutBox = 0x0010;

class CVimbrelDlg final {
 public:
  using EndProcessFn = std::function<void(int status)>;

  // |endProcess| is called with the exit status when the program must end at
  // once; it is not expected to return, but a test's may. |piece0| is the
  // file to extract from; empty means the running executable.
  explicit CVimbrelDlg(EndProcessFn endProcess, std::string piece0 = {});
  ~CVimbrelDlg();
  CVimbrelDlg(const CVimbrelDlg&) = delete;
  CVimbrelDlg& operator=(const CVimbrelDlg&) = delete;

  // Start-up before the window is shown: the About item, the icons, then the
  // payload checks. False when the checks failed: the messages have been
  // shown and endProcess(0) called.
  bool OnInitDialog();
  // Shows the window and returns when it has been closed.
  void DoModal();

  // Handlers.
  void OnBrowse();
  void OnExtract();
  void OnCancel();  // Exit, Escape and the close box
  void OnSysCommand(int command);

  // What a test looks at and presses.
  Fl_Double_Window& window();
  Fl_Button& browseButton() { return *btnBrowse; }
  Fl_Button& extractButton() { return *btnExtract; }
  Fl_Button& exitButton() { return *btnExit; }
  ui::WidgetReporter& reporter() { return reporter_; }
  const std::string& destination() const { return rules_.destination(); }
  const ui::WidgetReporter& reporter() const { return reporter_; }

 private:
  std::unique_ptr<ui::DialogWindow> BuildWindow();
  void ShowContextMenu();

  EndProcessFn endProcess_;
  std::string strPiece0;

  Fl_Button* btnExtract = nullptr;
  Fl_Box* ctlLabel = nullptr;
  Fl_Output* editDestination = nullptr;
  Fl_Button* btnBrowse = nullptr;
  Fl_Button* btnExit = nullptr;
  Fl_Progress* ctlProgress = nullptr;
  Fl_Box* ctlStatus = nullptr;
  // Owns the controls above; built (by BuildWindow) before the reporter
  // that draws on them.
  std::unique_ptr<ui::DialogWindow> window_;

  ui::WidgetReporter reporter_;
  DialogRules rules_;
};

}  // namespace vimbrel
