// Rebuilding pieces from recovery files: the field arithmetic and windows it
// runs on, sets with an empty piece and tiny pieces, sets of ten pieces and
// more both ways with the distribution's PAR2 tool, recovery data that claim
// more than the files hold, the modes rebuilt pieces take, stop requests,
// and the digest lanes beside the arithmetic.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "engine/Failure.h"
#include "engine/recovery/Galois.h"
#include "engine/digest/Md5.h"
#include "engine/ops/Operations.h"
#include "engine/ops/Repair.h"
#include "engine/recovery/RecoveryRebuild.h"
#include "engine/recovery/RecoveryWrite.h"
#include "engine/digest/RecoveryDigests.h"
#include "engine/recovery/RecoveryWork.h"
#include "formats/PieceName.h"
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

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The inputs of a recovery set, read from memory.
class MemoryReader : public InputReader {
 public:
  explicit MemoryReader(const std::vector<std::string>& data) : data_(data) {}
  std::size_t ReadAt(int index, std::int64_t offset, char* buffer, std::size_t count) override {
    const std::string& d = data_[static_cast<std::size_t>(index)];
    if (offset >= static_cast<std::int64_t>(d.size())) return 0;
    const std::size_t n = std::min(count, d.size() - static_cast<std::size_t>(offset));
    std::copy_n(d.data() + offset, n, buffer);
    return n;
  }

 private:
  const std::vector<std::string>& data_;
};

class RecoveryRebuildTest : public ::testing::Test {
 protected:
  // Writes pieces "set.000", "set.001", ... of |sizes| bytes into the
  // folder and |blocks| recovery blocks over them, straight through the
  // engine; returns the pieces' bytes.
  std::vector<std::string> WriteSet(const std::vector<std::size_t>& sizes, int blocks) {
    std::vector<std::string> data;
    std::vector<RecoveryInput> inputs;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      data.push_back(RandomBytes(sizes[i], static_cast<unsigned>(100 + i)));
      inputs.push_back({formats::PieceName("set.000", static_cast<int>(i)),
                        static_cast<std::int64_t>(sizes[i])});
      WriteFile(dir.Path(inputs.back().name), data.back());
    }
    MemoryReader reader(data);
    WriteRecoveryFiles(dir.Path("set.000"), inputs, reader, blocks, 0644, reporter);
    return data;
  }

  RecoverySet Load() {
    std::optional<RecoverySet> set = LoadRecoverySet(dir.Path("set.000"), reporter, false);
    EXPECT_TRUE(set.has_value());
    return set ? *set : RecoverySet{};
  }

  // Every piece of |data| on disk as it was written.
  void ExpectPieces(const std::vector<std::string>& data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
      const std::string name = formats::PieceName("set.000", static_cast<int>(i));
      EXPECT_TRUE(Exists(dir.Path(name)) && ReadFile(dir.Path(name)) == data[i]) << name;
    }
    EXPECT_TRUE(testutil::TemporaryFilesIn(dir.path().string()).empty());
  }

  ScopedTempDir dir;
  RecordingReporter reporter;
};

TEST_F(RecoveryRebuildTest, WindowsAreNeverEmptyAndCoverShortSlicesWhole) {
  const struct {
    int buffers;
    std::uint64_t slice;
  } cases[] = {{1, 0},           {1, 1},
               {7, 63},          {7, 64},
               {3, 65},          {1, kSmallestWindow - 1},
               {1, 1u << 30},    {100000, 1u << 30},
               {1, UINT64_MAX},  {1000, UINT64_MAX - 10}};
  for (const auto& c : cases) {
    const std::size_t size = WindowSize(c.buffers, c.slice);
    SCOPED_TRACE(std::to_string(c.buffers) + " buffers, slice " + std::to_string(c.slice) +
                 ": window " + std::to_string(size));
    EXPECT_GE(size, 64u);
    EXPECT_EQ(size % 64, 0u);
    EXPECT_LE(size, kLargestWindow);
    if (c.slice < kSmallestWindow) {
      EXPECT_GE(size, c.slice);
    }
  }
}

