// The controls of both programs' dialogs: their keys, their mouse buttons
// and their drawing at the desktop's scale. A push button that takes the
// focus tells its window through FocusMemory, whatever window that is.
#include "ui/Controls.h"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/DesktopScale.h"

namespace ui {
namespace {

bool IsEnter(int key) { return key == FL_Enter || key == FL_KP_Enter; }

}  // namespace

FocusMemory* FocusMemoryOf(Fl_Window* window) { return dynamic_cast<FocusMemory*>(window); }

PushButton::PushButton(int x, int y, int w, int h, const char* label)
    : Fl_Button(x, y, w, h, label) {
  labelsize(DialogFontSize());
}

int PushButton::handle(int event) {
  switch (event) {
    case FL_PUSH:
    case FL_DRAG:
    case FL_RELEASE:
      // Taken and dropped, so that neither the button nor the window's
      // background menu answers a click of another mouse button.
      if (Fl::event_button() != FL_LEFT_MOUSE) return 1;
      break;
    case FL_KEYBOARD:
      if (Fl::focus() == this && IsEnter(Fl::event_key()) && active_r()) {
        simulate_key_action();
        do_callback();
        return 1;
      }
      break;
    case FL_FOCUS:
    case FL_UNFOCUS: {
      const int used = Fl_Button::handle(event);
      // The outline moves between this button and the default one.
      if (window() != nullptr) window()->redraw();
      if (event == FL_FOCUS && used != 0)
        if (FocusMemory* memory = FocusMemoryOf(window())) memory->RememberFocus(this);
      return used;
    }
    default:
      break;
  }
  return Fl_Button::handle(event);
}

bool PushButton::Outlined() const {
  const Fl_Widget* focus = Fl::focus();
  const bool pushFocused = focus != nullptr && focus->window() == window() &&
                           dynamic_cast<const PushButton*>(focus) != nullptr;
  return pushFocused ? focus == this : isDefault_;
}

void PushButton::DrawOutline() {
  if (!Outlined()) return;
  fl_color(active_r() ? FL_BLACK : FL_INACTIVE_COLOR);
  fl_rect(x(), y(), w(), h());
}

void PushButton::draw() {
  Fl_Button::draw();
  DrawOutline();
}

DefaultButton::DefaultButton(int x, int y, int w, int h, const char* label)
    : PushButton(x, y, w, h, label) {
  isDefault_ = true;
}

int DefaultButton::handle(int event) {
  // Enter reaches the buttons as a shortcut once the focused control has
  // declined it (a focused push button takes it first); the default button
  // takes it.
  if (event == FL_SHORTCUT && IsEnter(Fl::event_key())) {
    if (!active_r()) return 0;
    simulate_key_action();
    do_callback();
    return 1;
  }
  return PushButton::handle(event);
}

namespace {

// The radio buttons beside |button| (its group's, in their order) that can
// take the focus now.
std::vector<Fl_Widget*> RadioSiblings(Fl_Widget& button) {
  std::vector<Fl_Widget*> radios;
  Fl_Group* parent = button.parent();
  if (parent == nullptr) return radios;
  for (int i = 0; i < parent->children(); ++i) {
    Fl_Widget* child = parent->child(i);
    if (dynamic_cast<RadioButton*>(child) != nullptr &&
        (child == &button || (child->visible_r() && child->active_r())))
      radios.push_back(child);
  }
  return radios;
}

// Where the label of a radio button or check box goes: the toolkit's 2
// pixels from its mark, scaled with the mark itself.
int LabelOffset(const Fl_Widget& button) {
  return Fl::box_dx(button.box()) + 2 + button.labelsize() + Px(2);
}

}  // namespace

RadioButton::RadioButton(int x, int y, int w, int h, const char* label)
    : Fl_Round_Button(x, y, w, h, label) {
  type(FL_RADIO_BUTTON);
  labelsize(DialogFontSize());
}

int RadioButton::handle(int event) {
  if (event == FL_KEYBOARD && Fl::focus() == this) {
    const int key = Fl::event_key();
    const int step = key == FL_Down || key == FL_Right ? 1 : key == FL_Up || key == FL_Left ? -1 : 0;
    if (step != 0 && (Fl::event_state() & (FL_ALT | FL_CTRL | FL_META)) == 0) {
      const std::vector<Fl_Widget*> radios = RadioSiblings(*this);
      const auto here = std::find(radios.begin(), radios.end(), this);
      if (radios.size() < 2 || here == radios.end()) return 1;
      const int count = static_cast<int>(radios.size());
      const int index = static_cast<int>(here - radios.begin());
      auto* next = static_cast<RadioButton*>(radios[(index + count + step) % count]);
      // A click on the button, as the platform sends it: focus, check, notify.
      next->take_focus();
      if (next->value() == 0) {
        next->setonly();
        next->do_callback();
      }
      return 1;
    }
  }
  return Fl_Round_Button::handle(event);
}

void RadioButton::draw() {
  const Fl_Labeltype type = labeltype();
  labeltype(FL_NO_LABEL);
  Fl_Round_Button::draw();
  labeltype(type);
  const int lx = LabelOffset(*this);
  draw_label(x() + lx, y(), w() - lx - Fl::box_dx(box()), h());
}

CheckBox::CheckBox(int x, int y, int w, int h, const char* label)
    : Fl_Check_Button(x, y, w, h, label) {
  labelsize(DialogFontSize());
}

void CheckBox::draw() {
  const Fl_Labeltype type = labeltype();
  labeltype(FL_NO_LABEL);
  Fl_Check_Button::draw();
  labeltype(type);
  const int lx = LabelOffset(*this);
  draw_label(x() + lx, y(), w() - lx - Fl::box_dx(box()), h());
}

DropDownList::DropDownList(int x, int y, int w, int h) : Fl_Choice(x, y, w, h) {
  textsize(DialogFontSize());
}

int DropDownList::ArrowArea() const { return Px(14); }

int DropDownList::TextRoom() const {
  const int dx = Fl::box_dx(FL_UP_BOX);
  return w() - 2 * dx - ArrowArea() - Px(4);
}

int DropDownList::handle(int event) {
  if (event == FL_KEYBOARD && Fl::focus() == this && menu() != nullptr && size() > 1) {
    const int key = Fl::event_key();
    const bool alt = (Fl::event_state() & FL_ALT) != 0;
    if ((alt && (key == FL_Down || key == FL_Up)) || key == FL_F + 4) {
      const Fl_Menu_Item* chosen = menu()->pulldown(x(), y(), w(), h(), mvalue(), this);
      if (chosen != nullptr && chosen != mvalue()) {
        picked(chosen);
        redraw();
      }
      return 1;
    }
    if ((Fl::event_state() & (FL_ALT | FL_CTRL | FL_META)) == 0) {
      const int last = size() - 2;  // the entries, without the end marker
      int wanted = value();
      if (key == FL_Up || key == FL_Left) wanted = std::max(0, value() - 1);
      else if (key == FL_Down || key == FL_Right) wanted = std::min(last, value() + 1);
      else if (key == FL_Home) wanted = 0;
      else if (key == FL_End) wanted = last;
      else return Fl_Choice::handle(event);
      if (wanted != value()) {
        picked(&menu()[wanted]);
        redraw();  // picking does not draw the new entry
      }
      return 1;
    }
  }
  return Fl_Choice::handle(event);
}

void DropDownList::draw() {
  // The look of the toolkit's list in the "gtk+" scheme (a raised face,
  // two small arrows right of a divider), with sizes that follow the scale
  // and a margin between the text and the divider.
  const int dx = Fl::box_dx(FL_UP_BOX), dy = Fl::box_dy(FL_UP_BOX);
  draw_box(FL_UP_BOX, color());
  const int right = x() + w() - dx;
  const int divider = right - ArrowArea();
  const int cx = (divider + right) / 2 + 1, cy = y() + h() / 2;
  const int half = Px(3), gap = Px(2), tall = Px(8);
  fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
  fl_polygon(cx - half, cy - gap, cx, cy - gap - half, cx + half, cy - gap);
  fl_polygon(cx - half, cy + gap, cx, cy + gap + half, cx + half, cy + gap);
  fl_color(fl_darker(color()));
  fl_yxline(divider, cy - tall, cy + tall);
  fl_color(fl_lighter(color()));
  fl_yxline(divider + 1, cy - tall, cy + tall);
  if (mvalue() != nullptr && mvalue()->label() != nullptr) {
    const int tx = x() + dx, ty = y() + dy + 1, tw = divider - tx - Px(2), th = h() - 2 * dy - 2;
    fl_push_clip(tx, ty, tw, th);
    fl_font(textfont(), textsize());
    fl_color(active_r() ? textcolor() : fl_inactive(textcolor()));
    fl_draw(mvalue()->label(), tx + Px(2), ty, tw - Px(2), th, FL_ALIGN_LEFT, nullptr, 0);
    if (Fl::focus() == this) draw_focus(FL_UP_BOX, tx, ty, tw, th);
    fl_pop_clip();
  }
  draw_label();
}

BitmapButton::BitmapButton(int x, int y, int w, int h, const char* label)
    : PushButton(x, y, w, h, label) {
  tooltip(label);
}

void BitmapButton::SetBitmap(Fl_Image* picture, Fl_Image* inactive) {
  scaled_picture_ = ScaledCopy(picture);
  scaled_inactive_ = ScaledCopy(inactive);
  picture_ = scaled_picture_ ? scaled_picture_.get() : picture;
  inactive_ = scaled_inactive_ ? scaled_inactive_.get() : inactive;
  redraw();
}

void BitmapButton::draw() {
  DrawPicture();
  DrawOutline();
}

void BitmapButton::DrawPicture() {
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
  labelsize(DialogFontSize());
  align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE);
  set_flag(SHORTCUT_LABEL);
}

