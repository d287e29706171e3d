#include "engine/recovery/RecoveryWork.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/Failure.h"
#include "engine/Lanes.h"
#include "engine/recovery/Galois.h"
#include "formats/Par2.h"
#include "formats/PieceName.h"
#include "platform/TransferBlock.h"

namespace engine {

std::size_t WindowSize(int buffers, std::uint64_t slice) {
  std::size_t size = kWindowBudget / static_cast<std::size_t>(std::max(buffers, 1));
  size = std::clamp(size, kSmallestWindow, kLargestWindow) / 64 * 64;
  // A slice shorter than a window takes whole vector words of it, and at
  // least one: every loop over a slice's windows moves on by a window.
  // (Rounding the slice up first would wrap for a slice near 2^64.)
  if (slice < size) size = static_cast<std::size_t>(std::max<std::uint64_t>((slice + 63) / 64 * 64, 64));
  return size;
}

std::uint64_t RoundUp4(std::uint64_t n) { return (n + 3) / 4 * 4; }

std::string FolderOf(const std::string& path) {
  return path.substr(0, formats::FileNameStart(path));
}

void CheckStop(Reporter& reporter) {
  if (reporter.StopRequested()) throw OperationStopped();
}

// The factor input slice |slice| is multiplied by in recovery block
// |exponent|: its constant to that power.
std::uint16_t Factor(int slice, std::uint32_t exponent) {
  return gf16::PowerOfTwo(std::uint64_t{formats::Par2InputLog(slice)} * exponent);
}

// |source| times each of |factors| added into the matching |sums|, over
// |width| bytes: the first half of the width on a thread of its own, the
// rest on the calling one, since nothing else runs while the recovery
// arithmetic does. Without a thread to be had, all on the calling one.
void MultiplyAddAll(const char* source, const std::vector<char*>& sums,
                    const std::vector<std::uint16_t>& factors, std::size_t width) {
  const auto run = [&](std::size_t from, std::size_t to) {
    for (std::size_t r = 0; r < sums.size(); ++r)
      gf16::MultiplyAdd(source + from, sums[r] + from, factors[r], to - from);
  };
  // Halves on whole vector words, as the field library's code reads them.
  const std::size_t half = width / 2 / 64 * 64;
  if (half == 0) {
    run(0, width);
    return;
  }
  RunOnLanes(2, [&](int lane) { lane == 0 ? run(0, half) : run(half, width); });
}

// Writes |count| bytes in blocks of the copy's size: a single write of many
// megabytes makes the kernel find memory for the page cache in one go, which
// now and then stalls it for a tenth of a second and more.
void WriteInBlocks(platform::File& file, const char* data, std::size_t count) {
  for (std::size_t done = 0; done < count;) {
    const std::size_t part = std::min(count - done, platform::kTransferBlockSize);
    file.Write(data + done, part);
    done += part;
  }
}

// Threads for the digests of recovery blocks and rebuilt pieces: one per
// core, since the arithmetic beside them waits on memory as much as on the
// processor.
int DigestLanes() { return LaneCount(std::numeric_limits<std::size_t>::max()); }

// Fills |buffer| with |count| bytes of |file| from |offset|, zeros after
// its end.
std::size_t ReadPadded(platform::File& file, std::int64_t offset, char* buffer,
                       std::size_t count) {
  file.Seek(offset, platform::SeekFrom::kBegin);
  const std::size_t got = file.Read(buffer, count);
  std::memset(buffer + got, 0, count - got);
  return got;
}


}  // namespace engine