// The tables against the field library's own multiply, power by power.
TEST_F(RecoveryRebuildTest, PowersOfTwoAndTheirLogarithmsMatchRepeatedMultiplying) {
  std::uint16_t power = 1;
  for (std::uint64_t e = 0; e < 70000; ++e) {
    ASSERT_EQ(gf16::PowerOfTwo(e), power) << e;
    ASSERT_EQ(gf16::LogOfTwo(power), e % 65535) << e;
    power = gf16::Multiply(power, 2);
  }
  EXPECT_EQ(gf16::PowerOfTwo(std::uint64_t{65535} * 1000 + 3), gf16::PowerOfTwo(3));
}

// An empty piece has no slice: the pieces after it in the recovery files'
// order are multiplied by the constant of their slice number, not of their
// place among the files. Pieces of fewer bytes than a vector word.
TEST_F(RecoveryRebuildTest, ASetWithAnEmptyPieceAndTinyPiecesIsRebuiltExactly) {
  const std::vector<std::string> data = WriteSet({30, 0, 50, 7, 63, 20, 41}, 2);
  const RecoverySet set = Load();
  ASSERT_EQ(set.slice_size, 64u);
  const int empty = set.Find("set.001");
  ASSERT_GE(empty, 0);
  // Two pieces after the empty one are lost, so the matrix and the good
  // pieces' sums both need the slice numbers; the empty piece goes too.
  std::vector<std::string> after;
  for (std::size_t i = static_cast<std::size_t>(empty) + 1; i < set.files.size(); ++i)
    after.push_back(set.files[i].name);
  ASSERT_GE(after.size(), 3u) << "the empty piece sorts too late to show anything";
  fs::remove(dir.Path(after[0]));
  fs::remove(dir.Path(after[2]));
  fs::remove(dir.Path("set.001"));

  const std::vector<std::string> rebuilt = RepairSet(dir.Path("set.000"), reporter).rebuilt;
  EXPECT_EQ(rebuilt.size(), 3u);
  ExpectPieces(data);
}

// A set of 12 pieces: whatever the slice numbers of the pieces lost, ours
// and the PAR2 tool's constants agree from the 10th slice on.
TEST_F(RecoveryRebuildTest, SetsOfMorePiecesThanTenWorkBothWaysWithThePar2Tool) {
  const std::vector<std::size_t> sizes(12, 3000);
  std::vector<std::string> data = WriteSet(sizes, 2);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < sizes.size(); ++i) names.push_back(formats::PieceName("set.000", static_cast<int>(i)));
  const auto lose_beyond_ten = [&] {
    const RecoverySet set = Load();
    ASSERT_EQ(set.files.size(), 12u);
    fs::remove(dir.Path(set.files[10].name));
    fs::remove(dir.Path(set.files[11].name));
  };

  // Ours, repaired by the tool.
  EXPECT_EQ(Par2(dir, "verify set.par2"), 0);
  lose_beyond_ten();
  EXPECT_EQ(Par2(dir, "repair set.par2"), 0);
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().extension() == ".1") fs::remove(entry.path());  // the tool's backups
  ExpectPieces(data);

  // The tool's, repaired by us.
  for (const std::string& name : RecoveryFileNames(dir.Path("set.000"), 2)) fs::remove(name);
  std::string list;
  for (const std::string& name : names) list += " " + name;
  ASSERT_EQ(Par2(dir, "create -q -n1 -c2 -s3000 set.par2" + list), 0);
  lose_beyond_ten();
  EXPECT_EQ(RepairSet(dir.Path("set.000"), reporter).rebuilt.size(), 2u);
  ExpectPieces(data);
}

