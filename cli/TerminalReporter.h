// How carvex-cli shows a running operation: messages kept for the caller to
// print once the outcome is known, and on a terminal a one-line progress bar
// with bytes, rate and estimated time left, from the bytes the operation
// reports as it moves them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/ProgressText.h"
#include "engine/Reporter.h"

namespace cli {

using engine::FormatBytes;
using engine::FormatDuration;
using engine::ProgressLine;

class TerminalReporter final : public engine::Reporter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // |progress| receives the bar, or nothing at all when null.
  explicit TerminalReporter(std::ostream* progress, Clock clock = std::chrono::steady_clock::now);
  TerminalReporter(const TerminalReporter&) = delete;
  TerminalReporter& operator=(const TerminalReporter&) = delete;

  void SetProgressRange(int, int) override {}
  void SetProgressStep(int) override {}
  void StepProgress() override;
  void SetProgressPos(int) override {}
  void SetStatus(const std::string&) override {}
  void ShowMessage(const std::string& text) override { messages_.push_back(text); }
  void ShowLeftOnDisk(const std::string& text) override { messages_.push_back(text); }

  // The bar runs from BeginRun, against the total it announces; before it
  // nothing is drawn.
  void BeginRun(std::int64_t total_bytes) override;
  void Transferred(std::int64_t bytes) override { done_ += bytes; }
  // True once SIGINT or SIGTERM has arrived (cli/Signals.h).
  bool StopRequested() override;

  // Erases the bar, leaving the line clean for the messages.
  void Finish();

  const std::vector<std::string>& messages() const { return messages_; }

 private:
  void Draw();

  std::ostream* progress_;
  bool running_ = false;
  std::int64_t total_ = 0;
  std::int64_t done_ = 0;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
  bool drawn_ = false;
  std::vector<std::string> messages_;
};

}  // namespace cli
