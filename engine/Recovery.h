// Recovery files beside a set: PAR 2.0 files whose input files are the
// pieces, with one slice per piece, so that any R lost or damaged pieces
// can be rebuilt from R recovery blocks, by this program or by any PAR2
// tool.
//
// Both directions work in windows across the pieces: a window of every
// piece at the same offset is read in turn, so memory stays a few windows
// per recovery block whatever the piece size, and the set is read once.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/RecoveryDigests.h"
#include "engine/Reporter.h"
#include "engine/SetCheck.h"
#include "engine/Verify.h"
#include "formats/Par2.h"

namespace engine {

// More recovery blocks than this are refused on the command line: each is
// written to a file of its own, held open while the set is read.
inline constexpr int kMaxRecoveryBlocks = 255;

// Reads the input files of a recovery set being written.
class InputReader {
 public:
  virtual ~InputReader() = default;
  // Up to |count| bytes of input |index| from |offset|; fewer only at its
  // end. Throws FileError.
  virtual std::size_t ReadAt(int index, std::int64_t offset, char* buffer, std::size_t count) = 0;
};

struct RecoveryInput {
  std::string name;  // the file name recorded (no folder)
  std::int64_t length = 0;
};

// The files WriteRecoveryFiles writes for |blocks| blocks beside |piece0|:
// the index first, then one volume per block.
std::vector<std::string> RecoveryFileNames(const std::string& piece0, int blocks);

// Writes the recovery files of the set whose piece 0 is |piece0| and whose
// pieces are |inputs| (read through |reader|): |blocks| recovery blocks of
// the size of the longest piece, rounded up to a multiple of 4. Each file is
// written under a temporary name and renamed into place. Recovery files of
// these names left by an earlier set go. |taken|, when given, holds each
// input's digests (in the order of |inputs|) taken as it was written: the
// pass then only reads for the recovery blocks. Throws FileError,
// OperationError.
void WriteRecoveryFiles(const std::string& piece0, const std::vector<RecoveryInput>& inputs,
                        InputReader& reader, int blocks, mode_t permissions, Reporter& reporter,
                        std::vector<InputDigests>* taken = nullptr);

// Removes the recovery files of an earlier set of |piece0|'s names.
void RemoveRecoveryFiles(const std::string& piece0);

// A recovery block found intact in a recovery file.
struct RecoveryBlock {
  std::string path;
  std::int64_t offset = 0;  // of its data in the file
  std::uint32_t exponent = 0;
  // Whether its packet's digest was checked when it was found; if not, a
  // rebuild that uses it checks it when what it rebuilt does not match.
  bool checked = true;
  formats::Md5Digest packet_hash{};
};

// What the recovery files beside a set say, as far as they could be read.
struct RecoverySet {
  std::string index_path;  // the index file's path, shown in messages
  formats::Md5Digest set_id{};
  std::uint64_t slice_size = 0;
  // The input files in the set's order; a file whose description was not
  // found in any recovery file, or named no piece of the set, has an empty
  // name.
  std::vector<formats::Par2File> files;
  std::vector<std::optional<formats::Par2SliceCheck>> checks;  // each file's only slice
  std::vector<RecoveryBlock> blocks;  // intact, one per exponent
  int damaged_packets = 0;            // packets that failed their digest
  // One line for each description that named a file that is no piece of
  // the set: "x.par2 describes "notes.txt", which is no piece of this set:
  // ignored".
  std::vector<std::string> ignored;
  // Pieces of the set (as piece 0 counts them) that no description names
  // and that are missing beside the recovery files.
  int unlisted_missing = 0;

