// Checksum-file lines as the common sha256sum tool writes and reads them:
// checked against the tool itself, names it must escape included.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "engine/digest/Sha256.h"
#include "formats/ChecksumFile.h"
#include "tests/support/TestUtil.h"

namespace formats {
namespace {

using testutil::ScopedTempDir;
using testutil::WriteFile;

// Uses the engine's own hash, so a line that matches the tool's proves the digest as well as the
// layout.
Sha256Digest DigestOf(const std::string& data) {
  engine::Sha256 hash;
  hash.Update(data.data(), data.size());
  return hash.Finish();
}

// What `sha256sum NAME` prints in |dir|.
std::string ToolLine(const ScopedTempDir& dir, const std::string& name) {
  // Running inside the folder keeps the path out of the printed line. Single quotes pass
  // backslashes and line breaks through the shell unchanged, so a name used here must not contain
  // a single quote itself.
  const std::string command = "cd '" + dir.path().string() + "' && sha256sum -- '" + name + "'";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  // Empty when the command could not be started, which then fails the comparison in the caller.
  return out;
}

TEST(ChecksumFileTest, LinesAreTheToolsOwnAndReadBack) {
  ScopedTempDir dir;
  const std::string names[] = {"film.000", "with space.001", "back\\slash.002", "new\nline.003",
                               "car\rret.004", "ünïcode.005"};
  std::string file;
  int n = 0;
  for (const std::string& name : names) {
    // Length and second argument both follow n, so the data differs per file and can be made again
    // later: the fourth name has n = 3 and gets RandomBytes(1003, 4).
    const std::string data = testutil::RandomBytes(1000 + static_cast<std::size_t>(n), n + 1);
    ++n;
    WriteFile(dir.Path(name), data);
    const std::string line = ChecksumLine(DigestOf(data), name);
    EXPECT_EQ(line, ToolLine(dir, name)) << name;
    file += line;
  }
  WriteFile(dir.Path("set.sha256"), file);
  const std::string check = "cd '" + dir.path().string() + "' && sha256sum -c --quiet set.sha256";
  // The tool exits with 0 only if it could verify the files listed.
  EXPECT_EQ(std::system(check.c_str()), 0);

  const ChecksumList list = ParseChecksumFile(file);
  // A bad_line of 0 means that each line was understood. Otherwise it is the number of a bad line,
  // counted from 1.
  EXPECT_EQ(list.bad_line, 0);
  ASSERT_EQ(list.entries.size(), std::size(names));
  for (std::size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(list.entries[i].name, names[i]);
  EXPECT_EQ(list.Find("new\nline.003"), DigestOf(testutil::RandomBytes(1003, 4)));
  EXPECT_FALSE(list.Find("missing").has_value());
}

TEST(ChecksumFileTest, KnownDigestAndBadLines) {
  // The digest of "abc" every implementation agrees on.
  EXPECT_EQ(HexDigest(DigestOf("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string good = ChecksumLine(DigestOf("abc"), "a.000");
  // A digest is followed by two spaces, or by a space and an asterisk. A leading backslash
  // announces an escaped name, in which \q is no known escape.
  const struct {
    std::string text;
    int bad_line;
  } cases[] = {
      {good + good, 0},
      {good + "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad *a.001\n", 0},
      {good + "not a checksum line\n", 2},
      {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f2001  a.000\n", 1},  // short
      {"za7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  a.000\n", 1},
      {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad a.000\n", 1},
      {"\\ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  a\\q\n", 1},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseChecksumFile(c.text).bad_line, c.bad_line) << c.text;
}

// Only the last extension of the file name is replaced. A point in a folder name does not count,
// and a name without an extension just gets the new one.
TEST(ChecksumFileTest, NamedAfterPieceZerosStem) {
  EXPECT_EQ(ChecksumFileName("/d/film.000"), "/d/film.sha256");
  EXPECT_EQ(ChecksumFileName("/d/setup.exe"), "/d/setup.sha256");
  EXPECT_EQ(ChecksumFileName("/d/setup.exe.exe"), "/d/setup.exe.sha256");
  EXPECT_EQ(ChecksumFileName("/a.b/noext"), "/a.b/noext.sha256");
  EXPECT_EQ(BaseName("/d/film.000"), "film.000");
  EXPECT_EQ(BaseName("film.000"), "film.000");
}

}  // namespace
}  // namespace formats
