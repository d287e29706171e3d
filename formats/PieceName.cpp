#include "formats/PieceName.h"

#include <sys/stat.h>

#include "formats/NumberText.h"

namespace formats {

std::string PieceName(std::string_view base, int index) {
  std::string digits;
  FormatNumber(index, digits);
  if (digits.size() >= base.size()) return digits;
  std::string name(base.substr(0, base.size() - digits.size()));
  name += digits;
  return name;
}

std::string PlainSetBaseName(std::string_view destination) {
  std::string base(destination);
  if (!EndsWith(base, ".000")) base += ".000";
  return base;
}

std::string SelfExtractingBaseName(std::string_view piece0) {
  std::string base(piece0.substr(0, piece0.size() >= 3 ? piece0.size() - 3 : 0));
  base += "000";
  return base;
}

bool EndsWith(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

int PieceIndexOf(std::string_view base, std::int64_t count, const std::string& path) {
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) return 0;
  for (int i = 1; i < count; ++i) {
    struct stat piece {};
    if (::stat(PieceName(base, i).c_str(), &piece) != 0) return 0;
    if (piece.st_dev == target.st_dev && piece.st_ino == target.st_ino) return i;
  }
  return 0;
}

}  // namespace formats
