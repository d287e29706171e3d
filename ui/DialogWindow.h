// A dialog's top-level window and its modal run: the window with its
// background menu, drops and focus memory, its placement on the screen,
// the controls disabled or the input held while something else runs, and
// the results a modal run ends with. The controls it holds are in
// Controls.h; the sizes it is laid out in, in DesktopScale.h.
#pragma once

#include <FL/Fl_Double_Window.H>

#include <functional>
#include <string>
#include <vector>

#include "ui/Controls.h"

class Fl_Widget;
class Fl_Window;

namespace ui {

// Results of a modal run, with the values the dialogs have always used.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// A dialog's top-level window. A right click on its background (where no
// control takes the click) calls the context-menu handler; a file dropped
// on it goes to the drop handler. Its title bar offers no minimise or
// maximise box, and it carries the program's WM_CLASS. It keeps the focus
// memory its controls report to.
class DialogWindow final : public Fl_Double_Window, public FocusMemory {
 public:
  DialogWindow(int w, int h, const char* caption);
  int handle(int event) override;
  void show() override;
  void resize(int x, int y, int w, int h) override;

  void SetContextMenuHandler(std::function<void()> handler) { contextMenu_ = std::move(handler); }
  // |handler| receives the local paths dropped, in order.
  void SetDropHandler(std::function<void(const std::vector<std::string>&)> handler) {
    drop_ = std::move(handler);
  }
  // The control that gets the focus back when the window gets it again
  // (after a message, a chooser or a run), in place of the first one.
  void RememberFocus(Fl_Widget* control) override;

 private:
  void NoteFocus();
  bool RestoreFocus();
  // The control under the mouse that takes clicks, or null.
  Fl_Widget* ControlUnderMouse();

  Fl_Widget* lastFocus_ = nullptr;
  std::function<void()> contextMenu_;
  std::function<void(const std::vector<std::string>&)> drop_;
};

// The local paths of a dropped text/uri-list ("file:///a%20b" lines) or of
// plain path lines; other URIs are left out.
std::vector<std::string> DroppedPaths(const std::string& text);

// Hides the children of |window| that lie wholly below |visibleHeight| and
// shows the others: a control out of sight takes neither focus nor keys.
void HideBelow(Fl_Window& window, int visibleHeight);

// Places |window| in the middle of the screen's work area, as if it were
// |height| pixels tall. Needs the display.
void CenterOnScreen(Fl_Window& window, int height);
// The newest of the program's windows on the screen (no menu or tooltip),
// which a message or a chooser belongs to; null when none is shown.
Fl_Window* NewestWindow();

// Places |window| in the middle of |over| (or of the screen without it).
void CenterOver(Fl_Window& window, Fl_Window* over);

// While it lives, every control of |window| but |keep| is disabled (texts,
// frames and the progress bar stay as they are); then
// each gets back exactly the state it had, and the control that had the
// focus has it again.
class ControlsDisabled final {
 public:
  ControlsDisabled(Fl_Window& window, const Fl_Widget* keep);
  ~ControlsDisabled();
  ControlsDisabled(const ControlsDisabled&) = delete;
  ControlsDisabled& operator=(const ControlsDisabled&) = delete;

 private:
  Fl_Window& window_;
  Fl_Widget* focus_ = nullptr;
  std::vector<Fl_Widget*> disabled_;
};

// Runs |window| as a modal dialog: shows it and processes events until it
// is hidden.
void RunModal(Fl_Window& window);

// While it lives, the windows shown when it was made take no input: clicks,
// keys, drops and the mouse's moves are dropped, while they still redraw. A
// close request (the close box) is held and passed on when it ends, so a
// program closed meanwhile ends once the holder goes. Windows shown later (a
// chooser's own, a message over it) work as usual. One holder at a time;
// it is for the choosers that run outside the toolkit's modal loop.
class InputHeld final {
 public:
  InputHeld();
  ~InputHeld();
  InputHeld(const InputHeld&) = delete;
  InputHeld& operator=(const InputHeld&) = delete;

 private:
  static int Dispatch(int event, Fl_Window* window);

  int (*previous_)(int, Fl_Window*) = nullptr;
  std::vector<Fl_Window*> held_;
  std::vector<Fl_Window*> closeRequested_;
};

}  // namespace ui
