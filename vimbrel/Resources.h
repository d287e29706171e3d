// The extractor's pictures, drawn for it as XPM: icon 128 (the application
// icon) and bitmap 129 (the browse button's picture). Each is built on first
// use and lives until the program ends.
#pragma once

class Fl_Pixmap;
class Fl_RGB_Image;

namespace vimbrel {

// Icon 128, 32 x 32: a red square crossed by a white band.
const Fl_Pixmap& Icon128();
// The same picture in the form a window takes as its icon.
const Fl_RGB_Image& Icon128Rgb();
// Bitmap 129, 16 x 15: an open folder with a curved arrow over it, on a
// transparent ground so that it takes the button's colour.
const Fl_Pixmap& Browse129();

}  // namespace vimbrel
