// The operations' reports drawn on a dialog's progress bar and status line,
// and their messages shown in message boxes.
#pragma once

#include <string>

#include "engine/Reporter.h"

class Fl_Box;
class Fl_Progress;

namespace ui {

// Draws the operations' reports on |progress| and |status| and shows their
// messages titled |title|. The window is flushed after each change so the bar
// moves while an operation runs; input is not processed meanwhile.
class WidgetReporter final : public engine::Reporter {
 public:
  WidgetReporter(Fl_Progress& progress, Fl_Box& status, std::string title);

  void SetProgressRange(int lower, int upper) override;
  void SetProgressStep(int step) override;
  void StepProgress() override;
  void SetProgressPos(int pos) override;
  void SetStatus(const std::string& text) override;
  void ShowMessage(const std::string& text) override;

  const engine::ProgressModel& model() const { return model_; }

 private:
  void Show();

  Fl_Progress& progress_;
  Fl_Box& status_;
  std::string title_;
  engine::ProgressModel model_;
};

}  // namespace ui
