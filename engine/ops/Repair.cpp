#include "engine/ops/Repair.h"
#include "engine/recovery/RecoveryFiles.h"
#include "engine/recovery/RecoveryRebuild.h"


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

#include "engine/Failure.h"
#include "engine/Wording.h"
#include "engine/digest/Md5.h"
#include "engine/recovery/RecoveryWork.h"
#include "engine/set/SetCheck.h"
#include "engine/ops/Verify.h"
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
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i] != InputState::kGood) names += (names.empty() ? "\"" : ", \"") + set.files[i].name + "\"";
  return "The pieces " + names + " could not be rebuilt: the recovery data do not match them.";
}

// |path| as the list of rebuilt pieces names it: a piece that was a
// symbolic link is now a file of its own, and its user is told so.
std::string RebuiltName(const std::string& path) {
  const std::string target = platform::LinkTarget(path);
  if (target.empty()) return path;
  return path + " (the symbolic link to " + target + " was replaced; " + target +
         " is left as it was)";
}

}  // namespace

namespace {

// Says through |reporter| which descriptions of |set| were ignored.
void ReportIgnored(const RecoverySet& set, Reporter& reporter) {
  for (const std::string& line : set.ignored) reporter.ShowMessage(line);
}

// "a", "a and b", "a, b and c"; with |last| " or ": "a, b or c"
std::string NameList(const std::vector<std::string>& names, const char* last = " and ") {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? last : ", ") + names[i];
  return list;
}

// Pieces the checksum file vouched for (each read whole a moment ago and
// found as it lists it) are good whatever the recovery files say: where the
// two disagree, the recovery files are another set's or damaged, and
// nothing is rebuilt over a piece the checksum file calls good. Returns
// the disagreement in words, or nothing.
std::string KeepVouched(const std::string& piece0, const RecoverySet& set,
                        std::vector<InputState>& states, const std::vector<std::string>& vouched) {
  const std::set<std::string> known(vouched.begin(), vouched.end());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < states.size(); ++i) {
    if (states[i] == InputState::kGood || set.files[i].name.empty() ||
        known.count(InputPath(set, static_cast<int>(i))) == 0)
      continue;
    states[i] = InputState::kGood;
    names.push_back(set.files[i].name);
  }
  if (names.empty()) return std::string();
  std::sort(names.begin(), names.end());
  const std::string sums(formats::BaseName(formats::ChecksumFileName(piece0)));
  const std::string index(formats::BaseName(set.index_path));
  return NameList(names) + (names.size() == 1 ? " matches " : " match ") + sums + " but not " +
         index + ": the recovery files are another set's or damaged; " +
         (names.size() == 1 ? "the piece was" : "the pieces were") + " left as " +
         (names.size() == 1 ? "it is" : "they are");
}

}  // namespace

std::string RepairText(const RecoverySet& set, const RepairNeed& need,
                       const std::vector<InputState>& states) {
  const std::string text = RepairText(set, need);
  // Only a shortage of blocks is mended by fetching pieces again.
  if (need.Repairable() || need.several_slices || need.undescribed > 0 || need.unlisted > 0)
    return text;
  // Only pieces that need a block of their own count: fetching an empty
  // one again saves none. A piece whose name the recovery files lost
  // cannot be named, and then no advice is sure.
  std::vector<std::string> needing;
  for (std::size_t i = 0; i < set.files.size() && i < states.size(); ++i) {
    if (states[i] == InputState::kGood) continue;
    if (set.files[i].name.empty()) return text;
    if (set.files[i].length > 0) needing.push_back(set.files[i].name);
  }
  std::sort(needing.begin(), needing.end());
  if (needing.empty()) return text;
  const int short_by = need.blocks_needed - need.blocks_available;
  std::string fetch;
  if (short_by >= static_cast<int>(needing.size()))
    fetch = NameList(needing);
  else if (short_by == 1)
    fetch = NameList(needing, " or ");
  else
    fetch = "any " + std::to_string(short_by) + " of " + NameList(needing);
  return text + ": fetch " + fetch + " again, or " + std::to_string(short_by) + " more recovery " +
         Plural(short_by, "block", "blocks");
}

