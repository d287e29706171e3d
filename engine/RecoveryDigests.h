// The digests recovery files record of each input file (its MD5, the MD5
// of its first bytes, and the CRC32 of its slice), taken as the bytes pass:
// by the split on a lane beside its copy, or by the recovery pass itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/DigestRing.h"
#include "engine/Md5.h"
#include "formats/Par2.h"

namespace engine {

struct InputDigests {
  InputDigests();
  void Update(const char* data, std::size_t size);

  Md5 file;  // running: finished for the file, padded for its slice
  std::uint32_t crc;
  std::uint64_t length = 0;
  formats::Md5Digest head{};  // of the first formats::kPar2HeadLength bytes
  // The head's digest while it is still being taken.
  Md5 head_part;
  formats::Md5Digest HeadDigest();
};

// A lane of the split's digest ring: one InputDigests per piece, in the
// order the pieces were ended.
class RecoveryLane : public LaneHasher {
 public:
  void Update(const char* data, std::size_t size) override { current_.Update(data, size); }
  void End() override;
  // Read once the ring's lane has caught up.
  std::vector<InputDigests>& pieces() { return pieces_; }

 private:
  InputDigests current_;
  std::vector<InputDigests> pieces_;
};

}  // namespace engine
