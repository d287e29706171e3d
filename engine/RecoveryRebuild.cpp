/*
 * Rebuilds lost files of a recovery set by solving linear equations over a 16-bit Galois field:
 * each lost file that is not empty is an unknown, each recovery block used an equation.
 * RebuildInputs inverts the factors once, then goes through the slice window by window, taking the
 * good files out of the blocks' sums, multiplying by the inverse, writing and hashing.
 * RebuildWithIntactBlocks repeats this as long as a pass ends by dropping a damaged block, so the
 * caller's set may come back with fewer blocks.
 */
#include "engine/Recovery.h"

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
#include <system_error>
#include <thread>

#include "engine/Failure.h"
#include "engine/Galois.h"
#include "engine/Md5.h"
#include "engine/RecoveryWork.h"
#include "engine/SetCheck.h"
#include "formats/ChecksumFile.h"
#include "formats/PieceName.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/Names.h"
#include "platform/TransferBlock.h"

namespace engine {

namespace {

// The inverse of |matrix| (n x n, row-major) in the field, or false when it
// has none.
bool Invert(std::vector<std::uint16_t>& matrix, std::vector<std::uint16_t>& inverse, int n) {
  // Gauss-Jordan elimination: each row operation that turns the matrix into the identity is also
  // applied to the inverse, which starts as the identity. The caller's matrix is used up.
  inverse.assign(static_cast<std::size_t>(n * n), 0);
  for (int i = 0; i < n; ++i) inverse[i * n + i] = 1;
  for (int col = 0; col < n; ++col) {
    // The pivot is divided by below, so it must not be zero; a column with only zeros from here
    // down means the rows are not independent.
    int pivot = col;
    while (pivot < n && matrix[pivot * n + col] == 0) ++pivot;
    if (pivot == n) return false;
    for (int k = 0; k < n; ++k) {
      std::swap(matrix[col * n + k], matrix[pivot * n + k]);
      std::swap(inverse[col * n + k], inverse[pivot * n + k]);
    }
    // A copy, because the loop overwrites this very element when k reaches col.
    const std::uint16_t scale = matrix[col * n + col];
    for (int k = 0; k < n; ++k) {
      matrix[col * n + k] = gf16::Divide(matrix[col * n + k], scale);
      inverse[col * n + k] = gf16::Divide(inverse[col * n + k], scale);
    }
    for (int row = 0; row < n; ++row) {
      const std::uint16_t factor = matrix[row * n + col];
      if (row == col || factor == 0) continue;
      for (int k = 0; k < n; ++k) {
        // Subtraction in this field is xor, so the element in the pivot's column becomes factor ^
        // factor * 1 = 0.
        matrix[row * n + k] ^= gf16::Multiply(factor, matrix[col * n + k]);
        inverse[row * n + k] ^= gf16::Multiply(factor, inverse[col * n + k]);
      }
    }
  }
  return true;
}

// Whether recovery block |block| of |set| is as its packet's digest says.
bool BlockIntact(const RecoverySet& set, const RecoveryBlock& block, Reporter& reporter) {
  // The digest runs over the hashed part of the header, the exponent and the slice, in that order.
  // The block's offset lies past the exponent, so the first two are encoded anew.
  Md5 packet;
  const std::string hashed = formats::Par2HashedHeader(set.set_id, formats::Par2Type::kRecoverySlice);
  const std::string start = formats::EncodePar2RecoveryStart(block.exponent);
  packet.Update(hashed.data(), hashed.size());
  packet.Update(start.data(), start.size());
  platform::File file;
  file.Open(block.path, platform::OpenMode::kReadShared);
  file.Seek(block.offset, platform::SeekFrom::kBegin);
  std::string chunk(kScanChunk, '\0');
  for (std::uint64_t done = 0; done < set.slice_size;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), set.slice_size - done));
    if (file.Read(chunk.data(), want) != want) return false;
    packet.Update(chunk.data(), want);
    done += want;
    CheckStop(reporter);
  }
  return packet.Finish() == block.packet_hash;
}

}  // namespace

