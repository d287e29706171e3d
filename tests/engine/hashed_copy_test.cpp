// Copies hashed beside the copy: the digests the lanes compute equal the
// common tool's whatever the length (around the block and the ring), and a
// fault on either side of a hashed copy (reading, writing, or a digest that
// differs) ends the run with its own message and leaves nothing behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/ops/CopyLoop.h"
#include "engine/digest/DigestRing.h"
#include "engine/ops/Extraction.h"
#include "engine/ops/Operations.h"
#include "engine/digest/Sha256.h"
#include "formats/ChecksumFile.h"
#include "platform/SystemCalls.h"
#include "platform/TransferBlock.h"
#include "tests/support/TestUtil.h"

namespace engine {
namespace {

using testutil::Exists;
using testutil::RandomBytes;
using testutil::ReadFile;
using testutil::RecordingReporter;
using testutil::ScopedTempDir;
using testutil::TemporaryFilesIn;
using testutil::WriteFile;

constexpr std::size_t kB = platform::kTransferBlockSize;
constexpr std::size_t kRing = DigestRing::kBlocks * kB;

// The common tool's digest of the file |path|, in hex.
std::string ToolDigest(const std::string& path) {
  const std::string command = "sha256sum '" + path + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "sha256sum could not be started";
  char hex[65] = {};
  const std::size_t got = std::fread(hex, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(hex, got);
}

// |data| written to "src" in |dir|, open to be copied to "out" through a
// ring with two lanes, both fed by the copy.
struct RingCopy {
  RingCopy(ScopedTempDir& dir, RecordingReporter& reporter, const std::string& data) {
    WriteFile(dir.Path("src"), data);
    source.Open(dir.Path("src"), platform::OpenMode::kRead);
    out.Open(dir.Path("out"), platform::OpenMode::kCreateWrite);
    loop = std::make_unique<CopyLoop>(reporter, source, static_cast<std::int64_t>(data.size()),
                                      CopyLoop::AtEnd::kStop);
    loop->HashInto(&ring, DigestRing::Lane(0) | DigestRing::Lane(1));
  }
  DigestRing ring{2, "no memory"};
  platform::File source;
  platform::File out;
  std::unique_ptr<CopyLoop> loop;
  const platform::Block block = platform::AllocateBlock(kB);
};

// Every length around a block and around the ring, copied through the
// ring with two lanes: one hashing the whole, one ending a digest after
// every piece of one and a half blocks (so pieces end inside blocks), after
// a header handed on outside the copy.
TEST(HashedCopyTest, LaneDigestsEqualTheCommonToolsAroundBlockAndRingBoundaries) {
  const std::size_t sizes[] = {0,         1,         kB - 1,   kB,      kB + 1,
                               kRing - 1, kRing,     kRing + 1, 2 * kRing + kB / 3};
  const std::int64_t piece = static_cast<std::int64_t>(kB + kB / 2);
  const std::string header = "ZQ0042";
  ScopedTempDir dir;
  RecordingReporter reporter;
  for (const std::size_t size : sizes) {
    const std::string data = RandomBytes(size, static_cast<unsigned>(size));
    {
      RingCopy copy(dir, reporter, data);
      DigestRing& ring = copy.ring;
      CopyLoop& loop = *copy.loop;
      platform::File& out = copy.out;
      const platform::Block& block = copy.block;
      ring.HashCopy(header.data(), header.size(), DigestRing::Lane(0));
      std::size_t pieces = 0;
      for (std::int64_t copied = 1; copied > 0 || pieces == 0; ++pieces) {
        copied = loop.Copy(out, block.get(), piece);
        ring.EndDigest(0);
      }
      out.Close();
      ring.EndDigest(1);
      const std::vector<formats::Sha256Digest> piece_digests = ring.Finished(0, true);
      const std::vector<formats::Sha256Digest> whole = ring.Finished(1, true);

      ASSERT_EQ(whole.size(), 1u) << size;
      EXPECT_EQ(formats::HexDigest(whole[0]), ToolDigest(dir.Path("src"))) << size;
      EXPECT_TRUE(ReadFile(dir.Path("out")) == data) << size;
      ASSERT_EQ(piece_digests.size(), pieces) << size;
      for (std::size_t i = 0; i < pieces; ++i) {
        const std::size_t start = i * static_cast<std::size_t>(piece);
        const std::string slice =
            start < data.size() ? data.substr(start, static_cast<std::size_t>(piece)) : "";
        WriteFile(dir.Path("piece"), i == 0 ? header + slice : slice);
        EXPECT_EQ(formats::HexDigest(piece_digests[i]), ToolDigest(dir.Path("piece")))
            << size << " piece " << i;
      }
    }
  }
}

// Small transfers share the ring's blocks, many to a block, and are handed
// to the lanes in batches: pieces of every small length, some of them
// ending a block exactly and some not fitting the rest of one, keep their
// own digests, and the whole keeps the common tool's.
TEST(HashedCopyTest, SmallPiecesSharingBlocksKeepTheirDigests) {
  ScopedTempDir dir;
  RecordingReporter reporter;
  std::vector<std::int64_t> lengths;
  for (std::int64_t length = 1; lengths.size() < 3000; length = length * 7 % 10007)
    lengths.push_back(length);
  lengths.push_back(static_cast<std::int64_t>(kB));  // a whole block after a partial one
  lengths.push_back(static_cast<std::int64_t>(kB / 2));
  lengths.push_back(static_cast<std::int64_t>(kB / 2));  // ends a block exactly
  std::size_t size = 0;
  for (const std::int64_t length : lengths) size += static_cast<std::size_t>(length);
  const std::string data = RandomBytes(size, 11);
  RingCopy copy(dir, reporter, data);
  DigestRing& ring = copy.ring;
  CopyLoop& loop = *copy.loop;
  platform::File& out = copy.out;
  const platform::Block& block = copy.block;
  for (const std::int64_t length : lengths) {
    ASSERT_EQ(loop.Copy(out, block.get(), length), length);
    ring.EndDigest(0);
  }
  out.Close();
  ring.EndDigest(1);
  const std::vector<formats::Sha256Digest> pieces = ring.Finished(0, true);
  const std::vector<formats::Sha256Digest> whole = ring.Finished(1, true);

  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(formats::HexDigest(whole[0]), ToolDigest(dir.Path("src")));
  EXPECT_TRUE(ReadFile(dir.Path("out")) == data);
  ASSERT_EQ(pieces.size(), lengths.size());
  std::size_t start = 0;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    Sha256 digest;
    digest.Update(data.data() + start, static_cast<std::size_t>(lengths[i]));
    EXPECT_EQ(formats::HexDigest(pieces[i]), formats::HexDigest(digest.Finish())) << "piece " << i;
    start += static_cast<std::size_t>(lengths[i]);
  }
}

// A set of pieces several blocks long, so that blocks are in flight on the
// lane when the fault comes, joined by splice and by the extractor.
class HashedJoinFaultTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kE = 5000;
  static constexpr std::int64_t kS = 5242880;  // the 5MB entry of the MB list: five blocks

