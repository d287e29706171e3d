// Reading a set header from whatever piece 0 starts with.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/SetFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data),
                               size < formats::kSetHeaderSize ? size : formats::kSetHeaderSize);
  const formats::SetHeader header = formats::ReadSetHeader(bytes);

  const bool tagged = bytes.size() >= 2 && bytes[0] == 'Z' && bytes[1] == 'Q';
  if (header.tagged != tagged) std::abort();
  // A count is only ever four digits' worth, and only from four digits.
  if (header.count < 0 || header.count > formats::kMaxPlainPieces) std::abort();
  if (header.count != 0) {
    if (bytes.size() != formats::kSetHeaderSize) std::abort();
    for (char c : bytes.substr(2))
      if (c < '0' || c > '9') std::abort();
  }
  // What the writer encodes, the reader reads back.
  if (header.Describes()) {
    const formats::SetHeader again = formats::ReadSetHeader(formats::EncodeSetHeader(header.count));
    if (!again.Describes() || again.count != header.count) std::abort();
  }
  return 0;
}
