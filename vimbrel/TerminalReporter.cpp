#include "vimbrel/TerminalReporter.h"

#include "terminal/StopSignals.h"

namespace vimbrel {

TerminalReporter::TerminalReporter(std::FILE* messages, std::FILE* bar)
    : messages_(messages), bar_file_(bar), bar_(bar != nullptr) {}

void TerminalReporter::Write(const std::string& text) {
  if (text.empty()) return;
  std::fputs(text.c_str(), bar_file_);
  std::fflush(bar_file_);
}

void TerminalReporter::ShowMessage(const std::string& text) {
  Finish();
  std::fprintf(messages_, "%s\n", text.c_str());
  std::fflush(messages_);
}

void TerminalReporter::BeginRun(std::int64_t total_bytes) {
  bar_.Begin(total_bytes);
  Write(bar_.Draw());
}

bool TerminalReporter::StopRequested() { return terminal::StopSignal() != 0; }

}  // namespace vimbrel
