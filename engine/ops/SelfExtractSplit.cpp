// Self-extracting split: piece 0 is the extractor image copied out of the
// tail of the splitter's own executable, then the first slice of the source
// and the extractor trailer; the numbered pieces hold the rest. Piece 0 is
// written first under a temporary name and takes its own after the last
// numbered piece.
#include <algorithm>
#include <string>

#include "engine/ops/CopyLoop.h"
#include "engine/ops/Operations.h"
#include "formats/Coding.h"
#include "formats/NumberText.h"
#include "formats/PieceName.h"
#include "formats/SetFormat.h"
#include "platform/Copy.h"

namespace engine {
namespace {

std::string DamagedStubText(const std::string& self_path, std::uint32_t stub_length) {
  std::string text =
      "The extractor carried by \"" + self_path + "\" is damaged (its length word reads ";
  formats::FormatNumber(stub_length, text);
  text += " bytes). Self-extracting sets cannot be written with this copy of the program.";
  return text;
}

// One image the executable carries: |length| bytes from |offset|.
struct CarriedImage {
  std::int64_t offset = 0;
  std::uint32_t length = 0;
};

// The image whose length word ends at |end| in |self|. The image is copied
// in one read through the transfer block and must lie inside the file:
// anything else is a damaged executable. A length of 0 means no extractor
// is carried at all (an executable built without one ends in zero bytes):
// its piece 0 could never run.
bool ReadCarriedImage(platform::File& self, std::int64_t end, CarriedImage& image) {
  const auto word_size = static_cast<std::int64_t>(formats::kStubWordSize);
  unsigned char word[formats::kStubWordSize] = {};
  if (end < word_size) return false;
  self.Seek(end - word_size, platform::SeekFrom::kBegin);
  if (self.Read(word, sizeof word) != sizeof word) return false;
  image.length = formats::DecodeFixed32(word);
  image.offset = end - word_size - image.length;
  return image.length != 0 && image.length <= platform::kTransferBlockSize && image.offset >= 0;
}

// True when |image| is a Windows program: the "MZ" header, and the "PE"
// signature where it says.
bool IsWindowsImage(platform::File& self, const CarriedImage& image) {
  unsigned char header[64] = {};
  if (image.length < sizeof header) return false;
  self.Seek(image.offset, platform::SeekFrom::kBegin);
  if (self.Read(header, sizeof header) != sizeof header || header[0] != 'M' || header[1] != 'Z')
    return false;
  const std::uint32_t pe = formats::DecodeFixed32(header + 60);
  unsigned char signature[4] = {};
  if (pe > image.length - sizeof signature) return false;
  self.Seek(image.offset + pe, platform::SeekFrom::kBegin);
  return self.Read(signature, sizeof signature) == sizeof signature &&
         signature[0] == 'P' && signature[1] == 'E' && signature[2] == 0 && signature[3] == 0;
}

}  // namespace

// The executable ends with the Linux image and its length word; the
// Windows image, when carried, ends where the Linux image begins.
void Splitter::PrepareSelfExtract() {
  PlaceDestination();
  platform::File self;
  self.Open(self_path_, platform::OpenMode::kReadShared);
  CarriedImage image;
  if (!ReadCarriedImage(self, self.Length(), image)) {
    throw OperationError(DamagedStubText(self_path_, image.length));
  }
  if (settings_.extractor_system == ExtractorSystem::kWindows) {
    CarriedImage windows;
    if (!ReadCarriedImage(self, image.offset, windows) || !IsWindowsImage(self, windows)) {
      throw OperationError("\"" + self_path_ +
                           "\" carries no extractor for Windows. Self-extracting sets for "
                           "Windows cannot be written with this copy of the program.");
    }
    image = windows;
  }
  self.Close();
  stub_length_ = image.length;
  image_offset_ = image.offset;

  piece_size_ = PieceSizeBytes(tables_, Unit::kMB, settings_.size_index);
  blocks_per_piece_ = BlocksPerPiece(piece_size_);

  source_.Open(settings_.source_path, platform::OpenMode::kRead);
  source_stamp_ = source_.Stamp();
  const std::int64_t length = source_stamp_.size;
  source_remaining_ = length;
  const std::int64_t set_bytes =
      stub_length_ + length + static_cast<std::int64_t>(formats::kTrailerSize);
  num_pieces_ = set_bytes / piece_size_ + 1;

  ClaimSplitOutputs(settings_.destination_path,
                    formats::SelfExtractingBaseName(settings_.destination_path), num_pieces_,
                    {settings_.source_path, self_path_});
  permissions_ = source_.Permissions() & 0666;

  reporter_.SetProgressRange(1, static_cast<int>(blocks_per_piece_));
  reporter_.SetProgressStep(1);
  reporter_.BeginRun(set_bytes);
}

void Splitter::WriteExecutablePiece() {
  const platform::Block block = AllocateTransferBlock(kMsgNoMemorySelfExtract);
  StartDigests(kMsgNoMemorySelfExtract);

  platform::File self;
  platform::File& piece0 = piece0_;
  const std::string& destination = settings_.destination_path;
  self.Open(self_path_, platform::OpenMode::kReadShared);
  piece0.Open(destination, platform::OpenMode::kReplace, permissions_);
  numbered_written_ = 0;
  reporter_.SetStatus("Writing " + destination);
  const std::int64_t limit = piece_size_ - static_cast<std::int64_t>(formats::kTrailerSize);
  reporter_.BeginPiece({0, static_cast<int>(num_pieces_), destination,
                        std::min(limit, stub_length_ + source_remaining_) +
                            static_cast<std::int64_t>(formats::kTrailerSize)});

  // The image: E bytes where PrepareSelfExtract found them.
  self.Seek(image_offset_, platform::SeekFrom::kBegin);
  std::int64_t image_remaining = stub_length_;
  platform::ReadMeasured(self, block.get(), stub_length_, image_remaining);
  piece0.Write(block.get(), stub_length_);
  checksums_.AddToPiece(block.get(), stub_length_);
  reporter_.Transferred(stub_length_);
  self.Close();

  // The first slice of the data, up to the room left before the trailer.
  CopyLoop loop(reporter_, source_, source_remaining_, CopyLoop::AtEnd::kStop);
  loop.HashInto(checksums_.ring(), ChecksumRecorder::kSourceLanes);
  loop.Copy(piece0, block.get(), limit - stub_length_);
  source_remaining_ = loop.remaining();

  const formats::Trailer trailer =
      formats::EncodeTrailer(static_cast<std::uint32_t>(num_pieces_), stub_length_);
  piece0.Write(trailer.data(), trailer.size());
  checksums_.AddToPiece(trailer.data(), trailer.size());
  checksums_.EndPiece(destination);
  reporter_.Transferred(static_cast<std::int64_t>(trailer.size()));
  piece0.MakeExecutable();
  // It stays open under its temporary name until the set is whole.
}

void Splitter::WriteRemainingPieces() {
  const platform::Block block = AllocateTransferBlock(kMsgNoMemorySelfExtract);
  const std::string base = formats::SelfExtractingBaseName(settings_.destination_path);

  // Once the source is exhausted, every further piece is created empty.
  CopyLoop loop(reporter_, source_, source_remaining_, CopyLoop::AtEnd::kStop);
  loop.HashInto(checksums_.ring(), ChecksumRecorder::kSourceLanes);
  for (std::int64_t i = 1; i < num_pieces_; ++i) {
    const std::string name = formats::PieceName(base, static_cast<int>(i));
    platform::File piece;
    OpenNumberedPiece(piece, name, static_cast<int>(i));
    reporter_.SetStatus("Writing " + name);
    reporter_.BeginPiece({static_cast<int>(i), static_cast<int>(num_pieces_), name,
                          std::min(piece_size_, loop.remaining())});
    loop.Copy(piece, block.get(), piece_size_);
    checksums_.EndPiece(name);
    piece.Close();
  }
  source_remaining_ = loop.remaining();

  CompleteSplit(source_, source_remaining_, formats::StemOf(settings_.destination_path));
  claims_.Release();
  reporter_.SetStatus("");
  reporter_.SetProgressPos(1);
}

}  // namespace engine
