#include "engine/ops/Operations.h"

#include <algorithm>

#include "engine/ops/CopyLoop.h"
#include "engine/set/Destination.h"
#include "engine/set/PieceSet.h"
#include "engine/recovery/RecoveryFiles.h"
#include "engine/recovery/RecoveryWrite.h"
#include "engine/digest/Sha256.h"
#include "formats/ChecksumFile.h"
#include "formats/NumberText.h"
#include "formats/PieceName.h"
#include "formats/SetFormat.h"
#include "platform/Names.h"

namespace engine {
namespace {

// "\"a\"", "\"a\" and \"b\"", "\"a\", \"b\" and \"c\"".
std::string QuotedList(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += "\"" + names[i] + "\"";
  }
  return text;
}

// |names|, pieces |first| to |first| + size - 1 of one set without a gap,
// as "\"a\" to \"c\"" from three on.
std::string QuotedRange(const std::vector<std::string>& names, bool without_gap) {
  if (names.size() < 3 || !without_gap) return QuotedList(names);
  return "\"" + names.front() + "\" to \"" + names.back() + "\"";
}

}  // namespace

Splitter::Splitter(Reporter& reporter) : reporter_(reporter) { InitSizeTables(tables_); }

bool Splitter::Run(const RunSettings& settings) {
  settings_ = settings;
  earlier_sets_.clear();
  retired_.clear();
  retire_done_ = false;
  own_retired_ = false;
  stream_ = settings.operation == Operation::kSplit && !settings.self_extracting &&
            settings.source_is_standard_input;
  piece0_recovery_digests_.reset();
  input_ids_.clear();
  earlier_count_ = 0;
  created_first_ = false;
  recovery_written_ = false;
  checksum_placed_ = false;
  kept_.clear();
  removed_notes_.clear();
  bool ok = false;
  if (settings.operation == Operation::kSplice)
    ok = Splice();
  else
    ok = settings.self_extracting ? SelfExtractSplit() : Split();
  ReportRemovedTemporaries(reporter_);
  return ok;
}

template <typename Body>
bool Splitter::Reported(std::size_t max_chars, Body body) {
  try {
    body();
    return true;
  } catch (const platform::FileError& e) {
    reporter_.ShowFailure(e.Text(max_chars));
  } catch (const OperationError& e) {
    reporter_.ShowFailure(e.what());
  }
  return false;
}

bool Splitter::Split() {
  numbered_written_ = -1;
  checksums_.Reset(settings_.write_checksum);
  const bool ok = Reported(kErrorTextMax, [this] { SplitPieces(); });
  if (!ok) {
    RemoveWrittenPieces();
    const std::string text = SetNotWrittenText();
    AbandonSplit();
    if (!text.empty()) reporter_.ShowMessage(text);
  } else if (const std::string retired = RetiredText(); !retired.empty()) {
    reporter_.ShowMessage(retired);
  }
  return ok;
}

bool Splitter::Splice() {
  const bool ok = Reported(kErrorTextMax, [this] { SplicePieces(); });
  claims_.Release();
  return ok;
}

bool Splitter::SelfExtractSplit() {
  numbered_written_ = -1;
  checksums_.Reset(settings_.write_checksum);
  const bool ok = Reported(kErrorTextMaxSelfExtract, [this] {
    try {
      PrepareSelfExtract();
      WriteExecutablePiece();
      WriteRemainingPieces();
    } catch (const platform::FileError& e) {
      if (e.changed() && e.path() == settings_.source_path)
        throw platform::FileError::Changed(settings_.source_path, "split");
      throw;
    }
  });
  if (source_.IsOpen()) {
    try {
      source_.Close();
    } catch (const platform::FileError&) {
      // The run has failed already; its message has been shown.
    }
  }
  if (!ok) {
    // Two messages, as ever: what is left is told in the status line.
    RemoveWrittenPieces();
    const std::string text = SetNotWrittenText();
    AbandonSplit();
    if (!text.empty()) reporter_.ShowLeftOnDisk(text);
  } else if (const std::string retired = RetiredText(); !retired.empty()) {
    reporter_.ShowMessage(retired);
  }
  if (ok)
    reporter_.ShowMessage(kMsgSuccess);
  else
    reporter_.ShowFailure(kMsgErrorDuringOperation);
  return ok;
}