  // The input file named |name|, or -1.
  int Find(const std::string& name) const;
};

// Reads the recovery files beside |piece0| (its index file and every
// volume of the same stem). nullopt when there are none. Files that are
// there but hold no usable description of a set, or whose slice is larger
// than any of the files, throw OperationError. Only descriptions naming
// the set's own pieces are taken: piece 0's name and, from its count, the
// numbered pieces' (any numbered name of piece 0's pattern when piece 0
// cannot tell). One copy of each distinct packet is held.
// Without |check_blocks| the recovery blocks are not read: each is checked
// by the rebuild that uses it.
std::optional<RecoverySet> LoadRecoverySet(const std::string& piece0, Reporter& reporter,
                                           bool check_blocks = true);

// kUndescribed: no description of the input was found, so which piece it
// is cannot be told; the set's own checks say whether its piece is good.
enum class InputState { kGood, kMissing, kDamaged, kUndescribed };

// Each input file of |set| as it is on disk beside the recovery files:
// present with the length and digest recorded, or not. Reads every file
// present, except that of a file in |vouched| (paths whose digest the set's
// checksum file vouched for) only its first bytes are compared. With
// |lengths_only| nothing is read: a file of the right length counts as good.
std::vector<InputState> CheckInputs(const RecoverySet& set, Reporter& reporter,
                                    const std::vector<std::string>& vouched = {},
                                    bool lengths_only = false);

// How many pieces are missing or damaged, and whether |set| can rebuild
// them (files of length 0 need no block): what verify promises and what
// repair and the joins do, decided here once.
struct RepairNeed {
  int missing = 0;  // missing inputs, and pieces of the set no description names
  int damaged = 0;
  int blocks_needed = 0;
  int blocks_available = 0;
  int undescribed = 0;  // inputs whose description is lost
  int unlisted = 0;     // of |missing|, the pieces no description names
  // The files cut a piece into more than one slice: a rebuild of that is
  // left to a PAR2 tool.
  bool several_slices = false;
  int Bad() const { return missing + damaged; }
  // Whether the files can rebuild what is bad (trivially, nothing).
  bool Repairable() const {
    if (Bad() == 0) return true;
    return !several_slices && undescribed == 0 && unlisted == 0 &&
           blocks_needed <= blocks_available;
  }
  // How many pieces the files could rebuild, for a whole set.
  int Rebuildable() const {
    return several_slices || undescribed > 0 ? 0 : std::max(blocks_available, 0);
  }
};
RepairNeed AssessRepair(const RecoverySet& set, const std::vector<InputState>& states);

// "set.par2 describes "notes.txt", which is no piece of this set: ignored",
// one line (ending in a newline) for each description LoadRecoverySet
// ignored; empty when there was none.
std::string IgnoredText(const RecoverySet& set);

// "2 pieces missing, repairable from film.par2", "1 piece damaged, 1
// missing; the recovery files can rebuild 1 of them"
std::string RepairText(const RecoverySet& set, const RepairNeed& need);

// RepairText, and when the recovery files cannot rebuild the pieces not
// kGood in |states|, what would let them: "2 pieces missing; the recovery
// files (x.par2) can rebuild 1 of them: fetch x.002 or x.005 again, or 1
// more recovery block".
std::string RepairText(const RecoverySet& set, const RepairNeed& need,
                       const std::vector<InputState>& states);

enum class RebuildResult {
  kRebuilt,
  kBlockDamaged,  // a recovery block failed its digest: it was taken out of the set
  kNoMatch,       // the rebuilt data differ from the files' digests
};

// Rebuilds every input of |set| whose state is not kGood: input i is
// written to |outputs[i]| (a temporary name in its folder renamed over the
// name itself, a symbolic link there included, after its digest was found
// right); nothing is put in place unless all are. With |modes|, input i
// gets exactly |modes[i]|, else what a new file gets. A block whose file
// cannot hold a slice counts as damaged. Honours a stop request throughout.
// REQUIRES: AssessRepair(...).Repairable(). Throws FileError,
// OperationError, OperationStopped.
[[nodiscard]] RebuildResult RebuildInputs(RecoverySet& set, const std::vector<InputState>& states,
                                          const std::vector<std::string>& outputs,
                                          Reporter& reporter,
                                          const std::vector<mode_t>& modes = {});

// RebuildInputs again without each block found damaged, while the blocks
// left suffice; when they do not, throws OperationError(|cannot| of the
// need that is left). Returns false when the rebuilt data did not match.
bool RebuildWithIntactBlocks(RecoverySet& set, const std::vector<InputState>& states,
                             const std::vector<std::string>& outputs, Reporter& reporter,
                             const std::function<std::string(const RepairNeed&)>& cannot,
                             const std::vector<mode_t>& modes = {});

// The permission bits each input of |set| is rebuilt with beside the set
// whose piece 0 is |piece0|: a piece's own as it is (a link's target's);
// for a piece that is gone, piece 0's, less the execute bits that are a
// self-extracting piece 0's own; for piece 0 gone, another piece's, and of
// a self-extracting set with execute added where read is set, less the
// umask. Set-id bits are never handed on.
std::vector<mode_t> RebuiltModes(const RecoverySet& set, const std::string& piece0);

// The question asked before a join rebuilds pieces: "film.002 is missing.
// Rebuild it from the recovery files?", "film.001 is damaged and film.003
// is missing. Rebuild them from the recovery files?"
std::string RebuildQuestion(const RecoverySet& set, const std::vector<InputState>& states);

// The path of input |index| of |set|: its name in the recovery files'
// folder.
std::string InputPath(const RecoverySet& set, int index);

}  // namespace engine

