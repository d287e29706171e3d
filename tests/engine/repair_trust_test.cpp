// Joins that rebuild from recovery files believe only what is on disk once
// the rebuild is done: a rebuilt piece 0 is read again, and a set written
// without a checksum file is checked against its recovery files' digests.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/ops/Extraction.h"
#include "engine/ops/Operations.h"
#include "engine/ops/Repair.h"
#include "engine/ops/Verify.h"
#include "formats/PieceName.h"
#include "formats/SetFormat.h"
#include "tests/support/TestUtil.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using testutil::Exists;
using testutil::RandomBytes;
using testutil::ReadFile;
using testutil::RecordingReporter;
using testutil::ScopedTempDir;
using testutil::WriteFile;

constexpr std::uint32_t kImage = 4000;  // the stand-in extractor image
constexpr std::int64_t kKB10 = 10240;   // the 10KB entry of the KB list
constexpr std::int64_t kS = 1447034;    // the 1.38MB entry of the MB list

// Flips one bit of |path| at |offset| (from the end when negative).
void FlipBit(const std::string& path, std::int64_t offset, int bit = 0) {
  std::string bytes = ReadFile(path);
  const auto at = static_cast<std::size_t>(offset < 0 ? static_cast<std::int64_t>(bytes.size()) + offset
                                                      : offset);
  bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
  WriteFile(path, bytes);
}

class RepairTrustTest : public ::testing::Test {
 protected:
  RepairTrustTest() {
    WriteFile(dir.Path("splitter"),
              RandomBytes(3000, 5) + RandomBytes(kImage, 77) + testutil::StubWord(kImage));
    splitter.SetSelfPath(dir.Path("splitter"));
  }

  // Splits |data| into 10KB pieces ("set.000") or 1.38MB ones
  // (self-extracting, "set.exe") with |blocks| recovery blocks; returns piece 0's path.
  std::string Split(const std::string& data, bool sfx, int blocks, bool checksum) {
    WriteFile(dir.Path("source"), data);
    RunSettings s;
    s.self_extracting = sfx;
    s.unit = Unit::kKB;
    s.size_index = 0;
    s.source_path = dir.Path("source");
    s.destination_path = dir.Path(sfx ? "set.exe" : "set.000");
    s.recovery_blocks = blocks;
    s.write_checksum = checksum;
    EXPECT_TRUE(splitter.Run(s)) << reporter.messages.back();
    fs::remove(dir.Path("source"));
    return s.destination_path;
  }

  // Joins the set of |piece0| into |destination| as the programs do, the
  // extraction with the repair the programs give it.
  bool Join(const std::string& piece0, bool sfx, const std::string& destination) {
    reporter.messages.clear();
    if (!sfx) {
      RunSettings s;
      s.operation = Operation::kSplice;
      s.source_path = piece0;
      s.destination_path = destination;
      return splitter.Run(s);
    }
    Extractor extractor(reporter);
    JoinRepair repair;
    extractor.SetRepair(&repair);
    return extractor.InitExtractorFor(piece0) &&
           extractor.RunExtraction(destination) == ExtractionOutcome::kSuccess;
  }

  bool SaidRebuilt() const {
    for (const std::string& message : reporter.messages)
      if (message.rfind("Rebuilt ", 0) == 0) return true;
    return false;
  }

  ScopedTempDir dir;
  RecordingReporter reporter;
  Splitter splitter{reporter};
};

// A damaged trailer still describes a set, only the wrong one: the image
// one byte longer, or a piece fewer. The join finds piece 0 damaged (by the
// checksum file, or without one by the recovery files), rebuilds it, and
// must then take the count and the data's place from the rebuilt piece 0.
TEST_F(RepairTrustTest, APiece0RebuiltFromRecoveryFilesIsReadAgainFromItsRebuiltCopy) {
  struct Case {
    const char* what;
    std::int64_t offset;  // from piece 0's end
    int bit;
  };
  const Case cases[] = {
      {"stub length one longer", -4, 0},
      {"stub length 16 shorter", -4, 4},
  };
  for (const bool checksum : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (checksum ? ", checksum file" : ", no checksum file"));
      for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename() != "splitter") fs::remove(entry.path());
      const std::string data = RandomBytes(2 * kS + 500, 41);
      const std::string piece0 = Split(data, true, 1, checksum);
      FlipBit(piece0, c.offset, c.bit);

      ASSERT_TRUE(Join(piece0, true, dir.Path("joined"))) << reporter.messages.back();
      EXPECT_TRUE(SaidRebuilt());
      EXPECT_EQ(testutil::FileSize(dir.Path("joined")), static_cast<std::int64_t>(data.size()));
      EXPECT_TRUE(ReadFile(dir.Path("joined")) == data);
    }
  }
}

