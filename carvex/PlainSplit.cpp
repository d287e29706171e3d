// Plain split: the source cut into name.000, name.001, ..., piece 0 opening
// with the set header that counts them.
#include <string>

#include "carvex/Operations.h"
#include "formats/NumberText.h"
#include "formats/PieceName.h"
#include "formats/SetFormat.h"

namespace carvex {
namespace {

std::string TooManyPiecesText(std::int64_t pieces) {
  std::string text = "This file would need ";
  formats::FormatNumber(pieces, text);
  text += " pieces of the chosen size, but a set holds at most 9999. Choose a larger piece size.";
  return text;
}

}  // namespace

bool CarvexOperations::Split() {
  const std::int64_t S = PieceSizeBytes(tables_, settings_.unit, settings_.sizeIndex);
  const std::string base = formats::PlainSetBaseName(settings_.destinationPath);

  platform::File source;
  std::int64_t length = 0;
  try {
    source.Open(settings_.sourcePath, platform::OpenMode::kRead);
    length = source.Length();
  } catch (const platform::FileError& e) {
    ShowFileError(e, kErrorTextMax);
    return false;
  }

  const std::int64_t N = (length + static_cast<std::int64_t>(formats::kSetHeaderSize)) / S + 1;
  const std::int64_t B = BlocksPerPiece(S);
  // The header has four digits for the count: a larger set could not be
  // joined again, so it is refused before a single piece is written.
  if (N > formats::kMaxPlainPieces) {
    reporter_.ShowMessage(TooManyPiecesText(N));
    return false;
  }

  reporter_.SetProgressRange(1, static_cast<int>(B));
  reporter_.SetProgressStep(1);

  std::int64_t source_remaining = length;
  for (int i = 0; i < N; ++i) {
    const std::string name = formats::PieceName(base, i);
    platform::File piece;
    try {
      piece.Open(name, platform::OpenMode::kCreateWrite);
    } catch (const platform::FileError& e) {
      ShowFileError(e, kErrorTextMax);
      return false;
    }
    reporter_.SetStatus(name);
    reporter_.SetProgressPos(1);

    try {
      std::int64_t done = 0;
      if (i == 0) {
        const std::string header = formats::EncodeSetHeader(static_cast<int>(N));
        piece.Write(header.data(), formats::kSetHeaderSize);
        done = formats::kSetHeaderSize;
      }
      platform::Block block = platform::AllocateBlock(platform::kTransferBlockSize);
      if (!CheckMemory(block.get())) return false;
      CopyPiece(source, piece, block.get(), S - done, source_remaining, B);
      piece.Close();
      reporter_.SetProgressPos(static_cast<int>(B));
    } catch (const platform::FileError& e) {
      ShowFileError(e, kErrorTextMax);
      return false;
    }
  }

  return FinishRun(source);
}

}  // namespace carvex
