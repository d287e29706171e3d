/*
 * Runs split and splice on real files in a temporary folder and checks the bytes, the piece sizes
 * and what the reporter was told. The fixture's Split and Splice fill a RunSettings and pass it to
 * one Splitter, so a round trip goes from a source file through pieces to a joined file. One
 * reporter records the whole test, and its messages pile up over several calls unless a test
 * clears them. Failures are forced by bad files or by hooks on allocations and file calls, and a
 * hook has to be taken off again before the next step that should work.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/ops/Operations.h"
#include "formats/PieceName.h"
#include "platform/File.h"
#include "platform/SystemCalls.h"
#include "platform/TransferBlock.h"
#include "tests/support/TestUtil.h"

namespace engine {
namespace {

using testutil::Exists;
using testutil::FileSize;
using testutil::RandomBytes;
using testutil::ReadFile;
using testutil::RecordingReporter;
using testutil::ScopedTempDir;
using testutil::WriteFile;

// The piece size S counts the six header bytes at the start of piece 0, so with S = 10240 piece 0
// carries 10234 source bytes and later full pieces 10240.
constexpr std::int64_t kS_KB10 = 10240;     // KB entry 0
constexpr std::int64_t kS_MB138 = 1447034;  // MB entry 0

class SplitSpliceTest : public ::testing::Test {
 protected:
  // The hooks are set through free functions and some capture a test's locals by reference.
  // Clearing them here keeps one from being called in a later test, even when a failed ASSERT
  // leaves the body early.
  ~SplitSpliceTest() override {
    platform::SetAllocationHook(nullptr);
    platform::SetFileFaultHook(nullptr);
  }

  // The destination may be a bare name or the name of piece 0 itself: "out" gives out.000, and
  // "big.000" stays as it is. Returns what Run returns, while the reasons for a failure go to the
  // reporter.
  bool Split(const std::string& source, const std::string& destination, Unit unit, int index) {
    RunSettings s;
    s.operation = Operation::kSplit;
    s.unit = unit;
    s.size_index = index;
    s.source_path = source;
    s.destination_path = destination;
    return ops.Run(s);
  }

  // Only piece 0 is named. The names of the others follow from it, and their number comes from its
  // header.
  bool Splice(const std::string& piece0, const std::string& destination) {
    RunSettings s;
    s.operation = Operation::kSplice;
    s.self_extracting = true;  // means nothing to a splice
    s.source_path = piece0;
    s.destination_path = destination;
    return ops.Run(s);
  }

  // Sizes of base.000, base.001, ... as long as they exist.
  std::vector<std::int64_t> PieceSizes(const std::string& base) {
    // The base must be the full name of piece 0, as PieceName writes the index over its last
    // digits. The walk ends at the first gap, so a piece behind a missing one is not counted,
    // while a piece left over from an earlier split would be.
    std::vector<std::int64_t> sizes;
    for (int i = 0;; ++i) {
      const std::string name = formats::PieceName(base, i);
      if (!Exists(name)) return sizes;
      sizes.push_back(FileSize(name));
    }
  }

  ScopedTempDir dir;
  RecordingReporter reporter;
  // Built from the reporter, so it has to be declared after it: members are initialised in the
  // order of their declaration.
  engine::Splitter ops{reporter};
};

// The expected block counts equal bytes / 1048576 + 1 in whole numbers, so an exact multiple gets
// one extra: 5242880 is five blocks of 1048576 and yields 6, while 524288 yields 1.
TEST_F(SplitSpliceTest, PieceSizesFromTheTables) {
  static const struct {
    Unit unit;
    int index;
    std::int64_t bytes;
    std::int64_t blocks;
  } cases[] = {
      {Unit::kMB, 0, 1447034, 2},     {Unit::kMB, 1, 5242880, 6}, {Unit::kMB, 5, 104857600, 101},
      {Unit::kMB, 7, 681574400, 651}, {Unit::kKB, 0, 10240, 1},   {Unit::kKB, 6, 524288, 1},
      {Unit::kKB, 7, 1048576, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PieceSizeBytes(ops.tables(), c.unit, c.index), c.bytes) << c.index;
    EXPECT_EQ(BlocksPerPiece(c.bytes), c.blocks) << c.index;
  }
}

TEST_F(SplitSpliceTest, WorkedExampleOf25000Bytes) {
  const std::string data = RandomBytes(25000);
  WriteFile(dir.Path("src"), data);
  ASSERT_TRUE(Split(dir.Path("src"), dir.Path("out"), Unit::kKB, 0));
  // The header counts as data of the set: 25000 + 6 = 25006 bytes, less two full pieces of 10240,
  // leaves 4526.
  EXPECT_EQ(PieceSizes(dir.Path("out.000")), (std::vector<std::int64_t>{10240, 10240, 4526}));
  const std::string piece0 = ReadFile(dir.Path("out.000"));
  EXPECT_EQ(piece0.substr(0, 6), "ZQ0003");
  EXPECT_EQ(piece0.substr(6), data.substr(0, 10234));
  // Piece 1 has no header and goes on at source offset 10234, where piece 0 stopped.
  EXPECT_EQ(ReadFile(dir.Path("out.001")), data.substr(10234, 10240));
  EXPECT_EQ(reporter.messages, (std::vector<std::string>{"Operation Completed Successfully"}));
  EXPECT_EQ(reporter.status, "");

  ASSERT_TRUE(Splice(dir.Path("out.000"), dir.Path("joined")));
  EXPECT_EQ(ReadFile(dir.Path("joined")), data);
}

// With the header the set has 12000006 bytes, so two pieces of 5242880 leave 1514246. The short
// last piece still takes six transfers against five for a full one, so a transfer does not stand
// for a fixed number of bytes.
TEST_F(SplitSpliceTest, TwelveMillionBytesInFiveMegabytePieces) {
  const std::string data = RandomBytes(12000000);
  WriteFile(dir.Path("src"), data);
  ASSERT_TRUE(Split(dir.Path("src"), dir.Path("big.000"), Unit::kMB, 1));
  EXPECT_EQ(PieceSizes(dir.Path("big.000")),
            (std::vector<std::int64_t>{5242880, 5242880, 1514246}));
  // The pieces, then the checksum file, written last.
  EXPECT_EQ(reporter.TransfersPerStatus(), (std::vector<int>{5, 5, 6, 0}));
  EXPECT_NE(std::find(reporter.calls.begin(), reporter.calls.end(),
                      "status Writing " + dir.Path("big.sha256")),
            reporter.calls.end());
  // The upper end of the bar is BlocksPerPiece(5242880) = 6, and the range is set before anything
  // else is reported.
  EXPECT_EQ(reporter.calls.front(), "range 1 6");
  // Each piece: its name, the bar back to 1, the transfers, the bar full.
  const std::vector<std::string> first_piece(reporter.calls.begin() + 2,
                                             reporter.calls.begin() + 10);
  // The slice covers calls 2 to 9, which are the eight of piece 0. The bar is set to 6 after the
  // fifth step, so it ends full whatever the number of steps was.
  EXPECT_EQ(first_piece,
            (std::vector<std::string>{"status " + dir.Path("big.000"), "pos 1", "stepit", "stepit",
                                      "stepit", "stepit", "stepit", "pos 6"}));
  // The bar and the status line are reset before the closing message, which has to be the very
  // last call.
  const std::vector<std::string> tail(reporter.calls.end() - 3, reporter.calls.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{
                "pos 1", "status ", "message " + std::string("Operation Completed Successfully")}));

  ASSERT_TRUE(Splice(dir.Path("big.000"), dir.Path("joined")));
  EXPECT_EQ(ReadFile(dir.Path("joined")), data);
}

// An empty source still makes a set: 0 + 6 bytes fill one piece that holds nothing but the header,
// and joining it gives an empty file.
TEST_F(SplitSpliceTest, EmptySourceGivesOneHeaderPiece) {
  WriteFile(dir.Path("empty"), "");
  ASSERT_TRUE(Split(dir.Path("empty"), dir.Path("e"), Unit::kMB, 0));
  EXPECT_EQ(ReadFile(dir.Path("e.000")), "ZQ0001");
  EXPECT_FALSE(Exists(dir.Path("e.001")));
  // An older file at the destination must be replaced even when there are no bytes to write over
  // it.
  WriteFile(dir.Path("joined"), "old contents");
  ASSERT_TRUE(Splice(dir.Path("e.000"), dir.Path("joined")));
  EXPECT_EQ(ReadFile(dir.Path("joined")), "");
}

// Standard input is read only when the settings ask for it: to the
// window, a file named "-" in the working folder is a file like any other.
TEST_F(SplitSpliceTest, AFileNamedDashIsSplitAsAFile) {
  const std::string data = RandomBytes(25000, 8);
  WriteFile(dir.Path("-"), data);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // The working folder belongs to the whole process. The result is kept and checked only after the
  // folder is restored, because a failing ASSERT returns at once and would leave later tests
  // running in this folder.
  const bool split = Split("-", "dash.000", Unit::kKB, 0);
  std::filesystem::current_path(before);
  ASSERT_TRUE(split) << reporter.messages.back();
  ASSERT_TRUE(Splice(dir.Path("dash.000"), dir.Path("joined")));
  EXPECT_TRUE(ReadFile(dir.Path("joined")) == data);
}

// Sources around every boundary of the piece count, in both units.
TEST_F(SplitSpliceTest, RoundTripsAroundPieceBoundaries) {
  static const struct {
    Unit unit;
    int index;
    std::int64_t S;
  } units[] = {{Unit::kKB, 0, kS_KB10}, {Unit::kMB, 0, kS_MB138}};
  for (const auto& u : units) {
    // The lengths sit one below, on and one above the point where source plus header fill whole
    // pieces, which is k * S - 6.
    for (std::int64_t length : {std::int64_t{1}, u.S - 7, u.S - 6, u.S - 5, 2 * u.S - 7,
                                2 * u.S - 6, 2 * u.S - 5, 3 * u.S, 3 * u.S - 6}) {
      SCOPED_TRACE("S=" + std::to_string(u.S) + " L=" + std::to_string(length));
      // A fresh folder for each length, since pieces of a longer set would otherwise be counted by
      // PieceSizes.
      ScopedTempDir d;
      const std::string data = RandomBytes(static_cast<std::size_t>(length), unsigned(length));
      WriteFile(d.Path("src"), data);
      ASSERT_TRUE(Split(d.Path("src"), d.Path("p"), u.unit, u.index));
      const std::vector<std::int64_t> sizes = PieceSizes(d.Path("p.000"));
      // A set that fills its pieces exactly gets one more, empty piece. For S = 10240, length
      // 10233 gives 10239 / 10240 + 1 = 1 piece, and length 10234 gives 10240 / 10240 + 1 = 2
      // pieces of 10240 and 0 bytes. The last piece is therefore shorter than S in every set, a
      // rule the splice relies on to spot a wrong count.
      const std::int64_t N = (length + 6) / u.S + 1;
      ASSERT_EQ(static_cast<std::int64_t>(sizes.size()), N);
      for (std::size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], u.S);
      EXPECT_EQ(sizes.back(), length + 6 - (N - 1) * u.S);
      ASSERT_TRUE(Splice(d.Path("p.000"), d.Path("joined")));
      EXPECT_EQ(ReadFile(d.Path("joined")), data);
    }
  }
}

TEST_F(SplitSpliceTest, SourceNeedingMoreThan9999PiecesIsRefusedUpFront) {
  const std::string src = dir.Path("huge");
  { std::ofstream(src).close(); }
  // With the header this is 9999 * 10240 bytes exactly, so the extra empty piece makes 10000, one
  // more than the four digits of the header can hold. One byte less stays at 9999.
  std::filesystem::resize_file(src, 9999 * kS_KB10 - 6);  // 10000 pieces
  EXPECT_FALSE(Split(src, dir.Path("h"), Unit::kKB, 0));
  ASSERT_EQ(reporter.messages.size(), 1u);
  EXPECT_NE(reporter.messages[0].find("10000 pieces"), std::string::npos) << reporter.messages[0];
  EXPECT_FALSE(Exists(dir.Path("h.000")));

  std::filesystem::resize_file(src, 9999 * kS_KB10 - 7);  // exactly 9999 pieces is fine
  EXPECT_TRUE(Split(src, dir.Path("h"), Unit::kKB, 0));
  EXPECT_EQ(ReadFile(dir.Path("h.000")).substr(0, 6), "ZQ9999");
  EXPECT_TRUE(Exists(dir.Path("h.999")));
  // The name keeps its length when the index outgrows three digits, so from index 1000 on the
  // number takes the place of the point. The last of 9999 pieces has index 9998.
  EXPECT_TRUE(Exists(dir.Path("h9998")));
  EXPECT_TRUE(Splice(dir.Path("h.000"), dir.Path("joined")));
  EXPECT_EQ(FileSize(dir.Path("joined")), 9999 * kS_KB10 - 7);
}

// A failed split leaves no piece 0 (it is written under a
// temporary name and renamed last), and says so in a second message.
TEST_F(SplitSpliceTest, SplitFailuresLeaveNoPiece0) {
  const std::string data = RandomBytes(25000);
  WriteFile(dir.Path("src"), data);
  const int fds = testutil::OpenDescriptorCount();

  // The source cannot be opened: nothing is written.
  EXPECT_FALSE(Split(dir.Path("nope"), dir.Path("a"), Unit::kKB, 0));
  EXPECT_FALSE(Exists(dir.Path("a.000")));

  // Piece 1 cannot be created: no piece 0 either, and nothing changed.
  std::filesystem::create_directory(dir.Path("b.001"));
  // A folder already holds the name b.001, so no file can be created there.
  EXPECT_FALSE(Split(dir.Path("src"), dir.Path("b"), Unit::kKB, 0));
  EXPECT_FALSE(Exists(dir.Path("b.000")));
  EXPECT_NE(reporter.messages.back().find(dir.Path("b.001")), std::string::npos);

  // No block for piece 0: nothing stays.
  platform::SetAllocationHook([](std::size_t) { return false; });
  // The hook refuses every allocation, so the split fails at the first block it asks for.
  EXPECT_FALSE(Split(dir.Path("src"), dir.Path("c"), Unit::kKB, 0));
  platform::SetAllocationHook(nullptr);
  EXPECT_FALSE(Exists(dir.Path("c.000")));
  EXPECT_EQ(reporter.messages.back(), "Not Enough Memory !");

  // Piece 2 cannot be created, which shows only when it is opened: piece 1
  // is removed and the message says so.
  platform::SetFileFaultHook([&](platform::FileCall call, const std::string& path) {
    // The hook returns the error number the call is to fail with, or 0 to let it go ahead.
    return call == platform::FileCall::kOpen && path == dir.Path("e.002") ? EACCES : 0;
  });
  EXPECT_FALSE(Split(dir.Path("src"), dir.Path("e"), Unit::kKB, 0));
  platform::SetFileFaultHook(nullptr);
  EXPECT_FALSE(Exists(dir.Path("e.000")));
  EXPECT_FALSE(Exists(dir.Path("e.001")));
  EXPECT_EQ(reporter.messages.back(), "The set was not written: \"" + dir.Path("e.000") +
                                          "\" was not created, and the piece \"" +
                                          dir.Path("e.001") + "\" it had written was removed.");

  // Five messages for four failed splits: the last one reports twice, first the cause and then the
  // removal of the piece it had already written.
  EXPECT_EQ(reporter.messages.size(), 5u);  // never success
  EXPECT_TRUE(testutil::TemporaryFilesIn(dir.Path("")).empty());
  for (const auto& m : reporter.messages) EXPECT_NE(m, "Operation Completed Successfully");
  EXPECT_EQ(testutil::OpenDescriptorCount(), fds);
  EXPECT_TRUE(testutil::TemporaryFilesIn(dir.Path("")).empty());
}

TEST_F(SplitSpliceTest, SplitNeverEmptiesItsSource) {
  const std::string data = RandomBytes(25000);
  // Piece 0 named like the source.
  WriteFile(dir.Path("s.000"), data);
  // The destination already ends in .000 and is taken as it is, so piece 0 and the source would be
  // one file.
  EXPECT_FALSE(Split(dir.Path("s.000"), dir.Path("s.000"), Unit::kKB, 0));
  EXPECT_EQ(ReadFile(dir.Path("s.000")), data);
  EXPECT_NE(reporter.messages.back().find("same file"), std::string::npos);
  // Piece 1 named like the source.
  WriteFile(dir.Path("x.001"), data);
  // Here the clash comes later: piece 0 would be x.000, but 25000 bytes need three pieces, and
  // writing x.001 would destroy the source while it is still needed.
  EXPECT_FALSE(Split(dir.Path("x.001"), dir.Path("x"), Unit::kKB, 0));
  EXPECT_EQ(ReadFile(dir.Path("x.001")), data);
}

TEST_F(SplitSpliceTest, SpliceRejectsBadSets) {
  // The header is valid, so only the name can be the reason for the refusal: a splice has to start
  // from piece 0.
  WriteFile(dir.Path("set.001"), "ZQ0002data");
  WriteFile(dir.Path("bad.000"), "XY0002data");
  // The length is passed because a string built from the literal alone would end at the zero byte.
  WriteFile(dir.Path("cut.000"), std::string("Z\0Q0001", 7));
  static const struct {
    const char* piece0;
    const char* message;
  } cases[] = {
      {"set.001", "Invalid Extension !"},
      {"bad.000", "Invalid File Format !"},
      {"cut.000", "Invalid File Format !"},  // judged only up to the zero byte
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that the comparison below also proves there was exactly one
    // message.
    reporter.messages.clear();
    EXPECT_FALSE(Splice(dir.Path(c.piece0), dir.Path("joined")));
    EXPECT_EQ(reporter.messages, (std::vector<std::string>{c.message})) << c.piece0;
    EXPECT_FALSE(Exists(dir.Path("joined"))) << c.piece0;
  }
}

// The set is checked whole before the destination is touched.
TEST_F(SplitSpliceTest, SpliceRefusesASetWithAMissingPiece) {
  const std::string data = RandomBytes(35000);
  WriteFile(dir.Path("src"), data);
  ASSERT_TRUE(Split(dir.Path("src"), dir.Path("m"), Unit::kKB, 0));  // 4 pieces
  // Piece 0 with its count and the last piece are both still there, so only a check of each name
  // in between can find the gap.
  std::filesystem::remove(dir.Path("m.002"));
  reporter.messages.clear();
  EXPECT_FALSE(Splice(dir.Path("m.000"), dir.Path("joined")));
  ASSERT_EQ(reporter.messages.size(), 1u);
  EXPECT_EQ(reporter.messages[0], "Cannot join \"" + dir.Path("m.000") + "\": the piece \"" +
                                      dir.Path("m.002") +
                                      "\" is missing. The set is not whole; nothing was written.");
  EXPECT_FALSE(Exists(dir.Path("joined")));
}

TEST_F(SplitSpliceTest, SpliceTakesTheCountFromTheHeader) {
  const std::string data = RandomBytes(25000);
  WriteFile(dir.Path("src"), data);
  ASSERT_TRUE(Split(dir.Path("src"), dir.Path("c"), Unit::kKB, 0));  // ZQ0003
  // Piece 0 is changed by hand below: its checksum file would refuse it.
  std::filesystem::remove(dir.Path("c.sha256"));
  std::string piece0 = ReadFile(dir.Path("c.000"));

  // A count of one joins piece 0 alone.
  piece0.replace(0, 6, "ZQ0001");
  WriteFile(dir.Path("c.000"), piece0);
  // The files c.001 and c.002 still exist but are ignored, since the header decides and not the
  // folder. Piece 0 is 10240 bytes long, of which 10234 are data.
  ASSERT_TRUE(Splice(dir.Path("c.000"), dir.Path("one")));
  EXPECT_EQ(ReadFile(dir.Path("one")), data.substr(0, kS_KB10 - 6));

  // A count whose last piece is a whole slice is no count the split
  // writes: the set is damaged, not joined short.
  piece0.replace(0, 6, "ZQ0002");
  WriteFile(dir.Path("c.000"), piece0);
  reporter.messages.clear();
  // With a count of two the last piece is c.001, and its 10240 bytes equal piece 0. In a set from
  // the split the last piece is shorter.
  EXPECT_FALSE(Splice(dir.Path("c.000"), dir.Path("two")));
  EXPECT_EQ(reporter.messages, (std::vector<std::string>{"Invalid File Format !"}));
  EXPECT_FALSE(Exists(dir.Path("two")));
}

TEST_F(SplitSpliceTest, SpliceOfShortAndPointlessNames) {
  // "data000" without a point: its pieces are data001, data002.
  WriteFile(dir.Path("data000"), "ZQ0003abc");
  // Piece 0 is nine bytes with its header, and so is this one. The three data bytes of piece 0,
  // these nine and the single byte of the last piece make up the joined text.
  WriteFile(dir.Path("data001"), "defghijkl");  // a middle piece as long as piece 0
  WriteFile(dir.Path("data002"), "m");
  ASSERT_TRUE(Splice(dir.Path("data000"), dir.Path("joined")));
  EXPECT_EQ(ReadFile(dir.Path("joined")), "abcdefghijklm");

  // A last piece longer than piece 0 is no piece of this set.
  WriteFile(dir.Path("l.000"), "ZQ0002ab");
  // Piece 0 is 8 bytes long, so the excess in the message is 3 * 1024 * 1024 - 8 = 3145720.
  WriteFile(dir.Path("l.001"), RandomBytes(3 * 1024 * 1024));
  EXPECT_FALSE(Splice(dir.Path("l.000"), dir.Path("long")));
  EXPECT_FALSE(Exists(dir.Path("long")));
  EXPECT_NE(
      reporter.messages.back().find("\"" + dir.Path("l.001") + "\" is 3,145,720 bytes longer"),
      std::string::npos)
      << reporter.messages.back();

  // Piece 0 shorter than the header: no count to read, none of it copied.
  WriteFile(dir.Path("s.000"), "ZQ");
  EXPECT_FALSE(Splice(dir.Path("s.000"), dir.Path("short")));
  EXPECT_FALSE(Exists(dir.Path("short")));
  EXPECT_EQ(reporter.messages.back(), "Invalid File Format !");
}

TEST_F(SplitSpliceTest, SpliceNeverEmptiesAPiece) {
  const std::string data = RandomBytes(25000);
  WriteFile(dir.Path("src"), data);
  ASSERT_TRUE(Split(dir.Path("src"), dir.Path("p"), Unit::kKB, 0));
  const std::string p0 = ReadFile(dir.Path("p.000"));
  const std::string p2 = ReadFile(dir.Path("p.002"));
  ::symlink(dir.Path("p.000").c_str(), dir.Path("link0").c_str());

  // The destination is piece 0 by name, piece 0 through a link, and the last piece. Comparing
  // names alone would miss the link, and opening it for writing would empty p.000.
  for (const char* destination : {"p.000", "link0", "p.002"}) {
    reporter.messages.clear();
    EXPECT_FALSE(Splice(dir.Path("p.000"), dir.Path(destination))) << destination;
    EXPECT_EQ(reporter.messages.size(), 1u) << destination;
    EXPECT_EQ(ReadFile(dir.Path("p.000")), p0) << destination;
    EXPECT_EQ(ReadFile(dir.Path("p.002")), p2) << destination;
  }
  EXPECT_NE(reporter.messages.back().find("piece"), std::string::npos);
}

TEST_F(SplitSpliceTest, SpliceFailuresReportOnceAndCloseEverything) {
  const std::string data = RandomBytes(25000);
  WriteFile(dir.Path("src"), data);
  ASSERT_TRUE(Split(dir.Path("src"), dir.Path("f"), Unit::kKB, 0));
  // Drops the success message of the split, so that the checks at the end see only the failures.
  reporter.messages.clear();
  const int fds = testutil::OpenDescriptorCount();

  // No block for piece 2 (the blocks of pieces 0 and 1 come first).
  int allocations = 0;
  // Refuses the third allocation alone, so the join fails after two pieces already have their
  // blocks.
  platform::SetAllocationHook([&](std::size_t) { return ++allocations != 3; });
  EXPECT_FALSE(Splice(dir.Path("f.000"), dir.Path("nomem")));
  platform::SetAllocationHook(nullptr);
  EXPECT_EQ(reporter.messages.back(), "Not Enough Memory !");
  EXPECT_FALSE(Exists(dir.Path("nomem")));  // whole or not at all

  // A piece cut short after it was measured is an error, not a short join.
  bool cut = false;
  const std::string victim = dir.Path("f.001");
  // The first read of the victim cuts it from 10240 to 100 bytes, after its size was taken, and
  // then lets the call go on. Both ways of reading are matched, so the test holds whichever one
  // the copy uses, and the flag keeps the cut from being made twice.
  platform::SetFileFaultHook([&](platform::FileCall call, const std::string& path) {
    if ((call == platform::FileCall::kRead || call == platform::FileCall::kSpliceIn) &&
        path == victim && !cut) {
      cut = true;
      ::truncate(victim.c_str(), 100);
    }
    return 0;
  });
  EXPECT_FALSE(Splice(dir.Path("f.000"), dir.Path("shrunk")));
  platform::SetFileFaultHook(nullptr);
  EXPECT_NE(reporter.messages.back().find(victim), std::string::npos);
  EXPECT_NE(reporter.messages.back().find("the file changed while it was being read"),
            std::string::npos);
  EXPECT_FALSE(Exists(dir.Path("shrunk")));

  // The destination cannot be created.
  EXPECT_FALSE(Splice(dir.Path("f.000"), dir.Path("no/such/folder")));
  // One message for each of the three failed joins.
  EXPECT_EQ(reporter.messages.size(), 3u);
  for (const auto& m : reporter.messages) EXPECT_NE(m, "Operation Completed Successfully");
  EXPECT_EQ(testutil::OpenDescriptorCount(), fds);
  EXPECT_TRUE(testutil::TemporaryFilesIn(dir.Path("")).empty());
}

// A sparse source past 4 GiB, with marks near the 2 GiB and 4 GiB borders.
TEST_F(SplitSpliceTest, LargeSparseSourceRoundTrips) {
  // The length is 4294979641 bytes. At 681574400 bytes a piece, six full pieces and a shorter
  // seventh hold it together with the header.
  const std::int64_t length = (std::int64_t{4} << 30) + 12345;
  const std::string src = dir.Path("sparse");
  {
    std::ofstream out(src, std::ios::binary);
    for (std::int64_t at :
         {std::int64_t{0}, (std::int64_t{2} << 30) - 3, (std::int64_t{4} << 30) - 3, length - 16}) {
      // Two marks start three bytes before a border, so their text runs across it. The number
      // after the @ differs from mark to mark (0, 645, 293, 625), so a mark copied to the wrong
      // place shows up.
      out.seekp(at);
      out << "mark@" << at % 1000;
    }
  }
  // The last mark ends eight bytes before the wanted length, so the file has to be extended.
  std::filesystem::resize_file(src, static_cast<std::uintmax_t>(length));
  ASSERT_TRUE(Split(src, dir.Path("l"), Unit::kMB, 7));
  EXPECT_EQ(PieceSizes(dir.Path("l.000")).size(), 7u);
  ASSERT_TRUE(Splice(dir.Path("l.000"), dir.Path("joined")));
  ASSERT_EQ(FileSize(dir.Path("joined")), length);
  std::ifstream a(src, std::ios::binary), b(dir.Path("joined"), std::ios::binary);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  // Compares in blocks of 1 MiB to avoid holding two files of over 4 GiB in memory. The short last
  // read ends the loop only after its gcount bytes were compared. What lies behind them in the
  // buffers is left from the block before.
  while (a && b) {
    a.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    b.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    ASSERT_EQ(a.gcount(), b.gcount());
    ASSERT_TRUE(std::equal(ba.begin(), ba.begin() + a.gcount(), bb.begin()));
  }
}

}  // namespace
}  // namespace engine
