// The one-line progress bar of carvex-cli and of the extractor's terminal
// mode: bytes, share, rate and estimated time left, drawn from the bytes a
// run reports and rewritten in place ("\r", then erase to the end of the
// line). The bar gives the text to write; writing it is the caller's: an
// iostream for carvex-cli, stdio for the extractor, which has no room for
// iostreams.
#pragma once

#include <cstdint>
#include <string>

namespace terminal {

// Milliseconds on a clock that only goes forward.
std::int64_t MonotonicMs();

class ProgressBar {
 public:
  using Clock = std::int64_t (*)();  // milliseconds

  // A bar that is not |shown| never gives anything to write.
  explicit ProgressBar(bool shown, Clock clock = MonotonicMs) : shown_(shown), clock_(clock) {}

  // A run of |total| bytes begins, its count at 0; nothing is drawn yet.
  void Begin(std::int64_t total);
  void Add(std::int64_t bytes) { done_ += bytes; }

  // Each of these gives the text to write, empty when there is none.
  // The bar redrawn once a tenth of a second has passed since the last
  // drawing, or when the count has reached the total; before Begin, never.
  std::string Step();
  // The bar drawn now.
  std::string Draw();
  // The bar erased if it is on the line, leaving the line clean.
  std::string Erase();

 private:
  bool shown_;
  Clock clock_;
  bool running_ = false;
  bool drawn_ = false;
  std::int64_t total_ = 0;
  std::int64_t done_ = 0;
  std::int64_t start_ms_ = 0;
  std::int64_t last_draw_ms_ = 0;
};

// True when standard error is a terminal that can draw the bar.
bool ErrorStreamShowsBar();

}  // namespace terminal
