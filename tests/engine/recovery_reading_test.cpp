// Reading recovery files that may be hostile or damaged: which packets are
// found and chosen, which names are trusted, and that verify's verdict and
// repair agree on what can be done.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "engine/digest/Md5.h"
#include "engine/ops/Operations.h"
#include "engine/ops/Repair.h"
#include "engine/ops/Verify.h"
#include "formats/Par2.h"
#include "formats/PieceName.h"
#include "formats/SetFormat.h"
#include "tests/support/Par2Packets.h"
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
using Packet = testutil::Par2Packet;
using testutil::Par2PacketsOf;
using testutil::Par2PacketBytes;
using testutil::FirstPar2Packet;
using testutil::Par2;

constexpr std::int64_t kKB10 = 10240;  // the 10KB entry of the KB list

class RecoveryReadingTest : public ::testing::Test {
 protected:
  // Splits |size| random bytes into "set.000" ... (pieces of 10 KB) with
  // |blocks| recovery blocks; the piece names, piece 0 first.
  std::vector<std::string> Split(std::size_t size, int blocks, bool checksums = true) {
    data = RandomBytes(size, 7);
    WriteFile(dir.Path("source"), data);
    RunSettings s;
    s.unit = Unit::kKB;
    s.size_index = 0;
    s.source_path = dir.Path("source");
    s.destination_path = dir.Path("set.000");
    s.recovery_blocks = blocks;
    s.write_checksum = checksums;
    EXPECT_TRUE(splitter.Run(s)) << (reporter.messages.empty() ? "" : reporter.messages.back());
    fs::remove(dir.Path("source"));
    std::vector<std::string> names{"set.000"};
    for (int i = 1; Exists(dir.Path(formats::PieceName("set.000", i))); ++i)
      names.push_back(formats::PieceName("set.000", i));
    return names;
  }

  std::string Piece0() const { return dir.Path("set.000"); }
  std::vector<std::string> RecoveryFiles() const {
    return {dir.Path("set.par2"), dir.Path("set.vol00+01.par2"), dir.Path("set.vol01+01.par2")};
  }

  std::string Verdict() {
    VerifyReport report;
    const std::optional<std::string> verdict = RecoveryVerdict(Piece0(), reporter, report);
    return verdict ? *verdict : "(none)";
  }

  // RepairSet's failure text, or "" when it did not fail.
  std::string RepairFailure() {
    try {
      RepairSet(Piece0(), reporter);
    } catch (const OperationError& e) {
      return e.what();
    }
    return "";
  }

  ScopedTempDir dir;
  RecordingReporter reporter;
  Splitter splitter{reporter};
  std::string data;
};

// A volume that is not the set's (left by anyone) describing the source
// file or another file beside the set: nothing of that name is read or
// written, the description is named as ignored, and the piece it stood
// for is no longer described.
TEST_F(RecoveryReadingTest, DescriptionsNamingNoPieceOfTheSetAreIgnoredAndNamed) {
  static const struct {
    const char* name;
    bool piece0_present;
  } cases[] = {
      {"source", true},
      {"notes.txt", true},
      {"set.003", true},     // a numbered name past the count piece 0 gives
      {"set.x01", false},    // no name of the numbered pattern
      {"other.001", false},  // the pattern of another set
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
    const std::vector<std::string> names = Split(2 * kKB10 + 500, 2);
    ASSERT_EQ(names.size(), 3u);
    WriteFile(dir.Path(c.name), "keep me");
    // The stray description stands for piece 1, whose own are lost.
    const formats::Md5Digest id = testutil::Par2IdOf(dir.Path("set.par2"), names[1]);
    WriteFile(dir.Path("set.vol09+01.par2"), testutil::StrayVolume(dir.Path("set.par2"), id, c.name));
    testutil::DropDescriptions(RecoveryFiles(), id);
    if (!c.piece0_present) fs::remove(Piece0());
    fs::remove(dir.Path(names[2]));

    const std::string ignored = std::string("set.vol09+01.par2 describes \"") + c.name +
                                "\", which is no piece of this set: ignored";
    const std::string verdict = Verdict();
    EXPECT_EQ(verdict.rfind(ignored + "\n", 0), 0u) << verdict;
    EXPECT_NE(verdict.find("are too damaged to rebuild them"), std::string::npos) << verdict;
    reporter.messages.clear();
    EXPECT_NE(RepairFailure().find("are too damaged to rebuild them"), std::string::npos);
    EXPECT_TRUE(ReadFile(dir.Path(c.name)) == "keep me");
    EXPECT_FALSE(Exists(dir.Path(names[2])));
    ASSERT_FALSE(reporter.messages.empty());
    EXPECT_EQ(reporter.messages.front(), ignored);
  }
}

