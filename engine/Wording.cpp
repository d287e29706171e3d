/*
 * Builds the number texts of messages, with Counted joining GroupDigits to the noun.
 */
#include "engine/Wording.h"

#include "formats/NumberText.h"

namespace engine {

std::string GroupDigits(std::int64_t value) {
  std::string digits;
  formats::FormatNumber(value < 0 ? -value : value, digits);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: in 12345 at i = 2, with 3 left.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return value < 0 ? "-" + grouped : grouped;
}

std::string Counted(std::int64_t count, const char* one, const char* many) {
  return GroupDigits(count) + " " + Plural(count, one, many);
}

}  // namespace engine
