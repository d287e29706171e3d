// Reading a set's recovery files: the packets scanned and chosen, the
// pieces checked against what the files record, and what a repair needs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/Reporter.h"
#include "formats/Par2.h"

namespace engine {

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

// The path of input |index| of |set|: its name in the recovery files'
// folder.
std::string InputPath(const RecoverySet& set, int index);

}  // namespace engine
