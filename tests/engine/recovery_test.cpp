// Recovery files beside a set: written by both splits with --recovery R,
// read back by repair, and interchangeable both ways with the
// distribution's PAR2 tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "engine/ops/Extraction.h"
#include "engine/ops/Operations.h"
#include "engine/ops/Repair.h"
#include "engine/recovery/RecoveryWrite.h"
#include "engine/ops/Verify.h"
#include "formats/Par2.h"
#include "formats/PieceName.h"
#include "platform/SystemCalls.h"
#include "tests/support/Programs.h"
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
using testutil::Par2;
using testutil::Snapshot;

constexpr std::uint32_t kE = 4000;     // the stand-in extractor image
constexpr std::int64_t kS = 1447034;   // the 1.38MB entry of the MB list
constexpr std::int64_t kKB10 = 10240;  // the 10KB entry of the KB list

class RecoveryTest : public ::testing::Test {
 protected:
  RecoveryTest() {
    WriteFile(dir.Path("splitter"),
              RandomBytes(3000, 5) + RandomBytes(kE, 77) + testutil::StubWord(kE));
    splitter.SetSelfPath(dir.Path("splitter"));
  }

  // Splits |data| into a set with |blocks| recovery blocks; returns its
  // piece names, piece 0 first.
  std::vector<std::string> Split(const std::string& data, bool sfx, Unit unit, int index,
                                 int blocks) {
    WriteFile(dir.Path("source"), data);
    RunSettings s;
    s.self_extracting = sfx;
    s.unit = unit;
    s.size_index = index;
    s.source_path = dir.Path("source");
    s.destination_path = dir.Path(sfx ? "set.exe" : "set.000");
    s.recovery_blocks = blocks;
    s.write_checksum = checksums;
    EXPECT_TRUE(splitter.Run(s)) << (reporter.messages.empty() ? "" : reporter.messages.back());
    fs::remove(dir.Path("source"));
    std::vector<std::string> names{sfx ? "set.exe" : "set.000"};
    for (int i = 1; Exists(dir.Path(formats::PieceName("set.000", i))); ++i)
      names.push_back(formats::PieceName("set.000", i));
    return names;
  }

  std::string Joined(const std::vector<std::string>& names, bool sfx) {
    const std::string piece0 = ReadFile(dir.Path(names[0]));
    std::string whole = sfx ? piece0.substr(kE, piece0.size() - kE - formats::kTrailerSize)
                            : piece0.substr(formats::kSetHeaderSize);
    for (std::size_t i = 1; i < names.size(); ++i) whole += ReadFile(dir.Path(names[i]));
    return whole;
  }

  // Splices or extracts |piece0|'s set into "joined", the extraction with
  // the repair the command-line tool gives it.
  bool Join(const std::string& piece0, bool sfx) {
    if (!sfx) {
      RunSettings s;
      s.operation = Operation::kSplice;
      s.source_path = piece0;
      s.destination_path = dir.Path("joined");
      return splitter.Run(s);
    }
    Extractor extractor(reporter);
    JoinRepair repair;
    extractor.SetRepair(&repair);
    return extractor.InitExtractorFor(piece0) &&
           extractor.RunExtraction(dir.Path("joined")) == ExtractionOutcome::kSuccess;
  }

  ScopedTempDir dir;
  RecordingReporter reporter;
  Splitter splitter{reporter};
  // With the checksum file the split takes the recovery files' digests as
  // it copies; without it the recovery pass takes them.
  bool checksums = true;
};

