/*
 * Writes and reads SHA-256 checksum lists as text. On the way out, ChecksumLine joins a digest's
 * hex text to a name, escaping the name when it needs it. On the way in, ParseChecksumFile cuts
 * the text into lines, decodes each one and looks its name up among the entries gathered so far
 * before adding it. Reading stops at the first malformed or contradictory line, and the list
 * returned then holds the entries before it and that line's number.
 */
#include "formats/ChecksumFile.h"

#include "formats/PieceName.h"

namespace formats {
namespace {

constexpr char kHex[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool NeedsEscape(std::string_view name) {
  return name.find_first_of("\\\n\r") != std::string_view::npos;
}

// Undoes the escaping of ChecksumLine in one pass. A backslash at the very end, or one before any
// other character than a backslash, n or r, makes the whole name invalid.
std::optional<std::string> Unescape(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') {
      out += name[i];
      continue;
    }
    if (++i == name.size()) return std::nullopt;
    switch (name[i]) {
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

std::optional<ChecksumEntry> ParseLine(std::string_view line) {
  const bool escaped = !line.empty() && line[0] == '\\';
  if (escaped) line.remove_prefix(1);
  // 64 hex digits, two separator characters and a name of at least one character. This also makes
  // the fixed indexes below valid, and it rejects an empty line.
  if (line.size() < 64 + 2 + 1) return std::nullopt;
  ChecksumEntry entry;
  for (std::size_t i = 0; i < 32; ++i) {
    const int high = HexValue(line[2 * i]);
    const int low = HexValue(line[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    entry.digest[i] = static_cast<unsigned char>(high << 4 | low);
  }
  if (line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) return std::nullopt;
  const std::string_view name = line.substr(66);
  if (!escaped) {
    entry.name = std::string(name);
    return entry;
  }
  std::optional<std::string> unescaped = Unescape(name);
  if (!unescaped) return std::nullopt;
  entry.name = std::move(*unescaped);
  return entry;
}

}  // namespace

std::string_view BaseName(std::string_view path) {
  return path.substr(FileNameStart(path));
}

std::string ChecksumFileName(std::string_view piece0) {
  return StemOf(piece0) + kChecksumExtension;
}

std::string HexDigest(const Sha256Digest& digest) {
  std::string hex;
  hex.reserve(64);
  for (unsigned char byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0xF];
  }
  return hex;
}

std::string ChecksumLine(const Sha256Digest& digest, std::string_view name) {
  std::string line;
  if (NeedsEscape(name)) {
    line += '\\';
    line += HexDigest(digest);
    line += "  ";
    for (char c : name) {
      if (c == '\\')
        line += "\\\\";
      else if (c == '\n')
        line += "\\n";
      else if (c == '\r')
        line += "\\r";
      else
        line += c;
    }
  } else {
    line += HexDigest(digest);
    line += "  ";
    line += name;
  }
  line += '\n';
  return line;
}

std::optional<Sha256Digest> ChecksumList::Find(std::string_view name) const {
  const auto it = by_name_.find(std::string(name));
  if (it == by_name_.end()) return std::nullopt;
  return entries[it->second].digest;
}

void ChecksumList::Add(ChecksumEntry entry) {
  // Must come before the push: entries.size() is still the new entry's index, and its name has not
  // been moved away. emplace leaves an existing key alone, so a repeated name keeps pointing at
  // its first listing.
  by_name_.emplace(entry.name, entries.size());
  entries.push_back(std::move(entry));
}

ChecksumList ParseChecksumFile(std::string_view text) {
  ChecksumList list;
  int number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // After a final newline nothing is left, so the loop ends without seeing an empty last line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Written on another system: a name never ends in a bare CR here, as
    // the writer escapes it.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::optional<ChecksumEntry> entry = ParseLine(line);
    if (!entry) {
      list.bad_line = number;
      return list;
    }
    const std::optional<Sha256Digest> earlier = list.Find(entry->name);
    // A repeat with the same digest is accepted and listed again.
    if (earlier && *earlier != entry->digest) {
      list.conflict_line = number;
      return list;
    }
    list.Add(std::move(*entry));
  }
  return list;
}

}  // namespace formats
