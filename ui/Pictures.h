// Pictures kept in the source as XPM text (one character per pixel, colours
// "#RRGGBB" or "None" for transparent), decoded here rather than by the
// toolkit, whose colour parsing needs an open display: the dialogs are
// built, and tested, without one.
#pragma once

#include <vector>

class Fl_Image;
class Fl_RGB_Image;

namespace ui {

// The pixels of |xpm| as RGBA rows; sets |width| and |height|.
std::vector<unsigned char> DecodeXpm(const char* const* xpm, int& width, int& height);

// An image of |xpm| whose pixels live as long as it does. Callers keep the
// images they need for the life of the program.
Fl_RGB_Image* NewXpmImage(const char* const* xpm);

// A greyed copy of |image|, for a disabled button.
Fl_Image* NewInactiveCopy(Fl_Image& image);

}  // namespace ui
