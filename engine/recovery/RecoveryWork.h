// What writing, scanning and rebuilding recovery files share: the windows
// they work in, the field arithmetic on whole windows, and small helpers.
// Internal to the recovery code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/digest/RecoveryDigests.h"
#include "engine/Reporter.h"
#include "platform/File.h"

namespace engine {

// Window memory in all: the accumulators of every block and the window
// being read share it, within these bounds for one window.
inline constexpr std::size_t kWindowBudget = 32u << 20;
inline constexpr std::size_t kLargestWindow = 4u << 20;
inline constexpr std::size_t kSmallestWindow = 64u << 10;
// Recovery files are read in chunks of this size.
inline constexpr std::size_t kScanChunk = 1u << 20;

using Window = RecoveryWindow;

// The size of each of |buffers| windows over a slice of |slice| bytes: a
// multiple of 64, never 0.
std::size_t WindowSize(int buffers, std::uint64_t slice);
std::uint64_t RoundUp4(std::uint64_t n);
// |path| up to its file name, with its trailing separator.
std::string FolderOf(const std::string& path);
// Throws OperationStopped when the reporter asks to stop.
void CheckStop(Reporter& reporter);

// The factor input slice |slice| is multiplied by in recovery block
// |exponent|: its constant to that power.
std::uint16_t Factor(int slice, std::uint32_t exponent);

// |source| times each of |factors| added into the matching |sums|, over
// |width| bytes, on both halves of the width at once.
void MultiplyAddAll(const char* source, const std::vector<char*>& sums,
                    const std::vector<std::uint16_t>& factors, std::size_t width);

// Writes |count| bytes in blocks of the copy's size.
void WriteInBlocks(platform::File& file, const char* data, std::size_t count);

// Threads for the digests of recovery blocks and rebuilt pieces.
int DigestLanes();

// Fills |buffer| with |count| bytes of |file| from |offset|, zeros after
// its end.
std::size_t ReadPadded(platform::File& file, std::int64_t offset, char* buffer,
                       std::size_t count);

}  // namespace engine