void Splitter::PlaceDestination() {
  std::string& destination = settings_.destination_path;
  destination = PlaceInFolder(destination, ProposeDestination(settings_.operation,
                                                              settings_.self_extracting,
                                                              settings_.source_path));
  if (settings_.operation == Operation::kSplit && settings_.self_extracting &&
      !formats::SelfExtractingNameHasExtension(destination)) {
    throw OperationError("Cannot write \"" + destination +
                         "\": the other pieces are named by replacing the last three characters "
                         "of this name, which has no extension for them to replace. Choose a "
                         "name with an extension, such as \"" + destination + ".exe\".");
  }
}

void Splitter::FinishRun(platform::File& last) {
  last.Commit();
  claims_.Release();
  reporter_.SetProgressPos(1);
  reporter_.SetStatus("");
  reporter_.ShowMessage(kMsgSuccess);
}

void Splitter::ClaimSplitOutputs(const std::string& piece0, const std::string& base,
                                 std::int64_t count, const std::vector<std::string>& inputs) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  names.push_back(piece0);
  for (int i = 1; i < count; ++i) names.push_back(formats::PieceName(base, i));
  // The checksum file is written (or an old one removed): it must not be one
  // of the others, and it is checked like them.
  const std::string checksum_name = formats::ChecksumFileName(piece0);
  std::vector<std::string> written = names;
  const bool checksum_touched =
      settings_.write_checksum || platform::KindOf(checksum_name) != platform::PathKind::kMissing;
  if (checksum_touched) written.push_back(checksum_name);
  for (const std::string& name :
       RecoveryFileNames(piece0, RecoveryBlocksFor(settings_.recovery_blocks, count)))
    if (settings_.recovery_blocks > 0) written.push_back(name);
  CheckOutputNames(written, inputs);
  // Piece 0 and the checksum file are written under temporary names in
  // their folder and renamed; the numbered pieces are written in place.
  platform::CheckWritable(piece0, true);
  platform::CheckWritable(std::vector<std::string>(names.begin() + 1, names.end()), false);
  if (checksum_touched) platform::CheckWritable(checksum_name, true);

  // Piece 0 is held by its own replacement; the numbered pieces and the
  // checksum file here, from before the first byte to the end of the run.
  for (std::size_t i = 1; i < names.size(); ++i) claims_.ClaimExisting(names[i], true);
  if (checksum_touched) claims_.ClaimExisting(checksum_name, true);

  // A piece 0 of the other kind (or of this kind under the other ending)
  // stands for numbered pieces of these very names and for this checksum
  // file: once they are overwritten it would promise a set that is gone.
  const platform::PathIdentity own = platform::IdentifyPath(piece0);
  const std::string stem = base.substr(0, base.size() - 3);
  for (const std::string& other : {stem + "000", stem + "exe"}) {
    if (platform::KindOf(other) != platform::PathKind::kRegular) continue;
    const std::int64_t its_count = Piece0Count(other);
    if (platform::SameTarget(platform::IdentifyPath(other), own)) {
      // Replaced by the rename: its pieces beyond this set's count go.
      earlier_count_ = std::max(earlier_count_, its_count);
      continue;
    }
    if (its_count == 0 || !(checksum_touched || (its_count > 1 && count > 1))) continue;
    platform::CheckWritable(other, true);
    claims_.ClaimExisting(other, true);
    earlier_sets_.push_back(other);
    earlier_count_ = std::max(earlier_count_, its_count);
  }
  for (const std::string& input : inputs) {
    const platform::PathIdentity id = platform::IdentifyFile(input);
    if (!input.empty() && id.exists) input_ids_.emplace_back(id.device, id.inode);
  }
  piece0_name_ = piece0;
  numbered_base_ = base;
}

void Splitter::OpenNumberedPiece(platform::File& piece, const std::string& name, int index) {
  if (index == 1) {
    // Held first, created if need be: a run that started at the same time
    // and wants the same new names fails here, before it removes anything.
    created_first_ = platform::KindOf(name) == platform::PathKind::kMissing;
    claims_.ClaimForWriting(name);
    RetireEarlierSets(true);
  }
  piece.Open(name, platform::OpenMode::kCreateWrite, permissions_);
  numbered_written_ = index;
  claims_.Keep(piece, true);
}

