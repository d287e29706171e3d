// The checksum file beside a set comes from anywhere: its reader must take
// any bytes without crashing or hanging, and every entry it accepts must
// read back the same from the line this program writes for it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/ChecksumFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const formats::ChecksumList list = formats::ParseChecksumFile(text);
  for (const formats::ChecksumEntry& entry : list.entries) {
    if (!list.Find(entry.name)) std::abort();
    const formats::ChecksumList again =
        formats::ParseChecksumFile(formats::ChecksumLine(entry.digest, entry.name));
    if (again.bad_line != 0 || again.entries.size() != 1 || again.entries[0].name != entry.name ||
        again.entries[0].digest != entry.digest)
      std::abort();
  }
  return 0;
}
