// The checksum file beside every set: written by both splits in the common
// tool's format, checked by splice, extraction and verification, which name
// the piece that differs and put nothing in place.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "engine/ops/Extraction.h"
#include "engine/ops/Operations.h"
#include "engine/ops/Verify.h"
#include "tests/support/TestUtil.h"

namespace engine {
namespace {

using testutil::Exists;
using testutil::RandomBytes;
using testutil::ReadFile;
using testutil::RecordingReporter;
using testutil::ScopedTempDir;
using testutil::WriteFile;

constexpr std::uint32_t kE = 4000;       // the stand-in extractor image
constexpr std::int64_t kS = 1447034;    // the 1.38MB entry of the MB list

struct ToolRun {
  int status = -1;
  std::string out;  // what it printed, errors included
};

// Runs the common tool in |folder|.
ToolRun ToolIn(const std::string& folder, const std::string& arguments) {
  ToolRun run;
  const std::string command = "cd '" + folder + "' && sha256sum " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) run.out.append(buffer, got);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Runs the common tool in |dir| and returns its exit status.
int Tool(const ScopedTempDir& dir, const std::string& arguments) {
  return ToolIn(dir.path().string(), arguments).status;
}

class ChecksumTest : public ::testing::Test {
 protected:
  ChecksumTest() {
    WriteFile(dir.Path("splitter"),
              RandomBytes(3000, 5) + RandomBytes(kE, 77) + testutil::StubWord(kE));
    splitter.SetSelfPath(dir.Path("splitter"));
  }

  bool Split(const std::string& source, const std::string& destination, bool sfx, Unit unit,
             int index, bool checksum = true) {
    RunSettings s;
    s.self_extracting = sfx;
    s.unit = unit;
    s.size_index = index;
    s.source_path = dir.Path(source);
    s.destination_path = dir.Path(destination);
    s.write_checksum = checksum;
    return splitter.Run(s);
  }
  bool Splice(const std::string& piece0, const std::string& destination) {
    RunSettings s;
    s.operation = Operation::kSplice;
    s.source_path = dir.Path(piece0);
    s.destination_path = dir.Path(destination);
    return splitter.Run(s);
  }
  bool Extract(const std::string& piece0, const std::string& destination) {
    Extractor extractor(reporter);
    return extractor.InitExtractorFor(dir.Path(piece0)) &&
           extractor.RunExtraction(dir.Path(destination)) == ExtractionOutcome::kSuccess;
  }

