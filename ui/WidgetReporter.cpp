/*
 * Passes a run's progress, status and messages to the dialog's widgets and tells the run whether
 * to stop. Progress goes through model_, which Show draws. StopRequested processes events and, on
 * first seeing a stop, records the status text that ClearAfterStop compares later.
 */
#include "ui/WidgetReporter.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Window.H>

#include <utility>

#include "engine/Messages.h"
#include "ui/Messages.h"

namespace ui {

WidgetReporter::WidgetReporter(Fl_Progress& progress, Fl_Box& status, std::string title)
    : progress_(progress), status_(status), title_(std::move(title)) {}

void WidgetReporter::SetProgressRange(int lower, int upper) {
  model_.SetRange(lower, upper);
  Show();
}

void WidgetReporter::SetProgressStep(int step) { model_.SetStep(step); }

void WidgetReporter::StepProgress() {
  model_.Step();
  Show();
}

void WidgetReporter::SetProgressPos(int pos) {
  model_.SetPos(pos);
  Show();
}

void WidgetReporter::SetStatus(const std::string& text) {
  status_.copy_label(text.c_str());
  status_.redraw();
  // Flushing draws the new text at once without handling events; those wait for StopRequested.
  if (status_.window() != nullptr && status_.window()->shown()) Fl::flush();
}

void WidgetReporter::ShowMessage(const std::string& text) {
  std::string shown = text;
  if (text == engine::kMsgStopped && !stopNote_.empty()) shown += "\n\n" + stopNote_;
  // The exchange empties leftOnDisk_, so the text appears in one box only.
  if (!leftOnDisk_.empty()) shown += "\n\n" + std::exchange(leftOnDisk_, {});
  ShowMessageBox(title_, shown);
}

void WidgetReporter::ShowLeftOnDisk(const std::string& text) {
  SetStatus(text);
  leftOnDisk_ = text;
}

bool WidgetReporter::Confirm(const std::string& question) {
  return AskQuestion(title_, question);
}

bool WidgetReporter::StopRequested() {
  Fl_Window* window = progress_.window();
  if (window != nullptr && window->shown()) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastEvents_ >= kEventInterval) {
      // Set before the check, so a nested call from a handler within the interval does not process
      // events again.
      lastEvents_ = now;
      Fl::check();  // may run a handler that calls RequestStop
    }
  }
  // Tested after the events, so a stop requested by a handler counts in this same call.
  if (stop_ && !stopSeen_) {
    stopSeen_ = true;
    statusAtStop_ = status_.label() != nullptr ? status_.label() : "";
  }
  return stop_;
}

void WidgetReporter::ClearAfterStop() {
  // Needs stopSeen_, so it has to run before ClearStop resets that flag.
  if (!stopSeen_) return;
  SetProgressPos(model_.lower());
  if ((status_.label() != nullptr ? status_.label() : "") == statusAtStop_) SetStatus("");
}

void WidgetReporter::Show() {
  // The bar runs from 0 to 1 because it is given the model's fraction, not its position.
  progress_.minimum(0.0f);
  progress_.maximum(1.0f);
  progress_.value(static_cast<float>(model_.Fraction()));
  if (progress_.window() != nullptr && progress_.window()->shown()) Fl::flush();
}

}  // namespace ui
