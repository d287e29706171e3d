// The one copy loop of every operation: transfers of at most one transfer
// block from a source file to an output, one progress step and one byte
// report for each.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

#include "engine/Reporter.h"
#include "engine/Sha256.h"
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

  // From now on every byte copied is also given to |digests| (null ones
  // are left out; none ends it): the bytes then pass through the block,
  // where the hash can see them, instead of the kernel's pipe.
  void HashInto(std::initializer_list<Sha256*> digests) {
    digests_.clear();
    for (Sha256* digest : digests)
      if (digest != nullptr) digests_.push_back(digest);
  }

  std::int64_t remaining() const { return remaining_; }
  platform::File& source() { return source_; }

 private:
  // One transfer through |block|, hashed on the way.
  std::size_t CopyHashed(platform::File& out, char* block, std::size_t count);

  Reporter& reporter_;
  platform::File& source_;
  std::int64_t remaining_;
  AtEnd at_end_;
  bool ended_ = false;
  std::vector<Sha256*> digests_;
};

}  // namespace engine