TEST_F(RecoveryTest, SplitsWriteTheIndexAndOneVolumePerBlockWithSliceSizedBlocks) {
  for (const bool sfx : {false, true}) {
    SCOPED_TRACE(sfx ? "sfx without checksums" : "plain without checksums");
    checksums = false;
    Split(RandomBytes(2 * kS + 100, 3), sfx, Unit::kMB, 0, 1);
    EXPECT_EQ(Par2(dir, "verify set.par2"), 0);
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename() != "splitter") fs::remove(entry.path());
  }
  checksums = true;
  const std::vector<std::string> names = Split(RandomBytes(3 * kS + 100, 3), false, Unit::kMB, 0, 3);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_TRUE(Exists(dir.Path("set.par2")));
  // A block is a piece rounded up to whole words: 1,447,036 bytes.
  for (const char* volume : {"set.vol00+01.par2", "set.vol01+01.par2", "set.vol02+01.par2"}) {
    ASSERT_TRUE(Exists(dir.Path(volume))) << volume;
    EXPECT_GT(testutil::FileSize(dir.Path(volume)), 1447036 + 64 + 4);
    EXPECT_LT(testutil::FileSize(dir.Path(volume)), 1447036 + 64 + 4 + 4096);
  }
  EXPECT_TRUE(testutil::TemporaryFilesIn(dir.path().string()).empty());
  EXPECT_EQ(Par2(dir, "verify set.par2"), 0);

  // Without recovery, a later split of these names takes the old files away.
  Split(RandomBytes(5000, 4), false, Unit::kKB, 0, 0);
  EXPECT_FALSE(Exists(dir.Path("set.par2")));
  EXPECT_FALSE(Exists(dir.Path("set.vol00+01.par2")));
}

struct Damage {
  const char* what;
  std::function<void(const ScopedTempDir&, const std::vector<std::string>&)> apply;
  bool repairable;
  const char* says;  // part of the verdict
};

// R = 2 recovery blocks against each kind of damage.
const Damage kDamages[] = {
    {"one piece missing",
     [](const ScopedTempDir& d, const std::vector<std::string>& n) { fs::remove(d.Path(n[1])); },
     true, "1 piece missing, repairable from set.par2"},
    {"R pieces missing, piece 0 among them",
     [](const ScopedTempDir& d, const std::vector<std::string>& n) {
       fs::remove(d.Path(n[0]));
       fs::remove(d.Path(n[2]));
     },
     true, "2 pieces missing, repairable"},
    {"a flipped byte",
     [](const ScopedTempDir& d, const std::vector<std::string>& n) {
       std::string bytes = ReadFile(d.Path(n[1]));
       bytes[bytes.size() / 2] ^= 0x20;
       WriteFile(d.Path(n[1]), bytes);
     },
     true, "1 piece damaged, repairable"},
    {"a truncated piece and a missing one",
     [](const ScopedTempDir& d, const std::vector<std::string>& n) {
       fs::resize_file(d.Path(n[2]), 1000);
       fs::remove(d.Path(n.back()));
     },
     true, "1 piece missing, 1 damaged, repairable"},
    {"a piece missing and a byte flipped in another",
     [](const ScopedTempDir& d, const std::vector<std::string>& n) {
       fs::remove(d.Path(n[1]));
       std::string bytes = ReadFile(d.Path(n[2]));
       bytes[bytes.size() / 3] ^= 0x01;
       WriteFile(d.Path(n[2]), bytes);
     },
     true, "1 piece missing, 1 damaged, repairable"},
    {"a volume damaged, one piece missing: the other volume rebuilds it",
     [](const ScopedTempDir& d, const std::vector<std::string>& n) {
       std::string bytes = ReadFile(d.Path("set.vol00+01.par2"));
       bytes[1000] ^= 1;
       WriteFile(d.Path("set.vol00+01.par2"), bytes);
       fs::remove(d.Path(n[1]));
     },
     true, "1 piece missing, repairable"},
    {"R + 1 pieces missing",
     [](const ScopedTempDir& d, const std::vector<std::string>& n) {
       for (int i = 0; i < 3; ++i) fs::remove(d.Path(n[i]));
     },
     false, "3 pieces missing; the recovery files (set.par2) can rebuild 2 of them"},
    {"a volume lost and the other damaged, one piece missing",
     [](const ScopedTempDir& d, const std::vector<std::string>& n) {
       fs::remove(d.Path("set.vol00+01.par2"));
       std::string bytes = ReadFile(d.Path("set.vol01+01.par2"));
       bytes[1000] ^= 1;
       WriteFile(d.Path("set.vol01+01.par2"), bytes);
       fs::remove(d.Path(n[1]));
     },
     false, "1 piece missing; the recovery files (set.par2) can rebuild 0 of them"},
    {"the index lost and a volume cut short, one piece missing",
     [](const ScopedTempDir& d, const std::vector<std::string>& n) {
       fs::remove(d.Path("set.par2"));
       fs::resize_file(d.Path("set.vol00+01.par2"), 5000);
       fs::remove(d.Path(n[1]));
     },
     true, "1 piece missing, repairable"},
};

