// What a set's pieces look like on disk before anything is joined: what
// piece 0's header or trailer says of the set, whether that can describe
// the files there are, and every piece present, a regular file, and of the
// length the set's shape asks for. Splice, extraction (window and terminal)
// and verification ask the same questions, here, and act on one answer.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/digest/RecoveryDigests.h"

namespace platform {
class File;
}

namespace engine {

class Reporter;
struct VerifyReport;

enum class PieceProblem { kNone, kMissing, kNotRegular, kShort, kLong };

struct PieceState {
  int index = 0;
  std::string name;
  std::int64_t length = -1;  // -1 when it could not be measured
  // Looked at under the piece's own name (not as a rebuilt copy elsewhere);
  // which file was found there, if any.
  bool seen_at_name = false;
  dev_t device = 0;
  ino_t inode = 0;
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
// |locate|, when given, names the file a piece is read from (a piece
// rebuilt from recovery files lies elsewhere).
using PieceLocator = std::function<std::string(const std::string&)>;
SetSurvey SurveySet(const std::string& piece0, const std::string& base, int count,
                    const PieceLocator& locate = {});

// Rebuilds the pieces of a set that a join found missing or damaged, for
// the join to read them from elsewhere (JoinRepair, from recovery files).
// An interface, so that a join that is given none carries none of it.
class PieceRepair {
 public:
  virtual ~PieceRepair() = default;
  // Whether a repair is worth trying for the set of |piece0|.
  virtual bool Worth(const std::string& piece0) const = 0;
  // Rebuilds what is missing or damaged; whether it rebuilt anything.
  // Throws OperationError saying why it cannot.
  virtual bool Rebuild(const std::string& piece0, const char* verb, Reporter& reporter) = 0;
  // The file to read |piece| from.
  virtual std::string PathOf(const std::string& piece) const = 0;
  // The join has read |piece| and needs it no more: a copy rebuilt for it
  // goes at once, so a set rebuilt piece by piece never holds the disk
  // space of every rebuilt piece at the end. A later join rebuilds it again.
  virtual void Release(const std::string& piece) = 0;
  // What the recovery files could do for the set of |piece0|, in verify's
  // words ("1 piece missing, repairable from film.par2"); nothing without
  // recovery files. |report|: verify's report of the set a moment ago,
  // which the recovery files' findings join. Throws OperationError for
  // recovery files that describe no set.
  virtual std::optional<std::string> Verdict(const std::string& piece0, Reporter& reporter,
                                             VerifyReport& report) const = 0;
  // The digests the recovery files record of the pieces, for a join of a
  // set without a checksum file; none without recovery files.
  virtual std::optional<RecoveryDigestList> Digests(const std::string& piece0,
                                                    Reporter& reporter) const = 0;
  PieceLocator Locator() const {
    return [this](const std::string& piece) { return PathOf(piece); };
  }
};

enum class SetKind { kPlain, kSelfExtracting };

// Piece 0's own account of its set, read once and judged against the files
// on disk. A field that cannot describe them (a count field that is not
// four digits or counts no piece, an image longer than piece 0, a count
// whose last piece is a whole slice long, where a real set's last piece is
// always shorter) is a flaw: the set is refused as damaged before anything
// is written, by every operation alike.
struct SetReading {
  SetKind kind = SetKind::kPlain;
  bool tagged = false;             // the tag stands where this kind of piece 0 has it
  std::string flaw;                // why the fields cannot describe the files; empty if they can
  std::string piece0;
  std::string base;                // the name the numbered pieces are built from
  int count = 0;
  std::int64_t piece0_length = 0;
  std::int64_t data_start = 0;     // piece 0's data lies in [data_start, data_end)
  std::int64_t data_end = 0;
  std::string header;              // a plain set's header bytes as read
  SetSurvey survey;                // empty until SurveyPieces

  bool Describes() const { return flaw.empty(); }
  // What a join shows for a flaw: "Invalid File Format !" for a plain set,
  // "Corrupted Vimbrel File" for a self-extracting one.
  const char* Verdict() const;
};

// Reads the header of the plain set whose piece 0 is |piece0|, open for
// reading; the file is left just after the header.
SetReading ReadPlainSet(platform::File& piece0);
// Reads the trailer of the self-extracting piece 0 |piece0|, open for
// reading.
SetReading ReadSelfExtractingSet(platform::File& piece0);
// A plain set's reading where piece 0 is named like one ("...000") and
// starts with the tag, else a self-extracting set's: for a caller that is
// given either kind.
SetReading ReadEitherSet(platform::File& piece0);
// Surveys the numbered pieces of a reading that Describes(), afresh each
// time (they may have changed since the last look); a last piece a whole
// slice long makes the reading flawed.
void SurveyPieces(SetReading& reading, const PieceLocator& locate = {});

}  // namespace engine
