// Rebuilding lost or damaged pieces from the recovery blocks, in windows
// across the pieces as the files were written.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/Reporter.h"
#include "engine/recovery/RecoveryScan.h"

namespace engine {

enum class RebuildResult {
  kRebuilt,
  kBlockDamaged,  // a recovery block failed its digest: it was taken out of the set
  kNoMatch,       // the rebuilt data differ from the files' digests
};

// Rebuilds every input of |set| whose state is not kGood: input i is
// written to |outputs[i]| (a temporary name in its folder renamed over the
// name itself, a symbolic link there included, after its digest was found
// right); nothing is put in place unless all are. With |modes|, input i
// gets exactly |modes[i]|, else what a new file gets. A block whose file
// cannot hold a slice counts as damaged. Honours a stop request throughout.
// REQUIRES: AssessRepair(...).Repairable(). Throws FileError,
// OperationError, OperationStopped.
[[nodiscard]] RebuildResult RebuildInputs(RecoverySet& set, const std::vector<InputState>& states,
                                          const std::vector<std::string>& outputs,
                                          Reporter& reporter,
                                          const std::vector<mode_t>& modes = {});

// RebuildInputs again without each block found damaged, while the blocks
// left suffice; when they do not, throws OperationError(|cannot| of the
// need that is left). Returns false when the rebuilt data did not match.
bool RebuildWithIntactBlocks(RecoverySet& set, const std::vector<InputState>& states,
                             const std::vector<std::string>& outputs, Reporter& reporter,
                             const std::function<std::string(const RepairNeed&)>& cannot,
                             const std::vector<mode_t>& modes = {});

// The permission bits each input of |set| is rebuilt with beside the set
// whose piece 0 is |piece0|: a piece's own as it is (a link's target's);
// for a piece that is gone, piece 0's, less the execute bits that are a
// self-extracting piece 0's own; for piece 0 gone, another piece's, and of
// a self-extracting set with execute added where read is set, less the
// umask. Set-id bits are never handed on.
std::vector<mode_t> RebuiltModes(const RecoverySet& set, const std::string& piece0);

}  // namespace engine
