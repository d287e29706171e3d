/*
 * Computes a set's PAR2 recovery blocks in one pass over the pieces and writes them out as an
 * index and one volume per block. The slice size, the file ids and the set id are settled first,
 * because each packet's digest covers the set id. Then the windows pass: each is read from the
 * pieces in turn, multiplied into the blocks' sums, written to the volumes and hashed. Only after
 * the last window are the digests complete, so the descriptive packets and the real headers of the
 * recovery packets come last, followed by the commits.
 */
#include "engine/recovery/RecoveryWrite.h"
#include "engine/recovery/RecoveryFiles.h"

#include <zlib.h>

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
#include "formats/ChecksumFile.h"
#include "formats/PieceName.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/Names.h"
#include "platform/TransferBlock.h"

namespace engine {
namespace {

constexpr char kCreator[] = "Created by Carvex 1.2";

// Carries |crc| on over |count| zero bytes, as a slice's padding needs, without holding that many
// zeros. The loop also keeps each length within zlib's uInt: 10,000 zeros go as 4096, 4096 and
// 1808.
std::uint32_t CrcZeros(std::uint32_t crc, std::uint64_t count) {
  static const unsigned char kZeros[4096] = {};
  while (count > 0) {
    const auto n = static_cast<uInt>(std::min<std::uint64_t>(count, sizeof kZeros));
    crc = static_cast<std::uint32_t>(::crc32(crc, kZeros, n));
    count -= n;
  }
  return crc;
}

// A whole packet with its header, for the small ones.
std::string Packet(const formats::Md5Digest& set_id, formats::Par2Type type,
                   const std::string& body) {
  Md5 md5;
  const std::string hashed = formats::Par2HashedHeader(set_id, type);
  md5.Update(hashed.data(), hashed.size());
  md5.Update(body.data(), body.size());
  formats::Par2Header header;
  // The length counts the header as well as the body; neither it nor the digest itself is among
  // the bytes hashed above.
  header.length = formats::kPar2HeaderSize + body.size();
  header.packet_hash = md5.Finish();
  header.set_id = set_id;
  header.type = type;
  return formats::EncodePar2Header(header) + body;
}
}  // namespace

int RecoveryBlocksFor(int asked, std::int64_t pieces) {
  return static_cast<int>(std::min<std::int64_t>(asked, pieces));
}

std::string RecoveryCapText(int asked, int given) {
  return "Writing " + Counted(given, "recovery block", "recovery blocks") + ", not " +
         GroupDigits(asked) + ": a set of " + Counted(given, "piece", "pieces") +
         " cannot lose more.";
}

// The volume of block r is at r + 1, which WriteRecoveryFiles relies on when it opens them.
std::vector<std::string> RecoveryFileNames(const std::string& piece0, int blocks) {
  std::vector<std::string> names{formats::Par2IndexName(piece0)};
  const int digits = formats::Par2VolumeDigits(blocks);
  for (int i = 0; i < blocks; ++i) names.push_back(formats::Par2VolumeName(piece0, i, 1, digits));
  return names;
}

void WriteRecoveryFiles(const std::string& piece0, const std::vector<RecoveryInput>& inputs,
                        InputReader& reader, int blocks, mode_t permissions, Reporter& reporter,
                        std::vector<InputDigests>* taken) {
  // Earlier files go before the count is looked at, so a call for 0 blocks leaves the set without
  // them.
  RemoveRecoveryFiles(piece0);
  if (blocks <= 0) return;
  reporter.SetStatus("Writing recovery files");
  std::int64_t longest = 0;
  for (const RecoveryInput& input : inputs) longest = std::max(longest, input.length);
  // One slice holds the longest piece whole: 10 bytes give a slice of 12, and a set of empty
  // pieces still gets 4, never 0.
  const std::uint64_t slice = std::max<std::uint64_t>(RoundUp4(longest), 4);
  const int count = static_cast<int>(inputs.size());

  // Without the digests taken as the pieces were written, they are taken
  // here as the windows pass.
  std::vector<InputDigests> passing;
  if (taken == nullptr) passing.resize(inputs.size());
  std::vector<InputDigests>& digests = taken != nullptr ? *taken : passing;

  // The files' ids come from their first bytes: read before the windows.
  std::vector<formats::Par2File> files(inputs.size());
  {
    std::string head(formats::kPar2HeadLength, '\0');
    for (int i = 0; i < count; ++i) {
      formats::Par2File& file = files[i];
      file.name = inputs[i].name;
      file.length = static_cast<std::uint64_t>(inputs[i].length);
      if (taken != nullptr) {
        file.head_hash = digests[i].head;
      } else {
        const std::size_t got = reader.ReadAt(
            i, 0, head.data(),
            static_cast<std::size_t>(std::min<std::int64_t>(inputs[i].length, head.size())));
        file.head_hash = Md5::Of(head.data(), got);
      }
      const std::string id_input = formats::Par2FileIdInput(file.head_hash, file.length, file.name);
      file.id = Md5::Of(id_input.data(), id_input.size());
    }
  }
  std::vector<int> order(inputs.size());
  for (int i = 0; i < count; ++i) order[i] = i;
  // |order| lists input indexes by file id; the names, digests and factors stay in the order of
  // |inputs| and are reached through it.
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return formats::Par2IdLess(files[a].id, files[b].id); });
  std::vector<formats::Md5Digest> ids;
  for (int i : order) ids.push_back(files[i].id);
  const std::string main_body = formats::EncodePar2Main(slice, ids);
  // The set id follows from the slice size and the sorted ids, so nothing that feeds them may
  // change from here on.
  const formats::Md5Digest set_id = Md5::Of(main_body.data(), main_body.size());

  // Slices are numbered in the set's order; an empty file has none.
  std::vector<int> slice_of(inputs.size(), -1);
  // With the order 2, 0, 1 and input 0 empty, |slice_of| becomes -1, 1, 0. The factors hang on
  // these numbers.
  int slices = 0;
  for (int i : order)
    if (inputs[i].length > 0) slice_of[i] = slices++;

  // Each volume: its recovery packet first, whose header is written last,
  // when the digest of its data is known.
  const std::vector<std::string> names = RecoveryFileNames(piece0, blocks);
  std::vector<platform::File> volumes(static_cast<std::size_t>(blocks));
  const std::string recovery_type = formats::Par2HashedHeader(set_id, formats::Par2Type::kRecoverySlice);
  // The blocks' sums, each written out and hashed for its packet on a lane
  // while the next window is summed.
  const std::size_t window_size = WindowSize(2 * blocks + 1, slice);
  // Two windows per block and the one input window share the budget: 10 blocks make 21 windows of
  // 1,597,824 bytes each, unless the slice is shorter than that.
  WindowDigests packets(blocks, DigestLanes(), window_size);
  for (int r = 0; r < blocks; ++r) {
    volumes[r].Open(names[r + 1], platform::OpenMode::kReplace, permissions);
    const std::string placeholder(formats::kPar2HeaderSize, '\0');
    volumes[r].Write(placeholder.data(), placeholder.size());
    const std::string start = formats::EncodePar2RecoveryStart(static_cast<std::uint32_t>(r));
    volumes[r].Write(start.data(), start.size());
    // The digest starts with the bytes that come before the data, in the order in which Packet()
    // hashes them.
    packets.Seed(r, recovery_type + start);
  }

  std::vector<std::vector<std::uint16_t>> factors(inputs.size());
  for (int i = 0; i < count; ++i)
    if (slice_of[i] >= 0)
      for (int r = 0; r < blocks; ++r)
        factors[i].push_back(Factor(slice_of[i], static_cast<std::uint32_t>(r)));

  Window input(window_size);
  // The last window is cut to what is left: a slice of 10,000,000 bytes in windows of 4,194,304
  // ends with one of 1,611,392.
  for (std::uint64_t offset = 0; offset < slice; offset += window_size) {
    const auto width = static_cast<std::size_t>(std::min<std::uint64_t>(window_size, slice - offset));
    const std::vector<char*>& sums = packets.NextWindows();
    // Products are added into the sums, so each window must start from zero.
    for (char* sum : sums) std::memset(sum, 0, width);
    for (int i : order) {
      // Past its end a piece counts as zeros, which add nothing whatever the factor, so it is
      // skipped. An empty piece is skipped in every window, which is why its list of factors can
      // stay empty.
      const std::int64_t left = inputs[i].length - static_cast<std::int64_t>(offset);
      if (left <= 0) continue;
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, width));
      const std::size_t got = reader.ReadAt(i, static_cast<std::int64_t>(offset), input.get(), want);
      if (got != want) throw OperationError("The piece \"" + inputs[i].name + "\" changed while its recovery data were being written.");
      // The buffer may still hold the piece read before, whose bytes would otherwise be added in
      // beyond this one's end.
      std::memset(input.get() + got, 0, width - got);
      // Only the piece's own bytes are hashed here; the padding belongs to the slice's digest
      // alone and is added after the pass.
      if (taken == nullptr) digests[i].Update(input.get(), got);
      MultiplyAddAll(input.get(), sums, factors[i], width);
      CheckStop(reporter);
    }
    for (int r = 0; r < blocks; ++r) WriteInBlocks(volumes[r], sums[r], width);
    packets.Hash(std::vector<std::size_t>(static_cast<std::size_t>(blocks), width));
  }
  const std::vector<formats::Md5Digest> packet_hashes = packets.Finish();

  // The descriptions and slice checks, now that every byte has passed.
  std::string critical = Packet(set_id, formats::Par2Type::kMain, main_body);
  for (int i : order) {
    formats::Par2File& file = files[i];
    // Copied before Finish() ends the file's digest: the slice's digest goes on from the same
    // state over the padding. A file of 10 bytes in a slice of 12 gets 2 zeros, and so does its
    // CRC.
    Md5 slice_digest = digests[i].file;
    file.hash = digests[i].file.Finish();
    std::vector<formats::Par2SliceCheck> checks;
    if (file.length > 0) {
      const std::uint64_t padding = slice - file.length;
      slice_digest.UpdateZeros(padding);
      checks.push_back({slice_digest.Finish(), CrcZeros(digests[i].crc, padding)});
    }
    critical += Packet(set_id, formats::Par2Type::kFileDescription, formats::EncodePar2FileDescription(file));
    critical += Packet(set_id, formats::Par2Type::kSliceChecksums, formats::EncodePar2SliceChecks(file.id, checks));
  }
  critical += Packet(set_id, formats::Par2Type::kCreator, formats::EncodePar2Creator(kCreator));

  for (int r = 0; r < blocks; ++r) {
    // The volume still stands at the end of its block's data, so the descriptive packets land
    // behind it before the seek goes back to fill in the header. Each volume thus describes the
    // whole set without the index.
    volumes[r].Write(critical.data(), critical.size());
    formats::Par2Header header;
    header.length = formats::kPar2HeaderSize + formats::kPar2RecoveryStartSize + slice;
    header.packet_hash = packet_hashes[r];
    header.set_id = set_id;
    header.type = formats::Par2Type::kRecoverySlice;
    const std::string bytes = formats::EncodePar2Header(header);
    volumes[r].Seek(0, platform::SeekFrom::kBegin);
    volumes[r].Write(bytes.data(), bytes.size());
  }
  platform::File index;
  index.Open(names[0], platform::OpenMode::kReplace, permissions);
  index.Write(critical.data(), critical.size());
  // No file is put in place until all are written in full, so a failed write leaves no new one
  // under its final name.
  index.Commit();
  for (platform::File& volume : volumes) volume.Commit();
}

}  // namespace engine