// Loops run over what the files on disk can hold: a main packet whose
// slice is larger than every file refuses the set as damaged before any
// loop over the slice.
TEST_F(RecoveryReadingTest, ASliceLargerThanEveryFileIsDamage) {
  const std::vector<std::string> names = Split(2 * kKB10 + 500, 1);
  fs::remove(dir.Path(names[1]));
  for (const std::uint64_t slice : {std::uint64_t{1} << 62, std::uint64_t{64} << 10}) {
    SCOPED_TRACE(slice);
    for (const char* file : {"set.par2", "set.vol00+01.par2"}) {
      std::string written;
      for (Packet packet : Par2PacketsOf(dir.Path(file))) {
        if (packet.header.type == formats::Par2Type::kMain) {
          const auto main = formats::DecodePar2Main(packet.body);
          packet.body = formats::EncodePar2Main(slice, main->ids);
        }
        written += Par2PacketBytes(packet);
      }
      WriteFile(dir.Path(file), written);
    }
    const std::string damaged = "The recovery files beside \"" + Piece0() +
                                "\" are damaged: their slice size, ";
    try {
      LoadRecoverySet(Piece0(), reporter);
      ADD_FAILURE() << "a slice of " << slice << " bytes was taken";
    } catch (const OperationError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(damaged, 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find("bytes, is larger than any of the files."), std::string::npos);
    }
    EXPECT_EQ(RepairFailure().rfind(damaged, 0), 0u);
  }
}

// Junk before a volume's packets (zeros, or packet-like headers whose
// lengths run past the end or whose digests fail) puts them anywhere
// around the scan's read chunks: each is found wherever it starts.
TEST_F(RecoveryReadingTest, PacketsAreFoundWhereverJunkPutsThemAroundTheReadChunks) {
  const std::vector<std::string> names = Split(2 * kKB10 + 500, 1);
  const std::string volume = ReadFile(dir.Path("set.vol00+01.par2"));
  const formats::Md5Digest set_id = Par2PacketsOf(dir.Path("set.par2")).front().header.set_id;
  fs::remove(dir.Path("set.vol00+01.par2"));
  fs::remove(dir.Path(names[2]));
  constexpr std::size_t kChunk = 1u << 20;
  // Headers one after the other, each claiming more than the file holds.
  const auto past_end = [](std::size_t size) {
    std::string junk;
    while (junk.size() + formats::kPar2HeaderSize <= size) {
      formats::Par2Header header;
      header.length = std::uint64_t{1} << 36;
      header.type = formats::Par2Type::kMain;
      junk += formats::EncodePar2Header(header);
    }
    return junk + std::string(size - junk.size(), '\0');
  };
  // Packets of the set's id whose digests fail, each claiming the junk up
  // to the volume's first packet, one every 64 bytes.
  const auto bad_digests = [&set_id](std::size_t size) {
    std::string junk;
    while (junk.size() + formats::kPar2HeaderSize <= size) {
      formats::Par2Header header;
      header.length = (size - junk.size()) / 4 * 4;
      header.set_id = set_id;
      header.type = formats::Par2Type::kFileDescription;
      junk += formats::EncodePar2Header(header);
    }
    return junk + std::string(size - junk.size(), '\0');
  };
  // A recovery block's header claiming the rest of the file, its digest
  // wrong: repair, which leaves blocks unchecked, must not step over it.
  const auto long_block = [&set_id, &volume](std::size_t size) {
    formats::Par2Header header;
    header.length = (size + volume.size()) / 4 * 4;
    header.set_id = set_id;
    header.type = formats::Par2Type::kRecoverySlice;
    return formats::EncodePar2Header(header) + std::string(size - formats::kPar2HeaderSize, '\0');
  };
  static const struct {
    std::size_t padding;
    const char* kind;
  } cases[] = {
      {kChunk - 4, "zeros"},   {kChunk, "zeros"},       {kChunk + 4, "zeros"},
      {kChunk - 64, "zeros"},  {2 * kChunk, "zeros"},   {kChunk, "past the end"},
      {kChunk - 4, "past the end"}, {kChunk, "bad digests"}, {kChunk + 4, "bad digests"},
      {kChunk, "a long block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.padding) + " bytes of " + c.kind);
    const std::string kind = c.kind;
    const std::string junk = kind == "zeros"          ? std::string(c.padding, '\0')
                             : kind == "past the end" ? past_end(c.padding)
                             : kind == "bad digests"  ? bad_digests(c.padding)
                                                      : long_block(c.padding);
    ASSERT_EQ(junk.size(), c.padding);
    WriteFile(dir.Path("set.vol00+01.par2"), junk + volume);
    for (const bool check_blocks : {true, false}) {
      const std::optional<RecoverySet> set = LoadRecoverySet(Piece0(), reporter, check_blocks);
      ASSERT_TRUE(set.has_value());
      EXPECT_EQ(set->blocks.size(), 1u) << (check_blocks ? "checked" : "unchecked");
    }
    EXPECT_EQ(Verdict(), "1 piece missing, repairable from set.par2");
  }
  EXPECT_EQ(RepairSet(Piece0(), reporter).rebuilt.size(), 1u);
  EXPECT_TRUE(VerifySet(Piece0(), reporter).Good());
}

// PAR2 orders the main packet's file ids as 128-bit little-endian numbers:
// the last byte is the most significant.
TEST_F(RecoveryReadingTest, TheMainPacketListsTheIdsInTheFormatsOrder) {
  Split(24 * kKB10 + 99, 1);
  const auto main = formats::DecodePar2Main(
      FirstPar2Packet(Par2PacketsOf(dir.Path("set.par2")), formats::Par2Type::kMain).body);
  ASSERT_TRUE(main.has_value());
  ASSERT_EQ(main->ids.size(), 25u);
  for (std::size_t i = 1; i < main->ids.size(); ++i) {
    const formats::Md5Digest& a = main->ids[i - 1];
    const formats::Md5Digest& b = main->ids[i];
    EXPECT_TRUE(std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend()))
        << "ids " << i - 1 << " and " << i;
  }
}

