// What the reporters of carvex-cli and of the extractor's terminal mode
// share: a run is shown as the one-line bar alone (the window's progress
// calls have nothing to draw here), and a stop signal asks the run to stop.
// Each says where the bar's text goes and what becomes of the messages.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Reporter.h"
#include "terminal/ProgressBar.h"

namespace terminal {

class BarReporter : public engine::Reporter {
 public:
  BarReporter(const BarReporter&) = delete;
  BarReporter& operator=(const BarReporter&) = delete;

  void SetProgressRange(int, int) override {}
  void SetProgressStep(int) override {}
  void StepProgress() override { Write(bar_.Step()); }
  void SetProgressPos(int) override {}
  void SetStatus(const std::string&) override {}
  void Transferred(std::int64_t bytes) override { bar_.Add(bytes); }
  // True once SIGINT, SIGTERM or SIGHUP (Ctrl-C or Ctrl-Break on Windows)
  // has arrived (StopSignals.h).
  bool StopRequested() override;

  // Erases the bar, leaving the line clean for the messages.
  void Finish() { Write(bar_.Erase()); }

 protected:
  explicit BarReporter(ProgressBar bar) : bar_(bar) {}
  ~BarReporter() override = default;

  // Writes the bar's |text| where the bar is shown; empty text writes
  // nothing.
  virtual void Write(const std::string& text) = 0;

  ProgressBar bar_;
};

}  // namespace terminal
