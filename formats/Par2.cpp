/*
 * Lays out and reads back PAR 2.0 packets and the names of the files that hold them. The Encode
 * functions append fields to a string in their fixed order, and the Decode functions check a
 * body's size before reading fields at the same offsets. Header and body are handled separately,
 * so a caller encodes the body first to know the length and digest that EncodePar2Header needs. No
 * digest is computed or verified here.
 */
#include "formats/Par2.h"

#include <cstring>

#include "formats/ChecksumFile.h"
#include "formats/PieceName.h"

namespace formats {
namespace {

constexpr char kMagic[] = {'P', 'A', 'R', '2', '\0', 'P', 'K', 'T'};
// In the order of Par2Type, whose values index this table in both directions; kOther comes last
// there and has no entry. The lengths are given explicitly because the types contain zero bytes,
// at which a plain C string would end.
constexpr std::string_view kTypes[] = {
    {"PAR 2.0\0Main\0\0\0\0", 16}, {"PAR 2.0\0FileDesc", 16}, {"PAR 2.0\0IFSC\0\0\0\0", 16},
    {"PAR 2.0\0RecvSlic", 16},     {"PAR 2.0\0Creator\0", 16},
};
// A packet longer than this is no packet of a set (a slice is at most a
// piece, and pieces are at most 650 MB; the margin is for other tools).
constexpr std::uint64_t kLongestPacket = std::uint64_t{1} << 40;

void Append64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>(value >> (8 * i));
}
void Append32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
}
std::uint64_t Read64(const unsigned char* p) {
  std::uint64_t value = 0;
  // Starts at the highest byte, so the first byte ends up lowest whatever the machine's own byte
  // order.
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}
std::uint32_t Read32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void AppendDigest(std::string& out, const Md5Digest& digest) {
  out.append(reinterpret_cast<const char*>(digest.data()), digest.size());
}
Md5Digest DigestAt(std::string_view bytes, std::size_t at) {
  Md5Digest digest{};
  std::memcpy(digest.data(), bytes.data() + at, digest.size());
  return digest;
}
const unsigned char* Bytes(std::string_view text, std::size_t at = 0) {
  return reinterpret_cast<const unsigned char*>(text.data()) + at;
}
void PadTo4(std::string& out) {
  while (out.size() % 4 != 0) out += '\0';
}
bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string_view Par2TypeBytes(Par2Type type) { return kTypes[static_cast<int>(type)]; }

std::string EncodePar2Header(const Par2Header& header) {
  std::string out(kMagic, sizeof kMagic);
  Append64(out, header.length);
  AppendDigest(out, header.packet_hash);
  // Set id and type come from the same function that supplies the start of the digest's input, so
  // the written header and the hashed bytes agree. The sizes add up to 8 + 8 + 16 + 32 = 64.
  out += Par2HashedHeader(header.set_id, header.type);
  return out;
}

std::optional<Par2Header> DecodePar2Header(const unsigned char* bytes) {
  if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return std::nullopt;
  Par2Header header;
  header.length = Read64(bytes + 8);
  // The length counts the header too, so a smaller value than the header's size would put the
  // packet's end inside its own header.
  if (header.length < kPar2HeaderSize || header.length % 4 != 0 || header.length > kLongestPacket)
    return std::nullopt;
  std::memcpy(header.packet_hash.data(), bytes + 16, 16);
  std::memcpy(header.set_id.data(), bytes + 32, 16);
  const std::string_view type(reinterpret_cast<const char*>(bytes + 48), 16);
  // An unknown type is not an error: the header is still returned, with its length, as kOther.
  header.type = Par2Type::kOther;
  for (int i = 0; i < static_cast<int>(std::size(kTypes)); ++i)
    if (type == kTypes[i]) header.type = static_cast<Par2Type>(i);
  return header;
}

std::string Par2HashedHeader(const Md5Digest& set_id, Par2Type type) {
  std::string out;
  AppendDigest(out, set_id);
  out += Par2TypeBytes(type);
  return out;
}

std::string Par2FileIdInput(const Md5Digest& head_hash, std::uint64_t length,
                            std::string_view name) {
  std::string out;
  AppendDigest(out, head_hash);
  Append64(out, length);
  out += name;
  return out;
}

bool Par2IdLess(const Md5Digest& a, const Md5Digest& b) {
  // Byte 15 is the most significant, so comparing the arrays from the front would give another
  // order. Two ids that differ in byte 15 are decided there, whatever byte 0 holds. Equal ids give
  // false, as a sort's ordering needs.
  for (int i = 15; i >= 0; --i)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;
}

std::string EncodePar2Main(std::uint64_t slice_size, const std::vector<Md5Digest>& ids) {
  std::string out;
  Append64(out, slice_size);
  Append32(out, static_cast<std::uint32_t>(ids.size()));
  for (const Md5Digest& id : ids) AppendDigest(out, id);
  return out;
}

std::string EncodePar2FileDescription(const Par2File& file) {
  std::string out;
  AppendDigest(out, file.id);
  AppendDigest(out, file.hash);
  AppendDigest(out, file.head_hash);
  Append64(out, file.length);
  out += file.name;
  // Packet lengths must be multiples of 4. The fields before the name take 56 bytes, so a name of
  // 9 characters gets 3 zero bytes, and one of 8 gets none.
  PadTo4(out);
  return out;
}

