// Widgets that give FLTK the look and manners of a classic modal dialog, for
// both programs' windows: dialog units, a default button that answers Enter,
// a picture button, a group frame with its title in the line, labels and a
// plain text line, and a dialog window with its modal loop and a popup menu
// on its background.
#pragma once

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Widget.H>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Fl_Image;
class Fl_Input_;

namespace ui {

// The desktop's density as a factor of 96 dpi: 1 until SetScale is called.
double Scale();
void SetScale(double scale);
// The factor the desktop asks for: GDK_SCALE or QT_SCALE_FACTOR where set,
// else the X resource Xft.dpi / 96 (when the display is open); 1 to 4.
double DetectScale();

// |px| pixels at 96 dpi, scaled.
int Px(int px);
// Dialog units to pixels for the 8-point dialog font at 96 dpi, scaled.
int DuX(int du);
int DuY(int du);

// Results of a modal run, with the values the dialogs have always used.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Text size of the dialogs: the 8-point dialog font at 96 dpi, scaled.
int DialogFontSize();

// Readies the toolkit for a program's windows: opens the display, takes the
// desktop's scale, the "gtk+" scheme with the desktop's colours, and
// |programClass| as the windows' WM_CLASS. Needs a display.
void PrepareDesktop(const char* programClass);

// A push button as the platform has it: Enter presses it while it has the
// focus, and only the left mouse button presses it (any other click on it
// does nothing, not even the background's menu). While it has the focus it
// wears the dark outline of the default button, which Enter then presses.
class PushButton : public Fl_Button {
 public:
  PushButton(int x, int y, int w, int h, const char* label);
  int handle(int event) override;
  // Whether the dark outline is drawn on it now.
  bool Outlined() const;

 protected:
  void draw() override;
  void DrawOutline();

  bool isDefault_ = false;
};

// The button pressed by Enter when no other push button has the focus; it
// wears the dark outline then.
class DefaultButton final : public PushButton {
 public:
  DefaultButton(int x, int y, int w, int h, const char* label);
  int handle(int event) override;
};

// A radio button as the platform has it: the arrow keys move the focus to
// the next or previous radio button beside it and select that one.
class RadioButton final : public Fl_Round_Button {
 public:
  RadioButton(int x, int y, int w, int h, const char* label);
  int handle(int event) override;

 protected:
  void draw() override;
};

// A check box whose label keeps its distance from the box at every scale.
class CheckBox final : public Fl_Check_Button {
 public:
  CheckBox(int x, int y, int w, int h, const char* label);

 protected:
  void draw() override;
};

// A drop-down list with no typing, as the platform has it: on the closed
// list the arrow keys, Home and End change the selection (and call the
// callback) without opening it; Alt+Down, F4 and Space open it. Its arrows
// and margins follow the desktop's scale.
class DropDownList final : public Fl_Choice {
 public:
  DropDownList(int x, int y, int w, int h);
  int handle(int event) override;
  // The width an entry's text has to fit in.
  int TextRoom() const;

 protected:
  void draw() override;

 private:
  int ArrowArea() const;
};

// A button that shows a picture, centred both ways, in place of its text,
// inside a sunken edge. The text stays the button's label (and tooltip).
class BitmapButton final : public PushButton {
 public:
  BitmapButton(int x, int y, int w, int h, const char* label);
  // |picture| and |inactive| must outlive the button; they are drawn at the
  // desktop's scale.
  void SetBitmap(Fl_Image* picture, Fl_Image* inactive);

 protected:
  void draw() override;

 private:
  void DrawPicture();

  Fl_Image* picture_ = nullptr;
  Fl_Image* inactive_ = nullptr;
  // The copies at the desktop's scale, when it is not 1.
  std::unique_ptr<Fl_Image> scaled_picture_;
  std::unique_ptr<Fl_Image> scaled_inactive_;
};

// |image| at the desktop's scale: |image| itself at 1, else a copy that the
// caller owns (null when |image| is null).
std::unique_ptr<Fl_Image> ScaledCopy(Fl_Image* image);

// A titled frame around a group of controls; it draws only and owns none of
// them. Alt and the title's mnemonic move the focus to the group's first
// control.
class GroupFrame final : public Fl_Widget {
 public:
  GroupFrame(int x, int y, int w, int h, const char* label);
  void SetFirstControl(Fl_Widget* control) { first_ = control; }
  int handle(int event) override;

 protected:
  void draw() override;

 private:
  Fl_Widget* first_ = nullptr;
};

// A static text whose "&" marks its mnemonic letter, drawn underlined.
// Where the desktop's face is wider than the one the template was laid out
// for, the text is drawn a size smaller until it fits its box.
class Label final : public Fl_Box {
 public:
  Label(int x, int y, int w, int h, const char* label);

 protected:
  void draw() override;
};

// A line of text shown exactly as given, in the dialog's font: no "&"
// mnemonics and no "@" symbols, so file names read as they are.
// Left-aligned; a text too long for the line shows its end, which tells
// one file from another, and is whole in the tooltip. The descenders are
// never cut: the text may use the whole font height even where the line
// is lower.
class PlainText final : public Fl_Box {
 public:
  PlainText(int x, int y, int w, int h, const char* label = nullptr);

 protected:
  void draw() override;
};

// A dialog's top-level window. A right click on its background (where no
// control takes the click) calls the context-menu handler; a file dropped
// on it goes to the drop handler. Its title bar offers no minimise or
// maximise box, and it carries the program's WM_CLASS.
class DialogWindow final : public Fl_Double_Window {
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
  void RememberFocus(Fl_Widget* control);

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

// Shows the whole of |path| in |field| with its end in view, and as the
// field's tooltip.
void SetPathText(Fl_Input_& field, const std::string& path);

// Places |window| in the middle of the screen's work area, as if it were
// |height| pixels tall. Needs the display.
void CenterOnScreen(Fl_Window& window, int height);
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
