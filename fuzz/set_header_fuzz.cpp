// Reading a set header from whatever piece 0 starts with.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/NumberText.h"
#include "formats/SetFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data),
                               size < formats::kSetHeaderSize ? size : formats::kSetHeaderSize);
  const formats::SetHeader header = formats::ReadSetHeader(bytes);

  std::string_view text = bytes.substr(0, bytes.find('\0'));
  const bool tagged = text.size() >= 2 && text[0] == 'Z' && text[1] == 'Q';
  if (header.valid != tagged) std::abort();
  if (tagged) {
    const std::string_view count = text.substr(text.size() > 4 ? text.size() - 4 : 0);
    if (header.count != formats::ParseNumber(count)) std::abort();
  }
  // What the writer encodes, the reader reads back.
  if (header.valid && header.count >= 0 && header.count <= formats::kMaxPlainPieces) {
    const formats::SetHeader again = formats::ReadSetHeader(formats::EncodeSetHeader(header.count));
    if (!again.valid || again.count != header.count) std::abort();
  }
  return 0;
}
