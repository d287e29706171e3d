// The copy path on Windows: every transfer goes through the caller's block;
// the system has no file-to-file splice for a loop to use.
#include "platform/Copy.h"

namespace platform {

std::size_t CopyMeasured(File& in, File& out, char* block, std::size_t count,
                         std::int64_t& remaining) {
  const std::size_t got = ReadMeasured(in, block, count, remaining);
  if (got > 0) out.Write(block, got);
  return got;
}

}  // namespace platform
