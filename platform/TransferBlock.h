// The 1 MiB block through which every copy passes. Its allocation goes
// through a seam so that a test can make it fail and reach the
// "Not Enough Memory" paths.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace platform {

inline constexpr std::size_t kTransferBlockSize = 1024 * 1024;

using Block = std::unique_ptr<char[]>;

// A block of |size| bytes, or null when none can be had.
Block AllocateBlock(std::size_t size);

// Test seam: while set, AllocateBlock asks |hook| first; a false answer makes
// that allocation fail. An empty hook restores normal allocation.
void SetAllocationHook(std::function<bool(std::size_t size)> hook);

}  // namespace platform
