/*
 * Holds what the operations share: OnRun stores the settings and picks the operation, which reads
 * them back from settings_. Plain split and splice move their data through CopyPiece and end in
 * FinishRun, which reports success only once the last file has closed.
 */
#include "carvex/Operations.h"

#include <algorithm>

#include "formats/PieceName.h"

namespace carvex {

CarvexOperations::CarvexOperations(platform::Reporter& reporter) : reporter_(reporter) {
  InitSizeTables();
}

bool CarvexOperations::OnRun(const RunSettings& settings) {
  settings_ = settings;
  if (settings.operation == Operation::kSplice) return Splice();
  return settings.selfExtracting ? SelfExtractSplit() : Split();
}

bool CarvexOperations::CheckMemory(const void* block) {
  if (block != nullptr) return true;
  reporter_.ShowMessage(kMsgNoMemory);
  return false;
}

bool CarvexOperations::FinishRun(platform::File& last) {
  try {
    last.Close();
  } catch (const platform::FileError& e) {
    ShowFileError(e, kErrorTextMax);
    return false;
  }
  reporter_.SetProgressPos(1);
  reporter_.SetStatus("");
  reporter_.ShowMessage(kMsgSuccess);
  return true;
}

void CarvexOperations::ShowFileError(const platform::FileError& error, std::size_t max_chars) {
  reporter_.ShowMessage(error.Text(max_chars));
}

// Two limits end the loop because a plain split's last piece usually runs out of source before
// |done| reaches |wanted|; the transfer cap then stops it, the empty transfers still filling the
// progress bar. With |wanted| at two and a half blocks and enough data, the requests are one
// block, one block and half a block.
std::int64_t CarvexOperations::CopyPiece(platform::File& in, platform::File& out, char* block,
                                         std::int64_t wanted, std::int64_t& remaining,
                                         std::int64_t max_transfers) {
  const auto block_size = static_cast<std::int64_t>(platform::kTransferBlockSize);
  std::int64_t done = 0;
  for (std::int64_t transfers = 0; done < wanted && transfers < max_transfers; ++transfers) {
    const auto ask = static_cast<std::size_t>(std::min(wanted - done, block_size));
    const std::size_t got = platform::CopyMeasured(in, out, block, ask, remaining);
    done += static_cast<std::int64_t>(got);
    reporter_.StepProgress();
  }
  return done;
}

}  // namespace carvex
