#include "vimbrel/Resources.h"

#include <FL/Fl_Pixmap.H>
#include <FL/Fl_RGB_Image.H>

#include "vimbrel/res/browse129.xpm"
#include "vimbrel/res/icon128.xpm"

namespace vimbrel {

const Fl_Pixmap& Icon128() {
  static const Fl_Pixmap pixmap(kIcon128Xpm);
  return pixmap;
}

const Fl_RGB_Image& Icon128Rgb() {
  static const Fl_RGB_Image image(&Icon128());
  return image;
}

const Fl_Pixmap& Browse129() {
  static const Fl_Pixmap pixmap(kBrowse129Xpm);
  return pixmap;
}

}  // namespace vimbrel
