/*
 * Builds the box from the caller's template, runs it modally and returns the value its closing
 * callback stored before hiding the window.
 */
#include "ui/AboutBox.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_RGB_Image.H>

#include <memory>

#include "ui/Controls.h"
#include "ui/DesktopScale.h"
#include "ui/DialogWindow.h"

namespace ui {

int RunAboutBox(const AboutBoxTemplate& about) {
  int result = IDCANCEL;
  DialogWindow window(DuX(235), DuY(55), about.caption);
  window.begin();
  auto* icon = new Fl_Box(DuX(about.icon_x_du), DuY(about.icon_y_du), DuX(20), DuY(20));
  // The icon widget keeps only a pointer, so this copy must last until RunModal returns; when
  // there is none, the template's image is shown.
  const std::unique_ptr<Fl_Image> scaled_icon = ScaledCopy(about.icon);
  icon->image(scaled_icon ? scaled_icon.get() : about.icon);
  icon->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE);
  new PlainText(DuX(40), DuY(10), DuX(119), DuY(8), about.text);
  auto* ok = new DefaultButton(DuX(178), DuY(7), DuX(50), DuY(14), "OK");
  window.end();

  // A toolkit callback gets a single data pointer, so each way of closing bundles its window,
  // result slot and value.
  struct Ending {
    Fl_Window* window;
    int* result;
    int value;
  };
  Ending on_ok{&window, &result, IDOK};
  Ending on_cancel{&window, &result, IDCANCEL};
  const auto end = [](Fl_Widget*, void* data) {
    auto* ending = static_cast<Ending*>(data);
    *ending->result = ending->value;
    ending->window->hide();
  };
  ok->callback(end, &on_ok);
  window.callback(end, &on_cancel);
  // A window icon must be an RGB image; any other kind is skipped.
  if (auto* rgb = dynamic_cast<Fl_RGB_Image*>(about.icon)) window.icon(rgb);
  CenterOver(window, Fl::first_window());
  RunModal(window);
  return result;
}

}  // namespace ui
