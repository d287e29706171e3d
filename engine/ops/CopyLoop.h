// The one copy loop of every operation: transfers of at most one transfer
// block from a source file to an output, one progress step and one byte
// report for each.
#pragma once

#include <cstdint>
#include <limits>

#include "engine/digest/DigestRing.h"
#include "engine/Reporter.h"
#include "platform/File.h"
#include "platform/TransferBlock.h"

namespace engine {

// Tells, one message each, of the temporary files of killed runs that the
// file layer removed while this run opened its destinations.
void ReportRemovedTemporaries(Reporter& reporter);

// The transfer block, or OperationError(|no_memory_text|) when none can be had.
platform::Block AllocateTransferBlock(const char* no_memory_text);

inline constexpr std::int64_t kNoTransferLimit = std::numeric_limits<std::int64_t>::max();

class CopyLoop {
 public:
  // What the loop does once the source has nothing more to give: stop, or
  // go on stepping the bar through the transfers it was allowed (the plain
  // split fills its last piece's bar that way).
  enum class AtEnd { kStop, kKeepStepping };

  // Copies from |source|, of which |remaining| bytes are still to come by
  // its measured length. Both must outlive the loop.
  CopyLoop(Reporter& reporter, platform::File& source, std::int64_t remaining, AtEnd at_end);

  // Copies up to |wanted| bytes into |out| through |block| (one transfer
  // block; while hashing, through the ring's blocks instead) in at most
  // |max_transfers| transfers; returns the bytes copied. With AtEnd::kStop,
  // a transfer that found the source at its end is the last of this call
  // and of every later one.
  std::int64_t Copy(platform::File& out, char* block, std::int64_t wanted,
                    std::int64_t max_transfers = kNoTransferLimit);

  // From now on every byte copied is also handed to |lanes| of |ring| (a
  // null ring or no lanes ends it): the bytes then pass through the ring's
  // blocks, where the lanes hash them while the copy writes them out,
  // instead of through the kernel's pipe. |ring| must outlive the copying.
  void HashInto(DigestRing* ring, DigestRing::Lanes lanes) {
    ring_ = lanes != 0 ? ring : nullptr;
    lanes_ = lanes;
  }

  std::int64_t remaining() const { return remaining_; }
  platform::File& source() { return source_; }

 private:
  // One transfer through the ring's next block, hashed beside the write.
  std::size_t CopyHashed(platform::File& out, std::size_t count);

  Reporter& reporter_;
  platform::File& source_;
  std::int64_t remaining_;
  AtEnd at_end_;
  bool ended_ = false;
  DigestRing* ring_ = nullptr;
  DigestRing::Lanes lanes_ = 0;
};

}  // namespace engine
