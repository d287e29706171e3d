// The About box both programs show from their window's background menu: the
// program's icon, its name and version, and OK.
#pragma once

class Fl_Image;

namespace ui {

struct AboutBoxTemplate {
  const char* caption;  // "About Carvex"
  const char* text;     // "Carvex Version 1.2"
  Fl_Image* icon;       // must outlive the box
  int icon_x_du;        // where the icon sits, in dialog units
  int icon_y_du;
};

// Shows the box until OK, Escape or its close button; returns IDOK or
// IDCANCEL.
int RunAboutBox(const AboutBoxTemplate& about);

}  // namespace ui
