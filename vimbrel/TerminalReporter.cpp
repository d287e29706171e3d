#include "vimbrel/TerminalReporter.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <csignal>
#include <ctime>

#include "engine/ProgressText.h"

namespace vimbrel {
namespace {

constexpr int kLineWidth = 79;
// Drawing after every 1 MiB transfer would cost more than the copy; ten
// times a second is enough for the eye.
constexpr std::int64_t kRedrawMs = 100;

volatile std::sig_atomic_t stop_signal = 0;

#ifdef _WIN32
std::int64_t NowMs() { return static_cast<std::int64_t>(::GetTickCount64()); }

// Ctrl-C and Ctrl-Break in the console stop the run as SIGINT does on Linux;
// closing the console as SIGTERM.
BOOL WINAPI NoteConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
    return FALSE;
  stop_signal = event == CTRL_CLOSE_EVENT ? SIGTERM : SIGINT;
  return TRUE;
}
#else
void NoteStopSignal(int signal) { stop_signal = signal; }

std::int64_t NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}
#endif

}  // namespace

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
  start_ms_ = last_draw_ms_ = NowMs();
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
  const double elapsed = static_cast<double>(NowMs() - start_ms_) / 1000.0;
  std::fprintf(bar_, "\r\033[K%s", engine::ProgressLine(done_, total_, elapsed, kLineWidth).c_str());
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

void WatchStopSignals() { ::SetConsoleCtrlHandler(NoteConsoleEvent, TRUE); }
#else
bool ErrorStreamShowsBar() { return ::isatty(STDERR_FILENO) != 0; }

void WatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  // A closed terminal stops the run like SIGTERM; past the limit on file
  // sizes the write fails (EFBIG) and the run cleans up instead of dying.
  ::sigaction(SIGHUP, &action, nullptr);
  ::signal(SIGXFSZ, SIG_IGN);
}
#endif

int StopSignal() { return stop_signal; }

}  // namespace vimbrel