std::string EncodePar2SliceChecks(const Md5Digest& file_id,
                                  const std::vector<Par2SliceCheck>& slices) {
  std::string out;
  AppendDigest(out, file_id);
  for (const Par2SliceCheck& slice : slices) {
    AppendDigest(out, slice.hash);
    Append32(out, slice.crc);
  }
  return out;
}

std::string EncodePar2Creator(std::string_view client) {
  std::string out(client);
  PadTo4(out);
  return out;
}

std::string EncodePar2RecoveryStart(std::uint32_t exponent) {
  std::string out;
  Append32(out, exponent);
  return out;
}

std::optional<Par2Main> DecodePar2Main(std::string_view body) {
  if (body.size() < 12) return std::nullopt;
  Par2Main main;
  main.slice_size = Read64(Bytes(body));
  const std::uint32_t count = Read32(Bytes(body, 8));
  if (main.slice_size == 0 || main.slice_size % 4 != 0) return std::nullopt;
  // Dividing the bytes present, not multiplying the count, keeps a huge count from wrapping round
  // and passing. More ids than the count are allowed; only the first count of them are returned.
  if ((body.size() - 12) % 16 != 0 || count > (body.size() - 12) / 16) return std::nullopt;
  for (std::uint32_t i = 0; i < count; ++i) main.ids.push_back(DigestAt(body, 12 + 16 * i));
  return main;
}

std::optional<Par2File> DecodePar2FileDescription(std::string_view body) {
  // Three digests of 16 bytes and a length of 8 come before the name. A body of exactly 56 bytes
  // passes and gives an empty name.
  if (body.size() < 56) return std::nullopt;
  Par2File file;
  file.id = DigestAt(body, 0);
  file.hash = DigestAt(body, 16);
  file.head_hash = DigestAt(body, 32);
  file.length = Read64(Bytes(body, 48));
  std::string_view name = body.substr(56);
  // The name ends at its first zero byte, which drops the padding; a name that fills its field has
  // none.
  const std::size_t end = name.find('\0');
  if (end != std::string_view::npos) name = name.substr(0, end);
  file.name = std::string(name);
  return file;
}

std::optional<std::pair<Md5Digest, std::vector<Par2SliceCheck>>> DecodePar2SliceChecks(
    std::string_view body) {
  // After the file id, each slice takes 20 bytes: a digest of 16 and a CRC of 4. A body with the
  // id alone is accepted and gives no slices.
  if (body.size() < 16 || (body.size() - 16) % 20 != 0) return std::nullopt;
  std::pair<Md5Digest, std::vector<Par2SliceCheck>> out;
  out.first = DigestAt(body, 0);
  for (std::size_t at = 16; at < body.size(); at += 20)
    out.second.push_back({DigestAt(body, at), Read32(Bytes(body, at + 16))});
  return out;
}

std::uint32_t DecodePar2RecoveryExponent(const unsigned char* start) { return Read32(start); }

std::uint16_t Par2InputLog(int index) {
  // 65535 = 3 * 5 * 17 * 257: a power of 2 whose logarithm shares none of
  // these factors generates the whole multiplicative group. There are 32768
  // such logarithms below 65535, listed once: a rebuild asks for one per
  // piece and recovery block.
  static const std::vector<std::uint16_t> logs = [] {
    // The list begins 1, 2, 4, 7, 8, 11, 13, 14, 16, 19, so index 3 gives 7. Being a local static,
    // it is built on the first call and its initialisation is thread-safe.
    std::vector<std::uint16_t> found;
    for (std::uint32_t log = 1; log < 65535; ++log)
      if (log % 3 != 0 && log % 5 != 0 && log % 17 != 0 && log % 257 != 0)
        found.push_back(static_cast<std::uint16_t>(log));
    return found;
  }();
  return logs[static_cast<std::size_t>(index)];
}

std::string Par2IndexName(std::string_view piece0) { return StemOf(piece0) + ".par2"; }

std::string Par2VolumeName(std::string_view piece0, int first, int count, int digits) {
  auto padded = [digits](int value) {
    std::string text = std::to_string(value);
    // The width is a minimum: a longer number is kept whole, and the subtraction is done only when
    // it is positive.
    if (static_cast<int>(text.size()) < digits) text.insert(0, digits - text.size(), '0');
    return text;
  };
  return StemOf(piece0) + ".vol" + padded(first) + "+" + padded(count) + ".par2";
}

// Two digits up to 99 blocks, three from 100, four from 1000.
int Par2VolumeDigits(int blocks) {
  int digits = 2;
  for (int limit = 100; blocks >= limit; limit *= 10) ++digits;
  return digits;
}

bool IsPar2NameOf(std::string_view index_name, std::string_view name) {
  if (name == index_name) return true;
  const std::string stem = StemOf(index_name);
  const std::string prefix = stem + ".vol";
  // The 5 is the length of ".par2". Requiring more than prefix and ending together keeps the two
  // from overlapping, so the length computed below cannot wrap.
  if (name.size() <= prefix.size() + 5 || name.substr(0, prefix.size()) != prefix ||
      !EndsWith(name, ".par2"))
    return false;
  const std::string_view numbers = name.substr(prefix.size(), name.size() - prefix.size() - 5);
  const std::size_t plus = numbers.find('+');
  // For "film.vol03+01.par2" the text between is "03+01". A second '+' lands in the right-hand
  // part and fails the digit test, as does an empty side.
  return plus != std::string_view::npos && IsDigits(numbers.substr(0, plus)) &&
         IsDigits(numbers.substr(plus + 1));
}

}  // namespace formats
