#include "vimbrel/TerminalReporter.h"

#include "terminal/StopSignals.h"

namespace vimbrel {

TerminalReporter::TerminalReporter(std::FILE* messages, std::FILE* bar)
    : messages_(messages),
      bar_(bar == nullptr ? terminal::ProgressBar::Write()
                          : [bar](const std::string& text) {
                              std::fputs(text.c_str(), bar);
                              std::fflush(bar);
                            }) {}

void TerminalReporter::ShowMessage(const std::string& text) {
  Finish();
  std::fprintf(messages_, "%s\n", text.c_str());
  std::fflush(messages_);
}

void TerminalReporter::BeginRun(std::int64_t total_bytes) {
  bar_.Begin(total_bytes);
  bar_.Draw();
}

bool TerminalReporter::StopRequested() { return terminal::StopSignal() != 0; }

}  // namespace vimbrel