// The index that lost the descriptions of pieces: those pieces are not
// missing, a whole set needs nothing, and a set with a piece missing
// cannot be rebuilt, since the pieces undescribed are inputs of the sums.
TEST_F(RecoveryReadingTest, InputsWhoseDescriptionsAreLostAreNotMissingButBlockARebuild) {
  const std::vector<std::string> names = Split(2 * kKB10 + 500, 2, false);
  ASSERT_EQ(names.size(), 3u);
  const std::vector<Packet> index = Par2PacketsOf(dir.Path("set.par2"));
  // Every copy of piece 1's description is lost.
  testutil::DropDescriptions(RecoveryFiles(), testutil::Par2IdOf(dir.Path("set.par2"), names[1]));
  EXPECT_EQ(Verdict(), "set.par2 can rebuild 0 pieces");
  EXPECT_TRUE(RepairSet(Piece0(), reporter).rebuilt.empty());
  EXPECT_TRUE(VerifySet(Piece0(), reporter).Good());

  fs::remove(dir.Path(names[2]));
  const std::string cannot = "1 piece missing; the recovery files (set.par2) are too damaged to rebuild them";
  EXPECT_EQ(Verdict(), cannot);
  EXPECT_EQ(RepairFailure(), "Cannot repair \"" + Piece0() + "\": " + cannot + ".");
  EXPECT_FALSE(Exists(dir.Path(names[2])));

  // An index cut short after its main packet, no volumes: a whole set.
  Split(2 * kKB10 + 500, 0);
  WriteFile(dir.Path("set.par2"), Par2PacketBytes(FirstPar2Packet(index, formats::Par2Type::kMain)));
  EXPECT_EQ(Verdict(), "set.par2 can rebuild 0 pieces");
  EXPECT_TRUE(RepairSet(Piece0(), reporter).rebuilt.empty());
}

// Of two copies of a volume, a damaged one never hides the intact one:
// verify and repair both rebuild from the intact copy.
TEST_F(RecoveryReadingTest, ADamagedCopyOfAVolumeDoesNotShadowTheIntactOne) {
  const std::vector<std::string> names = Split(2 * kKB10 + 500, 1);
  std::string copy = ReadFile(dir.Path("set.vol00+01.par2"));
  copy[1000] ^= 1;  // in the recovery block's data, the volume's first packet
  WriteFile(dir.Path("set.vol0+01.par2"), copy);  // sorts first
  fs::remove(dir.Path(names[1]));
  EXPECT_EQ(Verdict(), "1 piece missing, repairable from set.par2");
  EXPECT_EQ(RepairFailure(), "");
  EXPECT_TRUE(VerifySet(Piece0(), reporter).Good());
  EXPECT_TRUE(ReadFile(dir.Path(names[1])) == data.substr(kKB10 - formats::kSetHeaderSize, kKB10));
}

// Recovery files another tool wrote: cutting each piece into several
// slices, or covering only some of the pieces. verify says what repair
// does, in the same words.
TEST_F(RecoveryReadingTest, VerifyPromisesWhatRepairDoesForFilesOfOtherShapes) {
  static const struct {
    const char* what;
    const char* create;  // the PAR2 tool's arguments
    const char* says;
  } cases[] = {
      {"several slices per piece", "create -q -n1 -c4 -s2048 set.par2 set.000 set.001 set.002",
       "1 piece missing; the recovery files (set.par2) cut the pieces into more than one slice "
       "each; rebuild the set with a PAR2 tool"},
      {"two pieces of three covered", "create -q -n1 -c2 -s10240 set.par2 set.000 set.001",
       "1 piece missing; the recovery files (set.par2) do not describe 1 of them"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
    const std::vector<std::string> names = Split(2 * kKB10 + 500, 0);
    ASSERT_EQ(names.size(), 3u);
    ASSERT_EQ(Par2(dir, c.create), 0);
    fs::remove(dir.Path(names[2]));
    EXPECT_EQ(Verdict(), c.says);
    EXPECT_EQ(RepairFailure(), "Cannot repair \"" + Piece0() + "\": " + c.says + ".");
    EXPECT_FALSE(Exists(dir.Path(names[2])));
  }
}

}  // namespace
}  // namespace engine
