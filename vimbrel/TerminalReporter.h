// How the extractor shows a run in a terminal: every message on standard
// error as the window words it, and, when standard error is a terminal, a
// one-line bar drawn from the bytes the engine reports. Written with stdio:
// the carried image has no room for iostreams.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/Reporter.h"
#include "terminal/ProgressBar.h"

namespace vimbrel {

class TerminalReporter final : public engine::Reporter {
 public:
  // |bar| receives the bar, or nothing when null; |messages| the texts.
  TerminalReporter(std::FILE* messages, std::FILE* bar);
  TerminalReporter(const TerminalReporter&) = delete;
  TerminalReporter& operator=(const TerminalReporter&) = delete;

  void SetProgressRange(int, int) override {}
  void SetProgressStep(int) override {}
  void StepProgress() override { Write(bar_.Step()); }
  void SetProgressPos(int) override {}
  void SetStatus(const std::string&) override {}
  void ShowMessage(const std::string& text) override;

  // The bar shows at once, at 0.
  void BeginRun(std::int64_t total_bytes) override;
  void Transferred(std::int64_t bytes) override { bar_.Add(bytes); }
  // Ctrl-C or SIGTERM during a run (terminal::WatchStopSignals).
  bool StopRequested() override;

  // Erases the bar, leaving the line clean.
  void Finish() { Write(bar_.Erase()); }

 private:
  void Write(const std::string& text);

  std::FILE* messages_;
  std::FILE* bar_file_;
  terminal::ProgressBar bar_;
};

}  // namespace vimbrel
