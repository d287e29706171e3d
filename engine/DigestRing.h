// Digests computed beside a copy, each on a thread of its own (a lane).
// The copy reads into the next block of a small fixed ring, hands the block
// to the lanes and writes it out while they hash it; a block is read into
// again only once every lane is done with it. Memory stays at the ring's
// few blocks whatever the length copied, and a copy that hashes as it goes
// takes the longer of copying and hashing instead of their sum.
//
// Every call is made from one thread, the copy's. The lanes only hash
// memory: they never touch a file, a reporter or the fault seam, so every
// failure of a run happens on the copy's thread and ends the run there, and
// the order of its system calls is the order it has without the lanes.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "formats/ChecksumFile.h"
#include "platform/TransferBlock.h"

namespace engine {

class DigestRing {
 public:
  static constexpr int kMaxLanes = 2;
  // Blocks of platform::kTransferBlockSize: enough for the reader to stay
  // ahead of a lane that is briefly descheduled, small enough to stay in the
  // processor's shared cache.
  static constexpr std::size_t kBlocks = 4;

  // A set of lanes, bit i standing for lane i.
  using Lanes = unsigned;
  static constexpr Lanes Lane(int index) { return 1u << index; }

  // Starts |lanes| threads (1 to kMaxLanes) and allocates the ring's blocks;
  // throws OperationError(|no_memory_text|) when either cannot be had.
  DigestRing(int lanes, const char* no_memory_text);
  // Ends the threads; what they have not hashed yet is dropped.
  ~DigestRing();
  DigestRing(const DigestRing&) = delete;
  DigestRing& operator=(const DigestRing&) = delete;

  // The ring's next block (kTransferBlockSize bytes) for the copy to read
  // into, once no lane needs what it held. Until Hash hands it on, the same
  // block is given again.
  char* NextBlock();
  // Hands the first |size| bytes of the block NextBlock gave last to
  // |lanes|. The copy may go on reading the block (to write it out) but
  // must not change it.
  void Hash(const char* block, std::size_t size, Lanes lanes);
  // Copies |size| bytes into the ring's blocks and hands them to |lanes|:
  // for bytes that pass outside the copy (a header, a trailer).
  void HashCopy(const void* data, std::size_t size, Lanes lanes);
  // Lane |lane| finishes its digest after the bytes handed to it so far and
  // starts afresh; Finished gives the digest.
  void EndDigest(int lane);
  // The digests lane |lane| has finished since the last call, in the order
  // they were ended. With |wait|, returns only once the lane has caught up
  // with everything handed on, so every digest ended is there.
  std::vector<formats::Sha256Digest> Finished(int lane, bool wait);

 private:
  struct Item {
    const char* data = nullptr;
    std::size_t size = 0;
    Lanes lanes = 0;
    bool end = false;  // finish the digest instead of hashing bytes
  };
  // Items handed on but not passed by every lane, at most.
  static constexpr std::size_t kItems = 64;

  void RunLane(int lane);
  void Push(const Item& item);
  // The number of items every lane has passed. REQUIRES: mutex_ held.
  std::uint64_t SlowestDone() const;
  void StopLanes();

  int lanes_;
  std::vector<platform::Block> blocks_;
  // Per block, the count of items handed on when it was last handed on:
  // it is free once every lane has passed that many.
  std::array<std::uint64_t, kBlocks> block_used_{};
  std::size_t next_block_ = 0;

  std::mutex mutex_;
  std::condition_variable work_;      // lanes wait for items
  std::condition_variable progress_;  // the copy waits for lanes
  std::array<Item, kItems> items_{};
  std::uint64_t pushed_ = 0;
  std::array<std::uint64_t, kMaxLanes> done_{};
  std::array<std::vector<formats::Sha256Digest>, kMaxLanes> finished_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace engine
