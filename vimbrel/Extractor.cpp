/*
 * Joins a set of pieces into one destination file, the first piece being an executable that
 * carries its data slice between its program image and a trailer. Initialization reads the
 * trailer, whose stub length and piece count steer the later copying, so it must succeed before
 * RunExtraction. A run refuses a destination that belongs to the set, then copies the executable's
 * slice and the numbered pieces in order through one output file held open between the two steps.
 * File errors are shown through the reporter and come back as false or a failed outcome.
 */
#include "vimbrel/Extractor.h"

#include <algorithm>

#include "formats/OwnExecutable.h"
#include "formats/PieceName.h"
#include "formats/SetFormat.h"
#include "platform/TransferBlock.h"

namespace vimbrel {

bool VimbrelExtractor::InitExtractor() {
  return InitExtractorFor(formats::LocateOwnExecutable().path);
}

bool VimbrelExtractor::InitExtractorFor(const std::string& piece0_path) {
  LocateOwnExecutable(piece0_path);
  if (ReadTrailer()) return true;
  reporter_.ShowMessage(kMsgCorrupted);
  return false;
}

void VimbrelExtractor::LocateOwnExecutable(const std::string& path) {
  strSelfPath = path;
  strProposedDestination = formats::StemOf(path);
}

bool VimbrelExtractor::ReadTrailer() {
  try {
    platform::File self;
    self.Open(strSelfPath, platform::OpenMode::kReadShared);
    intFileLength = self.Length();
    // A file shorter than the trailer is turned down before the seek, which would otherwise aim
    // ahead of its start.
    if (intFileLength < static_cast<std::int64_t>(formats::kTrailerSize)) return false;
    formats::Trailer bytes{};
    self.Seek(-static_cast<std::int64_t>(formats::kTrailerSize), platform::SeekFrom::kEnd);
    if (self.Read(bytes.data(), bytes.size()) != bytes.size()) return false;
    const formats::TrailerFields fields = formats::DecodeTrailer(bytes);
    if (!fields.valid) return false;
    intStubLength = fields.stub_length;
    intNumPieces = fields.num_pieces;
    self.Close();
    return true;
  } catch (const platform::FileError& e) {
    ShowFileError(e);
    return false;
  }
}

void VimbrelExtractor::PrepareExtraction() {
  intBlockSize = static_cast<std::int64_t>(platform::kTransferBlockSize);
  // One step per block copied: a file of 2.5 blocks gives 2 + 1 = 3. The count comes from the
  // executable alone and is kept for the other pieces.
  intBlocksPerPiece = intFileLength / intBlockSize + 1;
  reporter_.SetProgressRange(
      1, static_cast<int>(std::min<std::int64_t>(intBlocksPerPiece, INT32_MAX)));
  reporter_.SetProgressStep(1);
  reporter_.SetStatus("Reading " + strSelfPath);
}

ExtractionOutcome VimbrelExtractor::RunExtraction(const std::string& destination) {
  // Tested before anything is opened, since creating the destination over a piece would destroy
  // data still to be read.
  if (RefuseDestinationInSet(destination)) return ExtractionOutcome::kRefused;
  PrepareExtraction();
  bool ok = false;
  try {
    // The order matters: the first call opens the destination and leaves it open, the second
    // appends to it and closes it.
    ok = ReadExecutablePiece(destination) && ReadRemainingPieces();
  } catch (const platform::FileError& e) {
    // A read or write failing in mid-copy (a failing or full disk).
    ShowFileError(e);
  }
  if (!ok) {
    if (fileDestination.IsOpen()) {
      try {
        fileDestination.Close();
      } catch (const platform::FileError&) {
        // Already failed and reported.
      }
    }
    return ExtractionOutcome::kFailed;
  }
  reporter_.SetProgressPos(1);
  reporter_.SetStatus("");
  reporter_.ShowMessage(kMsgSuccess);
  return ExtractionOutcome::kSuccess;
}

bool VimbrelExtractor::RefuseDestinationInSet(const std::string& destination) {
  std::string clash;
  // Piece 0 is matched here, so an index of 0 in the next test can stand for no match.
  if (platform::SameFile(destination, strSelfPath)) {
    clash = strSelfPath;
  } else if (const int i = formats::PieceIndexOf(formats::SelfExtractingBaseName(strSelfPath),
                                                 intNumPieces, destination)) {
    clash = formats::PieceName(formats::SelfExtractingBaseName(strSelfPath), i);
  } else {
    return false;
  }
  reporter_.ShowMessage(
      "Cannot write \"" + destination + "\": it is the piece \"" + clash +
      "\" of this set, which extracting would destroy. Choose another destination.");
  return true;
}

bool VimbrelExtractor::ReadExecutablePiece(const std::string& destination) {
  platform::Block block = platform::AllocateBlock(static_cast<std::size_t>(intBlockSize));
  if (block == nullptr) {
    reporter_.ShowMessage(kMsgNoMemory);
    return false;
  }
  platform::File self;
  try {
    fileDestination.Open(destination, platform::OpenMode::kCreateWrite);
    self.Open(strSelfPath, platform::OpenMode::kReadShared);
  } catch (const platform::FileError& e) {
    ShowFileError(e);
    return false;
  }

  // The data slice lies between the image and the trailer.
  std::int64_t position =
      std::int64_t{intStubLength} + static_cast<std::int64_t>(formats::kTrailerSize);
  std::int64_t remaining = std::max<std::int64_t>(intFileLength - position, 0);
  // The position counts stub and trailer as already done, though reading starts right after the
  // stub. With a 1000-byte file, a 600-byte stub and, say, a 20-byte trailer, it runs from 620 to
  // 1000, so 380 bytes are copied and the trailer is left out.
  self.Seek(intStubLength, platform::SeekFrom::kBegin);
  while (position < intFileLength) {
    const auto chunk = static_cast<std::size_t>(std::min(intFileLength - position, intBlockSize));
    const std::size_t got =
        platform::CopyMeasured(self, fileDestination, block.get(), chunk, remaining);
    position += static_cast<std::int64_t>(got);
    reporter_.StepProgress();
  }
  self.Close();
  return true;
}

bool VimbrelExtractor::ReadRemainingPieces() {
  platform::Block block = platform::AllocateBlock(static_cast<std::size_t>(intBlockSize));
  if (block == nullptr) {
    reporter_.ShowMessage(kMsgNoMemory);
    return false;
  }
  const std::string base = formats::SelfExtractingBaseName(strSelfPath);
  // Starts at 1 because the executable was piece 0; a set of one piece skips the loop and only
  // closes the output.
  for (std::int32_t i = 1; i < intNumPieces; ++i) {
    const std::string name = formats::PieceName(base, i);
    platform::File piece;
    std::int64_t length = 0;
    try {
      piece.Open(name, platform::OpenMode::kRead);
      length = piece.Length();
    } catch (const platform::FileError& e) {
      ShowFileError(e);
      return false;
    }
    reporter_.SetStatus("Reading " + name);
    std::int64_t remaining = length;
    for (std::int64_t position = 0; position < length;) {
      const auto chunk = static_cast<std::size_t>(std::min(length - position, intBlockSize));
      const std::size_t got =
          platform::CopyMeasured(piece, fileDestination, block.get(), chunk, remaining);
      position += static_cast<std::int64_t>(got);
      reporter_.StepProgress();
    }
    piece.Close();
  }
  // Closed here, inside the caller's try block, so that a close that throws counts as a failed run
  // before success is announced.
  fileDestination.Close();
  return true;
}

void VimbrelExtractor::ShowFileError(const platform::FileError& error) {
  reporter_.ShowMessage(error.Text(kErrorTextMax));
}

}  // namespace vimbrel
