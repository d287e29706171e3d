// How the extractor shows a run in a terminal: every message on standard
// error as the window words it, and, when standard error is a terminal, a
// one-line bar drawn from the bytes the engine reports. Written with stdio:
// the carried image has no room for iostreams.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/Reporter.h"

namespace vimbrel {

class TerminalReporter final : public engine::Reporter {
 public:
  // |bar| receives the bar, or nothing when null; |messages| the texts.
  TerminalReporter(std::FILE* messages, std::FILE* bar);
  TerminalReporter(const TerminalReporter&) = delete;
  TerminalReporter& operator=(const TerminalReporter&) = delete;

  void SetProgressRange(int, int) override {}
  void SetProgressStep(int) override {}
  void StepProgress() override;
  void SetProgressPos(int) override {}
  void SetStatus(const std::string&) override {}
  void ShowMessage(const std::string& text) override;

  void BeginRun(std::int64_t total_bytes) override;
  void Transferred(std::int64_t bytes) override { done_ += bytes; }
  // Ctrl-C or SIGTERM during a run (WatchStopSignals).
  bool StopRequested() override;

  // Erases the bar, leaving the line clean.
  void Finish();

 private:
  void Draw();

  std::FILE* messages_;
  std::FILE* bar_;
  std::int64_t total_ = 0;
  std::int64_t done_ = 0;
  bool running_ = false;
  bool drawn_ = false;
  std::int64_t start_ms_ = 0;
  std::int64_t last_draw_ms_ = 0;
};

// True when standard error is a terminal that can draw the bar.
bool ErrorStreamShowsBar();

// From now on SIGINT, SIGTERM and SIGHUP ask the run to stop after the current
// transfer, so that the engine can clean up.
void WatchStopSignals();
// The signal that stopped the run, or 0.
int StopSignal();

}  // namespace vimbrel
