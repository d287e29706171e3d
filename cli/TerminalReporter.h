// How carvex-cli shows a running operation: messages kept for the caller to
// print once the outcome is known, and on a terminal a one-line progress bar
// with bytes, rate and estimated time left, from the bytes the operation
// reports as it moves them.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/ProgressText.h"
#include "terminal/BarReporter.h"

namespace cli {

using engine::FormatBytes;
using engine::FormatDuration;
using engine::ProgressLine;

class TerminalReporter final : public terminal::BarReporter {
 public:
  // |progress| receives the bar, or nothing at all when null.
  explicit TerminalReporter(std::ostream* progress,
                            terminal::ProgressBar::Clock clock = terminal::MonotonicMs);

  // A failure is kept apart from the notes beside it: it is printed as an
  // error.
  struct Shown {
    std::string text;
    bool failure = false;
  };

  void ShowMessage(const std::string& text) override { shown_.push_back({text, false}); }
  void ShowFailure(const std::string& text) override { shown_.push_back({text, true}); }
  void ShowLeftOnDisk(const std::string& text) override { shown_.push_back({text, false}); }

  // The bar runs from BeginRun, against the total it announces; before it
  // nothing is drawn.
  void BeginRun(std::int64_t total_bytes) override { bar_.Begin(total_bytes); }

  const std::vector<Shown>& shown() const { return shown_; }
  // The texts shown, failures and notes alike, in their order.
  std::vector<std::string> messages() const;

 private:
  // The bar's text to the progress stream, which is there whenever the bar
  // gives any.
  void Write(const std::string& text) override;

  std::ostream* progress_;
  std::vector<Shown> shown_;
};

}  // namespace cli
