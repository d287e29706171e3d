// Writing a set's recovery files. It works in windows across the pieces:
// a window of every piece at the same offset is read in turn, so memory
// stays a few windows per recovery block whatever the piece size, and the
// set is read once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Reporter.h"
#include "engine/digest/RecoveryDigests.h"

namespace engine {

// More recovery blocks than this are refused on the command line: each is
// written to a file of its own, held open while the set is read.
inline constexpr int kMaxRecoveryBlocks = 255;

// The recovery blocks a set of |pieces| pieces is given when |asked| are
// asked for: no more than it has pieces, since it cannot lose more.
int RecoveryBlocksFor(int asked, std::int64_t pieces);

// Says that |asked| recovery blocks were cut down to |given| for a set of
// |given| pieces.
std::string RecoveryCapText(int asked, int given);

// Reads the input files of a recovery set being written.
class InputReader {
 public:
  virtual ~InputReader() = default;
  // Up to |count| bytes of input |index| from |offset|; fewer only at its
  // end. Throws FileError.
  virtual std::size_t ReadAt(int index, std::int64_t offset, char* buffer, std::size_t count) = 0;
};

struct RecoveryInput {
  std::string name;  // the file name recorded (no folder)
  std::int64_t length = 0;
};

// The files WriteRecoveryFiles writes for |blocks| blocks beside |piece0|:
// the index first, then one volume per block.
std::vector<std::string> RecoveryFileNames(const std::string& piece0, int blocks);

// Writes the recovery files of the set whose piece 0 is |piece0| and whose
// pieces are |inputs| (read through |reader|): |blocks| recovery blocks of
// the size of the longest piece, rounded up to a multiple of 4. Each file is
// written under a temporary name and renamed into place. Recovery files of
// these names left by an earlier set go. |taken|, when given, holds each
// input's digests (in the order of |inputs|) taken as it was written: the
// pass then only reads for the recovery blocks. Throws FileError,
// OperationError.
void WriteRecoveryFiles(const std::string& piece0, const std::vector<RecoveryInput>& inputs,
                        InputReader& reader, int blocks, mode_t permissions, Reporter& reporter,
                        std::vector<InputDigests>* taken = nullptr);

}  // namespace engine
