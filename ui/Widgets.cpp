#include "ui/Widgets.h"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ui {
namespace {

double& ScaleFactor() {
  static double scale = 1.0;
  return scale;
}

const char*& ProgramClass() {
  static const char* programClass = nullptr;
  return programClass;
}

// A positive number from the environment variable |name|, or 0.
double EnvironmentFactor(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return 0.0;
  const double value = std::strtod(text, nullptr);
  return value > 0.0 ? value : 0.0;
}

// Xft.dpi from the resources the desktop loaded into the server (xrdb), or 0.
double ResourceDpi() {
  if (fl_display == nullptr) return 0.0;
  const char* resources = XResourceManagerString(fl_display);
  if (resources == nullptr) return 0.0;
  const char* found = std::strstr(resources, "Xft.dpi:");
  // Only at the start of a line: "Foo.Xft.dpi:" is someone else's.
  while (found != nullptr && found != resources && found[-1] != '\n')
    found = std::strstr(found + 1, "Xft.dpi:");
  return found != nullptr ? std::strtod(found + 8, nullptr) : 0.0;
}

bool IsEnter(int key) { return key == FL_Enter || key == FL_KP_Enter; }

// The window manager's hints the toolkit has no call for: move and close
// only (no minimise, maximise or resize), and a title and border.
void SetMotifHints(Fl_Window& window) {
  if (fl_display == nullptr || !window.shown()) return;
  enum : long { kFunctions = 1, kDecorations = 2 };
  enum : long { kFuncMove = 4, kFuncClose = 32 };
  enum : long { kDecorBorder = 2, kDecorTitle = 8, kDecorMenu = 16 };
  long hints[5] = {kFunctions | kDecorations, kFuncMove | kFuncClose,
                   kDecorBorder | kDecorTitle | kDecorMenu, 0, 0};
  const Atom motif = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(fl_display, fl_xid(&window), motif, motif, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(hints), 5);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(const std::string& text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

}  // namespace

double Scale() { return ScaleFactor(); }

void SetScale(double scale) { ScaleFactor() = std::clamp(scale, 1.0, 4.0); }

double DetectScale() {
  double scale = EnvironmentFactor("GDK_SCALE");
  if (scale == 0.0) scale = EnvironmentFactor("QT_SCALE_FACTOR");
  if (scale == 0.0) scale = ResourceDpi() / 96.0;
  return std::clamp(scale, 1.0, 4.0);
}

int Px(int px) { return static_cast<int>(std::lround(px * Scale())); }
int DuX(int du) { return static_cast<int>(du * 6 * Scale() / 4); }
int DuY(int du) { return static_cast<int>(du * 13 * Scale() / 8); }
int DialogFontSize() { return Px(11); }

void PrepareDesktop(const char* programClass) {
  fl_open_display();
  SetScale(DetectScale());
  ProgramClass() = programClass;
  Fl_Window::default_xclass(programClass);
  // Helvetica's metrics, which the templates were laid out for, where the
  // desktop has such a face; fontconfig picks its nearest otherwise.
  Fl::set_font(FL_HELVETICA, "Nimbus Sans,Liberation Sans,Arial,Helvetica,sans");
  Fl::scheme("gtk+");
  Fl::get_system_colors();
  // The toolkit's own windows (the file chooser, tooltips) follow the scale.
  FL_NORMAL_SIZE = DialogFontSize();
  Fl_Tooltip::size(DialogFontSize());
}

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
        if (auto* dialog = dynamic_cast<DialogWindow*>(window())) dialog->RememberFocus(this);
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
      if (chosen != nullptr && chosen != mvalue()) picked(chosen);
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
      if (wanted != value()) picked(&menu()[wanted]);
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

std::unique_ptr<Fl_Image> ScaledCopy(Fl_Image* image) {
  if (image == nullptr || Scale() == 1.0) return nullptr;
  return std::unique_ptr<Fl_Image>(image->copy(Px(image->w()), Px(image->h())));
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

DialogWindow::DialogWindow(int w, int h, const char* caption) : Fl_Double_Window(w, h, caption) {
  // Controls keep their template positions whatever the window's size: the
  // dialog hides its lower part by growing and shrinking, never by laying
  // its controls out again.
  resizable(nullptr);
  if (ProgramClass() != nullptr) xclass(ProgramClass());
}

int DialogWindow::handle(int event) {
  if (event == FL_FOCUS && RestoreFocus()) return 1;
  if ((event == FL_PUSH || event == FL_DRAG || event == FL_RELEASE) &&
      Fl::event_button() != FL_LEFT_MOUSE && ControlUnderMouse() != nullptr) {
    // Only the left button acts on a control; another one on a control
    // does nothing, and opens no menu either.
    return 1;
  }
  if (drop_) {
    switch (event) {
      case FL_DND_ENTER:
      case FL_DND_DRAG:
      case FL_DND_RELEASE:
        return 1;
      case FL_PASTE:
        if (Fl::event_text() != nullptr && *Fl::event_text() != '\0') {
          drop_(DroppedPaths(Fl::event_text()));
          return 1;
        }
        break;
      default:
        break;
    }
  }
  NoteFocus();
  const int used = Fl_Double_Window::handle(event);
  NoteFocus();
  if (used == 0 && event == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE && contextMenu_) {
    contextMenu_();
    return 1;
  }
  return used;
}

Fl_Widget* DialogWindow::ControlUnderMouse() {
  for (int i = children() - 1; i >= 0; --i) {
    Fl_Widget* child = this->child(i);
    // Texts, frames and the progress bar are the window's background.
    const bool decoration = dynamic_cast<Fl_Box*>(child) != nullptr ||
                            dynamic_cast<GroupFrame*>(child) != nullptr ||
                            dynamic_cast<Fl_Progress*>(child) != nullptr;
    if (!decoration && child->takesevents() && Fl::event_inside(child)) return child;
  }
  return nullptr;
}

void DialogWindow::RememberFocus(Fl_Widget* control) {
  if (control != nullptr && control != this && find(control) < children()) lastFocus_ = control;
}

void DialogWindow::NoteFocus() { RememberFocus(Fl::focus()); }

bool DialogWindow::RestoreFocus() {
  // Only a control of this window that can take the focus now (a pointer
  // to a widget that is no longer a child is never followed).
  if (lastFocus_ == nullptr || find(lastFocus_) >= children()) return false;
  if (!lastFocus_->visible_r() || !lastFocus_->active_r() || !lastFocus_->visible_focus())
    return false;
  return lastFocus_->take_focus() != 0;
}

void DialogWindow::show() {
  // Window managers that follow the hints (mutter, kwin, xfwm) read them
  // again when they change.
  Fl_Double_Window::show();
  SetMotifHints(*this);
}

void DialogWindow::resize(int x, int y, int w, int h) {
  // The toolkit writes the window manager's hints again for a new size.
  Fl_Double_Window::resize(x, y, w, h);
  SetMotifHints(*this);
}

std::vector<std::string> DroppedPaths(const std::string& text) {
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("file://", 0) == 0) {
      // "file:///path" or "file://localhost/path"
      const std::size_t slash = line.find('/', 7);
      if (slash != std::string::npos) paths.push_back(PercentDecoded(line.substr(slash)));
    } else if (line[0] == '/') {
      paths.push_back(line);
    }
  }
  return paths;
}

void HideBelow(Fl_Window& window, int visibleHeight) {
  for (int i = 0; i < window.children(); ++i) {
    Fl_Widget* child = window.child(i);
    if (child->y() >= visibleHeight)
      child->hide();
    else
      child->show();
  }
}

void SetPathText(Fl_Input_& field, const std::string& path) {
  field.value(path.c_str());
  field.position(field.size(), field.size());
  field.copy_tooltip(path.empty() ? nullptr : path.c_str());
}

void CenterOnScreen(Fl_Window& window, int height) {
  int sx = 0, sy = 0, sw = 0, sh = 0;
  Fl::screen_work_area(sx, sy, sw, sh);
  window.position(sx + (sw - window.w()) / 2, sy + (sh - height) / 2);
}

void CenterOver(Fl_Window& window, Fl_Window* over) {
  if (over == nullptr || !over->shown()) {
    CenterOnScreen(window, window.h());
    return;
  }
  window.position(over->x() + (over->w() - window.w()) / 2,
                  over->y() + (over->h() - window.h()) / 2);
}

ControlsDisabled::ControlsDisabled(Fl_Window& window, const Fl_Widget* keep) : window_(window) {
  if (Fl::focus() != nullptr && window.find(Fl::focus()) < window.children()) focus_ = Fl::focus();
  for (int i = 0; i < window.children(); ++i) {
    Fl_Widget* child = window.child(i);
    // Texts, frames and the progress bar take no input and keep drawing.
    const bool control = dynamic_cast<Fl_Box*>(child) == nullptr &&
                         dynamic_cast<GroupFrame*>(child) == nullptr &&
                         dynamic_cast<Fl_Progress*>(child) == nullptr;
    if (!control || child == keep || !child->active()) continue;
    child->deactivate();
    disabled_.push_back(child);
  }
}

ControlsDisabled::~ControlsDisabled() {
  for (Fl_Widget* child : disabled_) child->activate();
  // Disabling took the focus away: the control that had it takes it back,
  // now and whenever the window gets the focus again.
  if (focus_ == nullptr) return;
  if (auto* dialog = dynamic_cast<DialogWindow*>(&window_)) dialog->RememberFocus(focus_);
  if (focus_->visible_r() && focus_->active_r()) focus_->take_focus();
}

void RunModal(Fl_Window& window) {
  window.set_modal();
  window.show();
  while (window.shown()) Fl::wait();
}

namespace {

InputHeld*& CurrentHolder() {
  static InputHeld* holder = nullptr;
  return holder;
}

// What a window that takes no input still answers: being shown, hidden,
// focused by the window manager and moved to another screen.
bool PassesWhileHeld(int event) {
  switch (event) {
    case FL_NO_EVENT:
    case FL_SHOW:
    case FL_HIDE:
    case FL_FOCUS:
    case FL_UNFOCUS:
    case FL_SCREEN_CONFIGURATION_CHANGED:
    case FL_FULLSCREEN:
      return true;
    default:
      return false;
  }
}

}  // namespace

InputHeld::InputHeld() {
  for (Fl_Window* w = Fl::first_window(); w != nullptr; w = Fl::next_window(w)) held_.push_back(w);
  previous_ = Fl::event_dispatch();
  CurrentHolder() = this;
  Fl::event_dispatch(&InputHeld::Dispatch);
}

InputHeld::~InputHeld() {
  Fl::event_dispatch(previous_);
  CurrentHolder() = nullptr;
  for (Fl_Window* w : closeRequested_) {
    // Only a window still there and shown: the holder may outlive neither.
    bool shown = false;
    for (Fl_Window* s = Fl::first_window(); s != nullptr; s = Fl::next_window(s))
      shown = shown || s == w;
    if (shown) Fl::handle(FL_CLOSE, w);
  }
}

int InputHeld::Dispatch(int event, Fl_Window* window) {
  InputHeld* holder = CurrentHolder();
  const bool held = holder != nullptr && window != nullptr &&
                    std::find(holder->held_.begin(), holder->held_.end(), window) !=
                        holder->held_.end();
  if (!held || PassesWhileHeld(event)) {
    return holder != nullptr && holder->previous_ != nullptr ? holder->previous_(event, window)
                                                             : Fl::handle_(event, window);
  }
  if (event == FL_CLOSE &&
      std::find(holder->closeRequested_.begin(), holder->closeRequested_.end(), window) ==
          holder->closeRequested_.end())
    holder->closeRequested_.push_back(window);
  return event == FL_CLOSE ? 1 : 0;
}

}  // namespace ui