std::optional<std::string> RecoveryVerdict(const std::string& piece0, Reporter& reporter,
                                           VerifyReport& report, bool check_blocks) {
  std::optional<RecoverySet> set = LoadRecoverySet(piece0, reporter, check_blocks);
  if (!set) return std::nullopt;
  reporter.SetStatus("Checking the pieces against " + std::string(formats::BaseName(set->index_path)));
  std::vector<InputState> states = CheckInputs(*set, reporter, report.vouched);
  const std::string disagreement = KeepVouched(piece0, *set, states, report.vouched);
  const std::string index(formats::BaseName(set->index_path));
  // Without a checksum file the recovery files' digests are the set's: a
  // piece they find damaged is a bad piece of the set.
  if (!report.digests_checked) {
    for (std::size_t i = 0; i < states.size(); ++i) {
      if (states[i] != InputState::kDamaged) continue;
      const std::string& name = set->files[i].name;
      const bool told = std::any_of(report.problems.begin(), report.problems.end(),
                                    [&](const std::string& line) {
                                      return line.rfind(name + ":", 0) == 0 ||
                                             line.rfind(name + " ", 0) == 0;
                                    });
      if (told) continue;
      report.problems.push_back(name + ": does not match " + index + " (damaged)");
      ++report.bad;
    }
  }
  const RepairNeed need = AssessRepair(*set, states);
  if (!disagreement.empty()) report.notes.push_back(disagreement);
  const std::string ignored = IgnoredText(*set);
  if (need.Bad() > 0) return ignored + RepairText(*set, need, states);
  if (need.several_slices)
    return ignored + "The recovery files " + index +
           " cut the pieces into more than one slice each; rebuild the set with a PAR2 tool.";
  if (!disagreement.empty()) {
    if (ignored.empty()) return std::nullopt;
    return ignored.substr(0, ignored.size() - 1);
  }
  const int blocks = need.Rebuildable();
  return ignored + index + " can rebuild " + std::to_string(blocks) + " " + Plural(blocks, "piece", "pieces");
}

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
  const bool one = damaged.size() + missing.size() == 1;
  return text + ". Rebuild " + (one ? "it" : "them") + " from the recovery files?";
}

std::optional<RecoveryDigestList> RecoveryDigestsOf(const std::string& piece0, Reporter& reporter) {
  std::optional<RecoverySet> set;
  try {
    set = LoadRecoverySet(piece0, reporter, false);
  } catch (const OperationError&) {
    // Recovery files that describe no set vouch for nothing; verify says
    // they are damaged.
  }
  if (!set) return std::nullopt;
  RecoveryDigestList list;
  list.index_name = formats::BaseName(set->index_path);
  for (const formats::Par2File& file : set->files)
    if (!file.name.empty()) list.pieces[file.name] = file.hash;
  return list;
}

RepairOutcome RepairSet(const std::string& piece0, Reporter& reporter,
                        const std::vector<std::string>& vouched) {
  std::optional<RecoverySet> loaded = LoadRecoverySet(piece0, reporter, false);
  if (!loaded)
    throw OperationError("No recovery files lie beside \"" + piece0 + "\" (looked for \"" +
                         formats::Par2IndexName(piece0) + "\" and its volumes).");
  RecoverySet& set = *loaded;
  ReportIgnored(set, reporter);
  reporter.SetStatus("Checking the pieces against " + std::string(formats::BaseName(set.index_path)));
  std::vector<InputState> states = CheckInputs(set, reporter, vouched);
  RepairOutcome outcome;
  outcome.disagreement = KeepVouched(piece0, set, states, vouched);
  const RepairNeed need = AssessRepair(set, states);
  if (need.Bad() == 0) return outcome;
  std::vector<std::string> outputs;
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    outputs.push_back(InputPath(set, static_cast<int>(i)));
    if (states[i] != InputState::kGood) outcome.rebuilt.push_back(RebuiltName(outputs.back()));
  }
  const auto cannot = [&](const RepairNeed& left) {
    return "Cannot repair \"" + piece0 + "\": " + RepairText(set, left, states) + ".";
  };
  if (need.Repairable())
    reporter.SetStatus("Rebuilding " + std::to_string(outcome.rebuilt.size()) + " " +
                       Plural(static_cast<std::int64_t>(outcome.rebuilt.size()), "piece", "pieces"));
  if (!RebuildWithIntactBlocks(set, states, outputs, reporter, cannot, RebuiltModes(set, piece0)))
    throw OperationError(NoMatchText(set, states));
  return outcome;
}

}  // namespace engine

