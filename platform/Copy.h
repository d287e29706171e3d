// The copy path: one transfer from file to file, in the kernel where it can
// be done there, else through the caller's transfer block. Apart from File
// because it is the hot loop of every operation and has its own reasons.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/File.h"

namespace platform {

// Reads up to |count| bytes from |file|, whose bytes still to come by its
// measured length are |remaining|; lowers |remaining| by what came. A file
// that ends while |remaining| is above zero has been cut short since it was
// measured: that throws the file's short-read error instead of passing a
// short copy off as complete.
std::size_t ReadMeasured(File& file, void* buffer, std::size_t count, std::int64_t& remaining);

// What ReadMeasured makes of the |got| bytes that came of the |count| asked
// of |file|: lowers |remaining| by them and throws the file's short-read
// error where the file ended before its measured length; returns |got|.
std::size_t CountMeasured(const File& file, std::size_t got, std::size_t count,
                          std::int64_t& remaining);

// One transfer: ReadMeasured of up to |count| bytes from |in| followed by the
// Write of what came to |out|, with the same results and errors. The kernel
// splices the bytes file to file through a pipe where it can, which spares
// the two copies through user memory; where it refuses (a file system that
// cannot splice, say), the bytes go through |block|. A failure on either
// side throws that side's error. REQUIRES: |block| holds |count| bytes.
std::size_t CopyMeasured(File& in, File& out, char* block, std::size_t count,
                         std::int64_t& remaining);

}  // namespace platform
