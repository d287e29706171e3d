// Self-extracting split: piece 0 is the extractor image copied out of the
// tail of the splitter's own executable, then the first slice of the source
// and the extractor trailer; the numbered pieces hold the rest.
#include <algorithm>
#include <string>

#include "carvex/Operations.h"
#include "formats/Coding.h"
#include "formats/NumberText.h"
#include "formats/PieceName.h"
#include "formats/SetFormat.h"

namespace carvex {
namespace {

std::string DamagedStubText(const std::string& self_path, std::uint32_t stub_length) {
  std::string text =
      "The extractor carried by \"" + self_path + "\" is damaged (its length word reads ";
  formats::FormatNumber(stub_length, text);
  text += " bytes). Self-extracting sets cannot be written with this copy of the program.";
  return text;
}

}  // namespace

bool CarvexOperations::SelfExtractSplit() {
  bool ok = false;
  try {
    ok = PrepareSelfExtract() && WriteExecutablePiece() && WriteRemainingPieces();
  } catch (const platform::FileError& e) {
    // Seek, read and write errors end the run here, with the error's own
    // text before the driver's verdict.
    ShowFileError(e, kErrorTextMaxSelfExtract);
  }
  if (fileSource.IsOpen()) {
    try {
      fileSource.Close();
    } catch (const platform::FileError&) {
      // The run has failed already; its message has been shown.
    }
  }
  reporter_.ShowMessage(ok ? kMsgSuccess : kMsgErrorDuringOperation);
  return ok;
}

bool CarvexOperations::PrepareSelfExtract() {
  try {
    platform::File self;
    self.Open(strSelfPath, platform::OpenMode::kReadShared);
    const std::int64_t self_length = self.Length();
    unsigned char word[formats::kStubWordSize] = {};
    if (self_length >= static_cast<std::int64_t>(formats::kStubWordSize)) {
      self.Seek(-static_cast<std::int64_t>(formats::kStubWordSize), platform::SeekFrom::kEnd);
      self.Read(word, sizeof word);
    }
    intStubLength = formats::DecodeFixed32(word);
    self.Close();
    // The image is copied in one read through the transfer block and must
    // lie inside the file: anything else is a damaged executable. A length
    // of 0 means no extractor is carried at all (an executable built without
    // one ends in zero bytes): its piece 0 could never run.
    if (self_length < static_cast<std::int64_t>(formats::kStubWordSize) || intStubLength == 0 ||
        intStubLength > platform::kTransferBlockSize ||
        intStubLength > self_length - static_cast<std::int64_t>(formats::kStubWordSize)) {
      reporter_.ShowMessage(DamagedStubText(strSelfPath, intStubLength));
      return false;
    }
  } catch (const platform::FileError& e) {
    ShowFileError(e, kErrorTextMaxSelfExtract);
    return false;
  }

  intPieceSize = PieceSizeBytes(tables_, Unit::kMB, settings_.sizeIndex);
  intBlockSize = static_cast<std::int64_t>(platform::kTransferBlockSize);
  intBlocksPerPiece = BlocksPerPiece(intPieceSize);

  std::int64_t length = 0;
  try {
    fileSource.Open(settings_.sourcePath, platform::OpenMode::kRead);
    length = fileSource.Length();
  } catch (const platform::FileError& e) {
    ShowFileError(e, kErrorTextMaxSelfExtract);
    return false;
  }
  intSourceRemaining = length;
  intNumPieces =
      (intStubLength + length + static_cast<std::int64_t>(formats::kTrailerSize)) / intPieceSize +
      1;

  reporter_.SetProgressRange(1, static_cast<int>(intBlocksPerPiece));
  reporter_.SetProgressStep(1);
  return true;
}

bool CarvexOperations::WriteExecutablePiece() {
  platform::Block block = platform::AllocateBlock(static_cast<std::size_t>(intBlockSize));
  if (block == nullptr) {
    reporter_.ShowMessage(kMsgNoMemorySelfExtract);
    return false;
  }

  platform::File self;
  platform::File piece0;
  const std::string& destination = settings_.destinationPath;
  try {
    self.Open(strSelfPath, platform::OpenMode::kReadShared);
    piece0.Open(destination, platform::OpenMode::kCreateWrite);
  } catch (const platform::FileError& e) {
    ShowFileError(e, kErrorTextMaxSelfExtract);
    return false;
  }
  reporter_.SetStatus("Writing " + destination);

  // The image: E bytes before the stub length word.
  self.Seek(-static_cast<std::int64_t>(intStubLength + formats::kStubWordSize),
            platform::SeekFrom::kEnd);
  std::int64_t image_remaining = intStubLength;
  platform::ReadMeasured(self, block.get(), intStubLength, image_remaining);
  piece0.Write(block.get(), intStubLength);
  self.Close();

  // The first slice of the data, up to the room left before the trailer.
  const std::int64_t limit = intPieceSize - static_cast<std::int64_t>(formats::kTrailerSize);
  std::int64_t written = intStubLength;
  std::size_t last_read = 1;
  while (written < limit && last_read > 0) {
    const auto ask = static_cast<std::size_t>(std::min(limit - written, intBlockSize));
    last_read = platform::CopyMeasured(fileSource, piece0, block.get(), ask, intSourceRemaining);
    written += static_cast<std::int64_t>(last_read);
    reporter_.StepProgress();
  }

  const formats::Trailer trailer =
      formats::EncodeTrailer(static_cast<std::uint32_t>(intNumPieces), intStubLength);
  piece0.Write(trailer.data(), trailer.size());
  piece0.MakeExecutable();
  piece0.Close();
  return true;
}

bool CarvexOperations::WriteRemainingPieces() {
  platform::Block block = platform::AllocateBlock(static_cast<std::size_t>(intBlockSize));
  if (block == nullptr) {
    reporter_.ShowMessage(kMsgNoMemorySelfExtract);
    return false;
  }

  // The last read carries over from piece to piece: once the source is
  // exhausted, every further piece is created empty.
  std::size_t last_read = 1;
  for (std::int64_t i = 1; i < intNumPieces; ++i) {
    const std::string name = formats::PieceName(
        formats::SelfExtractingBaseName(settings_.destinationPath), static_cast<int>(i));
    platform::File piece;
    try {
      piece.Open(name, platform::OpenMode::kCreateWrite);
    } catch (const platform::FileError& e) {
      ShowFileError(e, kErrorTextMaxSelfExtract);
      return false;
    }
    reporter_.SetStatus("Writing " + name);

    std::int64_t written = 0;
    while (written < intPieceSize && last_read > 0) {
      const auto ask = static_cast<std::size_t>(std::min(intPieceSize - written, intBlockSize));
      last_read = platform::CopyMeasured(fileSource, piece, block.get(), ask, intSourceRemaining);
      written += static_cast<std::int64_t>(last_read);
      reporter_.StepProgress();
    }
    piece.Close();
  }

  fileSource.Close();
  reporter_.SetStatus("");
  reporter_.SetProgressPos(1);
  return true;
}

}  // namespace carvex
