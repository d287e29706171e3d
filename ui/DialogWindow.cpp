// The dialog window and its modal run: the window's mouse, drop and focus
// handling, the window manager's hints, placement on the screen, and the
// holders that disable controls or hold input while something else runs.
#include "ui/DialogWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Progress.H>
#include <FL/x.H>

#include <algorithm>
#include <string>

#include "ui/DesktopScale.h"

namespace ui {
namespace {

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


// Texts, frames and the progress bar: the window's background, which takes
// no input and keeps drawing, unlike the controls.
bool IsBackground(Fl_Widget* child) {
  return dynamic_cast<Fl_Box*>(child) != nullptr || dynamic_cast<GroupFrame*>(child) != nullptr ||
         dynamic_cast<Fl_Progress*>(child) != nullptr;
}

}  // namespace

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
        // The toolkit gives the drop, and then its data, to the widget below
        // the mouse. A drag from another program comes with the pointer
        // never moved over the window, so there is none: the window itself
        // takes the drop, wherever on it.
        Fl::belowmouse(this);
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
  for (int index = children() - 1; index >= 0; --index) {
    Fl_Widget* child = this->child(index);
    if (!IsBackground(child) && child->takesevents() && Fl::event_inside(child)) return child;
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

void CenterOnScreen(Fl_Window& window, int height) {
  int sx = 0, sy = 0, sw = 0, sh = 0;
  Fl::screen_work_area(sx, sy, sw, sh);
  window.position(sx + (sw - window.w()) / 2, sy + (sh - height) / 2);
}

Fl_Window* NewestWindow() {
  for (Fl_Window* w = Fl::first_window(); w != nullptr; w = Fl::next_window(w))
    if (w->shown() && w->visible() && !w->menu_window() && !w->tooltip_window()) return w;
  return nullptr;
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
    if (IsBackground(child) || child == keep || !child->active()) continue;
    child->deactivate();
    disabled_.push_back(child);
  }
}

ControlsDisabled::~ControlsDisabled() {
  for (Fl_Widget* child : disabled_) child->activate();
  // Disabling took the focus away: the control that had it takes it back,
  // now and whenever the window gets the focus again.
  if (focus_ == nullptr) return;
  if (FocusMemory* memory = FocusMemoryOf(&window_)) memory->RememberFocus(focus_);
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
