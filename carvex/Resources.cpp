/*
 * Keeps two pictures as XPM text and turns each into an FLTK image the first time it is asked for.
 * Each getter holds its image through a function-local static pointer, so later calls return the
 * same object. Nothing here deletes the images, so widgets may keep pointing at them until the
 * process ends.
 */
#include "carvex/Resources.h"

#include <FL/Fl_RGB_Image.H>

#include "ui/Pictures.h"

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

// No length goes with the array, so a reader relies on its first string: "32 32 6 1" means width,
// height, colours and characters per pixel, hence 6 colour lines and 32 rows after it. An edit
// that adds a row or a colour must change those numbers too.
const char* const* IconXpm() { return kIconXpm; }
const char* const* FolderXpm() { return kFolderXpm; }

Fl_RGB_Image& IconImage() {
  static Fl_RGB_Image* const image = ui::NewXpmImage(kIconXpm);
  return *image;
}

// Unlike the icon, whose blanks are the colour None and so transparent, this picture paints its
// background grey.
Fl_RGB_Image& FolderImage() {
  static Fl_RGB_Image* const image = ui::NewXpmImage(kFolderXpm);
  return *image;
}

// Calling FolderImage() here builds the normal picture first if no one has yet, so the getters can
// be called in either order.
Fl_Image& FolderImageInactive() {
  static Fl_Image* const image = ui::NewInactiveCopy(FolderImage());
  return *image;
}

}  // namespace carvex
