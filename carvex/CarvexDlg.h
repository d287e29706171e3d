// The splitter's main dialog in FLTK: a view of the dialog's rules
// (carvex/DialogRules.h), which hold the settings of an operation, decide
// what is enabled and what is proposed. Each handler forwards its event to
// the rules and redraws from them (ShowRules); the window keeps the
// surfaces the operations report on, its layout and its modal run.
//
// The dialog is built complete and in its start-up state by the
// constructor, without showing it, so that its handlers can be driven
// without a display; DoModal shows it and runs it until Exit, Escape or the
// window's close button. The handlers run on the one toolkit thread and
// each runs to its end before the next input is taken.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "carvex/DialogRules.h"
#include "engine/ops/Operations.h"

class Fl_Box;
class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Output;
class Fl_Progress;
class Fl_Round_Button;
class Fl_Window;

namespace ui {
class DialogWindow;
class WidgetReporter;
}  // namespace ui

namespace carvex {

class CCarvexDlg final {
 public:
  CCarvexDlg();
  ~CCarvexDlg();
  CCarvexDlg(const CCarvexDlg&) = delete;
  CCarvexDlg& operator=(const CCarvexDlg&) = delete;

  // Shows the dialog and runs it until it ends: 1 after "E&xit" (IDOK),
  // 2 after Escape or the close button (IDCANCEL).
  int DoModal();
  // Where DoModal shows the window: centred on the screen as if expanded.
  // Needs the display.
  void PlaceOnScreen();

  // A file given on the command line or dropped on the window: |paths| must
  // name one readable file, which becomes the source as if chosen, with
  // Splice when it is piece 0 of a plain set. Otherwise a message, and
  // nothing changes (see DialogRules::TakeFromOutside).
  void OpenFromOutside(const std::vector<std::string>& paths);

  // Start-up; the constructor runs it once.
  bool OnInitDialog();
  void InitControls();

  // Event handlers.
  void OnSysCommand(int nID);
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
  void OnDropFiles(const std::vector<std::string>& paths);

  // State changes the tests and the handlers share, forwarded to the rules
  // and shown.
  void ClearPaths();
  void ToggleDetails();
  // |path| as the source, as if chosen, with the destination proposed.
  void TakeSource(const std::string& path);
  // Labels, list contents, enabled states and path fields from the rules.
  void ShowRules();

  const DialogRules& rules() const { return rules_; }
  Fl_Window& window();
  engine::Splitter& operations() { return *operations_; }
  const ui::WidgetReporter& reporter() const { return *reporter_; }

  // Controls, bound to their widgets when the window is built; the window
  // owns them.
  Fl_Check_Button* chkSelfExtracting = nullptr;  // 1032
  Fl_Box* ctlStatus = nullptr;                   // 1031
  Fl_Progress* ctlProgress = nullptr;            // 1030
  Fl_Choice* comboUnit = nullptr;                // 1026
  Fl_Choice* comboSize = nullptr;                // 1027
  Fl_Button* btnSave = nullptr;                  // 1005
  Fl_Button* btnOpen = nullptr;                  // 1004
  Fl_Output* editSource = nullptr;               // 1001
  Fl_Output* editDestination = nullptr;          // 1003
  Fl_Button* btnRun = nullptr;                   // 1021
  Fl_Button* btnDetails = nullptr;               // 1022
  Fl_Button* btnExit = nullptr;                  // 1
  Fl_Round_Button* radioSplit = nullptr;         // 1008
  Fl_Round_Button* radioSplice = nullptr;        // 1009

  // The rules' state in the dialog's own terms.
  int intSelfExtracting() const { return rules_.self_extracting() ? 1 : 0; }
  int intOperation() const { return rules_.operation() == engine::Operation::kSplice ? 1 : 0; }
  int intUnit() const { return rules_.unit_index(); }  // 0 = MB, 1 = KB
  // Whole pixels of the scaled template that the collapsed window hides.
  int intCollapseHeight = kCollapsePixels;

 private:
  void CreateFromTemplate();
  void EndDialog(int result);
  void ShowContextMenu();
  // Whether the user chose to stop the run.
  bool AskToStop();
  // Shows the rules' answer to an event, if they gave one.
  void ShowAnswer(const Answer& answer);
  void ShowLists();
  void ShowEnabled();
  void ShowPaths();

  DialogRules rules_;
  std::unique_ptr<ui::DialogWindow> window_;
  std::unique_ptr<ui::WidgetReporter> reporter_;
  std::unique_ptr<engine::Splitter> operations_;
  int result_ = 0;
  // The close box was used during the run: the window closes once the run
  // has stopped.
  bool closeAfterRun_ = false;
};

}  // namespace carvex
