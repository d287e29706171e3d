// The one copy loop of every operation: transfers of at most one transfer
// block from a source file to an output, one progress step and one byte
// report for each.
#pragma once

#include <cstdint>
#include <limits>

#include "engine/Reporter.h"
#include "platform/File.h"

namespace engine {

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
  // block) in at most |max_transfers| transfers; returns the bytes copied.
  // With AtEnd::kStop, a transfer that found the source at its end is the
  // last of this call and of every later one.
  std::int64_t Copy(platform::File& out, char* block, std::int64_t wanted,
                    std::int64_t max_transfers = kNoTransferLimit);

  std::int64_t remaining() const { return remaining_; }
  platform::File& source() { return source_; }

 private:
  Reporter& reporter_;
  platform::File& source_;
  std::int64_t remaining_;
  AtEnd at_end_;
  bool ended_ = false;
};

}  // namespace engine
