// ParseNumber against a plain reference: every byte folds in as a signed
// 8-bit digit, and the sum wraps modulo 2^32.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/NumberText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::int64_t reference = 0;
  for (std::uint8_t c : text) {
    int digit = (c - 48) & 0xff;
    if (digit > 127) digit -= 256;
    reference = static_cast<std::int64_t>(static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(reference) * 10u + static_cast<std::uint64_t>(digit)));
  }
  const auto expected = static_cast<std::int32_t>(static_cast<std::uint32_t>(reference));
  if (formats::ParseNumber(text) != expected) std::abort();
  return 0;
}
