#include "formats/NumberText.h"

#include <algorithm>
#include <cassert>

namespace formats {

void FormatNumber(std::int64_t value, std::string& text, int radix) {
  assert(value >= 0 && radix >= 2 && radix <= 10);
  const std::size_t start = text.size();
  do {
    text.push_back(static_cast<char>('0' + value % radix));
    value /= radix;
  } while (value != 0);
  std::reverse(text.begin() + static_cast<std::ptrdiff_t>(start), text.end());
}

std::int32_t ParseNumber(std::string_view text) {
  // Unsigned arithmetic gives the two's-complement wrap without undefined
  // behaviour; the result is read back as signed.
  std::uint32_t value = 0;
  for (char c : text) {
    const auto digit = static_cast<std::int8_t>(static_cast<std::uint8_t>(c) - 48u);
    value = value * 10u + static_cast<std::uint32_t>(static_cast<std::int32_t>(digit));
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace formats
