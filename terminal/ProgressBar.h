// The one-line progress bar of carvex-cli and of the extractor's terminal
// mode: bytes, share, rate and estimated time left, drawn from the bytes a
// run reports and rewritten in place ("\r", then erase to the end of the
// line). Where the text goes is the caller's: an iostream for carvex-cli,
// stdio for the extractor, which has no room for iostreams.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace terminal {

// Milliseconds on a clock that only goes forward.
std::int64_t MonotonicMs();

class ProgressBar {
 public:
  // Writes the text and flushes it. An empty one: nothing is ever drawn.
  using Write = std::function<void(const std::string&)>;
  using Clock = std::function<std::int64_t()>;  // milliseconds

  explicit ProgressBar(Write write, Clock clock = MonotonicMs);

  bool shown() const { return static_cast<bool>(write_); }

  // A run of |total| bytes begins, its count at 0; nothing is drawn yet.
  void Begin(std::int64_t total);
  void Add(std::int64_t bytes) { done_ += bytes; }
  // Redraws once a tenth of a second has passed since the last drawing, or
  // when the count has reached the total; before Begin, never.
  void Step();
  // Draws the bar now.
  void Draw();
  // Erases the bar if it is on the line, leaving the line clean.
  void Erase();

 private:
  Write write_;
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
