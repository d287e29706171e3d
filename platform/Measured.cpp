// The measured read, the same on both sides: what differs is the copy
// (Copy.cpp splices where the kernel can; windows/Copy.cpp cannot).
#include "platform/Copy.h"

namespace platform {

std::size_t CountMeasured(const File& file, std::size_t got, std::size_t count,
                          std::int64_t& remaining) {
  remaining -= static_cast<std::int64_t>(got);
  if (got < count && remaining > 0) throw file.ShortReadError();
  return got;
}

std::size_t ReadMeasured(File& file, void* buffer, std::size_t count, std::int64_t& remaining) {
  return CountMeasured(file, file.Read(buffer, count), count, remaining);
}

}  // namespace platform