namespace engine {

// Whether recovery files of |piece0|'s set (its index file or a volume)
// lie beside it; |piece0| itself need not exist.
bool HasRecoveryFiles(const std::string& piece0);

// What `verify` adds for a set with recovery files: nullopt without any;
// else the pieces missing or damaged and whether they can be rebuilt, or
// for a whole set how many the recovery files could rebuild. |report| is
// verify's report of the same set a moment ago: the pieces it vouched for
// are taken as read, and the recovery files' findings join it (without a
// checksum file, the pieces they find damaged are bad pieces of the set;
// where they disagree with the checksum file, a note says so). Throws
// OperationError for recovery files that describe no set.
// Without |check_blocks| the recovery blocks are not read (for a closing
// check, whose verdict on what could be rebuilt is not shown).
std::optional<std::string> RecoveryVerdict(const std::string& piece0, Reporter& reporter,
                                           VerifyReport& report, bool check_blocks = true);

// The digests the recovery files beside |piece0| record of its pieces, for
// a join of a set without a checksum file: none when there are no recovery
// files or none that describe a set.
std::optional<RecoveryDigestList> RecoveryDigestsOf(const std::string& piece0, Reporter& reporter);

struct RepairOutcome {
  std::vector<std::string> rebuilt;  // the pieces rebuilt; empty for a whole set
  // Where the recovery files and the checksum file disagree about pieces
  // (which were left as they are), in words; else empty.
  std::string disagreement;
};

// Rebuilds the missing and damaged pieces of |piece0|'s set beside it from
// its recovery files, each under a temporary name renamed into place, with
// RebuiltModes. Throws OperationError saying why the set cannot be
// repaired, FileError. |vouched|: the pieces the checksum file vouched for,
// which are never rebuilt. A rebuilt name that replaced a symbolic link
// comes with a note saying so: "film.001 (the symbolic link to ../e/v was
// replaced; ../e/v is left as it was)".
RepairOutcome RepairSet(const std::string& piece0, Reporter& reporter,
                        const std::vector<std::string>& vouched = {});

}  // namespace engine

namespace engine {

// The repair a join makes on its way: pieces found missing or damaged are
// rebuilt from the recovery files into a private temporary folder, away
// from the set, and read from there; the folder goes with this object.
class JoinRepair : public PieceRepair {
 public:
  JoinRepair() = default;
  ~JoinRepair();
  JoinRepair(const JoinRepair&) = delete;
  JoinRepair& operator=(const JoinRepair&) = delete;

  // Whether recovery files lie beside |piece0|, so a join that found its set
  // not whole is worth a repair; false once a repair has been tried.
  bool Worth(const std::string& piece0) const override;
  // Checks the set against its recovery files and rebuilds what is missing
  // or damaged; says through |reporter| what it rebuilt. Returns whether it
  // rebuilt anything. When it cannot, throws OperationError: "Cannot
  // <verb> "<piece0>": 2 pieces missing; the recovery files (x.par2) can
  // rebuild 1 of them. Nothing was written."
  bool Rebuild(const std::string& piece0, const char* verb, Reporter& reporter) override;
  // The file to read |piece| (a path beside the set) from.
  std::string PathOf(const std::string& piece) const override;
  // RecoveryDigestsOf.
  std::optional<RecoveryDigestList> Digests(const std::string& piece0,
                                            Reporter& reporter) const override;
  // RecoveryVerdict.
  std::optional<std::string> Verdict(const std::string& piece0, Reporter& reporter,
                                     VerifyReport& report) const override;
  // Makes Rebuild ask through the reporter before it rebuilds anything
  // ("film.002 is missing. Rebuild it from the recovery files?"), for a
  // window whose user decides; a no leaves the join to fail as it would
  // without recovery files.
  void AskFirst() { ask_first_ = true; }

 private:
  // Throws OperationError ("Cannot join ...: 3 pieces missing; ...") when
  // the recovery files cannot rebuild the pieces not kGood in |states|.
  void RequireRepairable(const std::string& piece0, const RecoverySet& set,
                         const std::vector<InputState>& states, const char* verb) const;
  // Rebuilds the pieces not kGood in |states| into the private folder.
  // False when the rebuilt data did not match; throws OperationError when
  // the recovery files cannot rebuild that many.
  bool RebuildAside(const std::string& piece0, RecoverySet& set,
                    const std::vector<InputState>& states, const char* verb, Reporter& reporter);

  bool ask_first_ = false;
  bool tried_ = false;
  std::string folder_;
  std::vector<std::pair<std::string, std::string>> rebuilt_;  // piece path, where it lies now
};

}  // namespace engine
