#include "engine/recovery/RecoveryRebuild.h"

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
#include "engine/recovery/Galois.h"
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

// PAR 2.0 gives input slices 32768 constants: a set of more slices is none.
constexpr int kMostSlices = 32768;

constexpr char kTooDamaged[] = "The recovery files are too damaged to rebuild the set.";

// Whether recovery block |block| of |set| is as its packet's digest says.
bool BlockIntact(const RecoverySet& set, const RecoveryBlock& block, Reporter& reporter) {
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

// Whether the file of |block| holds a whole slice of |slice| bytes from
// where the block's data begin: a slice size no file on disk can hold is
// damage, found before any loop runs over it.
bool BlockFits(const RecoveryBlock& block, std::uint64_t slice) {
  const std::int64_t length = platform::LengthOf(block.path);
  return block.offset >= 0 && length >= block.offset &&
         static_cast<std::uint64_t>(length - block.offset) >= slice;
}

// Takes the blocks of |set| whose files cannot hold a slice out of it, as
// damaged; whether there were any.
bool DropBlocksTooShort(RecoverySet& set) {
  const auto fits = [&](const RecoveryBlock& block) { return BlockFits(block, set.slice_size); };
  const auto kept = std::stable_partition(set.blocks.begin(), set.blocks.end(), fits);
  const auto dropped = static_cast<int>(set.blocks.end() - kept);
  set.blocks.erase(kept, set.blocks.end());
  set.damaged_packets += dropped;
  return dropped > 0;
}

// Each input's slice number (its place among the inputs that have a
// slice), -1 for an empty one.
std::vector<int> SliceNumbers(const RecoverySet& set) {
  std::vector<int> slice_of(set.files.size(), -1);
  int slices = 0;
  for (std::size_t i = 0; i < set.files.size(); ++i)
    if (set.files[i].length > 0) slice_of[i] = slices++;
  if (slices > kMostSlices) throw OperationError(kTooDamaged);
  return slice_of;
}

// The m x m matrix of the first m blocks' factors for the |lost| inputs.
std::vector<std::uint16_t> LostFactors(const RecoverySet& set, const std::vector<int>& slice_of,
                                       const std::vector<int>& lost, Reporter& reporter) {
  const std::size_t m = lost.size();
  std::vector<std::uint16_t> matrix(m * m);
  for (std::size_t j = 0; j < m; ++j) {
    for (std::size_t k = 0; k < m; ++k)
      matrix[j * m + k] = Factor(slice_of[static_cast<std::size_t>(lost[k])], set.blocks[j].exponent);
    CheckStop(reporter);
  }
  return matrix;
}

// For each good input with a slice, its factor in each of the first m
// blocks, worked out once for every window.
std::vector<std::vector<std::uint16_t>> GoodFactors(const RecoverySet& set,
                                                    const std::vector<InputState>& states,
                                                    const std::vector<int>& slice_of, int m,
                                                    Reporter& reporter) {
  std::vector<std::vector<std::uint16_t>> factors(set.files.size());
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    if (states[i] != InputState::kGood || slice_of[i] < 0) continue;
    for (int j = 0; j < m; ++j) factors[i].push_back(Factor(slice_of[i], set.blocks[j].exponent));
    CheckStop(reporter);
  }
  return factors;
}

// Opens input |index|'s output |path| under a temporary name in its folder,
// with |modes|' bits for it when given. The name itself is replaced in the
// end: a link there gives way, and what it pointed at is left alone.
void OpenOutput(platform::File& file, const std::string& path, const std::vector<mode_t>& modes,
                int index) {
  file.Open(path, platform::OpenMode::kReplaceName, 0666);
  if (!modes.empty()) file.SetPermissions(modes[static_cast<std::size_t>(index)]);
}

}  // namespace

std::vector<mode_t> RebuiltModes(const RecoverySet& set, const std::string& piece0) {
  const std::string piece0_name(formats::BaseName(piece0));
  // A self-extracting set's piece 0 is named otherwise than "...000"; it
  // alone runs.
  const bool runnable = !formats::EndsWith(piece0_name, "000");
  const mode_t mask = platform::CurrentUmask();
  const int first = platform::PermissionsOf(piece0);
  int other = -1;
  for (std::size_t i = 0; i < set.files.size() && other < 0; ++i)
    if (!set.files[i].name.empty() && set.files[i].name != piece0_name)
      other = platform::PermissionsOf(InputPath(set, static_cast<int>(i)));
  const mode_t fallback = other >= 0 ? static_cast<mode_t>(other) : 0666 & ~mask;
  std::vector<mode_t> modes;
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    const int own = set.files[i].name.empty() ? -1 : platform::PermissionsOf(InputPath(set, static_cast<int>(i)));
    mode_t mode;
    if (own >= 0) {
      mode = static_cast<mode_t>(own);
    } else if (set.files[i].name == piece0_name) {
      mode = fallback | (runnable ? ((fallback & 0444) >> 2) & ~mask : 0);
    } else if (first >= 0) {
      mode = static_cast<mode_t>(first) & (runnable ? ~mode_t{0111} : ~mode_t{0});
    } else {
      mode = fallback;
    }
    modes.push_back(mode & 0777);  // set-id bits are not handed to a rebuilt file
  }
  return modes;
}

