/*
 * Builds a small modal box holding an icon, a line of text and an OK button, then runs it by
 * processing FLTK events until the window is hidden, which the button's callback does.
 */
#include "vimbrel/AboutDlg.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>

#include "platform/FltkSurface.h"
#include "vimbrel/Resources.h"

namespace vimbrel {
namespace {

using platform::DuX;
using platform::DuY;

constexpr int kFontSize = 12;

void HideWindowCb(Fl_Widget* widget, void*) { widget->window()->hide(); }

}  // namespace

CAboutDlg::CAboutDlg() : window_(std::make_unique<Fl_Window>(DuX(235), DuY(55), kAboutCaption)) {
  auto* icon = new Fl_Box(DuX(11), DuY(17), DuX(20), DuY(20));
  // The toolkit's image interface is not const-correct; the picture is
  // only drawn, never changed.
  icon->image(const_cast<Fl_Pixmap*>(&Icon128()));

  auto* text = new Fl_Box(DuX(40), DuY(10), DuX(119), DuY(8), kAboutText);
  text->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  text->labelsize(kFontSize);

  auto* ok = new Fl_Return_Button(DuX(178), DuY(7), DuX(50), DuY(14), "OK");
  ok->labelsize(kFontSize);
  ok->callback(HideWindowCb);

  // The window became the current group when constructed, so the three widgets made above are its
  // children and are deleted with it; end() keeps later widgets from joining.
  window_->end();
  window_->set_modal();
  window_->icon(&Icon128Rgb());
}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::DoModal() {
  window_->show();
  while (window_->shown()) Fl::wait();
}

}  // namespace vimbrel
