#include "cli/TerminalReporter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cli {
namespace {

// Redrawing on every 1 MiB transfer would cost more than the copy at disk
// speed; ten times a second is enough for the eye.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 24;

std::int64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

}  // namespace

std::int64_t SingleFileMeter::BytesWritten() { return SizeOf(path_); }

void PieceSetMeter::OnStatus(const std::string& text) {
  if (!current_.empty()) finished_ += SizeOf(current_);
  current_.clear();
  if (!text.empty() && text.rfind(prefix_, 0) == 0) current_ = text.substr(prefix_.size());
}

std::int64_t PieceSetMeter::BytesWritten() {
  return finished_ + (current_.empty() ? 0 : SizeOf(current_));
}

std::string FormatBytes(std::int64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string FormatDuration(double seconds) {
  if (seconds < 0 || !std::isfinite(seconds)) return "--:--";
  const auto total = static_cast<long long>(std::llround(seconds));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

std::string ProgressLine(std::int64_t done, std::int64_t total, double elapsed, int width) {
  done = std::clamp<std::int64_t>(done, 0, std::max<std::int64_t>(total, 0));
  const double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
  const int filled = static_cast<int>(fraction * kBarWidth);
  const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0.0;
  const double eta = rate > 0 ? static_cast<double>(total - done) / rate : -1.0;

  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
  // Appended piece by piece: one long chain of operator+ trips a false
  // -Wrestrict in g++ 12 at -O2.
  std::string line = "[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(kBarWidth - filled), '-');
  line += "] ";
  line += percent;
  line += "  " + FormatBytes(done);
  line += " / " + FormatBytes(total);
  line += "  " + FormatBytes(static_cast<std::int64_t>(rate));
  line += "/s  ETA " + FormatDuration(eta);
  if (width > 0 && line.size() > static_cast<std::size_t>(width))
    line.resize(static_cast<std::size_t>(width));
  return line;
}

TerminalReporter::TerminalReporter(std::ostream* progress, Clock clock)
    : progress_(progress), clock_(std::move(clock)) {}

void TerminalReporter::Track(OutputMeter& meter, std::int64_t total) {
  meter_ = &meter;
  total_ = total;
  start_ = clock_();
  last_draw_ = start_;
}

void TerminalReporter::StepProgress() {
  if (progress_ == nullptr || meter_ == nullptr) return;
  const auto now = clock_();
  if (now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  Draw();
}

void TerminalReporter::SetStatus(const std::string& text) {
  if (meter_ != nullptr) meter_->OnStatus(text);
}

void TerminalReporter::Draw() {
  const double elapsed = std::chrono::duration<double>(clock_() - start_).count();
  // "\r" and erase-to-end: the line is rewritten in place.
  *progress_ << "\r\033[K" << ProgressLine(meter_->BytesWritten(), total_, elapsed, 79)
             << std::flush;
  drawn_ = true;
}

void TerminalReporter::Finish() {
  if (progress_ != nullptr && drawn_) *progress_ << "\r\033[K" << std::flush;
  drawn_ = false;
}

}  // namespace cli