  ScopedTempDir dir;
  RecordingReporter reporter;
  Splitter splitter{reporter};
};

// Fresh sets of one piece and of many, plain and self-extracting, with a
// space in the name: the common tool checks every piece, and after a join
// the joined file too.
TEST_F(ChecksumTest, TheCommonToolChecksFreshSetsAndJoinedFiles) {
  struct Case {
    bool sfx;
    Unit unit;
    int index;
    std::size_t size;
    const char* piece0;
    const char* sums;
    const char* joined;
  };
  const Case cases[] = {
      {false, Unit::kKB, 0, 35000, "my film.000", "my film.sha256", "my film"},
      {false, Unit::kKB, 7, 1000, "one.000", "one.sha256", "one"},
      {true, Unit::kMB, 0, 3 * kS, "my set.exe", "my set.sha256", "my set"},
      {true, Unit::kMB, 1, 1000, "small.exe", "small.sha256", "small"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece0);
    const std::string data = RandomBytes(c.size, 9);
    WriteFile(dir.Path("source"), data);
    reporter.calls.clear();
    ASSERT_TRUE(Split("source", c.piece0, c.sfx, c.unit, c.index));
    ASSERT_TRUE(Exists(dir.Path(c.sums)));
    // The status line named the file as it was written.
    EXPECT_NE(std::find(reporter.calls.begin(), reporter.calls.end(),
                        "status Writing " + dir.Path(c.sums)),
              reporter.calls.end());
    EXPECT_EQ(Tool(dir, "-c --ignore-missing '" + std::string(c.sums) + "'"), 0);
    ASSERT_TRUE(c.sfx ? Extract(c.piece0, c.joined) : Splice(c.piece0, c.joined));
    EXPECT_TRUE(ReadFile(dir.Path(c.joined)) == data);
    EXPECT_EQ(Tool(dir, "-c '" + std::string(c.sums) + "'"), 0);
  }
}

// Damage the format cannot show: every join and the verification refuse,
// name the piece, and put nothing in place.
TEST_F(ChecksumTest, DamagedSetsAreRefusedWithThePieceNamed) {
  struct Damage {
    const char* what;
    std::function<void(const ScopedTempDir&, const std::string& ext)> apply;
    const char* named;  // what the message names; null for piece 0
  };
  const Damage damages[] = {
      {"two pieces swapped",
       [](const ScopedTempDir& d, const std::string&) {
         std::filesystem::rename(d.Path("s.001"), d.Path("x"));
         std::filesystem::rename(d.Path("s.002"), d.Path("s.001"));
         std::filesystem::rename(d.Path("x"), d.Path("s.002"));
       },
       "s.001"},
      {"a piece of another set of the same size",
       [](const ScopedTempDir& d, const std::string&) {
         std::filesystem::copy_file(d.Path("t.002"), d.Path("s.002"),
                                    std::filesystem::copy_options::overwrite_existing);
       },
       "s.002"},
      {"one byte flipped in a middle piece",
       [](const ScopedTempDir& d, const std::string&) {
         std::string piece = ReadFile(d.Path("s.002"));
         piece[piece.size() / 2] = static_cast<char>(piece[piece.size() / 2] ^ 1);
         WriteFile(d.Path("s.002"), piece);
       },
       "s.002"},
      {"one byte flipped in piece 0's share of the file",
       [](const ScopedTempDir& d, const std::string& ext) {
         std::string piece = ReadFile(d.Path("s" + ext));
         piece[piece.size() / 2] = static_cast<char>(piece[piece.size() / 2] ^ 1);
         WriteFile(d.Path("s" + ext), piece);
       },
       nullptr},
      {"the last piece one byte short",
       [](const ScopedTempDir& d, const std::string&) {
         const std::string piece = ReadFile(d.Path("s.004"));
         WriteFile(d.Path("s.004"), piece.substr(0, piece.size() - 1));
       },
       "s.004"},
      {"a checksum file with a bad line",
       [](const ScopedTempDir& d, const std::string&) {
         WriteFile(d.Path("s.sha256"), ReadFile(d.Path("s.sha256")) + "this is no checksum\n");
       },
       "s.sha256"},
  };
  for (const bool sfx : {false, true}) {
    const std::string ext = sfx ? ".exe" : ".000";
    for (const Damage& damage : damages) {
      SCOPED_TRACE(std::string(damage.what) + (sfx ? ", self-extracting" : ", plain"));
      for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename() != "splitter") std::filesystem::remove(entry.path());
      // Five pieces either way: 1.38MB pieces, or 1024KB ones.
      const std::size_t size = sfx ? static_cast<std::size_t>(4 * kS + 1000) : 4500000;
      WriteFile(dir.Path("source"), RandomBytes(size, 31));
      WriteFile(dir.Path("other"), RandomBytes(size, 32));
      const Unit unit = sfx ? Unit::kMB : Unit::kKB;
      const int index = sfx ? 0 : 7;
      ASSERT_TRUE(Split("other", "t" + ext, sfx, unit, index));
      ASSERT_TRUE(Split("source", "s" + ext, sfx, unit, index));
      damage.apply(dir, ext);
      WriteFile(dir.Path("joined"), "the file as it was");

      reporter.messages.clear();
      EXPECT_FALSE(sfx ? Extract("s" + ext, "joined") : Splice("s" + ext, "joined"));
      const std::string named = damage.named != nullptr ? damage.named : "s" + ext;
      ASSERT_FALSE(reporter.messages.empty());
      EXPECT_NE(reporter.messages.front().find(named), std::string::npos)
          << reporter.messages.front();
      EXPECT_TRUE(ReadFile(dir.Path("joined")) == "the file as it was") << "it was replaced";

      RecordingReporter quiet;
      const VerifyReport report = VerifySet(dir.Path("s" + ext), quiet);
      EXPECT_FALSE(report.Good());
      ASSERT_FALSE(report.problems.empty());
      EXPECT_NE(report.problems.front().find(named), std::string::npos)
          << report.problems.front();
      EXPECT_NE(report.Summary(), "5 pieces checked, all good");
    }
  }
}

// Sets written before checksum files, or without one, join as before.
TEST_F(ChecksumTest, SetsWithoutAChecksumFileJoinAndVerifyByTheirShape) {
  const std::string data = RandomBytes(60000, 41);
  WriteFile(dir.Path("source"), data);
  ASSERT_TRUE(Split("source", "p.000", false, Unit::kKB, 1, /*checksum=*/false));
  EXPECT_FALSE(Exists(dir.Path("p.sha256")));
  ASSERT_TRUE(Splice("p.000", "joined"));
  EXPECT_TRUE(ReadFile(dir.Path("joined")) == data);
  const VerifyReport report = VerifySet(dir.Path("p.000"), reporter);
  EXPECT_TRUE(report.Good());
  EXPECT_FALSE(report.digests_checked);
  EXPECT_EQ(report.Summary(), "3 pieces checked, all good");
}

// A set with pieces gone in several places: the survey goes on past every
// gap, so the verification names each missing piece, in order, and still
// checks the pieces after them.
TEST_F(ChecksumTest, VerificationNamesEveryMissingPieceAndChecksThePiecesAfterThem) {
  struct Case {
    const char* what;
    std::vector<int> missing;
    int damaged;  // a piece after the first gap, one byte flipped
  };
  const Case cases[] = {
      {"two apart", {1, 3}, 4},
      {"two in a row", {2, 3}, 4},
      {"the first and the last", {1, 4}, 3},
  };
  for (const bool sfx : {false, true}) {
    const std::string ext = sfx ? ".exe" : ".000";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (sfx ? ", self-extracting" : ", plain"));
      // Five pieces either way, as above.
      const std::size_t size = sfx ? static_cast<std::size_t>(4 * kS + 1000) : 4500000;
      WriteFile(dir.Path("source"), RandomBytes(size, 33));
      ASSERT_TRUE(Split("source", "s" + ext, sfx, sfx ? Unit::kMB : Unit::kKB, sfx ? 0 : 7));
      std::vector<std::string> expected;
      for (const int i : c.missing) {
        const std::string name = "s.00" + std::to_string(i);
        std::filesystem::remove(dir.Path(name));
        expected.push_back(name + ": missing");
      }
      const std::string damaged = "s.00" + std::to_string(c.damaged);
      std::string piece = ReadFile(dir.Path(damaged));
      piece[7] = static_cast<char>(piece[7] ^ 1);
      WriteFile(dir.Path(damaged), piece);
      expected.push_back(damaged +
                         " does not match s.sha256: the piece is damaged or belongs to another set");

      RecordingReporter quiet;
      const VerifyReport report = VerifySet(dir.Path("s" + ext), quiet);
      EXPECT_EQ(report.problems, expected);
      EXPECT_EQ(report.Summary(), "5 pieces checked, 3 bad");
    }
  }
}

