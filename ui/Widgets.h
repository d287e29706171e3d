// Widgets that give FLTK the look and manners of a classic modal dialog, for
// both programs' windows: dialog units, a default button that answers Enter,
// a picture button, a group frame with its title in the line, labels and a
// plain text line, and a dialog window with its modal loop and a popup menu
// on its background.
#pragma once

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Widget.H>

#include <functional>

class Fl_Image;

namespace ui {

// Dialog units to pixels for the 8-point dialog font at 96 dpi.
constexpr int DuX(int du) { return du * 6 / 4; }
constexpr int DuY(int du) { return du * 13 / 8; }

// Results of a modal run, with the values the dialogs have always used.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Text size of the dialogs: the 8-point dialog font at 96 dpi.
inline constexpr int kDialogFontSize = 12;

// The button pressed by Enter wherever the focus is; drawn with the dark
// outline that marks a default button.
class DefaultButton final : public Fl_Button {
 public:
  DefaultButton(int x, int y, int w, int h, const char* label);
  int handle(int event) override;

 protected:
  void draw() override;
};

// A button that shows a picture, centred both ways, in place of its text,
// inside a sunken edge. The text stays the button's label (and tooltip).
class BitmapButton final : public Fl_Button {
 public:
  BitmapButton(int x, int y, int w, int h, const char* label);
  // |picture| and |inactive| must outlive the button.
  void SetBitmap(Fl_Image* picture, Fl_Image* inactive);

 protected:
  void draw() override;

 private:
  Fl_Image* picture_ = nullptr;
  Fl_Image* inactive_ = nullptr;
};

// A titled frame around a group of controls; it draws only and owns none of
// them.
class GroupFrame final : public Fl_Widget {
 public:
  GroupFrame(int x, int y, int w, int h, const char* label);

 protected:
  void draw() override;
};

// A static text whose "&" marks its mnemonic letter, drawn underlined.
class Label final : public Fl_Box {
 public:
  Label(int x, int y, int w, int h, const char* label);
};

// A line of text shown exactly as given, in the dialog's font: no "&"
// mnemonics and no "@" symbols, so file names read as they are.
// Left-aligned and clipped.
class PlainText final : public Fl_Box {
 public:
  PlainText(int x, int y, int w, int h, const char* label = nullptr);

 protected:
  void draw() override;
};

// A dialog's top-level window. A right click on its background (where no
// control takes the click) calls the context-menu handler.
class DialogWindow final : public Fl_Double_Window {
 public:
  DialogWindow(int w, int h, const char* caption);
  int handle(int event) override;

  void SetContextMenuHandler(std::function<void()> handler) { contextMenu_ = std::move(handler); }

 private:
  std::function<void()> contextMenu_;
};

// Places |window| in the middle of the screen's work area, as if it were
// |height| pixels tall. Needs the display.
void CenterOnScreen(Fl_Window& window, int height);

// Runs |window| as a modal dialog: shows it and processes events until it
// is hidden.
void RunModal(Fl_Window& window);

}  // namespace ui
