// The two on-disk layouts of a piece set, written down once for writer and
// reader alike.
//
// Plain set, piece 0:
//   offset 0  "ZQ"
//   offset 2  piece count N, four decimal digits, left-padded with '0'
//   offset 6  source data
//
// Self-extracting set, piece 0:
//   extractor image (E bytes) | first data slice | trailer (10 bytes)
//   trailer: "ZQ" | N (u32 LE) | E (u32 LE)
//
// Splitter executable (and the carried extractor file):
//   ... | extractor image (E bytes) | stub length word: E (u32 LE)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace formats {

inline constexpr char kSetTag[] = "ZQ";
inline constexpr std::size_t kSetHeaderSize = 2 + 4;
inline constexpr int kMaxPlainPieces = 9999;  // four-digit count field
inline constexpr std::size_t kTrailerSize = 2 + 4 + 4;
inline constexpr std::size_t kStubWordSize = 4;

// The header text written into piece 0 of a plain set of |count| pieces.
// REQUIRES: 0 <= count <= kMaxPlainPieces (more digits would be cut to six
// bytes by the writer and misread by the reader).
std::string EncodeSetHeader(int count);

struct SetHeader {
  bool tagged = false;     // the bytes start with the tag
  std::int32_t count = 0;  // 1 to 9999; 0 when the field is not four digits or is 0000

  // Whether the header can describe a set at all. A count field of signs,
  // spaces or fewer than four digits was never written by any splitter:
  // read leniently it gave counts that cut a join short and still
  // reported success.
  bool Describes() const { return tagged && count >= 1; }
};

// Judges the bytes read from the start of piece 0 (up to kSetHeaderSize of
// them).
SetHeader ReadSetHeader(std::string_view bytes);

using Trailer = std::array<unsigned char, kTrailerSize>;

Trailer EncodeTrailer(std::uint32_t num_pieces, std::uint32_t stub_length);

struct TrailerFields {
  // Tag present, a count of at least one piece and a non-negative stub
  // length. Whether the stub fits in piece 0 is for the reader to judge,
  // which knows piece 0's length.
  bool valid = false;
  std::int32_t num_pieces = 0;
  std::int32_t stub_length = 0;
};

// Judges the last kTrailerSize bytes of a self-extracting piece 0.
TrailerFields DecodeTrailer(const Trailer& bytes);

}  // namespace formats
