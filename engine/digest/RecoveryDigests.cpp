/*
 * Takes the digests recovery files record, in two ways. InputDigests gets its values from one pass
 * over a piece, and RecoveryLane collects one per piece. WindowDigests hashes several files at
 * once: the caller alternates NextWindows and Hash, the lanes follow behind, and Finish waits for
 * them before it reads the digests. The counts handed_ and done_, taken modulo 2, tell which set
 * of windows each side uses.
 */
#include "engine/digest/RecoveryDigests.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <utility>

#include "engine/Failure.h"

namespace engine {
namespace {

// Aligned new rather than aligned_alloc, which not every C library has.
constexpr std::align_val_t kWindowAlignment{64};

std::function<void(int)>& LaneHook() {
  static std::function<void(int)> hook;
  return hook;
}

}  // namespace

// The size is rounded up to a multiple of 64: 100 bytes become 128. The nothrow form returns null,
// which the body turns into an OperationError.
RecoveryWindow::RecoveryWindow(std::size_t size)
    : data_(static_cast<char*>(
          ::operator new((size + 63) / 64 * 64, kWindowAlignment, std::nothrow))) {
  if (!data_) throw OperationError("Not enough memory for the recovery data.");
}

// Memory from the aligned new must be released with the same alignment.
void RecoveryWindow::Free::operator()(char* p) const { ::operator delete(p, kWindowAlignment); }

InputDigests::InputDigests() : crc(static_cast<std::uint32_t>(::crc32(0, nullptr, 0))) {}

void InputDigests::Update(const char* data, std::size_t size) {
  // |length| still excludes this call's bytes, so only those that fall within the head go to
  // head_part.
  if (length < formats::kPar2HeadLength) {
    const auto part = static_cast<std::size_t>(
        std::min<std::uint64_t>(size, formats::kPar2HeadLength - length));
    head_part.Update(data, part);
  }
  file.Update(data, size);
  // zlib takes lengths of at most 4 GiB at a time.
  for (std::size_t done = 0; done < size;) {
    // Pieces of at most 1 GiB keep the length within uInt; 2.5 GiB takes three calls.
    const auto part = static_cast<uInt>(std::min<std::size_t>(size - done, 1u << 30));
    crc = static_cast<std::uint32_t>(::crc32(crc, reinterpret_cast<const Bytef*>(data + done), part));
    done += part;
  }
  length += size;
}

// Finish starts head_part afresh, so a second call would overwrite |head| with the digest of no
// bytes.
formats::Md5Digest InputDigests::HeadDigest() { return head = head_part.Finish(); }

void RecoveryLane::End() {
  current_.HeadDigest();
  pieces_.push_back(std::move(current_));
  current_ = InputDigests();
}

}  // namespace engine

namespace engine {

WindowDigests::WindowDigests(int files, int lanes, std::size_t window_size)
    : files_(files), digests_(static_cast<std::size_t>(files)) {
  for (auto& set : windows_) {
    for (int k = 0; k < files; ++k) {
      // memory_ may move its elements as it grows, but each keeps its allocation, so the pointers
      // taken here stay valid.
      memory_.emplace_back(window_size);
      set.push_back(memory_.back().get());
    }
  }
  lanes = std::clamp(lanes, 0, files);
  // Sized before the threads start, since RunLane reads its entry at once.
  done_.assign(static_cast<std::size_t>(lanes), 0);
  if (threads_.Start(lanes, [this](int lane) { RunLane(lane); }) < lanes) {
    // Each lane has its share of the files: short of one, the files are
    // hashed on the calling thread.
    StopLanes();
    // With no entries, the waits in NextWindows and Finish are met immediately.
    done_.clear();
  }
}

WindowDigests::~WindowDigests() { StopLanes(); }

void WindowDigests::StopLanes() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  threads_.Join();
}

void WindowDigests::Seed(int file, const std::string& bytes) {
  digests_[file].Update(bytes.data(), bytes.size());
}

const std::vector<char*>& WindowDigests::NextWindows() {
  const int set = static_cast<int>(handed_ % 2);
  // The set was last handed on two sets ago.
  if (handed_ >= 2) {
    std::unique_lock<std::mutex> lock(mutex_);
    progress_.wait(lock, [&] {
      // With handed_ at 5, set 1 is due; it was last handed on as the fourth, so each lane must
      // have done 4. The fifth, in set 0, may still be in work.
      return std::all_of(done_.begin(), done_.end(), [&](std::uint64_t d) { return d + 1 >= handed_; });
    });
  }
  return windows_[set];
}

void WindowDigests::Hash(const std::vector<std::size_t>& sizes) {
  const int set = static_cast<int>(handed_ % 2);
  // Written without the mutex: NextWindows has waited until no lane uses this set, and lanes look
  // at it only once handed_ is raised.
  sizes_[set] = sizes;
  if (threads_.started() == 0) {
    for (int k = 0; k < files_; ++k) digests_[k].Update(windows_[set][k], sizes_[set][k]);
    ++handed_;
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++handed_;
  }
  work_.notify_all();
}

std::vector<formats::Md5Digest> WindowDigests::Finish() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    progress_.wait(lock, [&] {
      return std::all_of(done_.begin(), done_.end(), [&](std::uint64_t d) { return d == handed_; });
    });
  }
  std::vector<formats::Md5Digest> finished;
  for (Md5& digest : digests_) finished.push_back(digest.Finish());
  return finished;
}

void WindowDigests::HashShare(int lane, int set) {
  const int lanes = static_cast<int>(done_.size());
  // Files are dealt out in turn: with 5 files and 2 lanes, lane 0 hashes 0, 2 and 4, lane 1 hashes
  // 1 and 3. No two lanes share a digest.
  for (int k = lane; k < files_; k += lanes) digests_[k].Update(windows_[set][k], sizes_[set][k]);
}

void SetWindowLaneHook(std::function<void(int lane)> hook) { LaneHook() = std::move(hook); }

void WindowDigests::RunLane(int lane) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || done_[lane] < handed_; });
    if (stopping_) return;
    const int set = static_cast<int>(done_[lane] % 2);
    lock.unlock();
    if (LaneHook()) LaneHook()(lane);
    HashShare(lane, set);
    lock.lock();
    // Raised only after hashing, because this count lets the caller overwrite the windows.
    ++done_[lane];
    progress_.notify_all();
  }
}

}  // namespace engine