  HashedJoinFaultTest() {
    WriteFile(dir.Path("splitter"), RandomBytes(700, 3) + RandomBytes(kE, 4) +
                                        testutil::StubWord(kE));
    splitter.SetSelfPath(dir.Path("splitter"));
    WriteFile(dir.Path("src"), RandomBytes(static_cast<std::size_t>(3 * kS + 12345), 5));
  }
  ~HashedJoinFaultTest() override { platform::SetFileFaultHook(nullptr); }

  bool Split(bool sfx) {
    RunSettings s;
    s.self_extracting = sfx;
    s.unit = Unit::kMB;
    s.size_index = 1;
    s.source_path = dir.Path("src");
    s.destination_path = dir.Path(sfx ? "x.exe" : "p.000");
    return splitter.Run(s);
  }
  bool Join(bool sfx) {
    if (sfx) {
      Extractor extractor(reporter);
      return extractor.InitExtractorFor(dir.Path("x.exe")) &&
             extractor.RunExtraction(dir.Path("joined")) == ExtractionOutcome::kSuccess;
    }
    RunSettings s;
    s.operation = Operation::kSplice;
    s.source_path = dir.Path("p.000");
    s.destination_path = dir.Path("joined");
    return splitter.Run(s);
  }
  // Fails the |nth| call |call| on |path| with |error|.
  void FailNth(platform::FileCall call, const std::string& path, int nth, int error) {
    auto count = std::make_shared<int>(0);
    platform::SetFileFaultHook([=](platform::FileCall c, const std::string& p) {
      return c == call && p == path && ++*count == nth ? platform::Fault(error) : platform::Fault();
    });
  }

