// carvex-cli repair where pieces are symbolic links: the rebuilt piece
// replaces the name in the set's folder, never what the link points at, and
// the run says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Programs.h"
#include "tests/support/TestUtil.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testutil::Exists;
using testutil::RandomBytes;
using testutil::ReadFile;
using testutil::ScopedTempDir;
using testutil::WriteFile;

using Result = testutil::ProgramResult;

// Runs carvex-cli with |args| (RunProgram).
Result RunCli(const ScopedTempDir& dir, const std::vector<std::string>& args) {
  return testutil::RunProgram(dir, CARVEX_CLI_BINARY, args);
}

// A damaged piece that is a link to a file outside the set's folder, and a
// missing one that is a link to nothing there yet: repair leaves both
// targets as they were and puts the rebuilt pieces under the links' names.
TEST(RecoveryRebuildCliTest, PiecesThatAreLinksAreReplacedNeverWrittenThrough) {
  ScopedTempDir dir;
  fs::create_directory(dir.Path("set"));
  fs::create_directory(dir.Path("e"));
  const std::string data = RandomBytes(250000, 9);
  WriteFile(dir.Path("set/f.bin"), data);
  ASSERT_EQ(RunCli(dir, {"split", dir.Path("set/f.bin"), "--size", "100KB", "--recovery", "2"}).status, 0);
  const std::string piece1 = ReadFile(dir.Path("set/f.bin.001"));
  const std::string piece2 = ReadFile(dir.Path("set/f.bin.002"));

  std::string damaged = piece1;
  damaged[500] ^= 0x10;
  WriteFile(dir.Path("e/v"), damaged);
  fs::remove(dir.Path("set/f.bin.001"));
  fs::create_symlink("../e/v", dir.Path("set/f.bin.001"));
  fs::remove(dir.Path("set/f.bin.002"));
  fs::create_symlink("../e/n", dir.Path("set/f.bin.002"));

  const Result r = RunCli(dir, {"repair", dir.Path("set/f.bin.000")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Rebuilt " + dir.Path("set/f.bin.001") +
                       " (the symbolic link to ../e/v was replaced; ../e/v is left as it was)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Rebuilt " + dir.Path("set/f.bin.002") +
                       " (the symbolic link to ../e/n was replaced; ../e/n is left as it was)\n"),
            std::string::npos)
      << r.err;
  for (const char* name : {"set/f.bin.001", "set/f.bin.002"})
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.Path(name)))) << name;
  EXPECT_TRUE(ReadFile(dir.Path("set/f.bin.001")) == piece1);
  EXPECT_TRUE(ReadFile(dir.Path("set/f.bin.002")) == piece2);
  EXPECT_TRUE(ReadFile(dir.Path("e/v")) == damaged);
  EXPECT_FALSE(Exists(dir.Path("e/n")));
  EXPECT_TRUE(testutil::TemporaryFilesIn(dir.Path("set")).empty());
  EXPECT_TRUE(testutil::TemporaryFilesIn(dir.Path("e")).empty());
}

}  // namespace
