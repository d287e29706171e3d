// The splitter's main dialog: the settings of an operation (operation, unit,
// size, self-extracting flag, source and destination), the surfaces the
// operations report on, and the Details button that shows or hides the
// window's lower part.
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

// Texts of the dialog's buttons; the Details button's text is also the
// record of whether the window is expanded.
inline constexpr char kCaption[] = "Carvex!";
inline constexpr char kProgramName[] = "Carvex";
inline constexpr char kDetailsCollapsed[] = "&Details >>";
inline constexpr char kDetailsExpanded[] = "&Details <<";
inline constexpr char kRunSplit[] = "&Split";
inline constexpr char kRunSplice[] = "&Splice";
inline constexpr char kUnitMB[] = "MB";
inline constexpr char kUnitKB[] = "KB";
inline constexpr char kAboutItem[] = "&About Carvex...";
inline constexpr char kStopQuestion[] = "Stop the operation?";
inline constexpr char kOneFileOnly[] = "Carvex opens one file at a time.";

// Command number of the About item.
inline constexpr int IDM_ABOUTBOX = 0x0010;

// Dialog template 102, in dialog units.
inline constexpr int kTemplateWidthDu = 268;
inline constexpr int kTemplateHeightDu = 151;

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
  // nothing changes; piece 0 of a self-extracting set, which rebuilds its
  // file itself, is answered with how to run it.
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
  void OnRun();
  void OnSelfExtracting();
  void OnOK();
  void OnCancel();
  void OnDropFiles(const std::vector<std::string>& paths);

  // State changes shared by the handlers.
  void SetOperationSplit();
  void SetOperationSplice();
  void ClearPaths();
  void FillSizeList();
  void ToggleDetails();
  // |path| as the source, as if chosen, with the destination proposed.
  void TakeSource(const std::string& path);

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

  int intSelfExtracting = 0;
  int intCollapseHeight = 123;
  int intOperation = 0;  // 0 = Split, 1 = Splice
  int intUnit = 0;       // 0 = MB, 1 = KB: the index selected in the unit list

 private:
  void CreateFromTemplate();
  void EndDialog(int result);
  void ShowContextMenu();
  // Whether the user chose to stop the run.
  bool AskToStop();
  // Shows how to rebuild the file when |path| is piece 0 of a
  // self-extracting set, which is never split again; true if it is one.
  bool RefusedAsSelfExtracting(const std::string& path);
  engine::RunSettings CollectSettings() const;
  engine::Operation operation() const;

  std::unique_ptr<ui::DialogWindow> window_;
  std::unique_ptr<ui::WidgetReporter> reporter_;
  std::unique_ptr<engine::Splitter> operations_;
  int result_ = 0;
  bool running_ = false;
  // The close box was used during the run: the window closes once the run
  // has stopped.
  bool closeAfterRun_ = false;
};

}  // namespace carvex
