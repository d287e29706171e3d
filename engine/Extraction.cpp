/*
 * Joins a self-extracting set back into its file, starting from the executable that is piece 0.
 * Initialisation reads piece 0's description into reading_ and surveys the other pieces;
 * RunExtraction surveys them again, settles the destination and checksums, then copies piece 0's
 * data slice and the numbered pieces in order. Both copying steps share destination_ and checker_,
 * and the destination is committed only after the last digest has been compared. Failures inside
 * the copying are caught in RunExtraction, which cleans up and shows them.
 */
#include "engine/Extraction.h"

#include <algorithm>
#include <climits>

#include "engine/Checksums.h"
#include "engine/CopyLoop.h"
#include "engine/Destination.h"
#include "engine/Operations.h"
#include "engine/PieceSet.h"
#include "engine/SetCheck.h"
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
    reporter_.ShowMessage(self.problem);
    return false;
  }
  return InitExtractorFor(self.path);
}

// Sets the path before ReadTrailer, which opens self_path_, and proposes a destination from the
// same path.
bool Extractor::InitExtractorFor(const std::string& piece0_path) {
  self_path_ = piece0_path;
  proposed_destination_ = formats::StemOf(piece0_path);
  if (ReadTrailer()) return true;
  reporter_.ShowMessage(kMsgCorrupted);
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
  return reading_.Describes();
}

void Extractor::PrepareExtraction() {
  // The bar is scaled to piece 0's blocks; the count is capped because the range is passed as an
  // int.
  const std::int64_t blocks_per_piece = BlocksPerPiece(reading_.piece0_length);
  reporter_.SetProgressRange(1,
                             static_cast<int>(std::min<std::int64_t>(blocks_per_piece, INT32_MAX)));
  reporter_.SetProgressStep(1);
  reporter_.SetStatus("Reading " + self_path_);
}

// The checks run before anything is opened for writing, so a run turned down by them leaves an
// existing destination as it was. A destination inside the set gives kRefused, the other failures
// kFailed.
ExtractionOutcome Extractor::RunExtraction(const std::string& named) {
  std::string destination;
  try {
    destination = PlaceInFolder(named, proposed_destination_);
  } catch (const platform::FileError& e) {
    ShowFileError(e);
    return ExtractionOutcome::kFailed;
  }
  const std::string& base = reading_.base;
  // The pieces may have changed since start-up: looked at again.
  SurveyPieces(reading_);
  if (!reading_.Describes()) {
    reporter_.ShowMessage(kMsgCorrupted);
    return ExtractionOutcome::kFailed;
  }
  const SetSurvey& survey = reading_.survey;
  if (!survey.Whole()) {
    reporter_.ShowMessage(survey.RefusalText(self_path_, "extract"));
    return ExtractionOutcome::kFailed;
  }
  // Has to come before the destination is opened for replacement, since committing it would
  // overwrite a file of the set.
  if (RefuseDestinationInSet(destination)) return ExtractionOutcome::kRefused;
  try {
    sums_ = ChecksumsToVerify(verify_checksums_, self_path_, reporter_, "Extract the file");
  } catch (const OperationError& e) {
    reporter_.ShowMessage(e.what());
    return ExtractionOutcome::kFailed;
  }
  PrepareExtraction();
  bool ok = false;
  try {
    // No other run may write a piece while the set is read.
    for (std::int32_t i = 1; i < num_pieces(); ++i)
      claims_.ClaimExisting(formats::PieceName(base, i), false);
    ReadExecutablePiece(destination, survey.NumberedLength());
    ReadRemainingPieces();
    ok = true;
  } catch (const platform::FileError& e) {
    ShowFileError(e);
  } catch (const OperationError& e) {
    reporter_.ShowMessage(e.what());
  }
  // Ends the hashing thread on both paths. After a failure, digests still outstanding no longer
  // matter.
  checker_.reset();
  if (!ok) {
    // Closing without Commit discards the partly written replacement, so an unfinished file does
    // not take the destination's name.
    if (destination_.IsOpen()) {
      try {
        destination_.Close();
      } catch (const platform::FileError&) {
        // Already failed and reported.
      }
    }
    claims_.Release();
    return ExtractionOutcome::kFailed;
  }
  claims_.Release();
  // Position 1 is the low end of the range set in PrepareExtraction, so the bar goes back to its
  // start.
  reporter_.SetProgressPos(1);
  reporter_.SetStatus("");
  reporter_.ShowMessage(kMsgSuccess);
  return ExtractionOutcome::kSuccess;
}

