/*
 * Builds each picture on its first request and keeps it through a function-local static pointer;
 * the inactive one is copied from Browse129, which it builds if needed.
 */
#include "vimbrel/Resources.h"

#include <FL/Fl_RGB_Image.H>

#include "ui/Pictures.h"
#include "vimbrel/res/browse129.xpm"
#include "vimbrel/res/icon128.xpm"

namespace vimbrel {

Fl_RGB_Image& Icon128() {
  static Fl_RGB_Image* const image = ui::NewXpmImage(kIcon128Xpm);
  return *image;
}

Fl_RGB_Image& Browse129() {
  static Fl_RGB_Image* const image = ui::NewXpmImage(kBrowse129Xpm);
  return *image;
}

Fl_Image& Browse129Inactive() {
  static Fl_Image* const image = ui::NewInactiveCopy(Browse129());
  return *image;
}

}  // namespace vimbrel
