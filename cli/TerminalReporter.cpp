#include "cli/TerminalReporter.h"

#include "terminal/StopSignals.h"

namespace cli {

TerminalReporter::TerminalReporter(std::ostream* progress, terminal::ProgressBar::Clock clock)
    : progress_(progress), bar_(progress != nullptr, clock) {}

void TerminalReporter::Write(const std::string& text) {
  if (!text.empty()) *progress_ << text << std::flush;
}

bool TerminalReporter::StopRequested() { return terminal::StopSignal() != 0; }

}  // namespace cli