void Splitter::RetireEarlierSets(bool own) {
  if (retire_done_) return;
  retire_done_ = true;
  // A piece 0 that appeared since this run found the name free is another
  // run's, started at the same time: this one gives way, having changed
  // nothing.
  if (own && piece0_.ClaimsAFreeName() &&
      platform::KindOf(piece0_name_) != platform::PathKind::kMissing)
    throw platform::FileError::SharingViolation(piece0_name_,
                                                platform::FileError::Holder::kOtherProgram);
  if (own) own_retired_ = platform::RemoveRegularFile(piece0_name_);
  for (const std::string& other : earlier_sets_) {
    if (platform::RemoveRegularFile(other)) retired_.push_back(other);
  }
}

void Splitter::CompleteSplit(platform::File& source, std::int64_t remaining,
                             const std::string& joined_name) {
  // A rewrite in place keeps the length but not the times: the set would
  // match neither version of the source.
  // A stream has neither length nor stamp: it ended when it ended.
  char probe = 0;
  if (!stream_ && (remaining != 0 || source.Read(&probe, 1) != 0 ||
                   !(source.Stamp() == source_stamp_)))
    throw platform::FileError::Changed(source.path(), "split");
  source.Close();
  platform::File checksum_file;
  WriteSetCompanions(checksum_file, joined_name);
  // A one-piece set overwrites no numbered piece: an old piece 0 under its
  // own name is replaced by the rename, nothing removed before.
  RetireEarlierSets(false);
  PutCompanionsInPlace(checksum_file);
  piece0_.Commit();
  RemoveStalePieces(numbered_written_ + 1);
}

void Splitter::WriteSetCompanions(platform::File& checksum_file, const std::string& joined_name) {
  if (checksums_.enabled()) checksums_.Write(checksum_file, piece0_name_, joined_name, permissions_, reporter_);
  WriteRecovery();
}

void Splitter::PutCompanionsInPlace(platform::File& checksum_file) {
  if (checksum_file.IsOpen()) {
    checksum_file.Commit();
    checksum_placed_ = true;
  } else
    platform::RemoveRegularFile(formats::ChecksumFileName(piece0_name_));
}

namespace {

// The pieces of a split about to be completed: piece 0 from the open file
// under its temporary name, the others by their names.
class SplitPieceReader : public InputReader {
 public:
  SplitPieceReader(platform::File& piece0, std::vector<std::string> paths)
      : piece0_(piece0), paths_(std::move(paths)) {}
  std::size_t ReadAt(int index, std::int64_t offset, char* buffer, std::size_t count) override {
    if (index == 0) {
      piece0_.Seek(offset, platform::SeekFrom::kBegin);
      return piece0_.Read(buffer, count);
    }
    platform::File piece;
    piece.Open(paths_[static_cast<std::size_t>(index)], platform::OpenMode::kReadShared);
    piece.Seek(offset, platform::SeekFrom::kBegin);
    return piece.Read(buffer, count);
  }

 private:
  platform::File& piece0_;
  std::vector<std::string> paths_;
};

}  // namespace

void Splitter::StartDigests(const char* no_memory_text) {
  checksums_.Reset(checksums_.enabled());  // no lane of an earlier set still runs
  recovery_lane_.reset();
  if (settings_.recovery_blocks > 0 && checksums_.enabled())
    recovery_lane_ = std::make_unique<RecoveryLane>();
  checksums_.Start(no_memory_text, recovery_lane_.get());
}

