// Recovery files come from anywhere: the packet reader walks hostile bytes
// as the scan does (a header at every 4-byte step, its body where the
// length says) and must never read outside them, crash or hang. What it
// accepts must read back the same after writing it out again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/Par2.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// The body of an accepted packet, decoded by its type; whatever is decoded
// is written out and read again.
void CheckBody(formats::Par2Type type, std::string_view body) {
  switch (type) {
    case formats::Par2Type::kMain:
      if (const auto main = formats::DecodePar2Main(body)) {
        Require(main->slice_size > 0 && main->slice_size % 4 == 0);
        const std::string again = formats::EncodePar2Main(main->slice_size, main->ids);
        Require(again == body.substr(0, again.size()));
      }
      break;
    case formats::Par2Type::kFileDescription:
      if (const auto file = formats::DecodePar2FileDescription(body)) {
        Require(file->name.find('\0') == std::string::npos);
        const auto again = formats::DecodePar2FileDescription(formats::EncodePar2FileDescription(*file));
        Require(again && again->id == file->id && again->hash == file->hash &&
                again->head_hash == file->head_hash && again->length == file->length &&
                again->name == file->name);
      }
      break;
    case formats::Par2Type::kSliceChecksums:
      if (const auto checks = formats::DecodePar2SliceChecks(body))
        Require(formats::EncodePar2SliceChecks(checks->first, checks->second) == body);
      break;
    case formats::Par2Type::kRecoverySlice:
      if (body.size() >= formats::kPar2RecoveryStartSize) {
        const std::uint32_t exponent =
            formats::DecodePar2RecoveryExponent(reinterpret_cast<const unsigned char*>(body.data()));
        Require(formats::EncodePar2RecoveryStart(exponent) == body.substr(0, 4));
      }
      break;
    case formats::Par2Type::kCreator:
    case formats::Par2Type::kOther:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  while (at + formats::kPar2HeaderSize <= size) {
    const auto header = formats::DecodePar2Header(data + at);
    if (!header) {
      at += 4;
      continue;
    }
    Require(header->length >= formats::kPar2HeaderSize && header->length % 4 == 0);
    if (header->type != formats::Par2Type::kOther) {
      const std::string again = formats::EncodePar2Header(*header);
      Require(again == bytes.substr(at, formats::kPar2HeaderSize));
    }
    if (header->length > size - at) {
      at += 4;
      continue;
    }
    CheckBody(header->type, bytes.substr(at + formats::kPar2HeaderSize,
                                         header->length - formats::kPar2HeaderSize));
    at += header->length;
  }
  return 0;
}