RebuildResult RebuildInputs(RecoverySet& set, const std::vector<InputState>& states,
                            const std::vector<std::string>& outputs, Reporter& reporter) {
  const int count = static_cast<int>(set.files.size());
  // Good and lost files alike are numbered, since a file's number decides its factor in every
  // block. Empty files take no number: lengths 5, 0, 7 give 0, -1, 1.
  std::vector<int> slice_of(set.files.size(), -1);
  int slices = 0;
  for (int i = 0; i < count; ++i)
    if (set.files[i].length > 0) slice_of[i] = slices++;
  std::vector<int> lost;   // files to rebuild from the recovery blocks
  std::vector<int> empty;  // lost files of length 0: written empty
  for (int i = 0; i < count; ++i) {
    if (states[i] == InputState::kGood) continue;
    if (set.files[i].name.empty()) throw OperationError("The recovery files are too damaged to rebuild the set.");
    (set.files[i].length > 0 ? lost : empty).push_back(i);
  }
  const int m = static_cast<int>(lost.size());
  if (m > static_cast<int>(set.blocks.size()))
    throw OperationError("Not enough recovery data to rebuild the set.");

  std::vector<std::uint16_t> matrix(static_cast<std::size_t>(m * m));
  // Row j is a block, column k a lost file, and the element is what that file was multiplied by in
  // that block. Only the first m blocks are used; later ones move up when one is dropped.
  for (int j = 0; j < m; ++j)
    for (int k = 0; k < m; ++k) matrix[j * m + k] = Factor(slice_of[lost[k]], set.blocks[j].exponent);
  std::vector<std::uint16_t> inverse;
  if (!Invert(matrix, inverse, m))
    throw OperationError("These recovery blocks cannot rebuild this combination of pieces.");

  // The first m entries are the files to rebuild, the empty ones follow; those are opened and
  // committed but never written to.
  std::vector<platform::File> written(lost.size() + empty.size());
  for (std::size_t k = 0; k < empty.size(); ++k) {
    written[lost.size() + k].Open(outputs[empty[k]], platform::OpenMode::kReplace, 0666);
  }
  std::vector<platform::File> blocks(static_cast<std::size_t>(m));
  for (int j = 0; j < m; ++j) blocks[j].Open(set.blocks[j].path, platform::OpenMode::kReadShared);
  for (int k = 0; k < m; ++k) written[k].Open(outputs[lost[k]], platform::OpenMode::kReplace, 0666);

  // The input window, the sums of the blocks and two sets of rebuilt
  // windows (one being written and hashed while the next is computed).
  const std::size_t window_size = WindowSize(3 * m + 1, set.slice_size);
  Window input(window_size);
  std::vector<Window> sums;
  std::vector<char*> sum_data;
  for (int j = 0; j < m; ++j) {
    sums.emplace_back(window_size);
    sum_data.push_back(sums.back().get());
  }
  WindowDigests digests(m, DigestLanes(), window_size);
  std::vector<std::size_t> sizes(static_cast<std::size_t>(m));
  for (std::uint64_t offset = 0; offset < set.slice_size; offset += window_size) {
    const auto width = static_cast<std::size_t>(std::min<std::uint64_t>(window_size, set.slice_size - offset));
    for (int j = 0; j < m; ++j) {
      if (ReadPadded(blocks[j], set.blocks[j].offset + static_cast<std::int64_t>(offset), sums[j].get(), width) != width)
        throw OperationError("The recovery file \"" + set.blocks[j].path + "\" changed while the set was being rebuilt.");
    }
    // Adding is its own inverse here, so adding a good file times its factor cancels its share in
    // each block and leaves the lost files' shares. A file that ends before this window would add
    // only zeros.
    for (int i = 0; i < count; ++i) {
      if (states[i] != InputState::kGood || set.files[i].length <= offset) continue;
      platform::File file;
      file.Open(InputPath(set, i), platform::OpenMode::kReadShared);
      ReadPadded(file, static_cast<std::int64_t>(offset), input.get(), width);
      std::vector<std::uint16_t> factors;
      for (int j = 0; j < m; ++j) factors.push_back(Factor(slice_of[i], set.blocks[j].exponent));
      MultiplyAddAll(input.get(), sum_data, factors, width);
      CheckStop(reporter);
    }
    const std::vector<char*>& rebuilt = digests.NextWindows();
    for (char* window : rebuilt) std::memset(window, 0, width);
    for (int j = 0; j < m; ++j) {
      // Rebuilt file k is the sum over j of inverse[k][j] times sum j. Going by column lets one
      // pass over a sum serve all the files.
      std::vector<std::uint16_t> column;
      for (int k = 0; k < m; ++k) column.push_back(inverse[k * m + j]);
      MultiplyAddAll(sums[j].get(), rebuilt, column, width);
    }
    for (int k = 0; k < m; ++k) {
      const std::uint64_t length = set.files[lost[k]].length;
      // Cuts off the slice's padding: with windows of 40, a slice of 100 and a file of 50 bytes,
      // the sizes are 40, 10 and 0.
      sizes[k] = length <= offset ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(width, length - offset));
      WriteInBlocks(written[k], rebuilt[k], sizes[k]);
    }
    digests.Hash(sizes);
  }
  // A damaged block makes the rebuilt data differ from their digests; only
  // then are the blocks not checked yet read again, to tell a damaged block
  // (the rebuild can go on without it) from pieces the blocks do not fit.
  const std::vector<formats::Md5Digest> rebuilt_digests = digests.Finish();
  for (int k = 0; k < m; ++k) {
    if (rebuilt_digests[k] == set.files[lost[k]].hash) continue;
    for (int j = 0; j < m; ++j) {
      if (set.blocks[j].checked) continue;
      if (!BlockIntact(set, set.blocks[j], reporter)) {
        // The inverse was made for this choice of blocks, so the whole pass has to start over.
        set.blocks.erase(set.blocks.begin() + j);
        ++set.damaged_packets;
        return RebuildResult::kBlockDamaged;
      }
      set.blocks[j].checked = true;
    }
    return RebuildResult::kNoMatch;
  }
  // Reached only when every rebuilt digest matched; the returns above leave the outputs
  // uncommitted.
  for (platform::File& file : written) file.Commit();
  return RebuildResult::kRebuilt;
}

bool RebuildWithIntactBlocks(RecoverySet& set, const std::vector<InputState>& states,
                             const std::vector<std::string>& outputs, Reporter& reporter,
                             const std::function<std::string(const RepairNeed&)>& cannot) {
  // Each further round has one block fewer, so the loop ends, at the latest when too few blocks
  // are left and an error is thrown.
  for (;;) {
    const RepairNeed need = AssessRepair(set, states);
    if (!need.Repairable()) throw OperationError(cannot(need));
    switch (RebuildInputs(set, states, outputs, reporter)) {
      case RebuildResult::kRebuilt:
        return true;
      case RebuildResult::kNoMatch:
        return false;
      case RebuildResult::kBlockDamaged:
        break;
    }
  }
}

}  // namespace engine
