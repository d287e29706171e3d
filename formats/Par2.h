// The packets of PAR 2.0 recovery files, as bytes: their 64-byte header, the
// bodies a set's recovery files hold (main, file description, slice
// checksums, recovery slice, creator), the names of the files, and the
// order and constants the recovery arithmetic gives each input file.
//
// Every integer is little-endian. A packet is
//   "PAR2\0PKT" | length (8, whole packet, a multiple of 4) |
//   MD5 of everything from the set id on (16) | recovery set id (16) |
//   type (16) | body
// The digests themselves are the caller's to compute: these functions only
// lay out and read back bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

using Md5Digest = std::array<unsigned char, 16>;

inline constexpr std::size_t kPar2HeaderSize = 64;
// The part of the header the packet digest does not cover: magic, length
// and the digest itself.
inline constexpr std::size_t kPar2HashedFrom = 32;
// Slices hold whole 16-bit words, in blocks of 4 bytes.
inline constexpr std::int64_t kPar2SliceAlign = 4;
// The first bytes of a file whose digest helps to find a file by content.
inline constexpr std::size_t kPar2HeadLength = 16384;

enum class Par2Type { kMain, kFileDescription, kSliceChecksums, kRecoverySlice, kCreator, kOther };

// The 16 type bytes of |type| (kOther has none: REQUIRES type != kOther).
std::string_view Par2TypeBytes(Par2Type type);

struct Par2Header {
  std::uint64_t length = 0;  // the whole packet
  Md5Digest packet_hash{};
  Md5Digest set_id{};
  Par2Type type = Par2Type::kOther;
};

// |length| is the whole packet's, header included.
std::string EncodePar2Header(const Par2Header& header);
// The header at |bytes| (kPar2HeaderSize of them), or nullopt when it does
// not start with the magic or has a length no packet can have.
std::optional<Par2Header> DecodePar2Header(const unsigned char* bytes);
// The bytes from set id to type, which the packet digest starts with.
std::string Par2HashedHeader(const Md5Digest& set_id, Par2Type type);

// One input file of a recovery set.
struct Par2File {
  Md5Digest id{};
  Md5Digest hash{};       // of the whole file
  Md5Digest head_hash{};  // of its first kPar2HeadLength bytes
  std::uint64_t length = 0;
  std::string name;  // a file name, relative to the recovery files' folder
};

// A slice's digest and CRC-32, taken over the slice padded with zero bytes
// to the slice size.
struct Par2SliceCheck {
  Md5Digest hash{};
  std::uint32_t crc = 0;
};

// The bytes a file's id is the MD5 of: its head digest, length and name.
std::string Par2FileIdInput(const Md5Digest& head_hash, std::uint64_t length,
                            std::string_view name);
// The order of files in a recovery set: ids compared as 128-bit
// little-endian numbers.
bool Par2IdLess(const Md5Digest& a, const Md5Digest& b);

// Bodies. |ids| in Par2IdLess order.
std::string EncodePar2Main(std::uint64_t slice_size, const std::vector<Md5Digest>& ids);
std::string EncodePar2FileDescription(const Par2File& file);
std::string EncodePar2SliceChecks(const Md5Digest& file_id,
                                  const std::vector<Par2SliceCheck>& slices);
std::string EncodePar2Creator(std::string_view client);
// The start of a recovery slice body; the slice's bytes follow it.
std::string EncodePar2RecoveryStart(std::uint32_t exponent);
inline constexpr std::size_t kPar2RecoveryStartSize = 4;

struct Par2Main {
  std::uint64_t slice_size = 0;
  std::vector<Md5Digest> ids;  // the recovery set, in its order
};
// Each returns nullopt for a body that is too short or inconsistent.
std::optional<Par2Main> DecodePar2Main(std::string_view body);
std::optional<Par2File> DecodePar2FileDescription(std::string_view body);
// The file id and its slices' checks.
std::optional<std::pair<Md5Digest, std::vector<Par2SliceCheck>>> DecodePar2SliceChecks(
    std::string_view body);
std::uint32_t DecodePar2RecoveryExponent(const unsigned char* start);

// The logarithm (base 2) of input slice |index|'s constant in the recovery
// sums: the index-th positive number with no factor in common with 65535.
// REQUIRES: index < 32768.
std::uint16_t Par2InputLog(int index);

// The recovery files of the set whose piece 0 is |piece0|: piece 0's path
// less its extension, plus ".par2" ("film.000" -> "film.par2"), and the
// volume holding |count| blocks from block |first| on, numbers at least
// |digits| wide ("film.vol03+01.par2").
std::string Par2IndexName(std::string_view piece0);
std::string Par2VolumeName(std::string_view piece0, int first, int count, int digits);
// The width of the volume numbers for |blocks| recovery blocks.
int Par2VolumeDigits(int blocks);
// True for a file name (no folder) that is one of |index_name|'s
// recovery files: the index itself or "<stem>.vol<digits>+<digits>.par2".
bool IsPar2NameOf(std::string_view index_name, std::string_view name);

}  // namespace formats
