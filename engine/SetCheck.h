// What a set's pieces look like on disk before anything is joined: every
// piece present, a regular file, and of the length the set's shape asks for.
// Splice, extraction and verification ask the same questions, here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

enum class PieceProblem { kNone, kMissing, kNotRegular, kShort, kLong };

struct PieceState {
  int index = 0;
  std::string name;
  std::int64_t length = -1;  // -1 when it could not be measured
  PieceProblem problem = PieceProblem::kNone;
  std::int64_t difference = 0;  // bytes shorter (kShort) or longer (kLong) than a slice

  // "missing", "not a regular file", "2,000 bytes shorter than the others",
  // "1 byte longer than the others"; empty for a good piece.
  std::string Describe() const;
};

struct SetSurvey {
  int count = 0;                   // pieces the set says it has
  std::int64_t slice = 0;          // the length every piece but the last has
  // All of them, 0 to count - 1; except that after kMissingInARow missing
  // pieces in a row the walk ends (a count no set comes near, from a damaged
  // header or trailer, is not walked through), and the last entry is then
  // the last piece looked at.
  std::vector<PieceState> pieces;

  bool Whole() const;
  // The summed lengths of the numbered pieces that could be measured: what
  // a join reads from them.
  std::int64_t NumberedLength() const;
  // The first piece with a problem, or null.
  const PieceState* FirstProblem() const;
  // Why |piece0|'s set cannot be |doing| ("joined", "extracted"), naming the
  // first piece with a problem: "Cannot join "p.000": the piece "p.002" is
  // missing. Nothing was written." Empty for a whole set.
  std::string RefusalText(const std::string& piece0, const char* verb) const;
};

inline constexpr int kMissingInARow = 64;

// Surveys the set whose piece 0 is |piece0| and whose other pieces are
// named from |base| (PieceName). Pieces 1 to count - 2 must be exactly the
// length of piece 0, the last no longer; every piece must exist and be a
// regular file. Looks at every piece, not stopping at a gap.
SetSurvey SurveySet(const std::string& piece0, const std::string& base, int count);

// 12345 -> "12,345".
std::string GroupDigits(std::int64_t value);

}  // namespace engine
