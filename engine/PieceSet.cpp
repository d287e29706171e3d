/*
 * Walks a set's numbered pieces in index order, building each name from the base, to match one
 * against a path or add up lengths.
 */
#include "engine/PieceSet.h"

#include "formats/PieceName.h"
#include "platform/File.h"

namespace engine {

int PieceIndexOf(std::string_view base, std::int64_t count, const std::string& path) {
  if (platform::LengthOf(path) < 0) return 0;
  for (int i = 1; i < count; ++i) {
    const std::string piece = formats::PieceName(base, i);
    if (platform::LengthOf(piece) < 0) return 0;
    if (platform::SameFile(piece, path)) return i;
  }
  return 0;
}

// Counting ends at the first piece without a length: 100, 100, none, 50 gives 200.
std::int64_t LengthOfPieces(std::string_view base, int first, std::int64_t count) {
  std::int64_t total = 0;
  for (int i = first; i < count; ++i) {
    const std::int64_t length = platform::LengthOf(formats::PieceName(base, i));
    if (length < 0) break;
    total += length;
  }
  return total;
}

}  // namespace engine
