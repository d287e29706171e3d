/*
 * Rebuilds a split file from a self-extracting piece 0 and the numbered pieces beside it. Start-up
 * reads the trailer into reading_ and must succeed first; RunExtraction then surveys the pieces
 * again, refuses a destination that belongs to the set, and has ReadSet copy piece 0's data slice
 * and the numbered pieces into destination_, committed only after the last one. If pieces are
 * missing or damaged, repair_ may rebuild them; reading_ and the survey are then taken anew and
 * the set is read from its start.
 */
#include "engine/ops/Extraction.h"

#include <algorithm>
#include <climits>

#include "engine/set/Checksums.h"
#include "engine/Failure.h"
#include "engine/ops/CopyLoop.h"
#include "engine/recovery/RecoveryFiles.h"
#include "engine/set/Destination.h"
#include "engine/set/PieceSet.h"
#include "engine/set/SetCheck.h"
#include "formats/PieceName.h"
#include "formats/SetFormat.h"
#include "platform/Copy.h"
#include "platform/OwnExecutable.h"
#include "platform/TransferBlock.h"

namespace engine {

bool Extractor::InitExtractor() {
  const platform::OwnExecutable self = platform::FindOwnExecutable();
  // The set may be whole: say why it cannot be read rather than call it
  // corrupted.
  if (self.path.empty()) {
    reporter_.ShowFailure(self.problem);
    return false;
  }
  return InitExtractorFor(self.path);
}

bool Extractor::InitExtractorFor(const std::string& piece0_path) {
  self_path_ = piece0_path;
  proposed_destination_ = formats::StemOf(piece0_path);
  if (ReadTrailer()) return true;
  reporter_.ShowFailure(kMsgCorrupted);
  return false;
}

bool Extractor::ReadTrailer() {
  try {
    platform::File self;
    self.Open(self_path_, platform::OpenMode::kReadShared);
    reading_ = ReadSelfExtractingSet(self);
    self.Close();
  } catch (const platform::FileError& e) {
    ShowFileError(e);
    return false;
  }
  SurveyPieces(reading_);
  // Only the trailer's description is judged here. A set that is not whole still passes, because
  // RunExtraction surveys it again and may have it rebuilt.
  return reading_.Describes();
}

bool Extractor::ReadRebuiltSet(std::string& failure) {
  // A rebuild may have replaced piece 0 itself: its trailer, and with it
  // the image's length, the count and where the data lie, is read again
  // from the rebuilt copy, never taken from the damaged one.
  try {
    platform::File self;
    self.Open(PiecePath(self_path_), platform::OpenMode::kReadShared);
    SetReading reading = ReadSelfExtractingSet(self);
    self.Close();
    // The file just read may be a rebuilt copy kept elsewhere. The set's own path and base name
    // are put back, since the numbered pieces' names are derived from them.
    reading.piece0 = self_path_;
    reading.base = formats::SelfExtractingBaseName(self_path_);
    SurveyPieces(reading, repair_ != nullptr ? repair_->Locator() : PieceLocator());
    if (!reading.Describes()) {
      failure = kMsgCorrupted;
      return false;
    }
    // Replaced only once the new reading describes a set, so a rebuilt piece 0 that cannot be read
    // leaves the earlier reading in place.
    reading_ = std::move(reading);
  } catch (const platform::FileError& e) {
    failure = e.Text(kExtractErrorTextMax);
    return false;
  }
  if (reading_.survey.Whole()) return true;
  failure = reading_.survey.RefusalText(self_path_, "extract");
  return false;
}

void Extractor::PrepareExtraction() {
  const std::int64_t blocks_per_piece = BlocksPerPiece(reading_.piece0_length);
  // Clamped while still 64 bits wide, so a huge block count cannot wrap in the cast to int.
  reporter_.SetProgressRange(1,
                             static_cast<int>(std::min<std::int64_t>(blocks_per_piece, INT32_MAX)));
  reporter_.SetProgressStep(1);
  reporter_.SetStatus("Reading " + self_path_);
}

bool Extractor::Repaired(std::string& failure) {
  // |failure| keeps the caller's text here and when Rebuild returns false; only an exception
  // replaces it. The user is thus told of the original problem when no rebuild was possible.
  if (repair_ == nullptr || !repair_->Worth(self_path_)) return false;
  try {
    return repair_->Rebuild(self_path_, "extract", reporter_);
  } catch (const OperationStopped& e) {
    failure = e.what();
  } catch (const OperationError& e) {
    failure = e.what();
  } catch (const platform::FileError& e) {
    failure = e.Text(kExtractErrorTextMax);
  }
  return false;
}

// One attempt at the whole set. On success the claims stay held for RunExtraction to release; on
// failure the destination is closed uncommitted and the claims are dropped, so that a second
// attempt can start from nothing.
bool Extractor::ReadSet(const std::string& destination, const SetSurvey& survey,
                        std::string& failure, bool& stopped) {
  const std::string base = formats::SelfExtractingBaseName(self_path_);
  try {
    // No other run may write a piece while the set is read.
    for (std::int32_t i = 1; i < num_pieces(); ++i)
      claims_.ClaimExisting(PiecePath(formats::PieceName(base, i)), false);
    // Must come first: it opens destination_ and creates checker_, both of which
    // ReadRemainingPieces goes on using.
    ReadExecutablePiece(destination, survey.NumberedLength());
    ReadRemainingPieces(survey);
    return true;
  } catch (const platform::FileError& e) {
    failure = e.Text(kExtractErrorTextMax);
  } catch (const OperationStopped& e) {
    failure = e.what();
    // Keeps RunExtraction from answering the user's stop with a rebuild and a second reading.
    stopped = true;
  } catch (const OperationError& e) {
    failure = e.what();
  }
  if (destination_.IsOpen()) {
    try {
      destination_.Close();
    } catch (const platform::FileError&) {
      // Already failed.
    }
  }
  claims_.Release();
  return false;
}

std::string Extractor::PiecePath(const std::string& piece) const {
  return repair_ != nullptr ? repair_->PathOf(piece) : piece;
}

void Extractor::ReleasePiece(const std::string& piece) {
  if (repair_ != nullptr) repair_->Release(piece);
}

ExtractionOutcome Extractor::RunExtraction(const std::string& named) {
  std::string destination;
  try {
    destination = PlaceInFolder(named, proposed_destination_);
  } catch (const platform::FileError& e) {
    ShowFileError(e);
    return ExtractionOutcome::kFailed;
  }
  if (keep_existing_ && ReplacesExistingFile(destination)) {
    reporter_.ShowFailure(ExistingFileText(destination));
    return ExtractionOutcome::kFailed;
  }
  const PieceLocator locate = repair_ != nullptr ? repair_->Locator() : PieceLocator();
  // The pieces may have changed since start-up: looked at again.
  SurveyPieces(reading_, locate);
  if (!reading_.Describes()) {
    reporter_.ShowFailure(kMsgCorrupted);
    return ExtractionOutcome::kFailed;
  }
  // A copy, so it has to be taken again after each ReadRebuiltSet: ReadRemainingPieces compares
  // the pieces' lengths with it.
  SetSurvey survey = reading_.survey;
  if (!survey.Whole()) {
    // A set that is not whole may be made whole from its recovery files.
    std::string failure = survey.RefusalText(self_path_, "extract");
    // |failure| starts as the survey's refusal, and whichever step fails may put a more exact
    // reason in its place.
    if (!Repaired(failure) || !ReadRebuiltSet(failure)) {
      reporter_.ShowFailure(failure);
      return ExtractionOutcome::kFailed;
    }
    survey = reading_.survey;
  }
  // Checked before ReadSet opens the destination, and again after a later rebuild, because the
  // base name and the count it compares with may have changed.
  if (RefuseDestinationInSet(destination, survey)) return ExtractionOutcome::kRefused;
  try {
    sums_ = ChecksumsToVerify(verify_checksums_, self_path_, reporter_, "Extract the file");
    // A set without a checksum file is checked against its recovery files.
    recovery_sums_.reset();
    if (!sums_ && verify_checksums_ && repair_ != nullptr)
      recovery_sums_ = repair_->Digests(self_path_, reporter_);
  } catch (const OperationError& e) {
    reporter_.ShowFailure(e.what());
    return ExtractionOutcome::kFailed;
  }
  PrepareExtraction();
  std::string failure;
  bool stopped = false;
  bool ok = ReadSet(destination, survey, failure, stopped);
  // A piece that did not match its digest: rebuilt, and the set read again.
  if (!ok && !stopped && Repaired(failure) && ReadRebuiltSet(failure)) {
    survey = reading_.survey;
    if (RefuseDestinationInSet(destination, survey)) return ExtractionOutcome::kRefused;
    ok = ReadSet(destination, survey, failure, stopped);
  }
  checker_.reset();
  if (!ok) {
    reporter_.ShowFailure(failure);
    ReportRemovedTemporaries(reporter_);
    return ExtractionOutcome::kFailed;
  }
  claims_.Release();
  reporter_.SetProgressPos(1);
  reporter_.SetStatus("");
  reporter_.ShowMessage(kMsgSuccess);
  ReportRemovedTemporaries(reporter_);
  return ExtractionOutcome::kSuccess;
}

bool Extractor::RefuseDestinationInSet(const std::string& destination, const SetSurvey& survey) {
  if (IsRecoveryFileOf(self_path_, destination)) {
    reporter_.ShowFailure("Cannot write \"" + destination +
                          "\": it is a recovery file of this set, which extracting would "
                          "destroy. Choose another destination.");
    return true;
  }
  // The returned text says which file of the set the destination is, and goes straight into the
  // message; empty means no clash.
  const std::string clash = SetFileAt(self_path_, reading_.base, num_pieces(), destination, &survey);
  if (clash.empty()) return false;
  reporter_.ShowFailure("Cannot write \"" + destination + "\": it is " + clash +
                        " of this set, which extracting would destroy. Choose another destination.");
  return true;
}

void Extractor::ReadExecutablePiece(const std::string& destination,
                                    std::int64_t numbered_length) {
  const platform::Block block = AllocateTransferBlock(kMsgExtractNoMemory);
  platform::File self;
  self.Open(PiecePath(self_path_), platform::OpenMode::kReadShared);
  // The rebuilt file takes piece 0's permissions without the execute bits: 0755 & 0666 gives 0644.
  destination_.Open(destination, platform::OpenMode::kReplace, self.Permissions() & 0666);

  // The data slice lies between the image and the trailer.
  const std::int64_t start = reading_.data_start;
  // With data_start 100, data_end 900 and a file of 920 bytes, the slice is 800 bytes and the last
  // 20 are the trailer.
  const std::int64_t slice = reading_.data_end - start;
  const std::int64_t file_length = reading_.piece0_length;
  reporter_.BeginRun(slice + numbered_length);
  reporter_.BeginPiece({0, num_pieces(), self_path_, file_length});
  checker_ = std::make_unique<PieceChecker>(sums_, self_path_, kMsgExtractNoMemory, recovery_sums_);
  const bool checked = checker_->ring() != nullptr;
  // The digests cover piece 0 as a file, though only the slice is copied out. The image is
  // therefore hashed before the copy and the trailer after it, in file order.
  if (checked) HashRange(self, 0, start, block.get());
  // HashRange may not have run, so the position is set here in either case.
  self.Seek(start, platform::SeekFrom::kBegin);
  CopyLoop loop(reporter_, self, slice, CopyLoop::AtEnd::kStop);
  // A null ring turns hashing off, and the copy then takes the plain path.
  loop.HashInto(checker_->ring(), checker_->lanes());
  loop.Copy(destination_, block.get(), slice);
  if (checked) {
    HashRange(self, start + slice, file_length - start - slice, block.get());
    checker_->EndPiece(self_path_);
  }
  self.Close();
  // Only after the close, since this may delete the rebuilt copy that was being read.
  ReleasePiece(self_path_);
}

void Extractor::ReadRemainingPieces(const SetSurvey& survey) {
  const platform::Block block = AllocateTransferBlock(kMsgExtractNoMemory);
  const std::string& base = reading_.base;
  for (std::int32_t i = 1; i < num_pieces(); ++i) {
    const std::string name = formats::PieceName(base, i);
    platform::File piece;
    claims_.OpenForReading(piece, PiecePath(name));
    const std::int64_t length = piece.Length();
    // Measured whole before the start: a piece that changed since is not
    // the set that was checked, and without a checksum file nothing else
    // would notice.
    if (length != survey.pieces[static_cast<std::size_t>(i)].length)
      throw platform::FileError::Changed(name, "extracted");
    reporter_.SetStatus("Reading " + name);
    reporter_.BeginPiece({i, num_pieces(), name, length});
    CopyLoop loop(reporter_, piece, length, CopyLoop::AtEnd::kStop);
    loop.HashInto(checker_->ring(), checker_->lanes());
    loop.Copy(destination_, block.get(), length);
    piece.Close();
    checker_->EndPiece(name);
    ReleasePiece(name);
  }
  // Before the commit, so that an exception from the checker leaves the existing destination
  // untouched.
  checker_->Finish();
  destination_.Commit();
}

// Feeds the checker bytes that are not copied to the output. A length of zero reads nothing.
void Extractor::HashRange(platform::File& file, std::int64_t offset, std::int64_t length,
                          char* block) {
  file.Seek(offset, platform::SeekFrom::kBegin);
  std::int64_t remaining = length;
  while (remaining > 0) {
    const auto ask = static_cast<std::size_t>(
        std::min<std::int64_t>(remaining, static_cast<std::int64_t>(platform::kTransferBlockSize)));
    // ReadMeasured gets its own copy, so the loop's count falls only by the bytes handed to the
    // checker.
    std::int64_t left = remaining;
    const std::size_t got = platform::ReadMeasured(file, block, ask, left);
    checker_->Add(block, got);
    remaining -= static_cast<std::int64_t>(got);
    // At an early end of file |remaining| would stop falling and the loop would not end.
    if (got == 0) break;
  }
}

void Extractor::ShowFileError(const platform::FileError& error) {
  reporter_.ShowFailure(error.Text(kExtractErrorTextMax));
}

}  // namespace engine
