// The one surface through which the operations show themselves: a progress
// bar, a one-line status text and modal messages, and beside them what a run
// is doing in bytes. The dialogs implement it with their widgets, the
// command-line tool with a terminal bar, the tests with a recorder.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

class Reporter {
 public:
  virtual ~Reporter() = default;

  // Bounds of the progress bar; the operations pass 1 and a block count.
  virtual void SetProgressRange(int lower, int upper) = 0;
  virtual void SetProgressStep(int step) = 0;
  // Advances by the step; past the upper bound the bar starts again at the
  // lower bound.
  virtual void StepProgress() = 0;
  virtual void SetProgressPos(int pos) = 0;
  // An empty text clears the status line.
  virtual void SetStatus(const std::string& text) = 0;
  // A modal message with an OK button; returns when it is closed.
  virtual void ShowMessage(const std::string& text) = 0;
  // A message telling why the run failed, shown as any other; a front end
  // that prints its messages sets it apart from the notes beside it.
  virtual void ShowFailure(const std::string& text) { ShowMessage(text); }
  // What a failed self-extracting split leaves on disk. It keeps to its two
  // messages, so a window tells this in its status line; a front end that
  // prints its messages prints this among them.
  virtual void ShowLeftOnDisk(const std::string& text) { SetStatus(text); }

  // What a run does, in bytes, for a front end that shows more than the
  // bar: the bytes it will write in all (header, image and trailer
  // included), each piece as it starts, and every transfer. The dialogs
  // show only the bar and the status line and leave these alone.
  struct Piece {
    int index = 0;            // 0 to count - 1
    int count = 0;            // pieces in the set
    std::string name;         // the piece's file
    std::int64_t bytes = 0;   // what it holds (or, while reading, its length)
  };
  // |total_bytes| is kUnknownLength for a source read until it ends.
  static constexpr std::int64_t kUnknownLength = -1;
  virtual void BeginRun(std::int64_t /*total_bytes*/) {}
  virtual void BeginPiece(const Piece& /*piece*/) {}
  virtual void Transferred(std::int64_t /*bytes*/) {}

  // Asked after every transfer: true ends the run there, as a failure with
  // the message "Operation Stopped" (engine::OperationStopped). A window
  // asks its user; the command-line tool answers for a signal.
  virtual bool StopRequested() { return false; }

  // A yes-or-no question the run cannot answer itself (go on without what
  // it cannot read?). A front end that cannot ask answers no.
  virtual bool Confirm(const std::string& /*question*/) { return false; }
};

// Position bookkeeping shared by the widget-backed reporters: range, step and
// the wrap-around of a step past the upper bound.
class ProgressModel {
 public:
  void SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper > lower ? upper : lower;
    pos_ = Clamp(pos_);
  }
  void SetStep(int step) { step_ = step; }
  void Step() {
    pos_ += step_;
    if (pos_ > upper_) pos_ = lower_ + (pos_ - upper_ - 1) % (upper_ - lower_ + 1);
  }
  void SetPos(int pos) { pos_ = Clamp(pos); }

  int lower() const { return lower_; }
  int upper() const { return upper_; }
  int pos() const { return pos_; }
  // Filled fraction, 0 to 1.
  double Fraction() const {
    return upper_ == lower_ ? 0.0 : double(pos_ - lower_) / double(upper_ - lower_);
  }

 private:
  int Clamp(int p) const { return p < lower_ ? lower_ : p > upper_ ? upper_ : p; }

  int lower_ = 0;
  int upper_ = 100;
  int step_ = 10;
  int pos_ = 0;
};

}  // namespace engine
