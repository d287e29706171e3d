// The checksum file written beside every set: exactly the lines of the
// common `sha256sum` tool, so that any system can check a set with its
// standard tools. One line per piece, then one for the whole file under the
// name a join proposes:
//
//   <64 lowercase hex digits> <space> <space> <file name> <newline>
//
// A name holding a backslash, a newline or a carriage return is written as
// that tool writes it: the line starts with a backslash and the name has
// them as "\\", "\n" and "\r".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <map>
#include <vector>

namespace formats {

using Sha256Digest = std::array<unsigned char, 32>;

inline constexpr char kChecksumExtension[] = ".sha256";

// The checksum file of the set whose piece 0 is |piece0|: piece 0's path
// less its extension, with ".sha256" ("film.000" and "film.exe" both give
// "film.sha256").
std::string ChecksumFileName(std::string_view piece0);

// The file name part of |path| (after its last '/').
std::string_view BaseName(std::string_view path);

// One line for |name|, newline included.
std::string ChecksumLine(const Sha256Digest& digest, std::string_view name);

std::string HexDigest(const Sha256Digest& digest);

struct ChecksumEntry {
  std::string name;
  Sha256Digest digest{};
};

struct ChecksumList {
  std::vector<ChecksumEntry> entries;
  int bad_line = 0;  // 1-based number of the first line that is not a checksum line; 0 if none
  // 1-based number of the first line that gives a name listed before a
  // different digest; 0 if none. Which of the two to believe cannot be
  // known: the file is damaged.
  int conflict_line = 0;

  // The digest listed for |name|, if any (the first listing of it).
  std::optional<Sha256Digest> Find(std::string_view name) const;
  // Lists |entry| after the others.
  void Add(ChecksumEntry entry);

 private:
  // entries by name, first listing of each: a set of thousands of pieces
  // looks every one of them up.
  std::map<std::string, std::size_t> by_name_;
};

// Reads the text of a checksum file. Lines in the tool's binary form
// ("<hex> *<name>") are read too, and lines ending in CR LF, as the tool
// reads them; an empty last line is no error.
ChecksumList ParseChecksumFile(std::string_view text);

}  // namespace formats
