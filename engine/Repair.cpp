/*
 * Rebuilds lost or damaged pieces of a set from its recovery files, along two routes. RepairSet
 * writes the rebuilt pieces to the set's own paths, while JoinRepair writes them into a private
 * folder and leaves the originals untouched, PathOf then sending a reader to the replacements.
 * Both routes load the recovery set, get one state per piece from CheckInputs, let AssessRepair
 * weigh what is bad against what is available, and hand the work to RebuildWithIntactBlocks. The
 * vector of states runs parallel to set.files, so an index means the same piece in both.
 */
#include "engine/Recovery.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include "engine/Failure.h"
#include "engine/Galois.h"
#include "engine/Md5.h"
#include "engine/RecoveryWork.h"
#include "engine/SetCheck.h"
#include "engine/Verify.h"
#include "formats/ChecksumFile.h"
#include "formats/PieceName.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/Names.h"
#include "platform/TransferBlock.h"

namespace engine {
namespace {

// Why rebuilt pieces were not put in place.
std::string NoMatchText(const RecoverySet& set, const std::vector<InputState>& states) {
  std::string names;
  // The opening quote comes with the separator and the closing one with the name, so two bad
  // pieces a and b read "a", "b".
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i] != InputState::kGood) names += (names.empty() ? "\"" : ", \"") + set.files[i].name + "\"";
  return "The pieces " + names + " could not be rebuilt: the recovery data do not match them.";
}

// |path| as the list of rebuilt pieces names it: a piece that was a
// symbolic link is now a file of its own, and its user is told so.
std::string RebuiltName(const std::string& path) {
  // An empty target stands for a path that is no symbolic link, which is named as it is.
  const std::string target = platform::LinkTarget(path);
  if (target.empty()) return path;
  return path + " (the symbolic link to " + target + " was replaced; " + target +
         " is left as it was)";
}

}  // namespace

// Gives nullopt when no recovery set loads, the repair text when at least one piece is bad, and
// otherwise how many pieces the set could rebuild. It only reports; no piece is written here.
std::optional<std::string> RecoveryVerdict(const std::string& piece0, Reporter& reporter,
                                           const std::vector<std::string>& vouched) {
  std::optional<RecoverySet> set = LoadRecoverySet(piece0, reporter);
  if (!set) return std::nullopt;
  reporter.SetStatus("Checking the pieces against " + std::string(formats::BaseName(set->index_path)));
  const RepairNeed need = AssessRepair(*set, CheckInputs(*set, reporter, vouched));
  if (need.Bad() > 0) return RepairText(*set, need);
  // The count is held at 0 or above, so the sentence never promises a negative number of pieces.
  const int blocks = std::max(need.blocks_available, 0);
  return std::string(formats::BaseName(set->index_path)) + " can rebuild " + std::to_string(blocks) +
         (blocks == 1 ? " piece" : " pieces");
}

namespace {

// "a", "a and b", "a, b and c"
std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  // With three names, index 0 adds no separator, index 1 adds ", " and index 2, the last, adds "
  // and ". With two names the second is already the last, so no comma appears.
  for (std::size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return list;
}

}  // namespace

// Builds the question from the states alone. With b and a damaged and c missing it reads "a and b
// are damaged and c is missing. Rebuild them from the recovery files?"
std::string RebuildQuestion(const RecoverySet& set, const std::vector<InputState>& states) {
  std::vector<std::string> damaged;
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < set.files.size() && i < states.size(); ++i) {
    if (states[i] == InputState::kDamaged) damaged.push_back(set.files[i].name);
    if (states[i] == InputState::kMissing) missing.push_back(set.files[i].name);
  }
  // The recovery files list the pieces in an order of their own.
  std::sort(damaged.begin(), damaged.end());
  std::sort(missing.begin(), missing.end());
  const auto clause = [](const std::vector<std::string>& names, const char* state) {
    return NameList(names) + (names.size() == 1 ? " is " : " are ") + state;
  };
  std::string text;
  if (!damaged.empty()) text = clause(damaged, "damaged");
  if (!missing.empty()) text += (text.empty() ? "" : " and ") + clause(missing, "missing");
  // Counts both lists together: one damaged and one missing piece each take "is" in their clause,
  // yet the question must say "them".
  const bool one = damaged.size() + missing.size() == 1;
  return text + ". Rebuild " + (one ? "it" : "them") + " from the recovery files?";
}

