// The two fixed lists of piece sizes and how a choice becomes a byte count.
#pragma once

#include <array>
#include <cstdint>

namespace engine {

enum class Unit { kMB = 0, kKB = 1 };

inline constexpr int kNumSizes = 8;
inline constexpr std::int64_t kBytesPerMB = 1024 * 1024;
inline constexpr std::int64_t kBytesPerKB = 1024;

// Texts shown in the size list, in table order.
extern const std::array<const char*, kNumSizes> kSizeLabelsMB;
extern const std::array<const char*, kNumSizes> kSizeLabelsKB;

// Values of the two tables, single precision as the sizes were always
// computed: 1.38 MB is 1.37999999523... and gives 1,447,034 bytes.
struct SizeTables {
  std::array<float, kNumSizes> sizes_kb{};
  std::array<float, kNumSizes> sizes_mb{};
};

void InitSizeTables(SizeTables& tables);

// Piece size S in bytes for entry |index| of |unit|'s table, truncated.
// REQUIRES: 0 <= index < kNumSizes.
std::int64_t PieceSizeBytes(const SizeTables& tables, Unit unit, int index);

// Transfer blocks per piece of |bytes|: floor(bytes / 1 MiB) + 1.
std::int64_t BlocksPerPiece(std::int64_t bytes);

}  // namespace engine
