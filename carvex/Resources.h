// The splitter's pictures, drawn for this project and kept in the source:
// the application icon (icon 128, 32 x 32) and the folder picture of the two
// chooser buttons (bitmap 132, 16 x 15).
#pragma once

class Fl_Image;
class Fl_RGB_Image;

namespace carvex {

// The raw XPM data, for tests and for callers that build their own images.
const char* const* IconXpm();
const char* const* FolderXpm();

// Images built once per process and kept until it ends.
Fl_RGB_Image& IconImage();
Fl_RGB_Image& FolderImage();
// The folder picture greyed, for a disabled button.
Fl_Image& FolderImageInactive();

}  // namespace carvex
