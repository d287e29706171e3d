#include "engine/SizeTables.h"

#include <cassert>

#include "platform/TransferBlock.h"

namespace engine {

const std::array<const char*, kNumSizes> kSizeLabelsMB = {"1.38", "5",   "10",  "20",
                                                          "50",   "100", "200", "650"};
const std::array<const char*, kNumSizes> kSizeLabelsKB = {"10",  "20",  "50",  "100",
                                                          "200", "400", "512", "1024"};

void InitSizeTables(SizeTables& tables) {
  tables.sizes_kb = {10.0f, 20.0f, 50.0f, 100.0f, 200.0f, 400.0f, 512.0f, 1024.0f};
  tables.sizes_mb = {1.38f, 5.0f, 10.0f, 20.0f, 50.0f, 100.0f, 200.0f, 650.0f};
}

std::int64_t PieceSizeBytes(const SizeTables& tables, Unit unit, int index) {
  assert(index >= 0 && index < kNumSizes);
  // The product is taken in double: exact for these powers of two, and the
  // truncation then sees the single-precision value as it is.
  if (unit == Unit::kMB)
    return static_cast<std::int64_t>(double(tables.sizes_mb[index]) * 1024.0 * 1024.0);
  return static_cast<std::int64_t>(double(tables.sizes_kb[index]) * 1024.0);
}

std::int64_t BlocksPerPiece(std::int64_t bytes) {
  return bytes / static_cast<std::int64_t>(platform::kTransferBlockSize) + 1;
}

}  // namespace engine