void Splitter::WriteRecovery() {
  // More blocks than pieces could rebuild nothing more: the set gets as
  // many as it has pieces, and the user is told.
  const int blocks = RecoveryBlocksFor(settings_.recovery_blocks, numbered_written_ + 1);
  RemoveEarlierRecovery(blocks);
  if (blocks <= 0) return;
  std::vector<RecoveryInput> inputs;
  std::vector<std::string> paths;
  for (int i = 0; i <= numbered_written_; ++i) {
    const std::string path = i == 0 ? piece0_name_ : formats::PieceName(numbered_base_, i);
    paths.push_back(path);
    inputs.push_back({std::string(formats::BaseName(path)),
                      i == 0 ? piece0_.Length() : platform::LengthOf(path)});
  }
  // The digests the lane took as the pieces were written, in the pieces'
  // order, when it saw every piece as it is on disk; else the recovery
  // pass takes them itself.
  std::vector<InputDigests> taken;
  if (recovery_lane_) {
    const std::vector<std::string>& ended = checksums_.piece_names();
    std::vector<InputDigests>& lane = recovery_lane_->pieces();
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const auto at = std::find(ended.begin(), ended.end(), paths[i]);
      const auto k = static_cast<std::size_t>(at - ended.begin());
      if (at == ended.end() || k >= lane.size() ||
          lane[k].length != static_cast<std::uint64_t>(inputs[i].length))
        break;
      taken.push_back(lane[k]);
    }
    if (taken.size() != paths.size()) taken.clear();
    // The lane saw a stream's piece 0 before its header held the count.
    if (!taken.empty() && piece0_recovery_digests_) taken.front() = std::move(*piece0_recovery_digests_);
  }
  if (blocks < settings_.recovery_blocks)
    reporter_.ShowMessage(RecoveryCapText(settings_.recovery_blocks, blocks));
  SplitPieceReader reader(piece0_, std::move(paths));
  WriteRecoveryFiles(piece0_name_, inputs, reader, blocks, permissions_, reporter_,
                     taken.empty() ? nullptr : &taken);
  recovery_written_ = true;
}

std::string Splitter::SetNotWrittenText() const {
  const std::string retired = RetiredText();
  // Before the first numbered piece nothing on disk has changed: the
  // failure's own message says all.
  if (numbered_written_ < 1 && retired.empty() && !own_retired_) return {};
  std::string text = "The set was not written: \"" + piece0_name_ + "\" was not created";
  if (own_retired_) text += " (the earlier piece 0 under that name was removed)";
  const std::string first = formats::PieceName(numbered_base_, 1);
  const std::string written =
      numbered_written_ == 1 ? "the piece \"" + first + "\" it had written"
                             : "the pieces \"" + first + "\" to \"" +
                                   formats::PieceName(numbered_base_, numbered_written_) +
                                   "\" it had written";
  if (numbered_written_ < 1) {
    text += ".";
  } else if (kept_.empty()) {
    text += ", and " + written + (numbered_written_ == 1 ? " was removed." : " were removed.");
  } else if (numbered_written_ == 1) {
    text += "; " + written + " could not be removed: delete it by hand.";
  } else {
    text += "; " + written + " were removed but " + QuotedList(kept_) +
            ", which could not be: delete " + (kept_.size() == 1 ? "it" : "them") + " by hand.";
  }
  return retired.empty() ? text : text + " " + retired;
}

std::string Splitter::RetiredText() const {
  std::string text;
  for (const std::string& name : retired_) {
    if (!text.empty()) text += " ";
    text += "Removed \"" + name +
            "\", piece 0 of an earlier set whose pieces or checksum file this split overwrote.";
  }
  for (const std::string& note : removed_notes_) text += (text.empty() ? "" : " ") + note;
  return text;
}

void Splitter::RemoveWrittenPieces() {
  kept_.clear();
  const auto remove = [this](const std::string& path) {
    try {
      platform::RemoveRegularFile(path);
    } catch (const platform::FileError&) {
      kept_.push_back(path);
    }
  };
  // Companions in place describe a set that will not be: they go first.
  if (checksum_placed_) remove(formats::ChecksumFileName(piece0_name_));
  if (recovery_written_)
    for (const std::string& path : RecoveryFilesOf(piece0_name_)) remove(path);
  kept_.clear();  // told of only for pieces; a companion left alone misleads no join
  for (int i = 1; i <= numbered_written_; ++i) remove(formats::PieceName(numbered_base_, i));
  // Claimed (so created) but never opened for writing: an empty file.
  if (numbered_written_ < 1 && created_first_) {
    remove(formats::PieceName(numbered_base_, 1));
    kept_.clear();
  }
}

