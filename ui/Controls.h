// The controls of both programs' dialogs, with the look and manners of a
// classic modal dialog: push buttons with a default one that answers Enter,
// radio buttons and check boxes, a drop-down list, a picture button, a group
// frame with its title in the line, labels and a plain text line. A control
// knows its window only as a FocusMemory, never as the dialog window itself.
#pragma once

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Widget.H>

#include <memory>
#include <string>

class Fl_Image;
class Fl_Input_;
class Fl_Window;

namespace ui {

// What a control may ask of the window it sits in: to give the focus back
// to the control that took it last, when the window gets the focus again.
// A window that does so implements this; the controls tell it when they
// take the focus.
class FocusMemory {
 public:
  // |control| (one of the window's own) gets the focus back when the
  // window gets it again (after a message, a chooser or a run), in place of
  // the first one.
  virtual void RememberFocus(Fl_Widget* control) = 0;

 protected:
  FocusMemory() = default;
  FocusMemory(const FocusMemory&) = default;
  FocusMemory& operator=(const FocusMemory&) = default;
  virtual ~FocusMemory() = default;
};

// The focus memory of |window|, or null where |window| is null or keeps none.
FocusMemory* FocusMemoryOf(Fl_Window* window);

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

// Shows the whole of |path| in |field| with its end in view, and as the
// field's tooltip.
void SetPathText(Fl_Input_& field, const std::string& path);

}  // namespace ui
