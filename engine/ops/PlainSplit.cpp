// Plain split: the source cut into name.000, name.001, ..., piece 0 opening
// with the set header that counts them. Piece 0 is written first under a
// temporary name and takes its own only after the last numbered piece.
#include <algorithm>
#include <string>

#include "engine/ops/CopyLoop.h"
#include "engine/set/Destination.h"
#include "engine/ops/Operations.h"
#include "formats/NumberText.h"
#include "formats/PieceName.h"
#include "formats/SetFormat.h"

namespace engine {
namespace {

std::string TooManyPiecesText(std::int64_t pieces) {
  std::string text = "This file would need ";
  formats::FormatNumber(pieces, text);
  text += " pieces of the chosen size, but a set holds at most 9999. Choose a larger piece size.";
  return text;
}

constexpr char kStreamTooLongText[] =
    "The data on standard input needs more than 9999 pieces of the chosen size, but a set "
    "holds at most 9999. Choose a larger piece size.";

}  // namespace

void Splitter::SplitPieces() {
  PlaceDestination();
  const std::int64_t S = PieceSizeBytes(tables_, settings_.unit, settings_.size_index);
  const std::string base = formats::PlainSetBaseName(settings_.destination_path);
  const auto header_size = static_cast<std::int64_t>(formats::kSetHeaderSize);

  // A file is measured first and its count known before a byte is written;
  // a stream's count is known only at its end: every piece name a set can
  // have is checked up front, and piece 0's header is written last.
  platform::File source;
  std::int64_t length = 0;
  std::int64_t N = formats::kMaxPlainPieces;
  if (stream_) {
    source.OpenStandardInput();
  } else {
    source.Open(settings_.source_path, platform::OpenMode::kRead);
    source_stamp_ = source.Stamp();
    length = source_stamp_.size;
    N = (length + header_size) / S + 1;
    // The header has four digits for the count: a larger set could not be
    // joined again, so it is refused before a single piece is written.
    if (N > formats::kMaxPlainPieces) throw OperationError(TooManyPiecesText(N));
  }
  const std::int64_t B = BlocksPerPiece(S);

  const std::string piece0_name = formats::PieceName(base, 0);
  ClaimSplitOutputs(piece0_name, base, N, {stream_ ? std::string() : settings_.source_path});
  permissions_ = stream_ ? 0666 : source.Permissions() & 0666;

  reporter_.SetProgressRange(1, static_cast<int>(B));
  reporter_.SetProgressStep(1);
  reporter_.BeginRun(stream_ ? Reporter::kUnknownLength : length + header_size);

  StartDigests(kMsgNoMemory);
  // A stream goes on until it ends; a file's last piece steps the bar
  // through its transfers even where the file ended before.
  CopyLoop loop(reporter_, source, length,
                stream_ ? CopyLoop::AtEnd::kStop : CopyLoop::AtEnd::kKeepStepping);
  loop.HashInto(checksums_.ring(), ChecksumRecorder::kSourceLanes);
  std::int64_t left = length + header_size;  // bytes the set still has to hold
  try {
    for (int i = 0; i < N; ++i) {
      const std::string name = i == 0 ? piece0_name : formats::PieceName(base, i);
      platform::File numbered;
      platform::File& piece = i == 0 ? piece0_ : numbered;
      if (i == 0) {
        piece0_.Open(name, platform::OpenMode::kReplace, permissions_);
        numbered_written_ = 0;
      } else {
        OpenNumberedPiece(numbered, name, i);
      }
      reporter_.SetStatus(name);
      reporter_.SetProgressPos(1);
      reporter_.BeginPiece({i, stream_ ? 0 : static_cast<int>(N), name,
                            stream_ ? S : std::min(left, S)});
      left -= S;

      std::int64_t done = 0;
      if (i == 0) {
        // A stream's header holds no count yet: FinishStreamHeader writes
        // it, and piece 0's digests, once the count is known.
        const std::string header = formats::EncodeSetHeader(stream_ ? 0 : static_cast<int>(N));
        piece.Write(header.data(), formats::kSetHeaderSize);
        checksums_.AddToPiece(header.data(), header.size());
        reporter_.Transferred(header_size);
        done = header_size;
      }
      const platform::Block block = AllocateTransferBlock(kMsgNoMemory);
      done += loop.Copy(piece, block.get(), S - done, B);
      checksums_.EndPiece(name);
      // Piece 0 stays open under its temporary name until the set is whole.
      if (i > 0) piece.Close();
      reporter_.SetProgressPos(static_cast<int>(B));
      // A piece the stream did not fill is its last; a full one is followed
      // by another, empty if need be, as a file of that length would be.
      if (stream_ && done < S) {
        N = i + 1;
      } else if (stream_ && i + 1 == N) {
        throw OperationError(kStreamTooLongText);
      }
    }
  } catch (const platform::FileError& e) {
    if (!stream_ && e.changed() && e.path() == settings_.source_path)
      throw platform::FileError::Changed(settings_.source_path, "split");
    throw;
  }
  if (stream_) FinishStreamHeader(static_cast<int>(N));

  CompleteSplit(source, loop.remaining(),
                ProposeDestination(Operation::kSplice, false, piece0_name));
  FinishRun(source);
}

}  // namespace engine
