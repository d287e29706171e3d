// The splitter's pictures, drawn for this project and kept in the source:
// the application icon (icon 128, 32 x 32) and the folder picture of the two
// chooser buttons (bitmap 132, 16 x 15).
#pragma once

#include <vector>

class Fl_Image;
class Fl_RGB_Image;

namespace carvex {

// The raw XPM data, for tests and for callers that build their own images.
const char* const* IconXpm();
const char* const* FolderXpm();

// The pixels of |xpm| (one character per pixel, colours "#RRGGBB" or
// "None" for transparent) as RGBA rows; sets |width| and |height|.
std::vector<unsigned char> DecodeXpm(const char* const* xpm, int& width, int& height);

// Images built once per process and kept until it ends. They are decoded
// here rather than by the toolkit, whose colour parsing needs an open
// display: the dialogs are built, and tested, without one.
Fl_RGB_Image& IconImage();
Fl_RGB_Image& FolderImage();
// The folder picture greyed, for a disabled button.
Fl_Image& FolderImageInactive();

}  // namespace carvex
