// How the extractor shows a run in a terminal: every message on standard
// error as the window words it, and, when standard error is a terminal, a
// one-line bar drawn from the bytes the engine reports. Written with stdio:
// the carried image has no room for iostreams.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "terminal/BarReporter.h"

namespace vimbrel {

class TerminalReporter final : public terminal::BarReporter {
 public:
  // |bar| receives the bar, or nothing when null; |messages| the texts.
  TerminalReporter(std::FILE* messages, std::FILE* bar);

  void ShowMessage(const std::string& text) override;

  // The bar shows at once, at 0.
  void BeginRun(std::int64_t total_bytes) override;

 private:
  void Write(const std::string& text) override;

  std::FILE* messages_;
  std::FILE* bar_file_;
};

}  // namespace vimbrel
