#include "vimbrel/VimbrelDlg.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Return_Button.H>

#include <utility>

#include "vimbrel/AboutDlg.h"
#include "vimbrel/Resources.h"
#include "vimbrel/VimbrelSaveDlg.h"

namespace vimbrel {
namespace {

using platform::DuX;
using platform::DuY;

constexpr int kFontSize = 12;

// A static text whose "&" marks its mnemonic letter, as on a button.
class StaticText final : public Fl_Box {
 public:
  StaticText(int x, int y, int w, int h, const char* text) : Fl_Box(x, y, w, h, text) {
    set_flag(SHORTCUT_LABEL);
    align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    labelsize(kFontSize);
  }
};

bool TakesClicks(const Fl_Widget& widget) {
  return dynamic_cast<const Fl_Button*>(&widget) != nullptr ||
         dynamic_cast<const Fl_Input_*>(&widget) != nullptr;
}

}  // namespace

// The window itself: the right-click menu on its background and the
// routing of Escape and the close box to OnCancel.
class CVimbrelDlg::DialogWindow final : public Fl_Double_Window {
 public:
  DialogWindow(CVimbrelDlg& dlg, int w, int h) : Fl_Double_Window(w, h, kCaption), dlg_(dlg) {
    callback(CancelCb, &dlg_);
  }

  int handle(int event) override {
    if (event == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE && !OverControl()) {
      ShowMenu();
      return 1;
    }
    return Fl_Double_Window::handle(event);
  }

 private:
  static void CancelCb(Fl_Widget*, void* dlg) { static_cast<CVimbrelDlg*>(dlg)->OnCancel(); }

  bool OverControl() const {
    for (int n = 0; n < children(); ++n) {
      const Fl_Widget& c = *child(n);
      if (c.visible() && TakesClicks(c) && Fl::event_inside(&c)) return true;
    }
    return false;
  }

  void ShowMenu() {
    const Fl_Menu_Item items[] = {{kAboutItem, 0, nullptr, nullptr, 0, 0, 0, kFontSize, 0},
                                  {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
    const Fl_Menu_Item* chosen = items->popup(Fl::event_x(), Fl::event_y());
    if (chosen == &items[0]) dlg_.OnSysCommand(kIdmAboutBox);
  }

  CVimbrelDlg& dlg_;
};

namespace {

void BrowseCb(Fl_Widget*, void* dlg) { static_cast<CVimbrelDlg*>(dlg)->OnBrowse(); }
void ExtractCb(Fl_Widget*, void* dlg) { static_cast<CVimbrelDlg*>(dlg)->OnExtract(); }
void ExitCb(Fl_Widget*, void* dlg) { static_cast<CVimbrelDlg*>(dlg)->OnCancel(); }

}  // namespace

CVimbrelDlg::CVimbrelDlg(EndProcessFn endProcess, std::string piece0)
    : endProcess_(std::move(endProcess)),
      strPiece0(std::move(piece0)),
      window_(BuildWindow()),
      reporter_(*ctlProgress, *ctlStatus, kCaption),
      extractor_(reporter_) {}

CVimbrelDlg::~CVimbrelDlg() = default;

// The window and its controls in template order, which is also the tab
// order. The window owns the controls.
std::unique_ptr<CVimbrelDlg::DialogWindow> CVimbrelDlg::BuildWindow() {
  auto window = std::make_unique<DialogWindow>(*this, DuX(254), DuY(69));

  btnExtract = new Fl_Return_Button(DuX(197), DuY(7), DuX(50), DuY(14), "&Extract");
  btnExtract->labelsize(kFontSize);
  btnExtract->callback(ExtractCb, this);

  ctlLabel = new StaticText(DuX(7), DuY(7), DuX(112), DuY(12), "&Destination File");

  editDestination = new Fl_Output(DuX(7), DuY(19), DuX(142), DuY(14));
  editDestination->textsize(kFontSize);
  // Read-only: the destination changes only through the browse button.
  editDestination->color(FL_BACKGROUND_COLOR);

  btnBrowse = new Fl_Button(DuX(159), DuY(19), DuX(16), DuY(14));
  btnBrowse->callback(BrowseCb, this);

  btnExit = new Fl_Button(DuX(197), DuY(26), DuX(50), DuY(14), "E&xit");
  btnExit->labelsize(kFontSize);
  btnExit->callback(ExitCb, this);

  ctlProgress = new Fl_Progress(DuX(7), DuY(53), DuX(240), DuY(9));
  ctlProgress->selection_color(fl_rgb_color(0, 0, 128));

  // File names in the status line read as they are, '@' included.
  ctlStatus = new platform::PlainText(DuX(7), DuY(41), DuX(240), DuY(8));
  ctlStatus->labelsize(kFontSize);

  window->end();
  return window;
}

bool CVimbrelDlg::OnInitDialog() {
  // The About item lives in the background's right-click menu (DialogWindow).
  window_->icon(&Icon128Rgb());
  window_->xclass(kCaption);

  // The browse button's picture; its transparent ground takes the button's
  // colour. The toolkit's image interface is not const-correct; the picture
  // is only drawn.
  btnBrowse->image(const_cast<Fl_Pixmap*>(&Browse129()));

  const bool ready =
      strPiece0.empty() ? extractor_.InitExtractor() : extractor_.InitExtractorFor(strPiece0);
  if (!ready) {
    endProcess_(kExitStartupFailed);
    return false;
  }
  editDestination->value(extractor_.proposedDestination().c_str());
  return true;
}

void CVimbrelDlg::DoModal() {
  window_->show();
  while (window_->shown()) Fl::wait();
}

void CVimbrelDlg::OnBrowse() {
  CVimbrelSaveDlg chooser;
  if (chooser.DoModalSave() == CVimbrelSaveDlg::kIdOk) {
    editDestination->value(chooser.GetPathName().c_str());
  }
}

void CVimbrelDlg::OnExtract() {
  switch (extractor_.RunExtraction(destination())) {
    case ExtractionOutcome::kSuccess:
    case ExtractionOutcome::kRefused:  // reported; the user chooses again
      break;
    case ExtractionOutcome::kFailed:
      window_->hide();
      endProcess_(kExitExtractionFailed);
      break;
  }
}

void CVimbrelDlg::OnCancel() { window_->hide(); }

void CVimbrelDlg::OnSysCommand(int command) {
  if ((command & ~0xF) == kIdmAboutBox) {
    CAboutDlg about;
    about.DoModal();
  }
}

Fl_Double_Window& CVimbrelDlg::window() { return *window_; }

std::string CVimbrelDlg::destination() const { return editDestination->value(); }

}  // namespace vimbrel
