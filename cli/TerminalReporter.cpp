#include "cli/TerminalReporter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/Signals.h"

namespace cli {
namespace {

// Redrawing on every 1 MiB transfer would cost more than the copy at disk
// speed; ten times a second is enough for the eye.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

TerminalReporter::TerminalReporter(std::ostream* progress, Clock clock)
    : progress_(progress), clock_(std::move(clock)) {}

void TerminalReporter::BeginRun(std::int64_t total_bytes) {
  running_ = true;
  total_ = total_bytes;
  done_ = 0;
  start_ = clock_();
  last_draw_ = start_;
}

void TerminalReporter::StepProgress() {
  if (progress_ == nullptr || !running_) return;
  const auto now = clock_();
  if (now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  Draw();
}

void TerminalReporter::Draw() {
  const double elapsed = std::chrono::duration<double>(clock_() - start_).count();
  // "\r" and erase-to-end: the line is rewritten in place.
  *progress_ << "\r\033[K" << ProgressLine(done_, total_, elapsed, 79) << std::flush;
  drawn_ = true;
}

bool TerminalReporter::StopRequested() { return StopSignal() != 0; }

void TerminalReporter::Finish() {
  if (progress_ != nullptr && drawn_) *progress_ << "\r\033[K" << std::flush;
  drawn_ = false;
}

}  // namespace cli
