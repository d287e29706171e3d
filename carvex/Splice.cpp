// Splice: a plain set joined back into one file, the piece count taken from
// piece 0's header and the other names built from piece 0's name.
#include <algorithm>
#include <string>

#include "carvex/Operations.h"
#include "formats/PieceName.h"
#include "formats/SetFormat.h"

namespace carvex {
namespace {

constexpr std::int64_t kWholePiece = INT64_MAX;  // no cap on a piece's transfers

}  // namespace

bool CarvexOperations::Splice() {
  const std::string& piece0_name = settings_.sourcePath;
  if (!formats::EndsWith(piece0_name, "000")) {
    reporter_.ShowMessage(kMsgInvalidExtension);
    return false;
  }

  platform::File piece0;
  try {
    piece0.Open(piece0_name, platform::OpenMode::kRead);
  } catch (const platform::FileError& e) {
    ShowFileError(e, kErrorTextMax);
    return false;
  }

  int count = 0;
  std::int64_t piece0_length = 0;
  std::int64_t piece0_remaining = 0;
  try {
    platform::Block header_buffer = platform::AllocateBlock(formats::kSetHeaderSize);
    if (!CheckMemory(header_buffer.get())) return false;
    const std::size_t got = piece0.Read(header_buffer.get(), formats::kSetHeaderSize);
    const formats::SetHeader header =
        formats::ReadSetHeader(std::string_view(header_buffer.get(), got));
    if (!header.valid) {
      reporter_.ShowMessage(kMsgInvalidFormat);
      return false;
    }
    count = header.count;
    piece0_length = piece0.Length();
    piece0_remaining = piece0_length - static_cast<std::int64_t>(got);
  } catch (const platform::FileError& e) {
    ShowFileError(e, kErrorTextMax);
    return false;
  }

  const std::int64_t B = BlocksPerPiece(piece0_length);
  reporter_.SetProgressRange(1, static_cast<int>(std::min<std::int64_t>(B, INT32_MAX)));
  reporter_.SetProgressPos(1);
  reporter_.SetProgressStep(1);
  reporter_.SetStatus(piece0_name);

  const std::string& destination_name = settings_.destinationPath;
  // Joining into one of the set's own pieces would empty it before it is read.
  if (const int clash = formats::PieceIndexOf(piece0_name, count, destination_name)) {
    reporter_.ShowMessage(
        "Cannot write \"" + destination_name + "\": it is the piece \"" +
        formats::PieceName(piece0_name, clash) +
        "\" of this set, which joining would destroy. Choose another destination.");
    return false;
  }

  platform::File destination;
  try {
    destination.Open(destination_name, platform::OpenMode::kCreateWrite);
  } catch (const platform::FileError& e) {
    ShowFileError(e, kErrorTextMax);
    return false;
  }

  try {
    platform::Block block = platform::AllocateBlock(platform::kTransferBlockSize);
    if (!CheckMemory(block.get())) return false;
    CopyPiece(piece0, destination, block.get(), std::max<std::int64_t>(piece0_remaining, 0),
              piece0_remaining, kWholePiece);
    piece0.Close();
  } catch (const platform::FileError& e) {
    ShowFileError(e, kErrorTextMax);
    return false;
  }

  for (int i = 1; i < count; ++i) {
    const std::string name = formats::PieceName(piece0_name, i);
    reporter_.SetStatus(name);
    reporter_.SetProgressPos(1);
    try {
      platform::File piece;
      piece.Open(name, platform::OpenMode::kRead);
      std::int64_t remaining = piece.Length();
      platform::Block block = platform::AllocateBlock(platform::kTransferBlockSize);
      if (!CheckMemory(block.get())) return false;
      // Every piece is copied whole, even one longer than piece 0: cutting
      // it short would join a short file and call it a success.
      CopyPiece(piece, destination, block.get(), remaining, remaining, kWholePiece);
      piece.Close();
      reporter_.SetProgressPos(static_cast<int>(std::min<std::int64_t>(B, INT32_MAX)));
    } catch (const platform::FileError& e) {
      ShowFileError(e, kErrorTextMax);
      return false;
    }
  }

  return FinishRun(destination);
}

}  // namespace carvex
