#include "engine/recovery/Galois.h"

// The library's header declares C functions without saying so.
extern "C" {
#include <gf_complete.h>
}

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/digest/RecoveryDigests.h"

namespace engine::gf16 {
namespace {

// The library's default for 16-bit words is the polynomial the recovery
// files use; it is asked for explicitly, so a change of default cannot
// change our files. Split tables of 4 bits use the processor's vector
// shuffles for whole regions.
gf_t& Field() {
  static gf_t* field = [] {
    static gf_t instance;
    if (!gf_init_hard(&instance, 16, GF_MULT_SPLIT_TABLE, GF_REGION_DEFAULT, GF_DIVIDE_DEFAULT,
                      0x1100B, 16, 4, nullptr, nullptr) &&
        !gf_init_hard(&instance, 16, GF_MULT_DEFAULT, GF_REGION_DEFAULT, GF_DIVIDE_DEFAULT,
                      0x1100B, 0, 0, nullptr, nullptr))
      std::abort();  // only a library built without 16-bit fields fails here
    return &instance;
  }();
  return *field;
}

// The powers of 2 and their logarithms. 2 generates the field's whole
// multiplicative group, so its 65535 powers are every value but 0. Made
// once, by the library's own multiply: a rebuild asks for a power per piece
// and recovery block, thousands of times over.
struct PowerTables {
  std::uint16_t power[65535];
  std::uint16_t log[65536];
};

// On the heap: as a static object some toolchains (MinGW's) give its 256 KiB
// room in the program's file, which the extractors must keep small.
const PowerTables& Tables() {
  static const std::unique_ptr<PowerTables> tables = [] {
    auto made = std::make_unique<PowerTables>();
    std::uint16_t value = 1;
    for (std::uint32_t e = 0; e < 65535; ++e) {
      made->power[e] = value;
      made->log[value] = static_cast<std::uint16_t>(e);
      value = Multiply(value, 2);
    }
    return made;
  }();
  return *tables;
}

}  // namespace

std::uint16_t Multiply(std::uint16_t a, std::uint16_t b) {
  gf_t& gf = Field();
  return static_cast<std::uint16_t>(gf.multiply.w32(&gf, a, b));
}

std::uint16_t Divide(std::uint16_t a, std::uint16_t b) {
  gf_t& gf = Field();
  return static_cast<std::uint16_t>(gf.divide.w32(&gf, a, b));
}

std::uint16_t PowerOfTwo(std::uint64_t exponent) { return Tables().power[exponent % 65535]; }

std::uint16_t LogOfTwo(std::uint16_t value) { return Tables().log[value]; }

void MultiplyAdd(const void* source, void* destination, std::uint16_t factor, std::size_t bytes) {
  if (factor == 0 || bytes == 0) return;
  gf_t& gf = Field();
  auto* src = const_cast<void*>(source);  // the library's signature lacks const; it only reads
  constexpr std::size_t kStep = std::size_t{1} << 30;  // its count is an int
  for (std::size_t done = 0; done < bytes; done += kStep) {
    const std::size_t n = bytes - done < kStep ? bytes - done : kStep;
    gf.multiply_region.w32(&gf, static_cast<char*>(src) + done,
                           static_cast<char*>(destination) + done, factor, static_cast<int>(n), 1);
  }
}

// Gauss-Jordan elimination on the matrix and the inverse side by side, a
// line of each per row, padded to whole vector words: each row operation is
// one region multiply-add of the field library, over the columns from the
// pivot's on (those before it are 0 in the pivot's line).
bool Invert(const std::vector<std::uint16_t>& matrix, std::vector<std::uint16_t>& inverse, int n,
            const std::function<void()>& each_column) {
  const auto size = static_cast<std::size_t>(n);
  const std::size_t width = (2 * size + 31) / 32 * 32;  // words per line: 64-byte multiples
  RecoveryWindow memory((size + 1) * width * sizeof(std::uint16_t));
  auto* words = reinterpret_cast<std::uint16_t*>(memory.get());
  std::memset(words, 0, (size + 1) * width * sizeof(std::uint16_t));
  std::vector<std::uint16_t*> lines(size);
  for (std::size_t r = 0; r < size; ++r) {
    lines[r] = words + r * width;
    std::memcpy(lines[r], &matrix[r * size], size * sizeof(std::uint16_t));
    lines[r][size + r] = 1;
  }
  std::uint16_t* spare = words + size * width;  // the pivot's line scaled
  for (std::size_t col = 0; col < size; ++col) {
    each_column();
    std::size_t pivot = col;
    while (pivot < size && lines[pivot][col] == 0) ++pivot;
    if (pivot == size) return false;
    std::swap(lines[col], lines[pivot]);
    const std::size_t from = col / 32 * 32;
    const std::size_t bytes = (width - from) * sizeof(std::uint16_t);
    std::memset(spare + from, 0, bytes);
    MultiplyAdd(lines[col] + from, spare + from, Divide(1, lines[col][col]), bytes);
    std::swap(lines[col], spare);
    for (std::size_t r = 0; r < size; ++r)
      if (r != col && lines[r][col] != 0)
        MultiplyAdd(lines[col] + from, lines[r] + from, lines[r][col], bytes);
  }
  inverse.resize(size * size);
  for (std::size_t r = 0; r < size; ++r)
    std::memcpy(&inverse[r * size], lines[r] + size, size * sizeof(std::uint16_t));
  return true;
}


}  // namespace engine::gf16
