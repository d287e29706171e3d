// Self-extracting sets written by the splitter and read back by the
// extractor's own code, in-process, with a small stand-in extractor image.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/ops/Extraction.h"
#include "engine/ops/Operations.h"
#include "formats/Coding.h"
#include "formats/SetFormat.h"
#include "platform/SystemCalls.h"
#include "platform/TransferBlock.h"
#include "tests/support/TestUtil.h"

namespace {

using engine::ExtractionOutcome;
using engine::Extractor;
using engine::Operation;
using engine::RunSettings;
using engine::Splitter;
using testutil::Exists;
using testutil::FileSize;
using testutil::RandomBytes;
using testutil::ReadFile;
using testutil::RecordingReporter;
using testutil::ScopedTempDir;
using testutil::TrailerBytes;
using testutil::WriteFile;

// Caps a whole file, not its data. Piece 0 must fit its image, its slice and a 10-byte trailer
// into this size, so its slice holds at most 1447034 - 5000 - 10 = 1442024 bytes; a numbered piece
// holds up to kS bytes of data.
constexpr std::int64_t kS = 1447034;  // MB entry 0
constexpr std::int64_t kE = 5000;     // stand-in image length

// Splits with one long-lived Splitter and extracts with a fresh Extractor per helper call. Each
// side has its own reporter, so a message can be traced to the side that sent it.
class SelfExtractTest : public ::testing::Test {
 protected:
  SelfExtractTest() {
    // A splitter executable: its own code, then the image and the stub word.
    image = RandomBytes(kE, 77);
    // The image starts at byte 3000, not at 0, so piece 0 comes out right only if the splitter
    // uses the stub word at the end to find where the image begins.
    WriteFile(dir.Path("splitter"), RandomBytes(3000, 5) + image + testutil::StubWord(kE));
    ops.SetSelfPath(dir.Path("splitter"));
  }
  // The allocation hook is set through a free function and outlives the fixture; left in place, it
  // would make later tests fail for lack of memory.
  ~SelfExtractTest() override { platform::SetAllocationHook(nullptr); }

  // Runs on the shared ops object, so its self path and the reporter's messages carry over from
  // one call to the next. Index 0 selects pieces of kS bytes.
  bool SelfExtractSplit(const std::string& source, const std::string& destination, int index = 0) {
    RunSettings s;
    s.operation = Operation::kSplit;
    s.self_extracting = true;
    s.unit = engine::Unit::kKB;  // not consulted: always the MB table
    s.size_index = index;
    s.source_path = source;
    s.destination_path = destination;
    return ops.Run(s);
  }

  // Runs the extractor on |piece0| into |destination|.
  ExtractionOutcome Extract(const std::string& piece0, const std::string& destination) {
    // kFailed comes back both when the trailer is rejected and when the run itself fails; only the
    // messages in extract_reporter tell the two apart.
    engine::Extractor extractor(extract_reporter);
    if (!extractor.InitExtractorFor(piece0)) return ExtractionOutcome::kFailed;
    return extractor.RunExtraction(destination);
  }

