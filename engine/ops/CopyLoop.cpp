/*
 * Moves bytes from a source to an output in block-sized transfers and reports each one. Copy uses
 * platform::CopyMeasured, or CopyHashed once HashInto has set a ring; remaining_ and ended_
 * outlive a call, so successive calls can fill several outputs from one source.
 */
#include "engine/ops/CopyLoop.h"

#include <algorithm>

#include "engine/Failure.h"
#include "platform/Copy.h"
#include "platform/Folder.h"
#include "platform/TransferBlock.h"

namespace engine {

// Beside the loop that uses it, not with the operations: the extractor
// takes its block without linking the splitter.
platform::Block AllocateTransferBlock(const char* no_memory_text) {
  platform::Block block = platform::AllocateBlock(platform::kTransferBlockSize);
  // Callers can use the block without a null test.
  if (block == nullptr) throw OperationError(no_memory_text);
  return block;
}

// Here too for the extractor's sake: every join reports what it cleaned up.
void ReportRemovedTemporaries(Reporter& reporter) {
  for (const std::string& path : platform::TakeRemovedTemporaries())
    reporter.ShowMessage("Removed \"" + path +
                          "\", a temporary file left by an earlier run that was stopped.");
  for (const std::string& path : platform::TakeRemovedPrivateFolders())
    reporter.ShowMessage("Removed \"" + path +
                         "\", a temporary folder left by an earlier run that was stopped.");
}

CopyLoop::CopyLoop(Reporter& reporter, platform::File& source, std::int64_t remaining,
                   AtEnd at_end)
    : reporter_(reporter), source_(source), remaining_(remaining), at_end_(at_end) {}

std::size_t CopyLoop::CopyHashed(platform::File& out, std::size_t count) {
  char* const block = ring_->NextBlock(count);
  const std::size_t got = platform::ReadMeasured(source_, block, count, remaining_);
  // Handed to the lanes before the write, so that hashing and writing overlap; both only read the
  // block.
  ring_->Hash(block, got, lanes_);
  if (got > 0) out.Write(block, got);
  return got;
}

std::int64_t CopyLoop::Copy(platform::File& out, char* block, std::int64_t wanted,
                            std::int64_t max_transfers) {
  const auto block_size = static_cast<std::int64_t>(platform::kTransferBlockSize);
  std::int64_t done = 0;
  // A wanted length of two and a half blocks takes three transfers, the last asking for half a
  // block. With kKeepStepping, a source that ends short of |wanted| leaves only |max_transfers| to
  // end the loop.
  for (std::int64_t transfers = 0; done < wanted && transfers < max_transfers; ++transfers) {
    if (ended_ && at_end_ == AtEnd::kStop) break;
    const auto ask = static_cast<std::size_t>(std::min(wanted - done, block_size));
    const std::size_t got = ring_ == nullptr
                                ? platform::CopyMeasured(source_, out, block, ask, remaining_)
                                : CopyHashed(out, ask);
    if (got == 0) ended_ = true;
    done += static_cast<std::int64_t>(got);
    reporter_.Transferred(static_cast<std::int64_t>(got));
    reporter_.StepProgress();
    // Asked after the transfer is written and counted, so a stop can leave a partial output, which
    // the caller has to discard.
    if (reporter_.StopRequested()) throw OperationStopped();
  }
  return done;
}

}  // namespace engine
