#include "cli/TerminalReporter.h"

namespace cli {

TerminalReporter::TerminalReporter(std::ostream* progress, terminal::ProgressBar::Clock clock)
    : BarReporter(terminal::ProgressBar(progress != nullptr, clock)), progress_(progress) {}

void TerminalReporter::Write(const std::string& text) {
  if (!text.empty()) *progress_ << text << std::flush;
}

}  // namespace cli
