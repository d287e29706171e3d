#include "cli/TerminalReporter.h"

#include "terminal/StopSignals.h"

namespace cli {

TerminalReporter::TerminalReporter(std::ostream* progress, terminal::ProgressBar::Clock clock)
    : bar_(progress == nullptr ? terminal::ProgressBar::Write()
                               : [progress](const std::string& text) { *progress << text << std::flush; },
           std::move(clock)) {}

bool TerminalReporter::StopRequested() { return terminal::StopSignal() != 0; }

}  // namespace cli
