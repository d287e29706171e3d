// The operations' reports drawn on a Win32 dialog's progress control and
// status line, and their messages shown in message boxes; shared by the
// splitter's and the extractor's windows on Windows.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include "engine/Reporter.h"

namespace ui::windows {

// While a run goes, the window stays alive: its messages are handled after
// every transfer, so it repaints and moves, and Exit, Escape or the close
// box (whose handlers call AskToStop) can stop the run after the current
// block. The dialog's handlers must not start a second run meanwhile.
class DialogReporter final : public engine::Reporter {
 public:
  // Messages are titled |title|. Attach before the first report.
  explicit DialogReporter(std::wstring title) : title_(std::move(title)) {}
  void Attach(HWND dialog, int progress_id, int status_id);

  void SetProgressRange(int lower, int upper) override;
  void SetProgressStep(int step) override;
  void StepProgress() override;
  void SetProgressPos(int pos) override;
  void SetStatus(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  // In the status line, and whole in the next message box, below its text:
  // the status line shows only the start of a long text.
  void ShowLeftOnDisk(const std::string& text) override;
  bool Confirm(const std::string& question) override;
  bool StopRequested() override;

  // A run between these two: the stop request and what it saw are cleared
  // first; afterwards a stopped run leaves the bar empty and the line of
  // what it was doing cleared, as after a failure, but keeps a text the run
  // put there afterwards (what it left behind).
  void BeginRunning();
  void EndRunning();
  bool running() const { return running_; }
  // The lines that follow the message of a stopped run in its box: what the
  // run left and what to do now. Empty for none.
  void SetStopNote(std::string note) { stop_note_ = std::move(note); }
  // Exit, Escape or the close box during a run: asks |question|; returns
  // whether the user said yes (the run then stops after its block).
  bool AskToStop(const std::string& question);
  // A yes-or-no question titled as the messages; true for yes.
  bool Ask(const std::string& question);

 private:
  LRESULT Send(int control, UINT message, WPARAM w, LPARAM l);
  std::string StatusText() const;
  void Pump();

  std::wstring title_;
  HWND dialog_ = nullptr;
  int progress_id_ = 0;
  int status_id_ = 0;
  bool running_ = false;
  bool stop_ = false;
  bool stop_seen_ = false;
  std::string status_at_stop_;
  std::string stop_note_;
  std::string left_on_disk_;
};

}  // namespace ui::windows