// Each damage, plain and self-extracting: verify says what is lost and
// whether it can be rebuilt; splice and extract rebuild it on their way
// without touching the set; repair brings back the exact set. Or each
// fails saying why, with nothing changed.
TEST_F(RecoveryTest, RepairRestoresTheExactSetOrFailsChangingNothing) {
  for (const bool sfx : {false, true}) {
    for (const Damage& damage : kDamages) {
      SCOPED_TRACE(std::string(sfx ? "sfx: " : "plain: ") + damage.what);
      for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename() != "splitter") fs::remove(entry.path());
      const std::string data = RandomBytes(sfx ? 4 * kS : 5 * kKB10 + 77, 11);
      const std::vector<std::string> names =
          sfx ? Split(data, true, Unit::kMB, 0, 2) : Split(data, false, Unit::kKB, 0, 2);
      ASSERT_GE(names.size(), 4u);
      damage.apply(dir, names);
      const std::string piece0 = dir.Path(names[0]);

      // Alone, and taking the pieces the checksum file vouched for as read.
      for (VerifyReport report : {VerifyReport{}, VerifySet(piece0, reporter)}) {
        const std::optional<std::string> verdict = RecoveryVerdict(piece0, reporter, report);
        ASSERT_TRUE(verdict.has_value());
        EXPECT_NE(verdict->find(damage.says), std::string::npos) << *verdict;
      }

      // The join repairs on its way, away from the set, or fails saying why.
      auto before = Snapshot(dir);
      reporter.messages.clear();
      const bool joined = Join(piece0, sfx);
      const bool piece0_lost = !Exists(piece0);
      if (damage.repairable && !(sfx && piece0_lost)) {
        EXPECT_TRUE(joined) << reporter.messages.back();
        EXPECT_TRUE(ReadFile(dir.Path("joined")) == data);
        EXPECT_NE(reporter.messages.front().find("Rebuilt "), std::string::npos);
      } else {
        EXPECT_FALSE(joined);
        if (!piece0_lost || !sfx)
          EXPECT_NE(reporter.messages.back().find(damage.says), std::string::npos)
              << reporter.messages.back();
      }
      fs::remove(dir.Path("joined"));
      EXPECT_TRUE(Snapshot(dir) == before);

      if (damage.repairable) {
        const std::vector<std::string> rebuilt = RepairSet(piece0, reporter).rebuilt;
        EXPECT_FALSE(rebuilt.empty());
        EXPECT_TRUE(Joined(names, sfx) == data);
        EXPECT_TRUE(VerifySet(piece0, reporter).Good());
      } else {
        try {
          RepairSet(piece0, reporter);
          ADD_FAILURE() << "repaired what it cannot";
        } catch (const OperationError& e) {
          EXPECT_NE(std::string(e.what()).find(damage.says), std::string::npos) << e.what();
        }
        EXPECT_TRUE(Snapshot(dir) == before);
      }
      EXPECT_TRUE(testutil::TemporaryFilesIn(dir.path().string()).empty());
    }
  }
}

// Counts, as each piece's reading begins, the rebuilt copies in the
// private folders under |root|.
class RebuiltCopiesReporter final : public testutil::MessageReporter {
 public:
  explicit RebuiltCopiesReporter(std::string root) : root_(std::move(root)) {}
  void BeginPiece(const Piece& piece) override {
    int copies = 0;
    for (const auto& folder : fs::directory_iterator(root_))
      for (const auto& file : fs::directory_iterator(folder.path()))
        copies += file.path().filename().string().find("set.") == 0 ? 1 : 0;
    copies_at[piece.index] = copies;
  }
  std::map<int, int> copies_at;

