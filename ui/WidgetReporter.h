// The operations' reports drawn on a dialog's progress bar and status line,
// and their messages shown in message boxes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "engine/Reporter.h"

class Fl_Box;
class Fl_Progress;

namespace ui {

// Draws the operations' reports on |progress| and |status| and shows their
// messages titled |title|. While a run goes the window stays alive: the
// toolkit's events are processed from the run's transfers (at most every
// kEventInterval), so the window repaints and moves, and a handler can ask
// for the run to stop.
class WidgetReporter final : public engine::Reporter {
 public:
  WidgetReporter(Fl_Progress& progress, Fl_Box& status, std::string title);

  void SetProgressRange(int lower, int upper) override;
  void SetProgressStep(int step) override;
  void StepProgress() override;
  void SetProgressPos(int pos) override;
  void SetStatus(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  // In the status line, and whole in the next message box, below its text:
  // the status line shows only the end of a long text.
  void ShowLeftOnDisk(const std::string& text) override;
  bool StopRequested() override;
  bool Confirm(const std::string& question) override;

  // A run ends after its current transfer once this is called, until
  // ClearStop before the next run.
  void RequestStop() { stop_ = true; }
  void ClearStop() {
    stop_ = false;
    stopSeen_ = false;
  }
  // The lines that follow the message of a stopped run in its box: what the
  // run left and what to do now. Empty for none.
  void SetStopNote(std::string note) { stopNote_ = std::move(note); }
  // After a run that was stopped: the bar emptied and the line of what the
  // run was doing cleared, as after a failure; a text the run put there
  // afterwards (what it left behind) stays.
  void ClearAfterStop();

  const engine::ProgressModel& model() const { return model_; }

 private:
  void Show();

  Fl_Progress& progress_;
  Fl_Box& status_;
  std::string title_;
  engine::ProgressModel model_;
  bool stop_ = false;
  bool stopSeen_ = false;     // the run has seen the request
  std::string statusAtStop_;  // the status line then
  std::string stopNote_;
  std::string leftOnDisk_;  // for the next message box
  std::chrono::steady_clock::time_point lastEvents_{};
};

inline constexpr std::chrono::milliseconds kEventInterval{50};

}  // namespace ui
