// The real carvex-cli binary, run as a user runs it: arguments in, files,
// texts and an exit status out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <sstream>

#include "cli/Runner.h"
#include "engine/ops/Extraction.h"
#include "engine/ops/Operations.h"
#include "formats/Coding.h"
#include "formats/SetFormat.h"
#include "platform/SystemCalls.h"
#include "tests/support/Programs.h"
#include "tests/support/TestUtil.h"

extern char** environ;

namespace {

using testutil::Exists;
using testutil::FileSize;
using testutil::RandomBytes;
using testutil::ReadFile;
using testutil::ScopedTempDir;
using testutil::WriteFile;

using Result = testutil::ProgramResult;

// Runs carvex-cli with |args| (RunProgram).
Result RunCli(const ScopedTempDir& dir, const std::vector<std::string>& args,
              const std::string& stdout_path = "") {
  return testutil::RunProgram(dir, CARVEX_CLI_BINARY, args, stdout_path);
}

const std::string kSuccessLine = std::string("Operation Completed Successfully") + "\n";

class CarvexCliTest : public ::testing::Test {
 protected:
  ScopedTempDir dir;
};

TEST_F(CarvexCliTest, SplitAndSpliceRoundTripWithDefaultAndChosenNames) {
  static const struct {
    const char* size;
    std::size_t length;
    int pieces;
  } cases[] = {
      {"10KB", 50 * 1024, 6},              // 51,206 bytes with the header: 6 pieces
      {"1.38MB", 3'000'000, 3},            // 1,447,034-byte pieces
      {"1024KB", 2 * 1024 * 1024 - 6, 3},  // exact multiple: a last, empty piece
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    ScopedTempDir d;
    const std::string data = RandomBytes(c.length, static_cast<unsigned>(c.length));
    WriteFile(d.Path("film.avi"), data);

    Result r = RunCli(d, {"split", d.Path("film.avi"), "--size", c.size});
    ASSERT_EQ(r.status, 0) << r.err;
    // Every message goes to standard error.
    EXPECT_EQ(r.err, kSuccessLine);
    EXPECT_EQ(r.out, "");
    for (int i = 0; i < c.pieces; ++i)
      EXPECT_TRUE(Exists(d.Path("film.avi.00" + std::to_string(i))));
    EXPECT_FALSE(Exists(d.Path("film.avi.00" + std::to_string(c.pieces))));
    EXPECT_EQ(ReadFile(d.Path("film.avi.000")).substr(0, 6), formats::EncodeSetHeader(c.pieces));

    r = RunCli(d, {"splice", d.Path("film.avi.000"), "--dest", d.Path("joined")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, kSuccessLine);
    EXPECT_EQ(ReadFile(d.Path("joined")), data);

    // The default destination of a splice is piece 0 less ".000": the source.
    std::filesystem::remove(d.Path("film.avi"));
    r = RunCli(d, {"splice", d.Path("film.avi.000")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(d.Path("film.avi")), data);
  }
}

TEST_F(CarvexCliTest, SplitWritesToTheChosenDestination) {
  const std::string data = RandomBytes(30000, 4);
  WriteFile(dir.Path("src"), data);
  std::filesystem::create_directory(dir.Path("out"));
  const Result r =
      RunCli(dir, {"split", "--dest", dir.Path("out/set"), "--size=20KB", dir.Path("src")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FileSize(dir.Path("out/set.000")), 20480);
  EXPECT_EQ(FileSize(dir.Path("out/set.001")), 30000 + 6 - 20480);
}

// A stand-in for the carried extractor: an "image" that, if anything ever ran
// piece 0, would leave a file behind, then its length word.
class SelfExtractingCliTest : public CarvexCliTest {
 protected:
  SelfExtractingCliTest() {
    image = "#!/bin/sh\ntouch \"$0.ran\"\nexit 0\n" + RandomBytes(4000, 8);
    WriteFile(dir.Path("carrier"),
              RandomBytes(2000, 9) + image +
                  testutil::StubWord(static_cast<std::uint32_t>(image.size())));
  }
  std::string image;
};

TEST_F(SelfExtractingCliTest, SfxThenExtractRebuildsTheFileWithoutRunningPiece0) {
  constexpr std::int64_t kS = 1447034;
  const std::string data = RandomBytes(3'100'000, 12);
  WriteFile(dir.Path("film.avi"), data);

  Result r = RunCli(
      dir, {"sfx", dir.Path("film.avi"), "--size", "1.38MB", "--self-path", dir.Path("carrier")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, kSuccessLine);
  EXPECT_EQ(r.out, "");
  // Piece 0 is SOURCE.exe: the image, the first slice, the trailer.
  const std::string piece0 = ReadFile(dir.Path("film.avi.exe"));
  ASSERT_EQ(static_cast<std::int64_t>(piece0.size()), kS);
  EXPECT_EQ(piece0.substr(0, image.size()), image);
  const std::int64_t rest =
      static_cast<std::int64_t>(data.size()) - (kS - 10 - static_cast<std::int64_t>(image.size()));
  EXPECT_EQ(FileSize(dir.Path("film.avi.001")), kS);
  EXPECT_EQ(FileSize(dir.Path("film.avi.002")), rest - kS);

  r = RunCli(dir, {"extract", dir.Path("film.avi.exe"), "--dest", dir.Path("rebuilt")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, std::string("Operation Completed Successfully") + "\n");
  EXPECT_EQ(ReadFile(dir.Path("rebuilt")), data);

  // Without --dest: piece 0 less its extension, which is the source's name.
  std::filesystem::remove(dir.Path("film.avi"));
  r = RunCli(dir, {"extract", dir.Path("film.avi.exe")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.Path("film.avi")), data);
  EXPECT_FALSE(Exists(dir.Path("film.avi.exe.ran"))) << "piece 0 was executed";
}

TEST_F(SelfExtractingCliTest, SfxHonoursTheChosenDestination) {
  const std::string data = RandomBytes(2'000'000, 13);
  WriteFile(dir.Path("src"), data);
  Result r = RunCli(dir, {"sfx", dir.Path("src"), "--size", "1.38MB", "--dest",
                          dir.Path("setup.bin"), "--self-path", dir.Path("carrier")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Exists(dir.Path("setup.001")));
  r = RunCli(dir, {"extract", dir.Path("setup.bin")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.Path("setup")), data);
}

// Without a stand-in, piece 0 carries the real extractor that the build
// appended to the tool.
TEST_F(CarvexCliTest, SfxCarriesTheBuiltExtractor) {
  if (std::string(VIMBREL_IMAGE).empty()) GTEST_SKIP() << "this build carries no extractor";
  const std::string image = ReadFile(VIMBREL_IMAGE);
  ASSERT_GT(image.size(), 0u);
  const std::string data = RandomBytes(2'000'000, 21);
  WriteFile(dir.Path("src"), data);
  Result r = RunCli(dir, {"sfx", dir.Path("src"), "--size", "1.38MB"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.Path("src.exe")).substr(0, image.size()), image);
  r = RunCli(dir, {"extract", dir.Path("src.exe"), "--dest", dir.Path("rebuilt")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.Path("rebuilt")), data);
}

TEST_F(CarvexCliTest, UsageErrorsExitTwoAndNameTheProblem) {
  WriteFile(dir.Path("src"), "data");
  static const struct {
    std::vector<std::string> args;
    const char* names;
  } cases[] = {
      {{"split", "SRC", "--size", "3MB"}, "unknown size '3MB'"},
      {{"sfx", "SRC", "--size", "512KB"}, "unknown size '512KB'"},
      {{"split", "SRC"}, "missing --size"},
      {{"split"}, "missing SOURCE"},
      {{"extract"}, "missing PIECE0"},
      {{"join", "SRC"}, "unknown subcommand 'join'"},
      {{}, "missing subcommand"},
      {{"split", "SRC", "--s", "10KB", "--self"}, "unknown option '--self' for split"},
      {{"split", "SRC", "--size", "10KB", "--size=20KB"}, "option '--size' given twice"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    for (auto& a : args)
      if (a == "SRC") a = dir.Path("src");
    const Result r = RunCli(dir, args);
    EXPECT_EQ(r.status, 2) << c.names;
    EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(Exists(dir.Path("src.000")));
}

// The words a usage error is given in, exactly, and an operation run with
// its options cut short.
TEST_F(CarvexCliTest, OptionsCutShortAndOperandsThatLookLikeOptions) {
  const Result twice = RunCli(dir, {"splice", "x.000", "--dest", "a", "--dest=b"});
  EXPECT_EQ(twice.status, 2);
  EXPECT_EQ(twice.err,
            "carvex-cli: option '--dest' given twice\n"
            "Try 'carvex-cli --help' for more information.\n");

  WriteFile(dir.Path("src"), RandomBytes(25 * 1024, 9));
  Result r = RunCli(dir, {"split", dir.Path("src"), "--si", "10KB", "--rec", "1", "--de",
                          dir.Path("p.000"), "--no-c"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Exists(dir.Path("p.002")));
  EXPECT_TRUE(Exists(dir.Path("p.par2")));
  EXPECT_FALSE(Exists(dir.Path("p.sha256")));

  // After "--" and as "-", an operand is a file name like any other: the
  // verify looks for it (status 1), it is no usage error (status 2).
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"verify", "--", "-missing.000"},
        std::vector<std::string>{"verify", "-"}}) {
    r = RunCli(dir, args);
    EXPECT_EQ(r.status, 1) << args.back() << r.err;
    // The verify's report is its output.
    EXPECT_NE(r.out.find("Cannot open \"" + args.back() + "\""), std::string::npos) << r.out;
  }
}

TEST_F(CarvexCliTest, HelpAndVersionGoToStdout) {
  Result r = RunCli(dir, {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: carvex-cli split SOURCE --size SIZE", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("1.38MB"), std::string::npos);
  EXPECT_EQ(r.err, "");
  r = RunCli(dir, {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("carvex-cli ", 0), 0u) << r.out;
  for (const char* version : {"-V", "--vers"}) {
    const Result v = RunCli(dir, {version});
    EXPECT_EQ(v.status, 0) << version;
    EXPECT_EQ(v.out, r.out) << version;
  }
  const Result help = RunCli(dir, {"splice", "--he"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: carvex-cli split", 0), 0u) << help.out;

  // Output that cannot be written is no success.
  r = RunCli(dir, {"--help"}, "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "carvex-cli: cannot write to standard output\n");
}

TEST_F(SelfExtractingCliTest, FailedOperationsExitOneWithTheirOwnTexts) {
  WriteFile(dir.Path("src"), RandomBytes(5000, 2));
  WriteFile(dir.Path("plain.bin"), RandomBytes(5000, 3));
  WriteFile(dir.Path("set.001"), RandomBytes(30000, 4));
  WriteFile(dir.Path("no-image"), RandomBytes(3000, 3) + testutil::StubWord(0));
  // Each error after the program's name, the file it concerns named: a
  // fixed text after the file the run was given.
  static const struct {
    std::vector<std::string> args;
    std::string err;  // exactly what the operation showed
  } cases[] = {
      {{"splice", "D/missing.000"},
       "carvex-cli: Cannot open \"D/missing.000\": No such file or directory\n"},
      {{"splice", "D/src"}, "carvex-cli: D/src: Invalid Extension !\n"},
      {{"split", "D/missing", "--size", "5MB"},
       "carvex-cli: Cannot open \"D/missing\": No such file or directory\n"},
      // Piece 1 named like the source would empty it: refused before anything
      // is opened for writing (the names are checked first).
      {{"split", "D/set.001", "--size", "10KB", "--dest", "D/set.000"},
       "carvex-cli: Cannot write \"D/set.001\": it is the same file as \"D/set.001\", which "
       "this run reads. Nothing was written; choose another destination.\n"},
      {{"sfx", "D/src", "--size", "5MB", "--self-path", "D/gone"},
       "carvex-cli: Cannot open \"D/gone\": No such file or directory\n"
       "carvex-cli: D/src: Error During Operation\n"},
      {{"extract", "D/plain.bin"}, "carvex-cli: D/plain.bin: Corrupted Vimbrel File\n"},
  };
  const std::string src = ReadFile(dir.Path("src"));
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    std::string expected = c.err;
    for (auto& a : args)
      if (a.rfind("D/", 0) == 0) a = dir.Path(a.substr(2));
    for (const char* before : {"\"D/", " D/"})
      for (std::size_t at; (at = expected.find(before)) != std::string::npos;)
        expected.replace(at + 1, 2, dir.path().string() + "/");
    const Result r = RunCli(dir, args);
    EXPECT_EQ(r.status, 1) << args[0] << " " << args[1];
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(ReadFile(dir.Path("src")), src);
  EXPECT_EQ(ReadFile(dir.Path("set.001")), RandomBytes(30000, 4));

  // A carrier without an image: refused before anything is written.
  const Result r =
      RunCli(dir, {"sfx", dir.Path("src"), "--size", "5MB", "--self-path", dir.Path("no-image")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is damaged"), std::string::npos) << r.err;
  EXPECT_FALSE(Exists(dir.Path("src.exe")));
}

}  // namespace

namespace cli {
namespace {

// The checksum file from the shell: written by default and not with
// --no-checksum; a damaged piece refused by splice and reported by verify
// unless --no-verify says to join without it.
TEST(CarvexCliChecksumTest, VerifyReportsEachBadPieceAndTheJoinsCheckUnlessToldNot) {
  ScopedTempDir dir;
  const std::string data = testutil::RandomBytes(35000, 17);
  WriteFile(dir.Path("src"), data);
  ASSERT_EQ(RunCli(dir, {"split", dir.Path("src"), "--size", "10KB", "--no-checksum"}).status, 0);
  EXPECT_FALSE(testutil::Exists(dir.Path("src.sha256")));
  Result verify = RunCli(dir, {"verify", dir.Path("src.000")});
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_EQ(verify.out, "4 pieces checked, all good\n");

  ASSERT_EQ(RunCli(dir, {"split", dir.Path("src"), "--size", "10KB"}).status, 0);
  ASSERT_TRUE(testutil::Exists(dir.Path("src.sha256")));
  verify = RunCli(dir, {"verify", dir.Path("src.000")});
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_EQ(verify.out, "4 pieces checked, all good\n");

  // Two pieces damaged, one missing: each named, in order, then the count.
  std::string piece = ReadFile(dir.Path("src.001"));
  piece[5] = static_cast<char>(piece[5] ^ 0x40);
  WriteFile(dir.Path("src.001"), piece);
  WriteFile(dir.Path("src.002"), ReadFile(dir.Path("src.002")).substr(1) + "x");
  std::remove(dir.Path("src.003").c_str());
  verify = RunCli(dir, {"verify", dir.Path("src.000")});
  EXPECT_EQ(verify.status, 1);
  EXPECT_EQ(verify.out,
            "src.003: missing\n"
            "src.001 does not match src.sha256: the piece is damaged or belongs to another set\n"
            "src.002 does not match src.sha256: the piece is damaged or belongs to another set\n"
            "4 pieces checked, 3 bad\n");

  // Put the last piece back: the joins refuse the damaged set, or join it
  // as it is when told to.
  ASSERT_EQ(RunCli(dir, {"split", dir.Path("src"), "--size", "10KB", "--dest", dir.Path("b")})
                .status,
            0);
  std::rename(dir.Path("b.003").c_str(), dir.Path("src.003").c_str());
  const Result refused = RunCli(dir, {"splice", dir.Path("src.000"), "--dest", dir.Path("j")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "carvex-cli: " + dir.Path("src.000") +
                            ": src.001 does not match src.sha256: the piece is damaged or "
                            "belongs to another set\n");
  EXPECT_FALSE(testutil::Exists(dir.Path("j")));
  const Result unchecked =
      RunCli(dir, {"splice", dir.Path("src.000"), "--dest", dir.Path("j"), "--no-verify"});
  EXPECT_EQ(unchecked.status, 0) << unchecked.err;
  EXPECT_EQ(testutil::FileSize(dir.Path("j")), 35000);

  // Not a set at all.
  WriteFile(dir.Path("plain.000"), "just some bytes");
  verify = RunCli(dir, {"verify", dir.Path("plain.000")});
  EXPECT_EQ(verify.status, 1);
  EXPECT_NE(verify.out.find("plain.000: not the first piece of a set"), std::string::npos)
      << verify.out;
}

// A self-extracting split that fails after writing numbered pieces removes
// them and says so among its messages (the window tells it in its status
// line).
TEST(CarvexCliSfxTest, AFailedSfxRemovesAndNamesThePiecesItWrote) {
  ScopedTempDir dir;
  WriteFile(dir.Path("src"), testutil::RandomBytes(4 * 1447034, 18));
  WriteFile(dir.Path("carrier"), testutil::RandomBytes(5000, 19) + testutil::StubWord(3000));
  const std::string victim = dir.Path("src.003");
  platform::SetFileFaultHook([&](platform::FileCall call, const std::string& path) {
    const bool writes = call == platform::FileCall::kWrite || call == platform::FileCall::kSpliceOut;
    return platform::Fault(writes && path == victim ? ENOSPC : 0);
  });
  std::ostringstream out;
  std::ostringstream err;
  const int status = RunCommandLine(
      {"sfx", dir.Path("src"), "--size", "1.38MB", "--self-path", dir.Path("carrier")},
      {out, err, nullptr});
  platform::SetFileFaultHook(nullptr);
  EXPECT_EQ(status, kExitFailed);
  EXPECT_NE(err.str().find("No space left on device"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("the pieces \"" + dir.Path("src.001") + "\" to \"" +
                           dir.Path("src.003") + "\" it had written were removed."),
            std::string::npos)
      << err.str();
  for (const char* name : {"src.exe", "src.001", "src.002", "src.003"})
    EXPECT_FALSE(testutil::Exists(dir.Path(name))) << name;
}

}  // namespace
}  // namespace cli

// --recovery R on the command line: verify says what is lost and whether it
// can be rebuilt, repair rebuilds it and exits 0 only for a whole set.
TEST(CarvexCliRecoveryTest, VerifyTellsRepairRebuildsAndTheExitStatusFollowsTheSet) {
  ScopedTempDir dir;
  const std::string data = testutil::RandomBytes(45000, 19);
  WriteFile(dir.Path("src"), data);
  Result r = RunCli(dir, {"split", dir.Path("src"), "--size", "10KB", "--recovery", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Exists(dir.Path("src.par2")));
  EXPECT_TRUE(Exists(dir.Path("src.vol01+01.par2")));
  r = RunCli(dir, {"verify", dir.Path("src.000")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "5 pieces checked, all good\nsrc.par2 can rebuild 2 pieces\n");

  std::remove(dir.Path("src.001").c_str());
  std::remove(dir.Path("src.004").c_str());
  r = RunCli(dir, {"verify", dir.Path("src.000")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("2 pieces missing, repairable from src.par2\n"), std::string::npos) << r.out;
  r = RunCli(dir, {"repair", dir.Path("src.000")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Rebuilt " + dir.Path("src.001")), std::string::npos) << r.err;
  r = RunCli(dir, {"splice", dir.Path("src.000"), "--dest", dir.Path("joined")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFile(dir.Path("joined")) == data);

  for (const char* piece : {"src.000", "src.002", "src.003"}) std::remove(dir.Path(piece).c_str());
  r = RunCli(dir, {"repair", dir.Path("src.000")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("3 pieces missing; the recovery files (src.par2) can rebuild 2 of them"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(RunCli(dir, {"split", dir.Path("src"), "--size", "10KB", "--recovery", "256"}).status, 2);
  EXPECT_EQ(RunCli(dir, {"repair", dir.Path("src.000"), "--recovery", "1"}).status, 2);
}