  ScopedTempDir dir;
  std::string image;
  RecordingReporter reporter;
  // Has to stay below reporter: members are built in declaration order, and the splitter is
  // constructed with that reporter.
  engine::Splitter ops{reporter};
  RecordingReporter extract_reporter;
};

TEST_F(SelfExtractTest, RoundTripsAroundPieceBoundaries) {
  // Sizes follow from the 1442024 bytes that piece 0 can take. One byte more spills into a piece
  // of 1 byte. For 3 * kS = 4341102, piece 0 leaves 2899078 bytes, which is two full pieces and
  // 5010 bytes, or kE + 10.
  static const struct {
    std::int64_t length;
    std::vector<std::int64_t> sizes;  // piece 0, then the numbered pieces
  } cases[] = {
      {1000, {kE + 1000 + 10}},        {0, {kE + 10}}, {kS - 10 - kE + 1, {kS, 1}},
      {2 * kS - kE - 10, {kS, kS, 0}},  // exact multiple: an empty, counted last piece
      {3 * kS, {kS, kS, kS, kE + 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("L=" + std::to_string(c.length));
    // A directory per case keeps the pieces of a longer set from being found by the check for a
    // surplus piece in a shorter one.
    ScopedTempDir d;
    const std::string data = RandomBytes(static_cast<std::size_t>(c.length), unsigned(c.length));
    WriteFile(d.Path("src"), data);
    // The reporter is shared by all the cases, and the comparison after the split wants exactly
    // one message.
    reporter.messages.clear();
    ASSERT_TRUE(SelfExtractSplit(d.Path("src"), d.Path("set.exe")));
    EXPECT_EQ(reporter.messages, (std::vector<std::string>{"Operation Completed Successfully"}));

    const std::string piece0 = ReadFile(d.Path("set.exe"));
    ASSERT_EQ(static_cast<std::int64_t>(piece0.size()), c.sizes[0]);
    EXPECT_EQ(piece0.substr(0, kE), image);
    // The trailer's count includes piece 0, so a set that fits in one file carries 1, and an empty
    // last piece is counted too.
    EXPECT_EQ(piece0.substr(piece0.size() - 10),
              TrailerBytes(static_cast<std::uint32_t>(c.sizes.size()), kE));
    for (std::size_t i = 1; i < c.sizes.size(); ++i) {
      const std::string name = d.Path("set.00" + std::to_string(i));
      ASSERT_TRUE(Exists(name)) << name;
      EXPECT_EQ(FileSize(name), c.sizes[i]) << name;
    }
    // The number just past the last piece: four files end at set.003, so set.004 must not exist.
    EXPECT_FALSE(Exists(d.Path("set.00" + std::to_string(c.sizes.size()))));

    struct stat st {};
    ASSERT_EQ(::stat(d.Path("set.exe").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR) << "piece 0 is not executable";

    ASSERT_EQ(Extract(d.Path("set.exe"), d.Path("rebuilt")), ExtractionOutcome::kSuccess);
    EXPECT_EQ(ReadFile(d.Path("rebuilt")), data);
    // Only the last message is compared, because extract_reporter is not cleared between cases.
    EXPECT_EQ(extract_reporter.messages.back(), "Operation Completed Successfully");
  }
}

TEST_F(SelfExtractTest, ReportsProgressAndStatusAsItWrites) {
  const std::string data = RandomBytes(static_cast<std::size_t>(2 * kS), 3);
  WriteFile(dir.Path("src"), data);
  ASSERT_TRUE(SelfExtractSplit(dir.Path("src"), dir.Path("data.bin")));
  EXPECT_EQ(reporter.calls.front(), "range 1 2");
  // A destination without ".exe" keeps its name; the pieces take the stem.
  EXPECT_TRUE(Exists(dir.Path("data.bin")));
  // Of the 2894068 bytes, piece 0 takes 1442024 and piece 1 takes 1447034, which leaves 5010 for
  // piece 2.
  EXPECT_EQ(FileSize(dir.Path("data.001")), kS);
  EXPECT_EQ(FileSize(dir.Path("data.002")), kE + 10);
  // The order matters as well as the text: pieces by ascending number, then the checksum file,
  // then an empty status that clears the line.
  const std::vector<std::string> statuses = {"status Writing " + dir.Path("data.bin"),
                                             "status Writing " + dir.Path("data.001"),
                                             "status Writing " + dir.Path("data.002"),
                                             "status Writing " + dir.Path("data.sha256"),
                                             "status "};
  std::vector<std::string> seen;
  // With a start position of 0, rfind can match only at the beginning of the string, so this is a
  // prefix test.
  for (const auto& c : reporter.calls)
    if (c.rfind("status", 0) == 0) seen.push_back(c);
  EXPECT_EQ(seen, statuses);
  // Piece 0: two reads of slice data; piece 1: two; piece 2: the rest, then
  // the read that finds the end, which steps as well.
  // The checksum file comes last and moves no data.
  EXPECT_EQ(reporter.TransfersPerStatus(), (std::vector<int>{2, 2, 2, 0}));
  EXPECT_EQ(reporter.calls.back(), "message " + std::string("Operation Completed Successfully"));
  // The position goes back to the low end of the range before the completion message, which is the
  // very last call.
  EXPECT_EQ(*(reporter.calls.end() - 2), "pos 1");

  // The extractor has to find data.001 and data.002 from "data.bin", so it must derive the stem in
  // the same way as the splitter.
  ASSERT_EQ(Extract(dir.Path("data.bin"), dir.Path("rebuilt")), ExtractionOutcome::kSuccess);
  EXPECT_EQ(ReadFile(dir.Path("rebuilt")), data);
}

// The numbered pieces written stay, piece 0 does not (the
// status line says so); still exactly two messages.
TEST_F(SelfExtractTest, SplitterFailuresShowTwoMessagesAndLeaveNoPiece0) {
  // Long enough for pieces 1 to 3, so a failure at piece 2 strikes in the middle of the set, with
  // piece 1 already written.
  const std::string data = RandomBytes(static_cast<std::size_t>(3 * kS), 9);
  WriteFile(dir.Path("src"), data);
  // Taken before the first failure and compared after the last one, so a descriptor leaked on any
  // of these error paths shows up.
  const int fds = testutil::OpenDescriptorCount();
  // The first message must name the specific cause and the second is the general one. Clearing
  // them readies the next case. A failed size check returns from the lambda only: the test goes
  // on, with the old messages still in place.
  const auto expect_failure = [&](const char* what, const std::string& first_contains) {
    ASSERT_EQ(reporter.messages.size(), 2u) << what;
    EXPECT_NE(reporter.messages[0].find(first_contains), std::string::npos)
        << what << ": " << reporter.messages[0];
    EXPECT_EQ(reporter.messages[1], "Error During Operation") << what;
    reporter.messages.clear();
  };

  ops.SetSelfPath(dir.Path("gone"));
  EXPECT_FALSE(SelfExtractSplit(dir.Path("src"), dir.Path("a.exe")));
  expect_failure("own executable missing", dir.Path("gone"));
  EXPECT_FALSE(Exists(dir.Path("a.exe")));

  // No image at all, or a stub word longer than the file before it, or than
  // the transfer block.
  WriteFile(dir.Path("damaged"), RandomBytes(3000, 5) + testutil::StubWord(0));
  ops.SetSelfPath(dir.Path("damaged"));
  EXPECT_FALSE(SelfExtractSplit(dir.Path("src"), dir.Path("a.exe")));
  expect_failure("no image carried", "damaged");
  // Only 4 bytes stand before the stub word, which claims an image of 100.
  WriteFile(dir.Path("damaged"), "tiny" + testutil::StubWord(100));
  ops.SetSelfPath(dir.Path("damaged"));
  EXPECT_FALSE(SelfExtractSplit(dir.Path("src"), dir.Path("a.exe")));
  expect_failure("stub word beyond the file", "damaged");
  // The file is 2097152 bytes long and the claimed image 1048577, so the image would fit in the
  // file and only the block limit can reject it. The self path still names this file, so the
  // splitter has to read it afresh on each run.
  WriteFile(dir.Path("damaged"), std::string(2 << 20, 'x') + testutil::StubWord((1 << 20) + 1));
  EXPECT_FALSE(SelfExtractSplit(dir.Path("src"), dir.Path("a.exe")));
  expect_failure("stub word beyond the block", "damaged");
  EXPECT_FALSE(Exists(dir.Path("a.exe")));
  // Back to the good executable, so that the failures below come from the source, the destination
  // or the pieces.
  ops.SetSelfPath(dir.Path("splitter"));

  EXPECT_FALSE(SelfExtractSplit(dir.Path("nope"), dir.Path("a.exe")));
  expect_failure("source missing", dir.Path("nope"));

  EXPECT_FALSE(SelfExtractSplit(dir.Path("src"), dir.Path("no/dir/a.exe")));
  expect_failure("piece 0 not creatable", dir.Path("no/dir/a.exe"));

  // A folder under a piece's name is known up front: nothing is written.
  std::filesystem::create_directory(dir.Path("z.002"));
  EXPECT_FALSE(SelfExtractSplit(dir.Path("src"), dir.Path("z.exe")));
  expect_failure("piece 2 a folder", dir.Path("z.002"));
  EXPECT_FALSE(Exists(dir.Path("z.001")));

  // Piece 2 fails only when it is opened: piece 1 goes too, and the status
  // says so.
  platform::SetFileFaultHook([&](platform::FileCall call, const std::string& path) {
    // The hook's result is the error the call is made to fail with, and 0 lets it go ahead. Only
    // the open of b.002 is hit, so b.001 is written normally first.
    return call == platform::FileCall::kOpen && path == dir.Path("b.002") ? EACCES : 0;
  });
  EXPECT_FALSE(SelfExtractSplit(dir.Path("src"), dir.Path("b.exe")));
  platform::SetFileFaultHook(nullptr);
  expect_failure("piece 2 not creatable", dir.Path("b.002"));
  EXPECT_FALSE(Exists(dir.Path("b.exe")));
  // A numbered piece already written is removed when a later one fails; without piece 0 it could
  // not be extracted.
  EXPECT_FALSE(Exists(dir.Path("b.001")));
  // The status line keeps this account after the failure, whereas a successful split ends with an
  // empty one.
  EXPECT_EQ(reporter.status, "The set was not written: \"" + dir.Path("b.exe") +
                                 "\" was not created, and the piece \"" + dir.Path("b.001") +
                                 "\" it had written was removed.");

  // Returning false makes each hooked allocation fail.
  platform::SetAllocationHook([](std::size_t) { return false; });
  EXPECT_FALSE(SelfExtractSplit(dir.Path("src"), dir.Path("c.exe")));
  platform::SetAllocationHook(nullptr);
  ASSERT_EQ(reporter.messages.size(), 2u);
  EXPECT_EQ(reporter.messages[0], "Not Enough Memory");
  reporter.messages.clear();
  EXPECT_FALSE(Exists(dir.Path("c.exe")));

  EXPECT_EQ(testutil::OpenDescriptorCount(), fds);
  // The source is not left open: it splits again at once.
  EXPECT_TRUE(SelfExtractSplit(dir.Path("src"), dir.Path("d.exe")));
}

TEST_F(SelfExtractTest, NeverEmptiesItsSource) {
  const std::string data = RandomBytes(static_cast<std::size_t>(2 * kS), 4);
  WriteFile(dir.Path("x.exe"), data);
  // Source and destination are one file here. The content is compared as well as the result, since
  // opening the destination for writing could truncate the source before any error is noticed.
  EXPECT_FALSE(SelfExtractSplit(dir.Path("x.exe"), dir.Path("x.exe")));
  EXPECT_EQ(ReadFile(dir.Path("x.exe")), data);
  // A numbered piece named like the source.
  WriteFile(dir.Path("y.001"), data);
  // The clash is less direct here: the destination is y.exe, but its first numbered piece would be
  // y.001, the source itself. The data is long enough to need that piece.
  EXPECT_FALSE(SelfExtractSplit(dir.Path("y.001"), dir.Path("y.exe")));
  EXPECT_EQ(ReadFile(dir.Path("y.001")), data);
  EXPECT_EQ(reporter.messages.back(), "Error During Operation");
}

TEST_F(SelfExtractTest, StartupJudgesTheTrailer) {
  // Trailers follow the 4 bytes of "data", so a stub length of 4 is the largest accepted. The
  // values with the top bit set guard against signed reading: 0xFFFFFFFF taken as -1 would slip
  // under an upper limit.
  static const struct {
    const char* what;
    std::string file;
    bool accepted;
  } cases[] = {
      {"the image alone", RandomBytes(4000, 2) + testutil::StubWord(4000), false},
      {"too short", "ZQ", false},
      {"count with the top bit", "data" + TrailerBytes(0x80000001u, 0), false},
      {"stub with the top bit", "data" + TrailerBytes(1, 0xFFFFFFFFu), false},
      {"count 0", "data" + TrailerBytes(0, 0), false},
      {"stub beyond the file", "data" + TrailerBytes(1, 100000), false},
      {"stub up to the trailer", "data" + TrailerBytes(1, 4), true},
  };
  for (const auto& c : cases) {
    WriteFile(dir.Path("p.exe"), c.file);
    extract_reporter.messages.clear();
    engine::Extractor extractor(extract_reporter);
    EXPECT_EQ(extractor.InitExtractorFor(dir.Path("p.exe")), c.accepted) << c.what;
    if (!c.accepted) {
      EXPECT_EQ(extract_reporter.messages, (std::vector<std::string>{"Corrupted Vimbrel File"}))
          << c.what;
    }
    // Checked for rejected files too: the proposed name is the path without ".exe" and does not
    // depend on the trailer being valid.
    EXPECT_EQ(extractor.proposed_destination(), dir.Path("p"));
  }
  // A missing own file: its error text first.
  extract_reporter.messages.clear();
  engine::Extractor extractor(extract_reporter);
  // A file that cannot be opened gives two messages, while a readable one with a bad trailer gives
  // just the second.
  EXPECT_FALSE(extractor.InitExtractorFor(dir.Path("missing.exe")));
  ASSERT_EQ(extract_reporter.messages.size(), 2u);
  EXPECT_NE(extract_reporter.messages[0].find("missing.exe"), std::string::npos);
  EXPECT_EQ(extract_reporter.messages[1], "Corrupted Vimbrel File");
}

TEST_F(SelfExtractTest, ExtractionOfHandMadeSets) {
  // The slice lies between the stub length and the trailer: "IMGslice" with a stub of 3 yields
  // "slice". In the last case the slice is empty, and the first piece has 13 bytes because each
  // piece before the last must be as long as piece 0, here 3 + 10.
  static const struct {
    const char* what;
    std::string piece0;
    std::vector<std::string> pieces;
    std::string expected;
  } cases[] = {
      {"count 1: the slice alone", "IMGslice" + TrailerBytes(1, 3), {"unused"}, "slice"},

      {"stub 0: the slice starts at byte 0", "abcdef" + TrailerBytes(1, 0), {}, "abcdef"},
      {"the whole piece 0 an image: the pieces alone",
       "abc" + TrailerBytes(3, 3),
       {std::string(13, 'x'), "!"},
       std::string(13, 'x') + "!"},
  };
  for (const auto& c : cases) {
    ScopedTempDir d;
    WriteFile(d.Path("s.exe"), c.piece0);
    for (std::size_t i = 0; i < c.pieces.size(); ++i)
      WriteFile(d.Path("s.00" + std::to_string(i + 1)), c.pieces[i]);
    WriteFile(d.Path("out"), std::string(10000, 'o'));  // longer than the result: emptied first
    EXPECT_EQ(Extract(d.Path("s.exe"), d.Path("out")), ExtractionOutcome::kSuccess) << c.what;
    EXPECT_EQ(ReadFile(d.Path("out")), c.expected) << c.what;
  }
  // Numbered pieces of other lengths than piece 0 (an empty
  // middle one, say) are no set the split writes; refused, "out" untouched.
  ScopedTempDir d;
  // Piece 0 is 5 + 10 = 15 bytes long, so s.001 with its 2 bytes is 13 short. The empty s.002 is
  // wrong too, but the message names the first piece that does not fit.
  WriteFile(d.Path("s.exe"), "IMGab" + TrailerBytes(4, 3));
  WriteFile(d.Path("s.001"), "cd");
  WriteFile(d.Path("s.002"), "");
  WriteFile(d.Path("s.003"), "e");
  WriteFile(d.Path("out"), std::string(10000, 'o'));
  EXPECT_EQ(Extract(d.Path("s.exe"), d.Path("out")), ExtractionOutcome::kFailed);
  EXPECT_EQ(ReadFile(d.Path("out")), std::string(10000, 'o'));
  EXPECT_EQ(
      extract_reporter.messages.back(),
      "Cannot extract \"" + d.Path("s.exe") + "\": the piece \"" + d.Path("s.001") +
          "\" is 13 bytes shorter than the others. The set is not whole; nothing was written.");
}

TEST_F(SelfExtractTest, ExtractionFailuresAndRefusals) {
  // Gives five files: piece 0, three full pieces and a last one of 5010 bytes. That makes set.003
  // a middle piece, and its absence cannot pass for a shorter set.
  const std::string data = RandomBytes(static_cast<std::size_t>(4 * kS), 8);
  WriteFile(dir.Path("src"), data);
  ASSERT_TRUE(SelfExtractSplit(dir.Path("src"), dir.Path("set.exe")));
  const std::string piece2 = ReadFile(dir.Path("set.002"));

  engine::Extractor extractor(extract_reporter);
  // This one extractor serves all the runs below. Files are renamed and cut after this call, so
  // each run must look at the pieces again and not rely on what startup saw.
  ASSERT_TRUE(extractor.InitExtractorFor(dir.Path("set.exe")));
  // Destinations inside the set are refused before anything is written.
  for (const char* name : {"set.exe", "set.002"}) {
    extract_reporter.messages.clear();
    // kRefused, unlike kFailed, concerns the chosen destination only: the same extractor succeeds
    // below once it is given another name.
    EXPECT_EQ(extractor.RunExtraction(dir.Path(name)), ExtractionOutcome::kRefused) << name;
    ASSERT_EQ(extract_reporter.messages.size(), 1u);
    EXPECT_NE(extract_reporter.messages[0].find("Choose another destination"), std::string::npos);
  }
  EXPECT_EQ(ReadFile(dir.Path("set.002")), piece2);

  // Twice into the same destination: the same bytes.
  ASSERT_EQ(extractor.RunExtraction(dir.Path("out")), ExtractionOutcome::kSuccess);
  // The second run meets an existing file of full length and must replace it, not append to it.
  ASSERT_EQ(extractor.RunExtraction(dir.Path("out")), ExtractionOutcome::kSuccess);
  EXPECT_EQ(ReadFile(dir.Path("out")), data);

  // Piece 3 missing: refused before anything is written.
  std::filesystem::rename(dir.Path("set.003"), dir.Path("aside"));
  extract_reporter.messages.clear();
  const int fds = testutil::OpenDescriptorCount();
  EXPECT_EQ(extractor.RunExtraction(dir.Path("part")), ExtractionOutcome::kFailed);
  EXPECT_EQ(testutil::OpenDescriptorCount(), fds);
  ASSERT_EQ(extract_reporter.messages.size(), 1u);
  EXPECT_EQ(extract_reporter.messages[0],
            "Cannot extract \"" + dir.Path("set.exe") + "\": the piece \"" + dir.Path("set.003") +
                "\" is missing. The set is not whole; nothing was written.");
  EXPECT_FALSE(Exists(dir.Path("part")));

  // No memory.
  std::filesystem::rename(dir.Path("aside"), dir.Path("set.003"));
  // Extraction reports lack of memory with a single message, where the splitter sends two, and it
  // must not have created the destination by then.
  platform::SetAllocationHook([](std::size_t) { return false; });
  extract_reporter.messages.clear();
  EXPECT_EQ(extractor.RunExtraction(dir.Path("nomem")), ExtractionOutcome::kFailed);
  platform::SetAllocationHook(nullptr);
  EXPECT_EQ(extract_reporter.messages, (std::vector<std::string>{"Not Enough Memory"}));
  EXPECT_FALSE(Exists(dir.Path("nomem")));

  // A piece shorter than its measured length is an error, never an endless loop.
  bool cut = false;
  const std::string victim = dir.Path("set.001");
  // Cuts the piece to 10 bytes just before its first read, after its length has been measured,
  // then returns 0 so that the read goes ahead on the shortened file. Both call kinds are watched
  // because the data may be moved by either; the flag limits the cut to one.
  platform::SetFileFaultHook([&](platform::FileCall call, const std::string& path) {
    if ((call == platform::FileCall::kRead || call == platform::FileCall::kSpliceIn) &&
        path == victim && !cut) {
      cut = true;
      std::filesystem::resize_file(victim, 10);
    }
    return 0;
  });
  extract_reporter.messages.clear();
  EXPECT_EQ(extractor.RunExtraction(dir.Path("short")), ExtractionOutcome::kFailed);
  platform::SetFileFaultHook(nullptr);
  ASSERT_EQ(extract_reporter.messages.size(), 1u);
  EXPECT_NE(extract_reporter.messages[0].find(victim), std::string::npos);
  EXPECT_FALSE(Exists(dir.Path("short")));
  // Output already produced from piece 0 must not survive the failure, either under the
  // destination's name or as a temporary file beside it.
  EXPECT_TRUE(testutil::TemporaryFilesIn(dir.Path("")).empty());
}

}  // namespace