namespace engine {

JoinRepair::~JoinRepair() {
  if (!folder_.empty()) platform::RemovePrivateFolder(folder_);
}

bool JoinRepair::Worth(const std::string& piece0) const {
  return !tried_ && HasRecoveryFiles(piece0);
}

bool JoinRepair::Rebuild(const std::string& piece0, const char* verb, Reporter& reporter) {
  tried_ = true;
  std::optional<RecoverySet> set = LoadRecoverySet(piece0, reporter, false);
  if (!set) return false;
  ReportIgnored(*set, reporter);
  reporter.SetStatus("Checking the pieces against " + std::string(formats::BaseName(set->index_path)));
  // Pieces missing or cut short show without reading a byte. The others are
  // first taken as they are: a damaged one among them would make the
  // rebuilt pieces' digests differ, and the join checks every piece after.
  // Failing that, every piece is checked, by the checksum file's digests
  // (on every core) where it has them, else by the recovery files' own.
  // A user who is asked is told every piece the rebuild will write, the
  // damaged ones among them: the question waits for the full check.
  std::vector<InputState> states = CheckInputs(*set, reporter, {}, true);
  const bool by_lengths = !ask_first_ && AssessRepair(*set, states).Bad() > 0;
  const auto check_every_piece = [&] {
    const std::vector<std::string> vouched = VerifySet(piece0, reporter).vouched;
    states = CheckInputs(*set, reporter, vouched);
    KeepVouched(piece0, *set, states, vouched);
  };
  if (!by_lengths) {
    check_every_piece();
    if (AssessRepair(*set, states).Bad() == 0) return false;
  }
  RequireRepairable(piece0, *set, states, verb);
  if (ask_first_ && !reporter.Confirm(RebuildQuestion(*set, states))) return false;
  if (RebuildAside(piece0, *set, states, verb, reporter)) return true;
  if (by_lengths) {
    check_every_piece();
    RequireRepairable(piece0, *set, states, verb);
    if (RebuildAside(piece0, *set, states, verb, reporter)) return true;
  }
  throw OperationError(NoMatchText(*set, states));
}

namespace {

std::string CannotJoinText(const std::string& piece0, const RecoverySet& set,
                           const RepairNeed& need, const std::vector<InputState>& states,
                           const char* verb) {
  return std::string("Cannot ") + verb + " \"" + piece0 + "\": " + RepairText(set, need, states) +
         ". Nothing was written.";
}

}  // namespace

void JoinRepair::RequireRepairable(const std::string& piece0, const RecoverySet& set,
                                   const std::vector<InputState>& states, const char* verb) const {
  const RepairNeed need = AssessRepair(set, states);
  if (!need.Repairable()) throw OperationError(CannotJoinText(piece0, set, need, states, verb));
}

bool JoinRepair::RebuildAside(const std::string& piece0, RecoverySet& set,
                              const std::vector<InputState>& states, const char* verb,
                              Reporter& reporter) {
  const auto cannot = [&](const RepairNeed& left) {
    return CannotJoinText(piece0, set, left, states, verb);
  };
  if (folder_.empty()) folder_ = platform::MakePrivateFolder();
  std::vector<std::string> outputs;
  std::vector<std::string> rebuilding;
  rebuilt_.clear();
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    outputs.push_back(folder_ + set.files[i].name);
    if (states[i] == InputState::kGood) continue;
    rebuilt_.emplace_back(platform::ResolvedPath(InputPath(set, static_cast<int>(i))), outputs.back());
    rebuilding.push_back(set.files[i].name);
  }
  // The recovery files list the pieces in an order of their own.
  std::sort(rebuilding.begin(), rebuilding.end());
  std::string names;
  for (const std::string& name : rebuilding) names += (names.empty() ? "" : ", ") + name;
  reporter.SetStatus("Rebuilding " + names);
  if (!RebuildWithIntactBlocks(set, states, outputs, reporter, cannot)) {
    rebuilt_.clear();
    return false;
  }
  // A user who was asked knows already; elsewhere the run says what it did.
  if (!ask_first_) reporter.ShowMessage("Rebuilt " + names + " from the recovery files.");
  return true;
}

std::optional<RecoveryDigestList> JoinRepair::Digests(const std::string& piece0,
                                                      Reporter& reporter) const {
  return RecoveryDigestsOf(piece0, reporter);
}

std::optional<std::string> JoinRepair::Verdict(const std::string& piece0, Reporter& reporter,
                                               VerifyReport& report) const {
  return RecoveryVerdict(piece0, reporter, report);
}

void JoinRepair::Release(const std::string& piece) {
  if (rebuilt_.empty()) return;
  const std::string resolved = platform::ResolvedPath(piece);
  const auto at = std::find_if(rebuilt_.begin(), rebuilt_.end(),
                               [&](const auto& entry) { return entry.first == resolved; });
  if (at == rebuilt_.end()) return;
  try {
    platform::RemoveRegularFile(at->second);
  } catch (const platform::FileError&) {
    // Still held open (Windows keeps a file that is open): it stays where
    // it is, for a later join too, and goes with the private folder.
    return;
  }
  rebuilt_.erase(at);
  tried_ = false;
}

std::string JoinRepair::PathOf(const std::string& piece) const {
  if (rebuilt_.empty()) return piece;
  const std::string resolved = platform::ResolvedPath(piece);
  for (const auto& [original, now] : rebuilt_)
    if (original == resolved) return now;
  return piece;
}

}  // namespace engine

