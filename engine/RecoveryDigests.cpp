/*
 * Feeds each run of bytes to two MD5s and a CRC32 at once, and on a lane sets the finished digests
 * aside per piece.
 */
#include "engine/RecoveryDigests.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

namespace engine {

InputDigests::InputDigests() : crc(static_cast<std::uint32_t>(::crc32(0, nullptr, 0))) {}

void InputDigests::Update(const char* data, std::size_t size) {
  if (length < formats::kPar2HeadLength) {
    // Until the last line, length counts only earlier bytes, so a run crossing the limit gives the
    // head just the part below it.
    const auto part = static_cast<std::size_t>(
        std::min<std::uint64_t>(size, formats::kPar2HeadLength - length));
    head_part.Update(data, part);
  }
  file.Update(data, size);
  // zlib takes lengths of at most 4 GiB at a time.
  for (std::size_t done = 0; done < size;) {
    const auto part = static_cast<uInt>(std::min<std::size_t>(size - done, 1u << 30));
    crc = static_cast<std::uint32_t>(::crc32(crc, reinterpret_cast<const Bytef*>(data + done), part));
    done += part;
  }
  length += size;
}

formats::Md5Digest InputDigests::HeadDigest() { return head = head_part.Finish(); }

void RecoveryLane::End() {
  current_.HeadDigest();
  pieces_.push_back(std::move(current_));
  current_ = InputDigests();
}

}  // namespace engine