// Recovery data that claim a slice longer than their files hold are damage,
// found before any loop runs over the slice: the blocks go, and the repair
// says the set cannot be rebuilt. A stop request stands in for a hang: the
// loop over such a slice asked for one at every good piece.
TEST_F(RecoveryRebuildTest, ASliceLongerThanTheFilesHoldIsDamageFoundBeforeAnyLoop) {
  WriteSet({700, 900, 800}, 2);
  for (const std::uint64_t slice : {std::uint64_t{901} << 20, UINT64_MAX - 3, UINT64_MAX}) {
    SCOPED_TRACE(slice);
    RecoverySet set = Load();
    set.slice_size = slice;
    std::vector<InputState> states(set.files.size(), InputState::kGood);
    states[0] = InputState::kMissing;
    std::vector<std::string> outputs;
    for (std::size_t i = 0; i < set.files.size(); ++i) outputs.push_back(dir.Path("out" + std::to_string(i)));
    reporter.stop_after = 1000;
    reporter.stop_asked = 0;
    const int damaged = set.damaged_packets;
    EXPECT_EQ(RebuildInputs(set, states, outputs, reporter), RebuildResult::kBlockDamaged);
    EXPECT_TRUE(set.blocks.empty());
    EXPECT_EQ(set.damaged_packets, damaged + 2);
    try {
      RebuildWithIntactBlocks(set, states, outputs, reporter,
                              [](const RepairNeed& need) { return "cannot: " + std::to_string(need.blocks_available); });
      ADD_FAILURE() << "rebuilt from blocks that cannot hold a slice";
    } catch (const OperationError& e) {
      EXPECT_STREQ(e.what(), "cannot: 0");
    }
    EXPECT_FALSE(Exists(outputs[0]));
  }
  EXPECT_TRUE(testutil::TemporaryFilesIn(dir.path().string()).empty());
}

// With every piece that has a slice lost, no good piece is read: a stop
// request is still honoured, while the factors are worked out, during the
// inversion and in the windows, and nothing is put in place.
TEST_F(RecoveryRebuildTest, AStopRequestEndsARebuildWithNoGoodPieceToRead) {
  WriteSet({2000, 0, 3000, 2500}, 3);
  const RecoverySet loaded = Load();
  std::vector<std::string> outputs;
  for (std::size_t i = 0; i < loaded.files.size(); ++i) {
    outputs.push_back(InputPath(loaded, static_cast<int>(i)));
    fs::remove(outputs.back());
  }
  const std::vector<InputState> states(loaded.files.size(), InputState::kMissing);
  for (const int after : {0, 2, 4, 7}) {
    SCOPED_TRACE(after);
    RecoverySet set = loaded;
    reporter.stop_after = after;
    reporter.stop_asked = 0;
    EXPECT_THROW((void)RebuildInputs(set, states, outputs, reporter), OperationStopped);
    for (const std::string& output : outputs) EXPECT_FALSE(Exists(output)) << output;
    EXPECT_TRUE(testutil::TemporaryFilesIn(dir.path().string()).empty());
  }
}

// Hundreds of pieces lost at once: an 800 x 800 matrix inverted, every
// piece rebuilt exactly. Prints how long the rebuild took.
TEST_F(RecoveryRebuildTest, EightHundredLostPiecesAreRebuiltFromEightHundredBlocks) {
  constexpr int kPieces = 820;
  constexpr int kLost = 800;
  const std::vector<std::size_t> sizes(kPieces, 256);
  const std::vector<std::string> data = WriteSet(sizes, kLost);
  RecoverySet set = Load();
  ASSERT_EQ(set.blocks.size(), static_cast<std::size_t>(kLost));
  std::vector<InputState> states(set.files.size(), InputState::kGood);
  std::vector<std::string> outputs;
  for (std::size_t i = 0; i < set.files.size(); ++i) outputs.push_back(InputPath(set, static_cast<int>(i)));
  for (int i = 0; i < kLost; ++i) {
    // Every piece but each 41st, so good pieces lie among the lost.
    const int index = i + i / 40;
    states[static_cast<std::size_t>(index)] = InputState::kMissing;
    fs::remove(outputs[static_cast<std::size_t>(index)]);
  }
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RebuildInputs(set, states, outputs, reporter), RebuildResult::kRebuilt);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::cout << "[ figures  ] " << kLost << " of " << kPieces << " pieces rebuilt from " << kLost
            << " blocks in " << took.count() << " s\n";
  ExpectPieces(data);
}