RebuildResult RebuildInputs(RecoverySet& set, const std::vector<InputState>& states,
                            const std::vector<std::string>& outputs, Reporter& reporter,
                            const std::vector<mode_t>& modes) {
  const int count = static_cast<int>(set.files.size());
  if (states.size() != set.files.size() || outputs.size() != set.files.size() ||
      (!modes.empty() && modes.size() != set.files.size()))
    throw OperationError(kTooDamaged);
  const std::vector<int> slice_of = SliceNumbers(set);
  std::vector<int> lost;   // files to rebuild from the recovery blocks
  std::vector<int> empty;  // lost files of length 0: written empty
  for (int i = 0; i < count; ++i) {
    if (states[i] == InputState::kGood) continue;
    if (set.files[i].name.empty()) throw OperationError(kTooDamaged);
    (set.files[i].length > 0 ? lost : empty).push_back(i);
  }
  // The matrix is as large as the pieces lost need, never larger: m lost
  // pieces with a slice, solved from m blocks.
  const int m = static_cast<int>(lost.size());
  if (m > static_cast<int>(set.blocks.size()))
    throw OperationError("Not enough recovery data to rebuild the set.");
  if (m > 0 && DropBlocksTooShort(set)) return RebuildResult::kBlockDamaged;

  std::vector<std::uint16_t> inverse;
  try {
    if (!gf16::Invert(LostFactors(set, slice_of, lost, reporter), inverse, m,
                      [&reporter] { CheckStop(reporter); }))
      throw OperationError("These recovery blocks cannot rebuild this combination of pieces.");
  } catch (const std::bad_alloc&) {
    throw OperationError("Not enough memory for the recovery data.");
  }
  const std::vector<std::vector<std::uint16_t>> factors = GoodFactors(set, states, slice_of, m, reporter);

  std::vector<platform::File> written(lost.size() + empty.size());
  for (std::size_t k = 0; k < empty.size(); ++k)
    OpenOutput(written[lost.size() + k], outputs[empty[k]], modes, empty[k]);
  std::vector<platform::File> blocks(static_cast<std::size_t>(m));
  for (int j = 0; j < m; ++j) blocks[j].Open(set.blocks[j].path, platform::OpenMode::kReadShared);
  for (int k = 0; k < m; ++k) OpenOutput(written[k], outputs[lost[k]], modes, lost[k]);

  // Nothing but empty files lost: no slice to go through, however long a
  // slice the recovery files claim.
  const std::uint64_t slice_size = m > 0 ? set.slice_size : 0;
  // The input window, the sums of the blocks and two sets of rebuilt
  // windows (one being written and hashed while the next is computed).
  const std::size_t window_size = WindowSize(3 * m + 1, slice_size);
  Window input(window_size);
  std::vector<Window> sums;
  std::vector<char*> sum_data;
  for (int j = 0; j < m; ++j) {
    sums.emplace_back(window_size);
    sum_data.push_back(sums.back().get());
  }
  WindowDigests digests(m, DigestLanes(), window_size);
  std::vector<std::size_t> sizes(static_cast<std::size_t>(m));
  for (std::uint64_t offset = 0; offset < slice_size; offset += window_size) {
    const auto width = static_cast<std::size_t>(std::min<std::uint64_t>(window_size, slice_size - offset));
    for (int j = 0; j < m; ++j) {
      if (ReadPadded(blocks[j], set.blocks[j].offset + static_cast<std::int64_t>(offset), sums[j].get(), width) != width)
        throw OperationError("The recovery file \"" + set.blocks[j].path + "\" changed while the set was being rebuilt.");
      CheckStop(reporter);
    }
    for (int i = 0; i < count; ++i) {
      if (states[i] != InputState::kGood || set.files[i].length <= offset) continue;
      platform::File file;
      file.Open(InputPath(set, i), platform::OpenMode::kReadShared);
      ReadPadded(file, static_cast<std::int64_t>(offset), input.get(), width);
      MultiplyAddAll(input.get(), sum_data, factors[i], width);
      CheckStop(reporter);
    }
    const std::vector<char*>& rebuilt = digests.NextWindows();
    for (char* window : rebuilt) std::memset(window, 0, width);
    std::vector<std::uint16_t> column(static_cast<std::size_t>(m));
    for (int j = 0; j < m; ++j) {
      for (int k = 0; k < m; ++k) column[k] = inverse[k * m + j];
      MultiplyAddAll(sums[j].get(), rebuilt, column, width);
      CheckStop(reporter);
    }
    for (int k = 0; k < m; ++k) {
      const std::uint64_t length = set.files[lost[k]].length;
      sizes[k] = length <= offset ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(width, length - offset));
      WriteInBlocks(written[k], rebuilt[k], sizes[k]);
      CheckStop(reporter);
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
        set.blocks.erase(set.blocks.begin() + j);
        ++set.damaged_packets;
        return RebuildResult::kBlockDamaged;
      }
      set.blocks[j].checked = true;
    }
    return RebuildResult::kNoMatch;
  }
  for (platform::File& file : written) file.Commit();
  return RebuildResult::kRebuilt;
}

bool RebuildWithIntactBlocks(RecoverySet& set, const std::vector<InputState>& states,
                             const std::vector<std::string>& outputs, Reporter& reporter,
                             const std::function<std::string(const RepairNeed&)>& cannot,
                             const std::vector<mode_t>& modes) {
  for (;;) {
    const RepairNeed need = AssessRepair(set, states);
    if (!need.Repairable()) throw OperationError(cannot(need));
    switch (RebuildInputs(set, states, outputs, reporter, modes)) {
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
