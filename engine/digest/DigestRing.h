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
#include <vector>

#include "engine/Lanes.h"
#include "formats/ChecksumFile.h"
#include "platform/TransferBlock.h"

namespace engine {

// A lane that computes something other than a SHA-256 digest (the recovery
// files' digests of a piece). Its calls come from its lane's thread.
class LaneHasher {
 public:
  virtual ~LaneHasher() = default;
  virtual void Update(const char* data, std::size_t size) = 0;
  // The bytes handed on since the last End are one piece.
  virtual void End() = 0;
};

class DigestRing {
 public:
  static constexpr int kMaxLanes = 3;
  // Blocks of platform::kTransferBlockSize: enough for the reader to stay
  // ahead of a lane that is briefly descheduled, small enough to stay in the
  // processor's shared cache.
  static constexpr std::size_t kBlocks = 4;

  // A set of lanes, bit i standing for lane i.
  using Lanes = unsigned;
  static constexpr Lanes Lane(int index) { return 1u << index; }

  // Starts |lanes| threads (1 to kMaxLanes - 1) of SHA-256 digests, and one
  // more lane (numbered |lanes|) feeding |extra| when it is given, and
  // allocates the ring's blocks; throws OperationError(|no_memory_text|)
  // when either cannot be had. |extra| must outlive the ring; the owner
  // reads what it computed after Finished(lane, true) for its lane.
  DigestRing(int lanes, const char* no_memory_text, LaneHasher* extra = nullptr);
  // Ends the threads; what they have not hashed yet is dropped.
  ~DigestRing();
  DigestRing(const DigestRing&) = delete;
  DigestRing& operator=(const DigestRing&) = delete;

  // Room in the ring for the copy to read |size| bytes into (at most
  // kTransferBlockSize), once no lane needs what it held: the rest of the
  // block last handed on where they fit, so that many small transfers (a
  // set of small pieces) share a block, else the next block. Until Hash
  // hands it on, the same room is given again.
  char* NextBlock(std::size_t size = platform::kTransferBlockSize);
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
  // The lanes are woken once this many bytes, or this many items, wait for
  // them, and whenever the copy is about to wait for them: a set of small
  // pieces hands on a few items per piece, and waking every lane for each
  // cost more than hashing it. A whole block wakes them at once.
  static constexpr std::size_t kWakeBytes = 256 * 1024;
  static constexpr std::size_t kWakeItems = kItems / 2;

  void RunLane(int lane);
  void Push(const Item& item);
  // The number of items every lane has passed. REQUIRES: mutex_ held.
  std::uint64_t SlowestDone() const;
  void StopLanes();
  // Wakes the lanes for everything handed on. REQUIRES: mutex_ held.
  void WakeLanes();

  int lanes_;
  LaneHasher* extra_;  // the last lane's, or null
  std::vector<platform::Block> blocks_;
  // Per block, the count of items handed on when it was last handed on:
  // it is free once every lane has passed that many.
  std::array<std::uint64_t, kBlocks> block_used_{};
  std::size_t next_block_ = 0;
  std::size_t fill_ = 0;  // bytes of next_block_ handed on

  std::mutex mutex_;
  std::condition_variable work_;      // lanes wait for items
  std::condition_variable progress_;  // the copy waits for lanes
  std::array<Item, kItems> items_{};
  std::uint64_t pushed_ = 0;
  // Handed on since the lanes were last woken.
  std::size_t unwoken_items_ = 0;
  std::size_t unwoken_bytes_ = 0;
  std::array<std::uint64_t, kMaxLanes> done_{};
  std::array<std::vector<formats::Sha256Digest>, kMaxLanes> finished_;
  bool stopping_ = false;
  LaneThreads threads_;
};

}  // namespace engine
