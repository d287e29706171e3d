/*
 * Turns XPM text into RGBA bytes and wraps them in toolkit images. NewXpmImage passes the
 * decoder's vector to an image that owns it, so the pixels need no separate owner.
 */
#include "ui/Pictures.h"

#include <FL/Fl_RGB_Image.H>

#include <array>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace ui {
namespace {

// An RGBA image whose pixels it owns.
class XpmImage final : public Fl_RGB_Image {
 public:
  // The base is built before rgba_, so rgba.data() is read while the parameter still holds the
  // pixels; the move then keeps that address valid.
  XpmImage(std::vector<unsigned char> rgba, int w, int h)
      : Fl_RGB_Image(rgba.data(), w, h, 4), rgba_(std::move(rgba)) {}

 private:
  std::vector<unsigned char> rgba_;  // a moved vector keeps its buffer
};

}  // namespace

std::vector<unsigned char> DecodeXpm(const char* const* xpm, int& width, int& height) {
  // "<width> <height> <colours> <chars per pixel>"
  char* next = nullptr;
  width = static_cast<int>(std::strtol(xpm[0], &next, 10));
  height = static_cast<int>(std::strtol(next, &next, 10));
  const int colours = static_cast<int>(std::strtol(next, &next, 10));
  const int chars_per_pixel = static_cast<int>(std::strtol(next, &next, 10));
  assert(chars_per_pixel == 1);
  (void)chars_per_pixel;
  // Zeroed entries have alpha 0, so a character without a "#RRGGBB" colour comes out transparent.
  std::array<std::array<unsigned char, 4>, 256> palette{};
  for (int i = 1; i <= colours; ++i) {
    const char* line = xpm[i];
    const auto key = static_cast<unsigned char>(line[0]);
    // The colour is the last word of the line: "+ c #FF8000" gives "#FF8000", stored under '+' as
    // 255, 128, 0, 255.
    const char* value = std::strrchr(line, ' ');
    value = value != nullptr ? value + 1 : line;
    if (std::strlen(value) == 7 && value[0] == '#') {
      const unsigned long rgb = std::strtoul(value + 1, nullptr, 16);
      palette[key] = {static_cast<unsigned char>(rgb >> 16), static_cast<unsigned char>(rgb >> 8),
                      static_cast<unsigned char>(rgb), 255};
    }  // anything else ("None") is transparent
  }
  std::vector<unsigned char> rgba;
  rgba.reserve(static_cast<std::size_t>(width * height * 4));
  for (int row = 0; row < height; ++row) {
    // Pixel rows follow the header and the colour lines: with 3 colours, row 0 is xpm[4].
    const char* pixels = xpm[1 + colours + row];
    for (int col = 0; col < width; ++col) {
      const auto& colour = palette[static_cast<unsigned char>(pixels[col])];
      rgba.insert(rgba.end(), colour.begin(), colour.end());
    }
  }
  return rgba;
}

Fl_RGB_Image* NewXpmImage(const char* const* xpm) {
  int w = 0;
  int h = 0;
  std::vector<unsigned char> rgba = DecodeXpm(xpm, w, h);
  return new XpmImage(std::move(rgba), w, h);
}

Fl_Image* NewInactiveCopy(Fl_Image& image) {
  // inactive() changes the image it is called on, so the copy keeps |image| in full colour.
  Fl_Image* copy = image.copy();
  copy->inactive();
  return copy;
}

}  // namespace ui
