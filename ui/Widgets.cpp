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
    default:
      break;
  }
  return Fl_Button::handle(event);
}

DefaultButton::DefaultButton(int x, int y, int w, int h, const char* label)
    : PushButton(x, y, w, h, label) {}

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

void DefaultButton::draw() {
  Fl_Button::draw();
  fl_color(active_r() ? FL_BLACK : FL_INACTIVE_COLOR);
  fl_rect(x(), y(), w(), h());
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
  const int used = Fl_Double_Window::handle(event);
  if (used == 0 && event == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE && contextMenu_) {
    contextMenu_();
    return 1;
  }
  return used;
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

ControlsDisabled::ControlsDisabled(Fl_Window& window, const Fl_Widget* keep) {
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
}

void RunModal(Fl_Window& window) {
  window.set_modal();
  window.show();
  while (window.shown()) Fl::wait();
}

}  // namespace ui
