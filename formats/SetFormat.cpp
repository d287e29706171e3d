/*
 * Converts the plain set's header and the self-extracting set's trailer between numbers and bytes.
 * Readers report unusable input through the returned fields, not by an error.
 */
#include "formats/SetFormat.h"

#include <cassert>

#include "formats/Coding.h"
#include "formats/NumberText.h"

namespace formats {

std::string EncodeSetHeader(int count) {
  assert(count >= 0 && count <= kMaxPlainPieces);
  std::string digits;
  FormatNumber(count, digits);
  // The field has a fixed width: a count of 12 becomes "ZQ0012".
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return kSetTag + digits;
}

SetHeader ReadSetHeader(std::string_view bytes) {
  SetHeader header;
  header.tagged = bytes.size() >= 2 && bytes.substr(0, 2) == kSetTag;
  if (!header.tagged || bytes.size() < kSetHeaderSize) return header;
  const std::string_view field = bytes.substr(2, 4);
  // Must precede ParseNumber, which accepts any character and would turn a damaged field into some
  // number.
  for (char c : field)
    if (c < '0' || c > '9') return header;
  header.count = ParseNumber(field);
  return header;
}

Trailer EncodeTrailer(std::uint32_t num_pieces, std::uint32_t stub_length) {
  Trailer t{};
  t[0] = static_cast<unsigned char>(kSetTag[0]);
  t[1] = static_cast<unsigned char>(kSetTag[1]);
  EncodeFixed32(&t[2], num_pieces);
  EncodeFixed32(&t[6], stub_length);
  return t;
}

TrailerFields DecodeTrailer(const Trailer& bytes) {
  TrailerFields f;
  if (bytes[0] != kSetTag[0] || bytes[1] != kSetTag[1]) return f;
  // Stored values of 2^31 or more turn negative here, so the range test below rejects them.
  f.num_pieces = static_cast<std::int32_t>(DecodeFixed32(&bytes[2]));
  f.stub_length = static_cast<std::int32_t>(DecodeFixed32(&bytes[6]));
  f.valid = f.num_pieces >= 1 && f.stub_length >= 0;
  return f;
}

}  // namespace formats
