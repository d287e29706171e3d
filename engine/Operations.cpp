#include "engine/Operations.h"

namespace engine {

Splitter::Splitter(Reporter& reporter) : reporter_(reporter) { InitSizeTables(tables_); }

bool Splitter::Run(const RunSettings& settings) {
  settings_ = settings;
  if (settings.operation == Operation::kSplice) return Splice();
  return settings.self_extracting ? SelfExtractSplit() : Split();
}

template <typename Body>
bool Splitter::Reported(std::size_t max_chars, Body body) {
  try {
    body();
    return true;
  } catch (const platform::FileError& e) {
    reporter_.ShowMessage(e.Text(max_chars));
  } catch (const OperationError& e) {
    reporter_.ShowMessage(e.what());
  }
  return false;
}

bool Splitter::Split() {
  return Reported(kErrorTextMax, [this] { SplitPieces(); });
}

bool Splitter::Splice() {
  return Reported(kErrorTextMax, [this] { SplicePieces(); });
}

bool Splitter::SelfExtractSplit() {
  const bool ok = Reported(kErrorTextMaxSelfExtract, [this] {
    PrepareSelfExtract();
    WriteExecutablePiece();
    WriteRemainingPieces();
  });
  if (source_.IsOpen()) {
    try {
      source_.Close();
    } catch (const platform::FileError&) {
      // The run has failed already; its message has been shown.
    }
  }
  reporter_.ShowMessage(ok ? kMsgSuccess : kMsgErrorDuringOperation);
  return ok;
}

void Splitter::FinishRun(platform::File& last) {
  last.Close();
  reporter_.SetProgressPos(1);
  reporter_.SetStatus("");
  reporter_.ShowMessage(kMsgSuccess);
}

platform::Block AllocateTransferBlock(const char* no_memory_text) {
  platform::Block block = platform::AllocateBlock(platform::kTransferBlockSize);
  if (block == nullptr) throw OperationError(no_memory_text);
  return block;
}

}  // namespace engine
