/*
 * Derives piece names and stems by text operations alone, without touching the file system. The
 * two base name functions produce the "000" ending that PieceName then overwrites from the right,
 * and FileNameStart keeps the extension tests from taking a folder's dot for the file's.
 */
#include "formats/PieceName.h"

#include "formats/NumberText.h"

namespace formats {

std::string PieceName(std::string_view base, int index) {
  std::string digits;
  FormatNumber(index, digits);
  if (digits.size() >= base.size()) return digits;
  // With base "film.000", index 12 gives "film.012" and index 1000 gives "film1000".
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
  // A name shorter than three characters is dropped entirely, leaving just "000".
  std::string base(piece0.substr(0, piece0.size() >= 3 ? piece0.size() - 3 : 0));
  base += "000";
  return base;
}

bool SelfExtractingNameHasExtension(std::string_view piece0) {
  const std::string_view name = piece0.substr(FileNameStart(piece0));
  const std::size_t dot = name.rfind('.');
  // "film.exe" has its dot at 4 and 8 - 4 - 1 = 3 characters after it, so it passes; ".exe" fails
  // because its dot is at 0.
  return dot != std::string_view::npos && dot > 0 && name.size() - dot - 1 >= 3;
}

bool EndsWith(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

std::size_t FileNameStart(std::string_view path) {
#ifdef _WIN32
  // "C:name" names a file in drive C's current folder.
  const std::size_t slash = path.find_last_of("/\\:");
#else
  const std::size_t slash = path.rfind('/');
#endif
  return slash == std::string_view::npos ? 0 : slash + 1;
}

std::string StemOf(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t name_start = FileNameStart(path);
  if (dot == std::string_view::npos || dot < name_start) return std::string(path);
  return std::string(path.substr(0, dot));
}

}  // namespace formats