// The modes rebuilt pieces take, plain and self-extracting: a piece's own,
// else piece 0's, and piece 0's own (a runnable one stays runnable).
TEST_F(RecoveryRebuildTest, RebuiltPiecesTakeTheModeThePieceHad) {
  const mode_t old_mask = ::umask(022);
  enum Fate { kKept, kDamaged, kLost };
  struct Case {
    const char* what;
    const char* piece0;
    mode_t had[3];
    Fate fate[3];
    mode_t want[3];
  };
  const Case cases[] = {
      {"plain: a damaged piece keeps its own, a missing one takes piece 0's", "set.000",
       {0640, 0600, 0604}, {kKept, kDamaged, kLost}, {0640, 0600, 0640}},
      {"sfx: a damaged piece 0 stays runnable; a missing piece takes its read and write",
       "set.exe", {0755, 0604, 0600}, {kDamaged, kDamaged, kLost}, {0755, 0604, 0644}},
      {"sfx: a missing piece 0 takes another's with execute where read is", "set.exe",
       {0755, 0640, 0600}, {kLost, kKept, kLost}, {0750, 0640, 0640}},
      {"plain: a missing piece 0 takes another's as it is", "set.000",
       {0644, 0600, 0604}, {kLost, kKept, kLost}, {0600, 0600, 0600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
    std::vector<std::string> data;
    std::vector<RecoveryInput> inputs;
    const std::string names[] = {c.piece0, "set.001", "set.002"};
    for (int i = 0; i < 3; ++i) {
      data.push_back(RandomBytes(5000 + static_cast<std::size_t>(i), static_cast<unsigned>(7 + i)));
      inputs.push_back({names[i], static_cast<std::int64_t>(data.back().size())});
      WriteFile(dir.Path(names[i]), data.back());
      ::chmod(dir.Path(names[i]).c_str(), c.had[i]);
    }
    MemoryReader reader(data);
    WriteRecoveryFiles(dir.Path(c.piece0), inputs, reader, 3, 0644, reporter);
    std::size_t bad = 0;
    for (int i = 0; i < 3; ++i) {
      if (c.fate[i] == kLost) fs::remove(dir.Path(names[i]));
      if (c.fate[i] == kDamaged) {
        std::string bytes = data[i];
        bytes[100] ^= 1;
        WriteFile(dir.Path(names[i]), bytes);
      }
      bad += c.fate[i] != kKept;
    }

    EXPECT_EQ(RepairSet(dir.Path(c.piece0), reporter).rebuilt.size(), bad);
    const mode_t* want = c.want;
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(ReadFile(dir.Path(names[i])) == data[i]) << names[i];
      EXPECT_EQ(ModeOf(dir.Path(names[i])), want[i]) << names[i] << " " << std::oct << ModeOf(dir.Path(names[i]));
    }
  }
  ::umask(old_mask);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The lanes hash a set of windows while the caller computes the next; a
// lane held back must still be waited for before its set is handed out
// again and before the digests are taken.
TEST(WindowDigestsTest, ALaneHeldBackIsWaitedForBeforeItsWindowsAreReusedAndTheDigestsTaken) {
  constexpr int kFiles = 3;
  constexpr std::size_t kWindow = 4096;
  constexpr int kRounds = 5;
  SetWindowLaneHook([](int lane) {
    if (lane == 1) std::this_thread::sleep_for(std::chrono::milliseconds(30));
  });
  std::vector<std::string> expected(kFiles);
  std::vector<formats::Md5Digest> got;
  {
    WindowDigests digests(kFiles, 2, kWindow);
    for (int round = 0; round < kRounds; ++round) {
      const std::vector<char*>& windows = digests.NextWindows();
      std::vector<std::size_t> sizes;
      for (int k = 0; k < kFiles; ++k) {
        const std::string bytes = RandomBytes(kWindow, static_cast<unsigned>(round * 10 + k));
        std::copy(bytes.begin(), bytes.end(), windows[k]);
        expected[k] += bytes;
        sizes.push_back(kWindow);
      }
      digests.Hash(sizes);
    }
    got = digests.Finish();
  }
  SetWindowLaneHook(nullptr);
  for (int k = 0; k < kFiles; ++k)
    EXPECT_TRUE(got[k] == Md5::Of(expected[k].data(), expected[k].size())) << "file " << k;
}

}  // namespace
}  // namespace engine