// Repairs in place and returns the names of the rebuilt pieces. An empty list means nothing was
// bad; a set that cannot be loaded or rebuilt ends in an OperationError instead.
std::vector<std::string> RepairSet(const std::string& piece0, Reporter& reporter,
                                   const std::vector<std::string>& vouched) {
  std::optional<RecoverySet> loaded = LoadRecoverySet(piece0, reporter, false);
  if (!loaded)
    throw OperationError("No recovery files lie beside \"" + piece0 + "\" (looked for \"" +
                         formats::Par2IndexName(piece0) + "\" and its volumes).");
  RecoverySet& set = *loaded;
  reporter.SetStatus("Checking the pieces against " + std::string(formats::BaseName(set.index_path)));
  const std::vector<InputState> states = CheckInputs(set, reporter, vouched);
  const RepairNeed need = AssessRepair(set, states);
  std::vector<std::string> rebuilt;
  if (need.Bad() == 0) return rebuilt;
  std::vector<std::string> outputs;
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    // Good pieces get an output path too, which keeps outputs aligned with set.files.
    outputs.push_back(InputPath(set, static_cast<int>(i)));
    // The name is taken before the rebuild, while a symbolic link can still be read; afterwards a
    // file of its own stands there and the target would be lost.
    if (states[i] != InputState::kGood) rebuilt.push_back(RebuiltName(outputs.back()));
  }
  // Words the refusal from the need passed in, not from the one computed above, so the rebuild can
  // report the need as it stands when it gives up.
  const auto cannot = [&](const RepairNeed& left) {
    return "Cannot repair \"" + piece0 + "\": " + RepairText(set, left) + ".";
  };
  // The rebuild is called even when the need is not repairable by this count; only the status line
  // is held back then.
  if (need.Repairable())
    reporter.SetStatus("Rebuilding " + std::to_string(rebuilt.size()) +
                       (rebuilt.size() == 1 ? " piece" : " pieces"));
  if (!RebuildWithIntactBlocks(set, states, outputs, reporter, cannot, RebuiltModes(set, piece0)))
    throw OperationError(NoMatchText(set, states));
  return rebuilt;
}

}  // namespace engine

