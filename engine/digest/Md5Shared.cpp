// The parts of engine::Md5 that every implementation of the hash shares.
#include <algorithm>

#include "engine/digest/Md5.h"

namespace engine {

void Md5::UpdateZeros(std::uint64_t count) {
  static const unsigned char kZeros[4096] = {};
  while (count > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof kZeros));
    Update(kZeros, n);
    count -= n;
  }
}

formats::Md5Digest Md5::Of(const void* data, std::size_t size) {
  Md5 md5;
  md5.Update(data, size);
  return md5.Finish();
}

}  // namespace engine