 private:
  std::string root_;
};

// A join that rebuilt pieces reads each from the private folder and removes
// it there once read: at no time after does the folder hold it. Another
// join of the same set rebuilds them again.
TEST_F(RecoveryTest, AJoinRemovesEachRebuiltPieceOnceItHasReadIt) {
  const std::string root = dir.Path("tmp");
  fs::create_directory(root);
  const char* old_root = std::getenv("TMPDIR");
  const std::string kept = old_root != nullptr ? old_root : "";
  ::setenv("TMPDIR", root.c_str(), 1);
  for (const bool sfx : {false, true}) {
    SCOPED_TRACE(sfx ? "extract" : "splice");
    const std::string data = RandomBytes(sfx ? 4 * kS : 5 * kKB10 + 77, 13);
    const std::vector<std::string> names =
        sfx ? Split(data, true, Unit::kMB, 0, 2) : Split(data, false, Unit::kKB, 0, 2);
    ASSERT_GE(names.size(), 5u);
    fs::remove(dir.Path(names[1]));
    fs::remove(dir.Path(names[3]));
    for (int round = 0; round < 2; ++round) {
      RebuiltCopiesReporter watcher(root);
      bool joined = false;
      if (sfx) {
        Extractor extractor(watcher);
        JoinRepair repair;
        extractor.SetRepair(&repair);
        joined = extractor.InitExtractorFor(dir.Path(names[0])) &&
                 extractor.RunExtraction(dir.Path("joined")) == ExtractionOutcome::kSuccess;
        // The same repair object, as the extractor's window keeps it for a
        // second try: the copies are gone, so it rebuilds them again.
        fs::remove(dir.Path("joined"));
        joined = joined && extractor.RunExtraction(dir.Path("joined")) == ExtractionOutcome::kSuccess;
      } else {
        Splitter joiner(watcher);
        RunSettings s;
        s.operation = Operation::kSplice;
        s.source_path = dir.Path(names[0]);
        s.destination_path = dir.Path("joined");
        joined = joiner.Run(s);
      }
      ASSERT_TRUE(joined) << (watcher.messages.empty() ? "" : watcher.messages.back());
      EXPECT_TRUE(ReadFile(dir.Path("joined")) == data);
      fs::remove(dir.Path("joined"));
      EXPECT_EQ(watcher.copies_at[1], 2);
      EXPECT_EQ(watcher.copies_at[2], 1);
      EXPECT_EQ(watcher.copies_at[3], 1);
      EXPECT_EQ(watcher.copies_at[4], 0);
      EXPECT_TRUE(fs::is_empty(root));
      EXPECT_FALSE(Exists(dir.Path(names[1])));  // the set itself is left as it was
    }
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename() != "splitter" && entry.path() != root) fs::remove(entry.path());
  }
  if (old_root != nullptr)
    ::setenv("TMPDIR", kept.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

// Recovery files left from an earlier set of the same names and lengths:
// the new pieces' checksum file vouches for them, so the recovery files are
// what is wrong. Verify says so and calls no piece damaged, and repair
// rebuilds nothing over them (before, it wrote the earlier set's pieces
// over the whole set and called it good).
TEST_F(RecoveryTest, RecoveryFilesThatDisagreeWithTheChecksumFileNeverOverwriteAVouchedPiece) {
  Split(RandomBytes(3 * kKB10, 31), false, Unit::kKB, 0, 1);
  const std::string index = ReadFile(dir.Path("set.par2"));
  const std::string volume = ReadFile(dir.Path("set.vol00+01.par2"));
  const std::vector<std::string> names = Split(RandomBytes(3 * kKB10, 32), false, Unit::kKB, 0, 0);
  WriteFile(dir.Path("set.par2"), index);
  WriteFile(dir.Path("set.vol00+01.par2"), volume);
  const auto before = Snapshot(dir);

  VerifyReport report = VerifySet(dir.Path("set.000"), reporter);
  ASSERT_TRUE(report.Good());
  EXPECT_EQ(report.vouched.size(), names.size());
  const std::optional<std::string> verdict = RecoveryVerdict(dir.Path("set.000"), reporter, report);
  EXPECT_TRUE(report.Good());
  EXPECT_FALSE(verdict.has_value()) << *verdict;
  ASSERT_EQ(report.notes.size(), 1u);
  EXPECT_NE(report.notes[0].find("set.000, set.001, set.002 and set.003 match set.sha256 but not set.par2"),
            std::string::npos) << report.notes[0];

  const RepairOutcome repaired = RepairSet(dir.Path("set.000"), reporter, report.vouched);
  EXPECT_TRUE(repaired.rebuilt.empty());
  EXPECT_EQ(repaired.disagreement, report.notes[0]);
  EXPECT_TRUE(Snapshot(dir) == before);
}

// Pieces larger than a window of the recovery arithmetic, and a set of one
// piece: the PAR2 tool checks and repairs our files, and ours repair from
// files the PAR2 tool wrote with the block size set to the slice size.
TEST_F(RecoveryTest, TheFilesWorkBothWaysWithThePar2Tool) {
  struct Case {
    bool sfx;
    Unit unit;
    int index;
    std::size_t size;
  };
  const Case cases[] = {
      {false, Unit::kMB, 3, 6u << 20},  // 5 MB pieces: windows of 4 MiB and less
      {false, Unit::kKB, 7, 3000},       // one piece
      {true, Unit::kMB, 0, 3 * kS},
      {true, Unit::kMB, 1, 1000},        // one self-extracting piece
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.sfx ? " sfx" : " plain"));
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename() != "splitter") fs::remove(entry.path());
    const std::string data = RandomBytes(c.size, 21);
    const std::vector<std::string> names = Split(data, c.sfx, c.unit, c.index, 2);
    const int lost = std::min<int>(2, static_cast<int>(names.size()));

    // Ours, repaired by the tool.
    EXPECT_EQ(Par2(dir, "verify set.par2"), 0);
    for (int i = 0; i < lost; ++i) fs::remove(dir.Path(names[names.size() - 1 - i]));
    EXPECT_NE(Par2(dir, "verify set.par2"), 0);
    EXPECT_EQ(Par2(dir, "repair set.par2"), 0);
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().extension() == ".1") fs::remove(entry.path());  // the tool's backups
    EXPECT_TRUE(Joined(names, c.sfx) == data);

    // The tool's, repaired by us.
    for (const std::string& name : RecoveryFileNames(dir.Path(names[0]), 2)) fs::remove(name);
    const std::int64_t block = (testutil::FileSize(dir.Path(names[0])) + 3) / 4 * 4;
    std::string list;
    for (const std::string& name : names) list += " '" + name + "'";
    ASSERT_EQ(Par2(dir, "create -q -n1 -c2 -s" + std::to_string(block) + " set.par2" + list), 0);
    fs::remove(dir.Path(names[0]));
    if (names.size() > 1) {
      std::string bytes = ReadFile(dir.Path(names[1]));
      bytes[7] ^= 0x55;
      WriteFile(dir.Path(names[1]), bytes);
    }
    EXPECT_EQ(RepairSet(dir.Path(names[0]), reporter).rebuilt.size(), names.size() > 1 ? 2u : 1u);
    EXPECT_TRUE(Joined(names, c.sfx) == data);
  }
}