namespace engine {

// The rebuilt pieces live only as long as this object, so whatever reads them through PathOf must
// finish first.
JoinRepair::~JoinRepair() {
  if (!folder_.empty()) platform::RemovePrivateFolder(folder_);
}

// A cheap test on file names alone: no recovery file is opened. Once Rebuild has run, the answer
// is no, whatever the outcome was.
bool JoinRepair::Worth(const std::string& piece0) const {
  if (tried_) return false;
  const std::string index = formats::Par2IndexName(piece0);
  const std::string index_name(formats::BaseName(index));
  for (const std::string& name : platform::FolderEntries(FolderOf(index)))
    if (formats::IsPar2NameOf(index_name, name)) return true;
  return false;
}

bool JoinRepair::Rebuild(const std::string& piece0, const char* verb, Reporter& reporter) {
  // Set before anything can fail or throw, so a declined question or a failed attempt also counts
  // and Worth will not offer a second one.
  tried_ = true;
  std::optional<RecoverySet> set = LoadRecoverySet(piece0, reporter, false);
  if (!set) return false;
  reporter.SetStatus("Checking the pieces against " + std::string(formats::BaseName(set->index_path)));
  // Pieces missing or cut short show without reading a byte. The others are
  // first taken as they are: a damaged one among them would make the
  // rebuilt pieces' digests differ, and the join checks every piece after.
  // Failing that, every piece is checked, by the checksum file's digests
  // (on every core) where it has them, else by the recovery files' own.
  std::vector<InputState> states = CheckInputs(*set, reporter, {}, true);
  // Remembers which check the first attempt rests on, since only an attempt based on lengths
  // leaves a deeper check to fall back on.
  const bool by_lengths = AssessRepair(*set, states).Bad() > 0;
  const auto check_every_piece = [&] {
    const std::vector<std::string> vouched = VerifySet(piece0, reporter).vouched;
    states = CheckInputs(*set, reporter, vouched);
  };
  if (!by_lengths) {
    check_every_piece();
    // Every piece passed the full check, so there is nothing to rebuild and the caller keeps the
    // pieces it has.
    if (AssessRepair(*set, states).Bad() == 0) return false;
  }
  RequireRepairable(piece0, *set, states, verb);
  if (ask_first_ && !reporter.Confirm(RebuildQuestion(*set, states))) return false;
  if (RebuildAside(piece0, *set, states, verb, reporter)) return true;
  // The states have only now been checked by content, so more pieces may be bad than before and
  // the need is weighed again. The user is not asked a second time. Had the full check come first,
  // a retry would repeat the same inputs.
  if (by_lengths) {
    check_every_piece();
    RequireRepairable(piece0, *set, states, verb);
    if (RebuildAside(piece0, *set, states, verb, reporter)) return true;
  }
  throw OperationError(NoMatchText(*set, states));
}

namespace {

std::string CannotJoinText(const std::string& piece0, const RecoverySet& set,
                           const RepairNeed& need, const char* verb) {
  return std::string("Cannot ") + verb + " \"" + piece0 + "\": " + RepairText(set, need) +
         ". Nothing was written.";
}

}  // namespace

void JoinRepair::RequireRepairable(const std::string& piece0, const RecoverySet& set,
                                   const std::vector<InputState>& states, const char* verb) const {
  const RepairNeed need = AssessRepair(set, states);
  if (!need.Repairable()) throw OperationError(CannotJoinText(piece0, set, need, verb));
}

// Fills rebuilt_ with pairs of original and replacement path. False means the rebuilt data did not
// match, and the map is emptied so that PathOf does not lead to them.
bool JoinRepair::RebuildAside(const std::string& piece0, RecoverySet& set,
                              const std::vector<InputState>& states, const char* verb,
                              Reporter& reporter) {
  const auto cannot = [&](const RepairNeed& left) { return CannotJoinText(piece0, set, left, verb); };
  // Made on first use and kept for the second attempt, which writes to the same output paths.
  if (folder_.empty()) folder_ = platform::MakePrivateFolder();
  std::vector<std::string> outputs;
  std::string names;
  rebuilt_.clear();
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    outputs.push_back(folder_ + set.files[i].name);
    if (states[i] == InputState::kGood) continue;
    // The original is stored resolved because PathOf compares resolved paths; two spellings of one
    // file then meet.
    rebuilt_.emplace_back(platform::ResolvedPath(InputPath(set, static_cast<int>(i))), outputs.back());
    names += (names.empty() ? "" : ", ") + set.files[i].name;
  }
  reporter.SetStatus("Rebuilding " + names);
  if (!RebuildWithIntactBlocks(set, states, outputs, reporter, cannot)) {
    rebuilt_.clear();
    return false;
  }
  // A user who was asked knows already; elsewhere the run says what it did.
  if (!ask_first_) reporter.ShowMessage("Rebuilt " + names + " from the recovery files.");
  return true;
}

std::optional<std::string> JoinRepair::Verdict(const std::string& piece0, Reporter& reporter,
                                               const std::vector<std::string>& vouched) const {
  return RecoveryVerdict(piece0, reporter, vouched);
}

// A piece that was not rebuilt comes back exactly as it was given, not in its resolved form.
std::string JoinRepair::PathOf(const std::string& piece) const {
  if (rebuilt_.empty()) return piece;
  const std::string resolved = platform::ResolvedPath(piece);
  for (const auto& [original, now] : rebuilt_)
    if (original == resolved) return now;
  return piece;
}

}  // namespace engine

