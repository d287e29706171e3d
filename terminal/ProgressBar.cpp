#include "terminal/ProgressBar.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <ctime>
#endif

#include "engine/ProgressText.h"

namespace terminal {
namespace {

constexpr int kLineWidth = 79;
// Redrawing after every 1 MiB transfer would cost more than the copy at
// disk speed; ten times a second is enough for the eye.
constexpr std::int64_t kRedrawMs = 100;
// Carriage return and erase to the end: the line is rewritten in place.
constexpr char kClearLine[] = "\r\033[K";

}  // namespace

#ifdef _WIN32
std::int64_t MonotonicMs() { return static_cast<std::int64_t>(::GetTickCount64()); }
#else
std::int64_t MonotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}
#endif

void ProgressBar::Begin(std::int64_t total) {
  running_ = true;
  total_ = total;
  done_ = 0;
  start_ms_ = last_draw_ms_ = clock_();
}

std::string ProgressBar::Step() {
  if (!shown_ || !running_) return {};
  const std::int64_t now = clock_();
  // Without a total (negative) the count never reaches it.
  if (now - last_draw_ms_ < kRedrawMs && (total_ < 0 || done_ < total_)) return {};
  last_draw_ms_ = now;
  return Draw();
}

std::string ProgressBar::Draw() {
  if (!shown_) return {};
  drawn_ = true;
  const double elapsed = static_cast<double>(clock_() - start_ms_) / 1000.0;
  return kClearLine + engine::ProgressLine(done_, total_, elapsed, kLineWidth);
}

std::string ProgressBar::Erase() {
  if (!drawn_) return {};
  drawn_ = false;
  return kClearLine;
}

#ifdef _WIN32
// The bar is drawn with the terminal's erase sequence, which a console
// understands only once asked to (Windows 10 on); elsewhere there is none.
bool ErrorStreamShowsBar() {
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (error == INVALID_HANDLE_VALUE || ::GetConsoleMode(error, &mode) == 0) return false;
  constexpr DWORD kVirtualTerminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
  return (mode & kVirtualTerminal) != 0 || ::SetConsoleMode(error, mode | kVirtualTerminal) != 0;
}
#else
bool ErrorStreamShowsBar() { return ::isatty(STDERR_FILENO) != 0; }
#endif

}  // namespace terminal