  ScopedTempDir dir;
  RecordingReporter reporter;
  Splitter splitter{reporter};
};

TEST_F(HashedJoinFaultTest, AFaultOnEitherSideEndsTheJoinWithItsMessageAndLeavesNothing) {
  for (const bool sfx : {false, true}) {
    ASSERT_TRUE(Split(sfx)) << sfx;
    ASSERT_EQ(PieceSizeBytes(splitter.tables(), Unit::kMB, 1), kS);
    const std::string piece2 = dir.Path(sfx ? "x.002" : "p.002");
    const std::string sums = sfx ? "x.sha256" : "p.sha256";
    const std::string original = ReadFile(piece2);
    struct Case {
      const char* side;
      std::function<void()> arrange;
      std::string message;
    };
    const std::string joined = dir.Path("joined");
    const Case cases[] = {
        {"reader", [&] { FailNth(platform::FileCall::kRead, piece2, 3, EIO); },
         "Cannot read \"" + piece2 + "\": Input/output error"},
        {"writer", [&] { FailNth(platform::FileCall::kWrite, joined, 7, ENOSPC); },
         "Cannot write \"" + joined + "\": No space left on device"},
        {"hasher",
         [&] {
           std::string damaged = original;
           damaged[damaged.size() / 2] ^= 0x40;
           WriteFile(piece2, damaged);
         },
         std::string(sfx ? "x.002" : "p.002") + " does not match " + sums +
             ": the piece is damaged or belongs to another set"},
    };
    for (const Case& c : cases) {
      reporter.messages.clear();
      c.arrange();
      EXPECT_FALSE(Join(sfx)) << sfx << " " << c.side;
      platform::SetFileFaultHook(nullptr);
      WriteFile(piece2, original);
      ASSERT_EQ(reporter.messages.size(), 1u) << sfx << " " << c.side;
      EXPECT_EQ(reporter.messages[0], c.message) << sfx << " " << c.side;
      EXPECT_FALSE(Exists(joined)) << sfx << " " << c.side;
      EXPECT_TRUE(TemporaryFilesIn(dir.path().string()).empty()) << sfx << " " << c.side;
    }
    ASSERT_TRUE(Join(sfx)) << sfx;  // the set itself came through
    EXPECT_TRUE(ReadFile(joined) == ReadFile(dir.Path("src"))) << sfx;
    std::filesystem::remove(joined);
  }
}

// A split whose source fails, or whose piece cannot be written, in the middle
// of a hashed copy: its message, and neither piece 0 nor a checksum file.
TEST_F(HashedJoinFaultTest, AFaultInTheMiddleOfAHashedSplitLeavesNoSetBehind) {
  const std::string src = dir.Path("src");
  for (const bool sfx : {false, true}) {
    const std::string piece1 = dir.Path(sfx ? "x.001" : "p.001");
    struct Case {
      platform::FileCall call;
      std::string path;
      int nth;
      int error;
      std::string message;
    };
    // Piece 0 takes the first five reads of the source.
    const Case cases[] = {
        {platform::FileCall::kRead, src, 8, EIO, "Cannot read \"" + src + "\": Input/output error"},
        {platform::FileCall::kWrite, piece1, 3, ENOSPC,
         "Cannot write \"" + piece1 + "\": No space left on device"},
    };
    for (const Case& c : cases) {
      reporter.messages.clear();
      FailNth(c.call, c.path, c.nth, c.error);
      EXPECT_FALSE(Split(sfx)) << sfx << " " << c.message;
      platform::SetFileFaultHook(nullptr);
      ASSERT_FALSE(reporter.messages.empty());
      EXPECT_EQ(reporter.messages[0], c.message) << sfx;
      EXPECT_FALSE(Exists(dir.Path(sfx ? "x.exe" : "p.000"))) << sfx << " " << c.message;
      EXPECT_FALSE(Exists(dir.Path(sfx ? "x.sha256" : "p.sha256"))) << sfx << " " << c.message;
      EXPECT_TRUE(TemporaryFilesIn(dir.path().string()).empty()) << sfx << " " << c.message;
    }
  }
}

}  // namespace
}  // namespace engine
