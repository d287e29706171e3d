/*
 * Passes bytes from one copying thread to the hashing lanes. Hash and EndDigest queue items
 * through Push, and each lane walks the same queue at its own pace in RunLane, skipping what is
 * not addressed to it. The counters pushed_ and done_ tie the two sides together: the slowest
 * lane's count decides when a block or a queue slot may be used again.
 */
#include "engine/digest/DigestRing.h"

#include <algorithm>
#include <cstring>

#include "engine/Failure.h"
#include "engine/digest/Sha256.h"

namespace engine {

// The clamp to 1..2 keeps a slot for |extra|, which becomes the last lane: 2 lanes and |extra|
// make 3, numbered 0 to 2.
DigestRing::DigestRing(int lanes, const char* no_memory_text, LaneHasher* extra)
    : lanes_(std::clamp(lanes, 1, kMaxLanes - 1) + (extra != nullptr ? 1 : 0)), extra_(extra) {
  for (std::size_t i = 0; i < kBlocks; ++i) {
    blocks_.push_back(platform::AllocateBlock(platform::kTransferBlockSize));
    if (blocks_.back() == nullptr) throw OperationError(no_memory_text);
  }
  if (threads_.Start(lanes_, [this](int lane) { RunLane(lane); }) < lanes_) {
    // Every lane is fed: the ring cannot run with fewer.
    StopLanes();
    throw OperationError(no_memory_text);
  }
}

DigestRing::~DigestRing() { StopLanes(); }

void DigestRing::StopLanes() {
  {
    // Set under the mutex so that a lane about to sleep cannot miss the wake-up.
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  threads_.Join();
}

std::uint64_t DigestRing::SlowestDone() const {
  return *std::min_element(done_.begin(), done_.begin() + lanes_);
}

void DigestRing::WakeLanes() {
  if (unwoken_items_ == 0) return;
  unwoken_items_ = 0;
  unwoken_bytes_ = 0;
  work_.notify_all();
}

char* DigestRing::NextBlock(std::size_t size) {
  // The rest of a block taken is this copy's: the lanes read only what was
  // handed on before it.
  if (fill_ > 0 && fill_ + size <= platform::kTransferBlockSize)
    return blocks_[next_block_].get() + fill_;
  if (fill_ > 0) {
    next_block_ = (next_block_ + 1) % kBlocks;
    fill_ = 0;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  const std::uint64_t used = block_used_[next_block_];
  // Lanes may be asleep over items too few to have woken them; without this the wait below would
  // not end. A block not used yet has a count of 0 and needs no wait.
  if (SlowestDone() < used) WakeLanes();
  progress_.wait(lock, [&] { return SlowestDone() >= used; });
  return blocks_[next_block_].get();
}

void DigestRing::Hash(const char* block, std::size_t size, Lanes lanes) {
  if (size == 0 || lanes == 0) return;
  Push({block, size, lanes, false});
  // Only this thread changes pushed_, so it is read here without the mutex.
  block_used_[next_block_] = pushed_;
  fill_ = static_cast<std::size_t>(block - blocks_[next_block_].get()) + size;
}

void DigestRing::HashCopy(const void* data, std::size_t size, Lanes lanes) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const std::size_t part = std::min(size, platform::kTransferBlockSize);
    char* block = NextBlock(part);
    std::memcpy(block, bytes, part);
    Hash(block, part, lanes);
    bytes += part;
    size -= part;
  }
}

void DigestRing::EndDigest(int lane) { Push({nullptr, 0, Lane(lane), true}); }

std::vector<formats::Sha256Digest> DigestRing::Finished(int lane, bool wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (wait) {
    WakeLanes();
    progress_.wait(lock, [&] { return done_[lane] == pushed_; });
  }
  std::vector<formats::Sha256Digest> digests;
  digests.swap(finished_[lane]);
  return digests;
}

void DigestRing::Push(const Item& item) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Item 64 goes into slot 0 again, so every lane must have passed item 0 first.
  if (pushed_ - SlowestDone() >= kItems) {
    WakeLanes();
    progress_.wait(lock, [&] { return pushed_ - SlowestDone() < kItems; });
  }
  items_[pushed_ % kItems] = item;
  ++pushed_;
  ++unwoken_items_;
  unwoken_bytes_ += item.size;
  if (unwoken_bytes_ >= kWakeBytes || unwoken_items_ >= kWakeItems) WakeLanes();
}

void DigestRing::RunLane(int lane) {
  Sha256 digest;
  LaneHasher* const extra = extra_ != nullptr && lane == lanes_ - 1 ? extra_ : nullptr;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || done_[lane] < pushed_; });
    if (stopping_) return;
    const Item item = items_[done_[lane] % kItems];
    const bool mine = (item.lanes & Lane(lane)) != 0;
    if (mine && item.end) {
      if (extra != nullptr)
        extra->End();
      else
        finished_[lane].push_back(digest.Finish());
    } else if (mine) {
      // Hashing runs unlocked so that the lanes and the copy work side by side. The block stays
      // unchanged meanwhile, as done_ is raised only afterwards.
      lock.unlock();
      if (extra != nullptr)
        extra->Update(item.data, item.size);
      else
        digest.Update(item.data, item.size);
      lock.lock();
    }
    // Raised for skipped items too, or SlowestDone would stand still and block the copy.
    ++done_[lane];
    progress_.notify_all();
  }
}

}  // namespace engine
