#include "carvex/Resources.h"

#include <FL/Fl_RGB_Image.H>

#include <array>
#include <cassert>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace carvex {
namespace {

// The pictures are drawn one row a line.
// clang-format off
// Icon 128: a page cut in two along a dashed line.
const char* const kIconXpm[] = {
    "32 32 6 1",
    "  c None",
    "k c #000000",
    "w c #FFFFFF",
    "s c #C0C0C0",
    "b c #000080",
    "r c #FF0000",
    "                                ",
    "   kkkkkkkkkkkkkkk              ",
    "   kwwwwwwwwwwwwwkk             ",
    "   kwwwwwwwwwwwwwksk            ",
    "   kwwwwwwwwwwwwwkssk           ",
    "   kwwwwwwwwwwwwwkkkkk          ",
    "   kwwwwwwwwwwwwwwwwwk          ",
    "   kwwbbbbbbbbbbbbbwwk          ",
    "   kwwwwwwwwwwwwwwwwwk          ",
    "   kwwwwwwwwwwwwwwwwwk          ",
    "   kwwbbbbbbbbbbbbbwwk          ",
    "   kwwwwwwwwwwwwwwwwwk          ",
    "   kwwwwwwwwwwwwwwwwwk          ",
    "   kwkwkwkwkwkwkwkwkwk          ",
    "                                ",
    " r  rr  rr  rr  rr  rr  rr  rr  ",
    " r  rr  rr  rr  rr  rr  rr  rr  ",
    "                                ",
    "          kwkwkwkwkwkwkwkwkwk   ",
    "          kwwwwwwwwwwwwwwwwwk   ",
    "          kwwwwwwwwwwwwwwwwwk   ",
    "          kwwbbbbbbbbbbbbbwwk   ",
    "          kwwwwwwwwwwwwwwwwwk   ",
    "          kwwwwwwwwwwwwwwwwwk   ",
    "          kwwbbbbbbbbbbbbbwwk   ",
    "          kwwwwwwwwwwwwwwwwwk   ",
    "          kwwwwwwwwwwwwwwwwwk   ",
    "          kwwbbbbbbbbwwwwwwwk   ",
    "          kwwwwwwwwwwwwwwwwwk   ",
    "          kwwwwwwwwwwwwwwwwwk   ",
    "          kkkkkkkkkkkkkkkkkkk   ",
    "                                "};


// Bitmap 132: an open folder with a curved arrow, on the button face's grey.
const char* const kFolderXpm[] = {
    "16 15 5 1",
    ". c #C0C0C0",
    "# c #000000",
    "w c #FFFFFF",
    "y c #FFFF00",
    "o c #808000",
    "................",
    "..........###...",
    ".........#...#.#",
    "..............##",
    ".###.........###",
    "#wyw#######.....",
    "#ywywywywy#.....",
    "#wywywywyw#.....",
    "#ywywy##########",
    "#wywy#ooooooooo#",
    "#ywy#ooooooooo#.",
    "#wy#ooooooooo#..",
    "#y#ooooooooo#...",
    "##ooooooooo#....",
    "###########....."};
// clang-format on

}  // namespace

const char* const* IconXpm() { return kIconXpm; }
const char* const* FolderXpm() { return kFolderXpm; }

std::vector<unsigned char> DecodeXpm(const char* const* xpm, int& width, int& height) {
  int colours = 0;
  int charsPerPixel = 0;
  std::istringstream header(xpm[0]);
  header >> width >> height >> colours >> charsPerPixel;
  assert(charsPerPixel == 1);
  std::array<std::array<unsigned char, 4>, 256> palette{};
  for (int i = 1; i <= colours; ++i) {
    const std::string line = xpm[i];
    const auto key = static_cast<unsigned char>(line[0]);
    const std::string value = line.substr(line.rfind(' ') + 1);
    if (value.size() == 7 && value[0] == '#') {
      const unsigned long rgb = std::stoul(value.substr(1), nullptr, 16);
      palette[key] = {static_cast<unsigned char>(rgb >> 16), static_cast<unsigned char>(rgb >> 8),
                      static_cast<unsigned char>(rgb), 255};
    }  // anything else ("None") is transparent
  }
  std::vector<unsigned char> rgba;
  rgba.reserve(static_cast<std::size_t>(width * height * 4));
  for (int row = 0; row < height; ++row) {
    const char* pixels = xpm[1 + colours + row];
    for (int col = 0; col < width; ++col) {
      const auto& colour = palette[static_cast<unsigned char>(pixels[col])];
      rgba.insert(rgba.end(), colour.begin(), colour.end());
    }
  }
  return rgba;
}

namespace {

// An RGBA image of |xpm| whose pixels live as long as the image.
class XpmImage final : public Fl_RGB_Image {
 public:
  explicit XpmImage(const char* const* xpm) : XpmImage(xpm, Decoded(xpm)) {}

 private:
  struct Pixels {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
  };
  static Pixels Decoded(const char* const* xpm) {
    Pixels p;
    p.rgba = DecodeXpm(xpm, p.w, p.h);
    return p;
  }
  XpmImage(const char* const*, Pixels pixels)
      : Fl_RGB_Image(pixels.rgba.data(), pixels.w, pixels.h, 4), pixels_(std::move(pixels)) {}

  Pixels pixels_;  // moving a vector keeps its buffer, so array stays valid
};

}  // namespace

Fl_RGB_Image& IconImage() {
  static XpmImage image(kIconXpm);
  return image;
}

Fl_RGB_Image& FolderImage() {
  static XpmImage image(kFolderXpm);
  return image;
}

Fl_Image& FolderImageInactive() {
  static const std::unique_ptr<Fl_Image> image = [] {
    std::unique_ptr<Fl_Image> copy(FolderImage().copy());
    copy->inactive();
    return copy;
  }();
  return *image;
}

}  // namespace carvex
