#include "vimbrel/VimbrelDlg.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Progress.H>

#include <utility>

#include "ui/AboutBox.h"
#include "ui/Controls.h"
#include "ui/DesktopScale.h"
#include "ui/DialogWindow.h"
#include "ui/Messages.h"
#include "vimbrel/Resources.h"
#include "vimbrel/VimbrelSaveDlg.h"

namespace vimbrel {
namespace {

using ui::DialogFontSize;
using ui::DuX;
using ui::DuY;

void BrowseCb(Fl_Widget*, void* dlg) { static_cast<CVimbrelDlg*>(dlg)->OnBrowse(); }
void ExtractCb(Fl_Widget*, void* dlg) { static_cast<CVimbrelDlg*>(dlg)->OnExtract(); }
void ExitCb(Fl_Widget*, void* dlg) { static_cast<CVimbrelDlg*>(dlg)->OnCancel(); }

}  // namespace

CVimbrelDlg::CVimbrelDlg(EndProcessFn endProcess, std::string piece0)
    : endProcess_(std::move(endProcess)),
      strPiece0(std::move(piece0)),
      window_(BuildWindow()),
      reporter_(*ctlProgress, *ctlStatus, kCaption),
      rules_(reporter_) {}

CVimbrelDlg::~CVimbrelDlg() = default;

// The window and its controls in template order, which is also the tab
// order. The window owns the controls.
std::unique_ptr<ui::DialogWindow> CVimbrelDlg::BuildWindow() {
  auto window = std::make_unique<ui::DialogWindow>(DuX(254), DuY(69), kCaption);
  window->begin();

  btnExtract = new ui::DefaultButton(DuX(197), DuY(7), DuX(50), DuY(14), "&Extract");
  btnExtract->callback(ExtractCb, this);

  ctlLabel = new ui::Label(DuX(7), DuY(7), DuX(112), DuY(12), "&Destination File");

  editDestination = new Fl_Output(DuX(7), DuY(19), DuX(142), DuY(14));
  editDestination->textsize(DialogFontSize());
  // Read-only: the destination changes only through the browse button.
  editDestination->color(FL_BACKGROUND_COLOR);
  editDestination->shortcut(FL_ALT | 'd');  // the label's mnemonic

  btnBrowse = new ui::BitmapButton(DuX(159), DuY(19), DuX(16), DuY(14), "Browse");
  btnBrowse->callback(BrowseCb, this);

  btnExit = new ui::PushButton(DuX(197), DuY(26), DuX(50), DuY(14), "E&xit");
  btnExit->callback(ExitCb, this);

  ctlProgress = new Fl_Progress(DuX(7), DuY(53), DuX(240), DuY(9));
  ctlProgress->selection_color(fl_rgb_color(0, 0, 128));

  // File names in the status line read as they are, '@' included.
  ctlStatus = new ui::PlainText(DuX(7), DuY(41), DuX(240), DuY(8));

  window->end();
  // Escape and the close box end the dialog as Exit does.
  window->callback(ExitCb, this);
  return window;
}

bool CVimbrelDlg::OnInitDialog() {
  // X11 gives a program no system menu of its own: the About item is
  // offered on a right click on the dialog's background instead.
  window_->SetContextMenuHandler([this] { ShowContextMenu(); });
  window_->icon(&Icon128());

  // The browse button's picture; its transparent ground takes the button's
  // colour.
  static_cast<ui::BitmapButton*>(btnBrowse)->SetBitmap(&Browse129(), &Browse129Inactive());

  if (const Ending ending = rules_.Start(strPiece0)) {
    endProcess_(*ending);
    return false;
  }
  ui::SetPathText(*editDestination, rules_.destination());
  return true;
}

void CVimbrelDlg::DoModal() { ui::RunModal(*window_); }

void CVimbrelDlg::ShowContextMenu() {
  static const Fl_Menu_Item items[] = {
      {kAboutItem, 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, FL_HELVETICA, 0, FL_BLACK},
      {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
  if (items[0].popup(Fl::event_x(), Fl::event_y()) == &items[0]) OnSysCommand(kIdmAboutBox);
}

void CVimbrelDlg::OnBrowse() {
  CVimbrelSaveDlg chooser;
  if (chooser.DoModalSave(destination()) != CVimbrelSaveDlg::kIdOk) return;
  rules_.TakeChosenDestination(chooser.GetPathName());
  ui::SetPathText(*editDestination, rules_.destination());
}

void CVimbrelDlg::OnExtract() {
  // Meanwhile the window stays alive with its controls disabled, and Exit,
  // Escape and the close box offer to stop the run.
  if (!rules_.BeginRun()) return;
  Ending ending;
  {
    ui::ControlsDisabled disabled(*window_, btnExit);
    reporter_.ClearStop();
    ending = rules_.Extract();
    reporter_.ClearAfterStop();
  }
  if (!ending) return;
  window_->hide();
  endProcess_(*ending);
}

void CVimbrelDlg::OnCancel() {
  if (!rules_.CancelAsksToStop())
    window_->hide();
  else if (ui::AskQuestion(kCaption, kStopQuestion))
    reporter_.RequestStop();
}

void CVimbrelDlg::OnSysCommand(int command) {
  if ((command & ~0xF) == kIdmAboutBox) {
    ui::RunAboutBox({"About Vimbrel", "Vimbrel Version 1.0", &Icon128(), 11, 17});
  }
}

Fl_Double_Window& CVimbrelDlg::window() { return *window_; }

}  // namespace vimbrel
