#include "ui/Widgets.h"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/fl_draw.H>

#include <string>

namespace ui {

DefaultButton::DefaultButton(int x, int y, int w, int h, const char* label)
    : Fl_Button(x, y, w, h, label) {
  labelsize(kDialogFontSize);
}

int DefaultButton::handle(int event) {
  // Enter reaches the buttons as a shortcut once the focused control has
  // declined it; the default button takes it.
  if (event == FL_SHORTCUT && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
    simulate_key_action();
    do_callback();
    return 1;
  }
  return Fl_Button::handle(event);
}

void DefaultButton::draw() {
  Fl_Button::draw();
  fl_color(active_r() ? FL_BLACK : FL_INACTIVE_COLOR);
  fl_rect(x(), y(), w(), h());
}

BitmapButton::BitmapButton(int x, int y, int w, int h, const char* label)
    : Fl_Button(x, y, w, h, label) {
  tooltip(label);
}

void BitmapButton::SetBitmap(Fl_Image* picture, Fl_Image* inactive) {
  picture_ = picture;
  inactive_ = inactive;
  redraw();
}

void BitmapButton::draw() {
  // The sunken edge, then the button's own face inside it.
  draw_box(FL_THIN_DOWN_FRAME, x(), y(), w(), h(), color());
  const Fl_Boxtype face = value() ? FL_DOWN_BOX : FL_UP_BOX;
  draw_box(face, x() + 1, y() + 1, w() - 2, h() - 2, color());
  Fl_Image* shown = active_r() ? picture_ : inactive_;
  if (shown != nullptr) {
    const int shift = value() ? 1 : 0;
    shown->draw(x() + (w() - shown->w()) / 2 + shift, y() + (h() - shown->h()) / 2 + shift);
  }
  if (Fl::focus() == this) draw_focus(FL_UP_BOX, x() + 1, y() + 1, w() - 2, h() - 2);
}

GroupFrame::GroupFrame(int x, int y, int w, int h, const char* label)
    : Fl_Widget(x, y, w, h, label) {
  labelsize(kDialogFontSize);
  align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE);
  set_flag(SHORTCUT_LABEL);
}

void GroupFrame::draw() {
  // The frame's top line runs through the middle of the title, which is
  // drawn on the dialog's face so that it interrupts the line.
  fl_font(labelfont(), labelsize());
  const int half = fl_height() / 2;
  draw_box(FL_ENGRAVED_FRAME, x(), y() + half, w(), h() - half, color());
  // The width of the title as drawn: the mnemonic's "&" takes no room.
  std::string title = label() != nullptr ? label() : "";
  if (const auto amp = title.find('&'); amp != std::string::npos) title.erase(amp, 1);
  const int tw = static_cast<int>(fl_width(title.c_str()));
  const int lx = x() + 6;
  fl_color(color());
  fl_rectf(lx, y(), tw + 4, fl_height());
  draw_label(lx + 2, y(), tw, fl_height(), FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
}

Label::Label(int x, int y, int w, int h, const char* label) : Fl_Box(x, y, w, h, label) {
  box(FL_NO_BOX);
  labelsize(kDialogFontSize);
  align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  set_flag(SHORTCUT_LABEL);
}

PlainText::PlainText(int x, int y, int w, int h, const char* label) : Fl_Box(x, y, w, h, label) {
  box(FL_NO_BOX);
  align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  clear_flag(SHORTCUT_LABEL);
  labelsize(kDialogFontSize);
}

void PlainText::draw() {
  draw_box();
  if (label() == nullptr || *label() == '\0') return;
  fl_font(labelfont(), labelsize());
  fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
  fl_push_clip(x(), y(), w(), h());
  fl_draw(label(), x(), y(), w(), h(), align(), nullptr, 0);  // no symbols
  fl_pop_clip();
}


DialogWindow::DialogWindow(int w, int h, const char* caption) : Fl_Double_Window(w, h, caption) {
  // Controls keep their template positions whatever the window's size: the
  // dialog hides its lower part by growing and shrinking, never by laying
  // its controls out again.
  resizable(nullptr);
}

int DialogWindow::handle(int event) {
  const int used = Fl_Double_Window::handle(event);
  if (used == 0 && event == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE && contextMenu_) {
    contextMenu_();
    return 1;
  }
  return used;
}

void CenterOnScreen(Fl_Window& window, int height) {
  int sx = 0, sy = 0, sw = 0, sh = 0;
  Fl::screen_work_area(sx, sy, sw, sh);
  window.position(sx + (sw - window.w()) / 2, sy + (sh - height) / 2);
}

void RunModal(Fl_Window& window) {
  window.set_modal();
  window.show();
  while (window.shown()) Fl::wait();
}

}  // namespace ui
