// The extractor's pictures, drawn for it as XPM: icon 128 (the application
// icon) and bitmap 129 (the browse button's picture). Each is built on first
// use and lives until the program ends.
#pragma once

class Fl_Image;
class Fl_RGB_Image;

namespace vimbrel {

// Icon 128, 32 x 32: a red square crossed by a white band.
Fl_RGB_Image& Icon128();
// Bitmap 129, 16 x 15: an open folder with a curved arrow over it, on a
// transparent ground so that it takes the button's colour.
Fl_RGB_Image& Browse129();
// The same greyed, for the disabled button.
Fl_Image& Browse129Inactive();

}  // namespace vimbrel
