// Hostile or damaged recovery files met by the programs a user runs:
// carvex-cli's verify and repair, and the extractor's --check.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>

#include "tests/support/Par2Packets.h"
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
using testutil::RunProgram;

Result Cli(const ScopedTempDir& dir, const std::vector<std::string>& args) {
  return RunProgram(dir, CARVEX_CLI_BINARY, args);
}

// A volume left beside the set describing the source file in place of a
// piece: repair rebuilds the piece from the set's own descriptions, never
// writes the source, and both commands name the description ignored.
TEST(RecoveryReadingCliTest, AStrayVolumeNamingTheSourceIsIgnoredAndNamed) {
  ScopedTempDir dir;
  const std::string data = RandomBytes(250000, 3);
  WriteFile(dir.Path("f.bin"), data);
  Result r = Cli(dir, {"split", dir.Path("f.bin"), "--size", "100KB", "--recovery", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  const formats::Md5Digest id = testutil::Par2IdOf(dir.Path("f.bin.par2"), "f.bin.001");
  WriteFile(dir.Path("f.bin.vol07+01.par2"),
            testutil::StrayVolume(dir.Path("f.bin.par2"), id, "f.bin"));
  const std::string piece1 = ReadFile(dir.Path("f.bin.001"));
  fs::remove(dir.Path("f.bin.001"));

  const std::string ignored =
      "f.bin.vol07+01.par2 describes \"f.bin\", which is no piece of this set: ignored\n";
  r = Cli(dir, {"verify", dir.Path("f.bin.000")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(ignored + "1 piece missing, repairable from f.bin.par2\n"), std::string::npos)
      << r.out;
  r = Cli(dir, {"repair", dir.Path("f.bin.000")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind(ignored + "Rebuilt " + dir.Path("f.bin.001") + "\n", 0), 0u) << r.err;
  EXPECT_TRUE(ReadFile(dir.Path("f.bin")) == data);
  EXPECT_TRUE(ReadFile(dir.Path("f.bin.001")) == piece1);
}

// The extractor checking its set beside recovery files that describe no
// set: the pieces are checked all the same, and the recovery files are
// reported as damaged.
TEST(RecoveryReadingCliTest, TheExtractorsCheckReportsRecoveryFilesThatDescribeNoSet) {
  if (std::string(VIMBREL_IMAGE).empty()) GTEST_SKIP() << "this build carries no extractor";
  ScopedTempDir dir;
  // Three pieces whatever the size of the carried extractor (600 KB to 1 MB):
  // piece 0 holds what the image leaves of 1.38 MB, then two whole pieces.
  WriteFile(dir.Path("src"), RandomBytes(3'000'000, 5));
  Result r = Cli(dir, {"sfx", dir.Path("src"), "--size", "1.38MB", "--recovery", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(::chmod(dir.Path("src.exe").c_str(), 0755), 0);
  static const struct {
    const char* what;
    std::string index;
  } cases[] = {
      {"no packet at all", std::string(5000, 'x')},
      {"a header claiming more than the file", "PAR2" + std::string("\0PKT", 4) + std::string(56, '\xff')},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir.Path("src.par2"), c.index);
    WriteFile(dir.Path("src.vol00+01.par2"), c.index);
    r = RunProgram(dir, dir.Path("src.exe"), {"--check"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("3 pieces checked, all good", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("The recovery files beside \"" + dir.Path("src.exe") +
                         "\" are damaged: none of them describes the set."),
              std::string::npos)
        << r.out << r.err;
  }
}

}  // namespace