// Without a checksum file, the recovery files' digests are the set's: verify
// calls a damaged piece bad, and a join repairs it on its way or fails
// before the destination is touched.
TEST_F(RepairTrustTest, WithoutAChecksumFileTheRecoveryFilesDigestsCheckTheSet) {
  for (const bool sfx : {false, true}) {
    SCOPED_TRACE(sfx ? "self-extracting" : "plain");
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename() != "splitter") fs::remove(entry.path());
    const std::string data = RandomBytes(sfx ? 2 * kS + 77 : 4 * kKB10 + 77, 43);
    const std::string piece0 = Split(data, sfx, 1, false);
    const std::string piece1 = formats::PieceName(dir.Path("set.000"), 1);
    const std::string piece2 = formats::PieceName(dir.Path("set.000"), 2);
    ASSERT_FALSE(Exists(dir.Path("set.sha256")));
    FlipBit(piece1, 500);

    VerifyReport report = VerifySet(piece0, reporter);
    EXPECT_TRUE(report.Good());  // lengths alone: nothing to see
    const std::optional<std::string> verdict = RecoveryVerdict(piece0, reporter, report);
    EXPECT_FALSE(report.Good());
    EXPECT_EQ(report.bad, 1);
    ASSERT_FALSE(report.problems.empty());
    EXPECT_EQ(report.problems[0], "set.001: does not match set.par2 (damaged)");
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(*verdict, "1 piece damaged, repairable from set.par2");

    ASSERT_TRUE(Join(piece0, sfx, dir.Path("joined"))) << reporter.messages.back();
    EXPECT_TRUE(SaidRebuilt());
    EXPECT_TRUE(ReadFile(dir.Path("joined")) == data);

    // Two damaged pieces, one recovery block: the join fails, and an
    // existing destination keeps what it held.
    FlipBit(piece2, 7);
    WriteFile(dir.Path("joined"), "precious");
    EXPECT_FALSE(Join(piece0, sfx, dir.Path("joined")));
    EXPECT_EQ(ReadFile(dir.Path("joined")), "precious");
    EXPECT_TRUE(testutil::TemporaryFilesIn(dir.path().string()).empty());
  }
}

// The join reads a rebuilt piece from where the rebuild put it, whichever
// way the set was named: by a relative name, or through a linked folder.
TEST_F(RepairTrustTest, AJoinFindsItsRebuiltPiecesWhateverPathNamedTheSet) {
  fs::create_directory(dir.Path("real"));
  fs::create_directory_symlink(dir.Path("real"), dir.Path("linked"));
  struct BackToWhereItWas {
    fs::path was = fs::current_path();
    ~BackToWhereItWas() { fs::current_path(was); }
  } back;
  fs::current_path(dir.path());
  for (const bool sfx : {false, true}) {
    const std::string data = RandomBytes(sfx ? 2 * kS + 9 : 4 * kKB10 + 9, 47);
    const std::string written = Split(data, sfx, 1, true);
    const std::string name = fs::path(written).filename().string();
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.is_regular_file() && entry.path().filename().string().rfind("set.", 0) == 0)
        fs::rename(entry.path(), dir.path() / "real" / entry.path().filename());
    for (const std::string& piece0 : {"real/" + name, "linked/" + name, "./linked/../real/" + name}) {
      SCOPED_TRACE((sfx ? "self-extracting, " : "plain, ") + piece0);
      fs::remove(dir.Path("real/set.001"));
      fs::remove(dir.Path("joined"));
      ASSERT_TRUE(Join(piece0, sfx, "joined")) << reporter.messages.back();
      EXPECT_TRUE(SaidRebuilt());
      EXPECT_TRUE(ReadFile(dir.Path("joined")) == data);
      // Rebuilt aside, for the join alone: the set stays as it was.
      EXPECT_FALSE(Exists(dir.Path("real/set.001")));
    }
    for (const auto& entry : fs::directory_iterator(dir.Path("real"))) fs::remove(entry.path());
  }
}

}  // namespace
}  // namespace engine
