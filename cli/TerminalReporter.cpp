/*
 * Turns the base class's bar text into stream output, and copies out the stored texts without
 * their failure marks.
 */
#include "cli/TerminalReporter.h"

namespace cli {

TerminalReporter::TerminalReporter(std::ostream* progress, terminal::ProgressBar::Clock clock)
    : BarReporter(terminal::ProgressBar(progress != nullptr, clock)), progress_(progress) {}

std::vector<std::string> TerminalReporter::messages() const {
  std::vector<std::string> texts;
  for (const Shown& shown : shown_) texts.push_back(shown.text);
  return texts;
}

void TerminalReporter::Write(const std::string& text) {
  // Checked before the dereference, since a null stream comes with empty text; flushed so a
  // partial line shows at once.
  if (!text.empty()) *progress_ << text << std::flush;
}

}  // namespace cli
