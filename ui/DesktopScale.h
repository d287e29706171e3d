// The desktop's scale, and the one place the dialogs' sizes come from:
// dialog units and pixels scaled to the desktop's density, the dialog font's
// size, pictures at that scale, and the toolkit readied for the desktop.
// Nothing here draws or handles a control.
#pragma once

#include <memory>

class Fl_Image;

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

// Text size of the dialogs: the 8-point dialog font at 96 dpi, scaled.
int DialogFontSize();

// |image| at the desktop's scale: |image| itself at 1, else a copy that the
// caller owns (null when |image| is null).
std::unique_ptr<Fl_Image> ScaledCopy(Fl_Image* image);

// Readies the toolkit for a program's windows: opens the display, takes the
// desktop's scale, the "gtk+" scheme with the desktop's colours, and
// |programClass| as the windows' WM_CLASS. Needs a display.
void PrepareDesktop(const char* programClass);
// The WM_CLASS PrepareDesktop was given; null before it.
const char* ProgramClass();

}  // namespace ui