// A fault in the middle of a rebuild, while the lanes hash the window
// before: repair and the join end with the fault's message, close every
// file, and leave the set as it was (no piece put in place, no temporary
// file, nothing in the join's private folder); a second try rebuilds.
TEST_F(RecoveryTest, AFaultInTheMiddleOfARebuildEndsItWithItsMessageAndChangesNothing) {
  ScopedTempDir private_root;
  const char* old_tmpdir = std::getenv("TMPDIR");
  const std::string saved_tmpdir = old_tmpdir != nullptr ? old_tmpdir : "";
  ::setenv("TMPDIR", private_root.path().c_str(), 1);
  const std::string data = RandomBytes(12u << 20, 41);
  const std::vector<std::string> names = Split(data, false, Unit::kMB, 1, 1);  // 5 MB pieces
  ASSERT_EQ(names.size(), 3u);
  fs::remove(dir.Path(names[1]));
  const std::string survivor = dir.Path(names[0]);  // the one piece with a second window
  const auto before = Snapshot(dir);

  struct Case {
    const char* what;
    platform::FileCall call;
    int error;
    std::string path_in_message;
  };
  const Case cases[] = {
      {"a piece read in the second window", platform::FileCall::kRead, EIO, survivor},
      {"the rebuilt piece written in the second window", platform::FileCall::kWrite, ENOSPC, ""},
  };
  for (const bool join : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(join ? "join: " : "repair: ") + c.what);
      // The rebuilt piece's first window is written in blocks of 1 MiB and
      // more than one: the fault comes once the second window has begun.
      auto rebuilt_writes = std::make_shared<int>(0);
      auto faulted = std::make_shared<bool>(false);
      const std::string lost_name = names[1];
      platform::SetFileFaultHook([=](platform::FileCall call, const std::string& path) {
        const bool rebuilt = call == platform::FileCall::kWrite &&
                             path.find(lost_name) != std::string::npos;
        if (rebuilt) ++*rebuilt_writes;
        const int after = c.call == platform::FileCall::kRead ? 4 : 5;
        if (*faulted || call != c.call || *rebuilt_writes < after) return platform::Fault();
        if (c.call == platform::FileCall::kRead ? path == survivor : rebuilt) {
          *faulted = true;
          return platform::Fault(c.error);
        }
        return platform::Fault();
      });
      const int fds = testutil::OpenDescriptorCount();
      reporter.messages.clear();
      std::string message;
      if (join) {
        EXPECT_FALSE(Join(dir.Path(names[0]), false));
        if (!reporter.messages.empty()) message = reporter.messages.back();
      } else {
        try {
          RepairSet(dir.Path(names[0]), reporter);
          ADD_FAILURE() << "repaired through a fault";
        } catch (const std::exception& e) {
          message = e.what();
        }
      }
      platform::SetFileFaultHook(nullptr);
      EXPECT_TRUE(*faulted);
      EXPECT_NE(message.find(std::strerror(c.error)), std::string::npos) << message;
      EXPECT_NE(message.find(c.path_in_message), std::string::npos) << message;
      EXPECT_EQ(testutil::OpenDescriptorCount(), fds);
      EXPECT_TRUE(Snapshot(dir) == before);
      EXPECT_TRUE(fs::is_empty(private_root.path()));
    }
  }
  EXPECT_EQ(RepairSet(dir.Path(names[0]), reporter).rebuilt.size(), 1u);
  EXPECT_TRUE(Joined(names, false) == data);
  if (old_tmpdir != nullptr)
    ::setenv("TMPDIR", saved_tmpdir.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A join never writes over the set's recovery files, by any name.
TEST_F(RecoveryTest, RecoveryFilesAreRefusedAsJoinDestinations) {
  Split(RandomBytes(3 * kKB10, 2), false, Unit::kKB, 0, 1);
  fs::create_symlink(dir.Path("set.vol00+01.par2"), dir.Path("link"));
  const auto before = Snapshot(dir);
  for (const char* destination : {"set.par2", "link"}) {
    RunSettings s;
    s.operation = Operation::kSplice;
    s.source_path = dir.Path("set.000");
    s.destination_path = dir.Path(destination);
    EXPECT_FALSE(splitter.Run(s)) << destination;
    EXPECT_NE(reporter.messages.back().find("recovery file of this set"), std::string::npos);
  }
  EXPECT_TRUE(Snapshot(dir) == before);

  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename() != "splitter") fs::remove(entry.path());
  Split(RandomBytes(2 * kS, 2), true, Unit::kMB, 0, 1);
  Extractor extractor(reporter);
  ASSERT_TRUE(extractor.InitExtractorFor(dir.Path("set.exe")));
  EXPECT_EQ(extractor.RunExtraction(dir.Path("set.vol00+01.par2")), ExtractionOutcome::kRefused);
  EXPECT_NE(reporter.messages.back().find("recovery file of this set"), std::string::npos);
}

}  // namespace
}  // namespace engine