int GroupFrame::handle(int event) {
  if (event == FL_SHORTCUT && first_ != nullptr && test_shortcut() && first_->visible_r() &&
      first_->active_r()) {
    first_->take_focus();
    return 1;
  }
  return Fl_Widget::handle(event);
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
  const int lx = x() + Px(6);
  fl_color(color());
  fl_rectf(lx, y(), tw + Px(4), fl_height());
  draw_label(lx + Px(2), y(), tw, fl_height(), FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
}

Label::Label(int x, int y, int w, int h, const char* label) : Fl_Box(x, y, w, h, label) {
  box(FL_NO_BOX);
  labelsize(DialogFontSize());
  align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  set_flag(SHORTCUT_LABEL);
}

void Label::draw() {
  if (label() != nullptr) {
    std::string text = label();
    if (const auto amp = text.find('&'); amp != std::string::npos) text.erase(amp, 1);
    Fl_Fontsize size = labelsize();
    fl_font(labelfont(), size);
    while (size > 6 && fl_width(text.c_str()) > w()) fl_font(labelfont(), --size);
    labelsize(size);
  }
  // From the box's left edge, as the template places it (no inner margin).
  draw_label(x(), y(), w(), h(), align());
}

PlainText::PlainText(int x, int y, int w, int h, const char* label) : Fl_Box(x, y, w, h, label) {
  box(FL_NO_BOX);
  align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  clear_flag(SHORTCUT_LABEL);
  labelsize(DialogFontSize());
}

void PlainText::draw() {
  draw_box();
  if (label() == nullptr || *label() == '\0') return;
  fl_font(labelfont(), labelsize());
  fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
  // A line lower than the font still shows the descenders: the text is
  // centred on the line over the font's whole height.
  const int th = std::max(h(), fl_height());
  const int ty = y() + (h() - th) / 2;
  const bool tooLong = fl_width(label()) > w();
  const Fl_Align side = tooLong ? FL_ALIGN_RIGHT : FL_ALIGN_LEFT;
  fl_push_clip(x(), ty, w(), th);
  fl_draw(label(), x(), ty, w(), th, side | FL_ALIGN_INSIDE, nullptr, 0);  // no symbols
  fl_pop_clip();
}

void SetPathText(Fl_Input_& field, const std::string& path) {
  field.value(path.c_str());
  field.position(field.size(), field.size());
  field.copy_tooltip(path.empty() ? nullptr : path.c_str());
}

}  // namespace ui