void Splitter::FinishStreamHeader(int count) {
  const std::string header = formats::EncodeSetHeader(count);
  piece0_.Seek(0, platform::SeekFrom::kBegin);
  piece0_.Write(header.data(), header.size());
  const bool recovery = settings_.recovery_blocks > 0 && recovery_lane_ != nullptr;
  if (!checksums_.enabled() && !recovery) return;
  // The lanes hashed the header that held no count; piece 0 is read back
  // once, the slice it holds being at most one piece.
  const platform::Block block = AllocateTransferBlock(kMsgNoMemory);
  Sha256 sha;
  auto digests = std::make_unique<InputDigests>();
  piece0_.Seek(0, platform::SeekFrom::kBegin);
  for (;;) {
    const std::size_t got = piece0_.Read(block.get(), platform::kTransferBlockSize);
    if (got == 0) break;
    sha.Update(block.get(), got);
    if (recovery) digests->Update(block.get(), got);
  }
  if (checksums_.enabled()) checksums_.SetPiece0Digest(sha.Finish());
  if (recovery) {
    digests->HeadDigest();
    piece0_recovery_digests_ = std::move(digests);
  }
}

bool Splitter::IsInput(const std::string& path) const {
  const platform::PathIdentity id = platform::IdentifyFile(path);
  return id.exists && std::find(input_ids_.begin(), input_ids_.end(),
                                std::make_pair(id.device, id.inode)) != input_ids_.end();
}

void Splitter::RemoveStalePieces(std::int64_t count) {
  // A piece 0 of the other kind left on disk (it was not replaced: this
  // split overwrote none of its files) still stands for its pieces.
  std::int64_t from = count;
  const std::string stem = numbered_base_.substr(0, numbered_base_.size() - 3);
  const platform::PathIdentity own = platform::IdentifyPath(piece0_name_);
  for (const std::string& other : {stem + "000", stem + "exe"}) {
    if (platform::KindOf(other) == platform::PathKind::kRegular &&
        !platform::SameTarget(platform::IdentifyPath(other), own))
      from = std::max(from, Piece0Count(other));
  }
  std::vector<std::string> removed;
  std::vector<std::string> left;
  std::int64_t first = -1;
  std::int64_t last = -1;
  for (std::int64_t i = from; i < earlier_count_; ++i) {
    const std::string name = formats::PieceName(numbered_base_, static_cast<int>(i));
    if (!platform::LinkTarget(name).empty() || IsInput(name)) continue;
    try {
      if (!platform::RemoveRegularFile(name)) continue;
      removed.push_back(name);
      if (first < 0) first = i;
      last = i;
    } catch (const platform::FileError&) {
      left.push_back(name);
    }
  }
  const bool without_gap = last - first + 1 == static_cast<std::int64_t>(removed.size());
  if (!removed.empty()) {
    std::string count_text;
    formats::FormatNumber(count, count_text);
    removed_notes_.push_back(
        "Removed " + QuotedRange(removed, without_gap) +
        (removed.size() == 1 ? ", a piece" : ", pieces") +
        " of the earlier set beyond this one's " + count_text + ".");
  }
  if (!left.empty()) {
    removed_notes_.push_back(QuotedList(left) + (left.size() == 1 ? ", a piece" : ", pieces") +
                             " of the earlier set beyond this one, could not be removed: "
                             "delete " + (left.size() == 1 ? "it" : "them") + " by hand.");
  }
}

void Splitter::RemoveEarlierRecovery(int blocks) {
  const std::vector<std::string> rewritten =
      blocks > 0 ? RecoveryFileNames(piece0_name_, blocks) : std::vector<std::string>();
  std::vector<std::string> removed;
  for (const std::string& path : RecoveryFilesOf(piece0_name_)) {
    const bool again = std::any_of(rewritten.begin(), rewritten.end(), [&](const std::string& name) {
      return platform::SameName(std::string(formats::BaseName(name)),
                                std::string(formats::BaseName(path)));
    });
    if (!again && platform::RemoveRegularFile(path)) removed.push_back(path);
  }
  if (removed.empty()) return;
  removed_notes_.push_back("Removed " + QuotedList(removed) +
                           (removed.size() == 1 ? ", a recovery file" : ", recovery files") +
                           " of the earlier set.");
}

void Splitter::AbandonSplit() {
  if (piece0_.IsOpen()) {
    try {
      piece0_.Close();  // a replacement never committed: removed
    } catch (const platform::FileError&) {
      // The run has failed already.
    }
  }
  claims_.Release();
  checksums_.Reset(false);
  numbered_written_ = -1;
}

}  // namespace engine
