// Number texts shared by piece names and the set header.
//
// FormatNumber appends; ParseNumber never fails: it folds every character,
// digit or not, into a wrapping signed 32-bit value. Sets written by older
// copies of the splitter were read with exactly these rules, so they stay.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace formats {

// Appends the digits of |value| in |radix| (2 to 10) to |text|.
// REQUIRES: value >= 0, 2 <= radix <= 10.
void FormatNumber(std::int64_t value, std::string& text, int radix = 10);

// Reads |text| as a count: each character c adds (int8)(c - '0'),
// after multiplying by ten, with 32-bit wrap-around. Empty text gives 0.
std::int32_t ParseNumber(std::string_view text);

}  // namespace formats
