// How carvex-cli shows a running operation: messages kept for the caller to
// print once the outcome is known, and on a terminal a one-line progress bar
// with bytes, rate and estimated time left.
//
// The operations report transfers, not bytes, so the bytes come from an
// OutputMeter that watches the files being written.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Reporter.h"

namespace cli {

// Bytes written so far by an operation, measured on disk.
class OutputMeter {
 public:
  virtual ~OutputMeter() = default;
  // Called with every status text the operation shows.
  virtual void OnStatus(const std::string& text) = 0;
  virtual std::int64_t BytesWritten() = 0;
};

// One output file: the joined or extracted file.
class SingleFileMeter final : public OutputMeter {
 public:
  explicit SingleFileMeter(std::string path) : path_(std::move(path)) {}
  void OnStatus(const std::string&) override {}
  std::int64_t BytesWritten() override;

 private:
  std::string path_;
};

// A set being written piece by piece: the status text names the piece in
// hand, after |prefix| ("Writing " for the self-extracting split, nothing
// for the plain split). Finished pieces are measured once, when the next
// one starts.
class PieceSetMeter final : public OutputMeter {
 public:
  explicit PieceSetMeter(std::string prefix) : prefix_(std::move(prefix)) {}
  void OnStatus(const std::string& text) override;
  std::int64_t BytesWritten() override;

 private:
  std::string prefix_;
  std::string current_;
  std::int64_t finished_ = 0;
};

// "1.5 GiB", "512.0 KiB", "12 B".
std::string FormatBytes(std::int64_t bytes);
// "0:07", "1:02:03"; "--:--" when unknown (negative).
std::string FormatDuration(double seconds);

// The progress line for |done| of |total| bytes after |elapsed| seconds, at
// most |width| characters.
std::string ProgressLine(std::int64_t done, std::int64_t total, double elapsed, int width);

class TerminalReporter final : public platform::Reporter {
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
  void SetStatus(const std::string& text) override;
  void ShowMessage(const std::string& text) override { messages_.push_back(text); }

  // Measures the output with |meter| from now on, against the |total| bytes
  // it will have; until then no bar is drawn. |meter| must outlive this
  // object.
  void Track(OutputMeter& meter, std::int64_t total);

  // Erases the bar, leaving the line clean for the messages.
  void Finish();

  const std::vector<std::string>& messages() const { return messages_; }

 private:
  void Draw();

  std::ostream* progress_;
  OutputMeter* meter_ = nullptr;
  std::int64_t total_ = 0;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
  bool drawn_ = false;
  std::vector<std::string> messages_;
};

}  // namespace cli
