// Arithmetic in GF(2^16) with the generator polynomial x^16 + x^12 + x^3 +
// x + 1 (0x1100B), the field the recovery files' sums are taken in, on
// 16-bit little-endian words. Every call into the field library sits behind
// these few functions (and the matrix inversion, which is made of them), so another build (another library, another system)
// replaces this file's implementation only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace engine::gf16 {

std::uint16_t Multiply(std::uint16_t a, std::uint16_t b);
// REQUIRES: b != 0.
std::uint16_t Divide(std::uint16_t a, std::uint16_t b);
// 2 to the power |exponent|, from a table of the 65535 powers made once.
std::uint16_t PowerOfTwo(std::uint64_t exponent);
// The power of 2 that |value| is. REQUIRES: value != 0.
std::uint16_t LogOfTwo(std::uint16_t value);

// |destination| ^= |factor| * |source|, word by word, over |bytes| bytes (a
// multiple of 4). Both regions are best aligned to 16 bytes alike.
void MultiplyAdd(const void* source, void* destination, std::uint16_t factor, std::size_t bytes);

// The inverse of |matrix| (n x n, row-major) into |inverse|, or false when
// it has none. |each_column| is called before each column of the
// elimination (a stop check, which may throw).
bool Invert(const std::vector<std::uint16_t>& matrix, std::vector<std::uint16_t>& inverse, int n,
            const std::function<void()>& each_column);

}  // namespace engine::gf16