// A set moved to another folder and joined there: the checksum file's line
// for the whole file names it as it is joined beside the pieces, so the
// common tool run in that folder checks it too. A path would name the
// folder the set was made in, which --ignore-missing passes over in silence.
TEST_F(ChecksumTest, TheJoinedFileIsCheckedInTheFolderTheSetWasMovedTo) {
  namespace fs = std::filesystem;
  for (const bool sfx : {false, true}) {
    SCOPED_TRACE(sfx ? "self-extracting" : "plain");
    const std::string ext = sfx ? ".exe" : ".000";
    const std::string made = sfx ? "made-sfx" : "made";
    const std::string moved = sfx ? "moved-sfx" : "moved";
    fs::create_directories(dir.Path(made));
    fs::create_directories(dir.Path(moved));
    const std::string data = RandomBytes(sfx ? static_cast<std::size_t>(2 * kS) : 25000, 51);
    WriteFile(dir.Path("source"), data);
    // Three pieces either way.
    ASSERT_TRUE(Split("source", made + "/film" + ext, sfx, sfx ? Unit::kMB : Unit::kKB, 0));
    for (const auto& entry : fs::directory_iterator(dir.Path(made)))
      fs::rename(entry.path(), dir.path() / moved / entry.path().filename());
    ASSERT_TRUE(sfx ? Extract(moved + "/film" + ext, moved + "/film")
                    : Splice(moved + "/film" + ext, moved + "/film"));
    ASSERT_TRUE(ReadFile(dir.Path(moved + "/film")) == data);

    const ToolRun run = ToolIn(dir.Path(moved), "-c --ignore-missing film.sha256");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "film" + ext + ": OK\nfilm.001: OK\nfilm.002: OK\nfilm: OK\n");
  }
}

}  // namespace
}  // namespace engine
