// Questions about a set's pieces on disk that more than one operation asks,
// and the check every run makes of the names it will write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/set/SetCheck.h"

namespace engine {

struct SetSurvey;

// The index, from 1 to |count| - 1, of the piece of |base| that |path|
// would write (the same file by device and inode, so links count, or the
// same resolved name where neither exists), or 0 if none is. Every piece is
// looked at, a missing one included.
// |survey|, when given: what a survey of these pieces found a moment ago,
// taken for them instead of a second look at each.
int PieceIndexOf(std::string_view base, std::int64_t count, const std::string& path,
                 const SetSurvey* survey = nullptr);

// A file kept beside a set that its joins read: what it is ("the checksum
// file", "the recovery file") and its path.
struct CompanionFile {
  const char* kind;
  std::string path;
};

// The files kept beside the set whose piece 0 is |piece0| that its joins
// read: its checksum file. A join refuses them as destinations as it
// refuses the pieces (and its recovery files, IsRecoveryFileOf).
std::vector<CompanionFile> SetCompanionFiles(const std::string& piece0);

// What of the set whose piece 0 is |piece0| (its numbered pieces named from
// |base|, |count| in all) writing |destination| would destroy, by device
// and inode or resolved name: "the piece "x.002"", "the checksum file
// "x.sha256"", or empty when it is none of these.
std::string SetFileAt(const std::string& piece0, const std::string& base, int count,
                      const std::string& destination, const SetSurvey* survey = nullptr);

// Refuses a run before it writes anything when two of |outputs| resolve to
// one file, or one of them to one of |inputs| (symbolic and hard links
// followed): throws OperationError naming both.
void CheckOutputNames(const std::vector<std::string>& outputs,
                      const std::vector<std::string>& inputs);

// What |path| is as piece 0 of a set of either kind (a plain set's header,
// a self-extracting set's trailer): the piece count it announces, 0 when it
// is neither or cannot be read, and its kind.
struct Piece0Facts {
  std::int64_t count = 0;
  SetKind kind = SetKind::kPlain;
};
Piece0Facts ReadPiece0Facts(const std::string& path);

// The piece count |path| announces as piece 0 of a set of either kind, or 0.
inline std::int64_t Piece0Count(const std::string& path) { return ReadPiece0Facts(path).count; }

}  // namespace engine
