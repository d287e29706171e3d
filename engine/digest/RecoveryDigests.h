// The digests recovery files record of each input file (its MD5, the MD5
// of its first bytes, and the CRC32 of its slice), taken as the bytes pass:
// by the split on a lane beside its copy, or by the recovery pass itself.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Lanes.h"
#include "engine/digest/DigestRing.h"
#include "engine/digest/Md5.h"
#include "formats/Par2.h"

namespace engine {

// The digests recovery files record of a set's pieces, by file name: what a
// join checks each piece against when the set has no checksum file.
struct RecoveryDigestList {
  std::string index_name;  // the recovery files' index, named in messages
  std::map<std::string, formats::Md5Digest> pieces;
};

// A window of the recovery arithmetic, aligned as the field library's
// vector code likes it. Throws OperationError when it cannot be had.
class RecoveryWindow {
 public:
  explicit RecoveryWindow(std::size_t size);
  char* get() const { return data_.get(); }

 private:
  struct Free {
    void operator()(char* p) const;
  };
  std::unique_ptr<char, Free> data_;
};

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

// The MD5 of each of several files being written a window at a time (the
// pieces a rebuild writes), taken on threads of their own while the next
// window is read and computed. Windows come in two sets that take turns:
// the caller computes into one while the lanes hash the other. Each lane
// hashes its share of the files, so every file's bytes stay in order on one
// thread. Like the digest ring's, the lanes only hash memory: every file
// call, and so every failure, stays on the caller's thread.
//
// Every call is made from one thread.
class WindowDigests {
 public:
  // |files| digests of windows of at most |window_size| bytes, on up to
  // |lanes| threads; short of any of them, on the calling one. Window
  // memory: two windows per file.
  // Throws OperationError when the windows cannot be had.
  WindowDigests(int files, int lanes, std::size_t window_size);
  // Ends the threads; what they have not hashed is dropped.
  ~WindowDigests();
  WindowDigests(const WindowDigests&) = delete;
  WindowDigests& operator=(const WindowDigests&) = delete;

  // Bytes of file |file| that come before its first window (a packet's
  // header). REQUIRES: nothing handed on yet.
  void Seed(int file, const std::string& bytes);
  // The windows to compute the files' next bytes into, one per file, once
  // the lanes are done with what they held.
  const std::vector<char*>& NextWindows();
  // Hands the first |sizes[k]| bytes of window k of those NextWindows gave
  // last to the lanes. The caller may go on reading them (to write them
  // out) but must not change them.
  void Hash(const std::vector<std::size_t>& sizes);
  // Each file's digest of everything handed on, once the lanes caught up.
  std::vector<formats::Md5Digest> Finish();

 private:
  void RunLane(int lane);
  // Hashes set |set|'s windows of the files that are |lane|'s.
  void HashShare(int lane, int set);
  void StopLanes();

  const int files_;
  std::vector<RecoveryWindow> memory_;
  std::vector<char*> windows_[2];
  std::vector<std::size_t> sizes_[2];
  std::vector<Md5> digests_;
  std::uint64_t handed_ = 0;  // sets handed on so far

  std::mutex mutex_;
  std::condition_variable work_;      // lanes wait for sets
  std::condition_variable progress_;  // the caller waits for lanes
  std::vector<std::uint64_t> done_;   // per lane, sets it hashed
  bool stopping_ = false;
  LaneThreads threads_;
};

// Test seam: a hook each lane of a WindowDigests calls with its number just
// before it hashes its share of a set of windows, so a test can hold one
// lane back. Empty (the default): nothing is called. Set it only while no
// WindowDigests exists.
void SetWindowLaneHook(std::function<void(int lane)> hook);

}  // namespace engine
