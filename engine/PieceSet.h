// Questions about a set's pieces on disk that more than one operation asks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// The index, from 1 to |count| - 1, of the piece of |base| that is the same
// file as |path| (by device and inode, so links count), or 0 if none is.
// The search ends at the first piece that does not exist: a reader stops
// there, so the pieces after it are never touched.
int PieceIndexOf(std::string_view base, std::int64_t count, const std::string& path);

// The summed lengths of pieces |first| to |count| - 1 of |base|, up to the
// first that does not exist: what a join will read from them.
std::int64_t LengthOfPieces(std::string_view base, int first, std::int64_t count);

}  // namespace engine