bool Extractor::RefuseDestinationInSet(const std::string& destination) {
  // An empty answer means no clash; otherwise the text says which file of the set it is and goes
  // into the message.
  const std::string clash = SetFileAt(self_path_, reading_.base, num_pieces(), destination);
  if (clash.empty()) return false;
  reporter_.ShowMessage("Cannot write \"" + destination + "\": it is " + clash +
                        " of this set, which extracting would destroy. Choose another destination.");
  return true;
}

// Copies only the data slice to the destination, but hashes the complete executable, since the
// checksum file lists the piece as a whole. Leaves destination_ open for ReadRemainingPieces to
// append to.
void Extractor::ReadExecutablePiece(const std::string& destination,
                                    std::int64_t numbered_length) {
  const platform::Block block = AllocateTransferBlock(kMsgExtractNoMemory);
  platform::File self;
  self.Open(self_path_, platform::OpenMode::kReadShared);
  // The mask drops the execute bits, as the joined file need not be a program: 0755 becomes 0644.
  destination_.Open(destination, platform::OpenMode::kReplace, self.Permissions() & 0666);

  // The data slice lies between the image and the trailer.
  const std::int64_t start = reading_.data_start;
  // With data from 200 to 900 in a file of 1000 bytes, the slice is 700: bytes 0 to 199 are
  // hashed, 700 copied and hashed, and the last 1000 - 200 - 700 = 100 hashed.
  const std::int64_t slice = reading_.data_end - start;
  const std::int64_t file_length = reading_.piece0_length;
  reporter_.BeginRun(slice + numbered_length);
  reporter_.BeginPiece({0, num_pieces(), self_path_, file_length});
  checker_ = std::make_unique<PieceChecker>(sums_, self_path_, kMsgExtractNoMemory);
  if (sums_) HashRange(self, 0, start, block.get());
  // Needed with or without checksums: the file starts at offset 0, and HashRange leaves it
  // wherever its reading ended.
  self.Seek(start, platform::SeekFrom::kBegin);
  CopyLoop loop(reporter_, self, slice, CopyLoop::AtEnd::kStop);
  loop.HashInto(checker_->ring(), PieceChecker::kLanes);
  loop.Copy(destination_, block.get(), slice);
  if (sums_) {
    HashRange(self, start + slice, file_length - start - slice, block.get());
    checker_->EndPiece(self_path_);
  }
  self.Close();
}

// The pieces must be read in number order, as their bytes are appended one after another. A set
// with piece 0 alone skips the loop and is just finished and committed.
void Extractor::ReadRemainingPieces() {
  const platform::Block block = AllocateTransferBlock(kMsgExtractNoMemory);
  const std::string& base = reading_.base;
  for (std::int32_t i = 1; i < num_pieces(); ++i) {
    const std::string name = formats::PieceName(base, i);
    platform::File piece;
    piece.Open(name, platform::OpenMode::kRead);
    const std::int64_t length = piece.Length();
    reporter_.SetStatus("Reading " + name);
    reporter_.BeginPiece({i, num_pieces(), name, length});
    CopyLoop loop(reporter_, piece, length, CopyLoop::AtEnd::kStop);
    loop.HashInto(checker_->ring(), PieceChecker::kLanes);
    loop.Copy(destination_, block.get(), length);
    piece.Close();
    checker_->EndPiece(name);
  }
  // Must precede Commit: a digest that fails here throws while the destination is still
  // uncommitted.
  checker_->Finish();
  destination_.Commit();
}

// Feeds a range of the file to the checker without writing it out. Moves the file's position, so
// the caller has to seek before copying.
void Extractor::HashRange(platform::File& file, std::int64_t offset, std::int64_t length,
                          char* block) {
  file.Seek(offset, platform::SeekFrom::kBegin);
  std::int64_t remaining = length;
  while (remaining > 0) {
    const auto ask = static_cast<std::size_t>(
        std::min<std::int64_t>(remaining, static_cast<std::int64_t>(platform::kTransferBlockSize)));
    std::int64_t left = remaining;
    const std::size_t got = platform::ReadMeasured(file, block, ask, left);
    checker_->Add(block, got);
    remaining -= static_cast<std::int64_t>(got);
    // A file that ends early would otherwise keep the loop running forever, as remaining would
    // stop shrinking.
    if (got == 0) break;
  }
}

void Extractor::ShowFileError(const platform::FileError& error) {
  reporter_.ShowMessage(error.Text(kExtractErrorTextMax));
}

}  // namespace engine
