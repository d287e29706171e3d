/*
 * Sends messages and the progress bar to two streams, of which the bar's may be null.
 */
#include "vimbrel/TerminalReporter.h"

namespace vimbrel {

TerminalReporter::TerminalReporter(std::FILE* messages, std::FILE* bar)
    : BarReporter(terminal::ProgressBar(bar != nullptr)), messages_(messages), bar_file_(bar) {}

void TerminalReporter::Write(const std::string& text) {
  // Must come before bar_file_ is used, since that pointer can be null.
  if (text.empty()) return;
  std::fputs(text.c_str(), bar_file_);
  std::fflush(bar_file_);
}

void TerminalReporter::ShowMessage(const std::string& text) {
  // Ends the bar first, so the message does not run into it.
  Finish();
  std::fprintf(messages_, "%s\n", text.c_str());
  std::fflush(messages_);
}

void TerminalReporter::BeginRun(std::int64_t total_bytes) {
  bar_.Begin(total_bytes);
  Write(bar_.Draw());
}

}  // namespace vimbrel
