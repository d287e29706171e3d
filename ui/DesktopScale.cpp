// The desktop's scale: read from the environment or the X resources, kept
// once for the program, and turned into pixels, dialog units and the dialog
// font's size.
#include "ui/DesktopScale.h"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Tooltip.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ui {
namespace {

double& ScaleFactor() {
  static double scale = 1.0;
  return scale;
}

const char*& ProgramClassName() {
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

std::unique_ptr<Fl_Image> ScaledCopy(Fl_Image* image) {
  if (image == nullptr || Scale() == 1.0) return nullptr;
  return std::unique_ptr<Fl_Image>(image->copy(Px(image->w()), Px(image->h())));
}

void PrepareDesktop(const char* programClass) {
  fl_open_display();
  SetScale(DetectScale());
  ProgramClassName() = programClass;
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

const char* ProgramClass() { return ProgramClassName(); }

}  // namespace ui
