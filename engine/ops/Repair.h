// Repairs from recovery files: verify's verdict on what they could
// rebuild, the repair command, and the repair a join makes on its way.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Reporter.h"
#include "engine/digest/RecoveryDigests.h"
#include "engine/recovery/RecoveryScan.h"
#include "engine/set/SetCheck.h"
#include "engine/set/VerifyReport.h"

namespace engine {

// RepairText, and when the recovery files cannot rebuild the pieces not
// kGood in |states|, what would let them: "2 pieces missing; the recovery
// files (x.par2) can rebuild 1 of them: fetch x.002 or x.005 again, or 1
// more recovery block".
std::string RepairText(const RecoverySet& set, const RepairNeed& need,
                       const std::vector<InputState>& states);

// The question asked before a join rebuilds pieces: "film.002 is missing.
// Rebuild it from the recovery files?", "film.001 is damaged and film.003
// is missing. Rebuild them from the recovery files?"
std::string RebuildQuestion(const RecoverySet& set, const std::vector<InputState>& states);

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
  // Removes the rebuilt copy of |piece|, if there is one; the next join may
  // rebuild again.
  void Release(const std::string& piece) override;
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
