#include "vimbrel/TerminalReporter.h"

#include <csignal>
#include <ctime>

namespace vimbrel {
namespace {

constexpr int kBarWidth = 24;
constexpr int kLineWidth = 79;
// Drawing after every 1 MiB transfer would cost more than the copy; ten
// times a second is enough for the eye.
constexpr std::int64_t kRedrawMs = 100;

volatile std::sig_atomic_t stop_signal = 0;

void NoteStopSignal(int signal) { stop_signal = signal; }

std::int64_t NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

std::string Bytes(std::int64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
  else
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

}  // namespace

std::string BarLine(std::int64_t done, std::int64_t total, int width) {
  if (done < 0) done = 0;
  if (total < 0) total = 0;
  if (done > total) done = total;
  const double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
  const int filled = static_cast<int>(fraction * kBarWidth);
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
  std::string line = "[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(kBarWidth - filled), '-');
  line += "] ";
  line += percent;
  line += "  ";
  line += Bytes(done);
  line += " / ";
  line += Bytes(total);
  if (width > 0 && line.size() > static_cast<std::size_t>(width))
    line.resize(static_cast<std::size_t>(width));
  return line;
}

TerminalReporter::TerminalReporter(std::FILE* messages, std::FILE* bar)
    : messages_(messages), bar_(bar) {}

void TerminalReporter::ShowMessage(const std::string& text) {
  Finish();
  std::fprintf(messages_, "%s\n", text.c_str());
  std::fflush(messages_);
}

void TerminalReporter::BeginRun(std::int64_t total_bytes) {
  total_ = total_bytes;
  done_ = 0;
  running_ = true;
  last_draw_ms_ = NowMs();
  if (bar_ != nullptr) Draw();
}

void TerminalReporter::StepProgress() {
  if (bar_ == nullptr || !running_) return;
  const std::int64_t now = NowMs();
  if (now - last_draw_ms_ < kRedrawMs && done_ < total_) return;
  last_draw_ms_ = now;
  Draw();
}

bool TerminalReporter::StopRequested() { return stop_signal != 0; }

void TerminalReporter::Draw() {
  // Carriage return and erase to the end: the line is rewritten in place.
  std::fprintf(bar_, "\r\033[K%s", BarLine(done_, total_, kLineWidth).c_str());
  std::fflush(bar_);
  drawn_ = true;
}

void TerminalReporter::Finish() {
  if (bar_ != nullptr && drawn_) {
    std::fputs("\r\033[K", bar_);
    std::fflush(bar_);
  }
  drawn_ = false;
}

void WatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() { return stop_signal; }

}  // namespace vimbrel
