// Questions about a set's pieces on disk that more than one operation asks,
// and the check every run makes of the names it will write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The index, from 1 to |count| - 1, of the piece of |base| that |path|
// would write (the same file by device and inode, so links count, or the
// same resolved name where neither exists), or 0 if none is. Every piece is
// looked at, a missing one included.
int PieceIndexOf(std::string_view base, std::int64_t count, const std::string& path);

// Refuses a run before it writes anything when two of |outputs| resolve to
// one file, or one of them to one of |inputs| (symbolic and hard links
// followed): throws OperationError naming both.
void CheckOutputNames(const std::vector<std::string>& outputs,
                      const std::vector<std::string>& inputs);

// The piece count |path| announces as piece 0 of a set of either kind (a
// plain set's header, a self-extracting set's trailer), or 0 when it is
// neither or cannot be read.
std::int64_t Piece0Count(const std::string& path);

}  // namespace engine
