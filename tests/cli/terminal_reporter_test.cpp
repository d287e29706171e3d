#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

#include "cli/TerminalReporter.h"
#include "engine/ops/Operations.h"
#include "terminal/StopSignals.h"
#include "tests/support/TestUtil.h"

namespace cli {
namespace {

using testutil::RandomBytes;
using testutil::ScopedTempDir;
using testutil::WriteFile;

TEST(ProgressTextTest, BytesDurationsAndTheLine) {
  EXPECT_EQ(FormatBytes(0), "0 B");
  EXPECT_EQ(FormatBytes(1023), "1023 B");
  EXPECT_EQ(FormatBytes(1024), "1.0 KiB");
  EXPECT_EQ(FormatBytes(3 * 1024 * 1024 / 2), "1.5 MiB");
  EXPECT_EQ(FormatBytes(std::int64_t{2} << 30), "2.0 GiB");
  EXPECT_EQ(FormatDuration(7.4), "0:07");
  EXPECT_EQ(FormatDuration(3723), "1:02:03");
  EXPECT_EQ(FormatDuration(-1), "--:--");

  // Half of 2 GiB in 4 s: 256 MiB/s, 4 s to go.
  const std::string line = ProgressLine(std::int64_t{1} << 30, std::int64_t{2} << 30, 4.0, 79);
  EXPECT_EQ(line, "[############------------]  50%  1.0 GiB / 2.0 GiB  256.0 MiB/s  ETA 0:04");
  // Nothing measured yet: no rate, no estimate; more than the total is capped.
  EXPECT_NE(ProgressLine(0, 100, 0.0, 79).find("ETA --:--"), std::string::npos);
  EXPECT_NE(ProgressLine(500, 100, 1.0, 79).find("100%  100 B / 100 B"), std::string::npos);
  EXPECT_LE(ProgressLine(1, 100, 1.0, 20).size(), 20u);
  // A stream's length is unknown: bytes and rate, no share, no estimate.
  EXPECT_EQ(ProgressLine(std::int64_t{3} << 20, -1, 2.0, 79), "3.0 MiB written  1.5 MiB/s");
  EXPECT_EQ(ProgressLine(0, -1, 0.0, 79), "0 B written  0 B/s");
}

// A clock the test moves by hand, in milliseconds.
std::int64_t g_now = 0;
std::int64_t FakeNow() { return g_now; }

TEST(TerminalReporterTest, DrawsAtMostTenTimesASecondAndErasesAtTheEnd) {
  std::ostringstream bar;
  TerminalReporter reporter(&bar, FakeNow);
  g_now += 500;
  reporter.StepProgress();  // before the run announced its size: nothing
  EXPECT_EQ(bar.str(), "");
  reporter.BeginRun(1000);

  reporter.StepProgress();  // at once: too soon
  EXPECT_EQ(bar.str(), "");
  g_now += 250;
  reporter.Transferred(200);
  reporter.Transferred(50);
  reporter.StepProgress();
  EXPECT_EQ(bar.str(), "\r\033[K" + ProgressLine(250, 1000, 0.25, 79));
  g_now += 50;
  reporter.StepProgress();  // 50 ms later: not redrawn
  EXPECT_EQ(bar.str(), "\r\033[K" + ProgressLine(250, 1000, 0.25, 79));

  reporter.SetStatus("piece");
  reporter.ShowMessage("Operation Completed Successfully");
  reporter.Finish();
  EXPECT_EQ(bar.str(), "\r\033[K" + ProgressLine(250, 1000, 0.25, 79) + "\r\033[K");
  EXPECT_EQ(reporter.messages(), std::vector<std::string>{"Operation Completed Successfully"});
}

// The bar counts what the operations say they moved: at the end of each
// run its count is exactly the bytes the run wrote.
TEST(TerminalReporterTest, CountsEveryByteEachOperationWrites) {
  ScopedTempDir dir;
  const std::string data = RandomBytes(70000, 3);
  WriteFile(dir.Path("src"), data);

  struct Counted final : engine::Reporter {
    void SetProgressRange(int, int) override {}
    void SetProgressStep(int) override {}
    void StepProgress() override {}
    void SetProgressPos(int) override {}
    void SetStatus(const std::string&) override {}
    void ShowMessage(const std::string&) override {}
    void BeginRun(std::int64_t total) override { announced = total; }
    void BeginPiece(const Piece& piece) override { names.push_back(piece.name); }
    void Transferred(std::int64_t bytes) override { moved += bytes; }
    std::int64_t announced = -1;
    std::int64_t moved = 0;
    std::vector<std::string> names;
  };

  engine::RunSettings split;
  split.unit = engine::Unit::kKB;  // 10 KB pieces: eight of them
  split.source_path = dir.Path("src");
  split.destination_path = dir.Path("p");
  Counted on_split;
  ASSERT_TRUE(engine::Splitter(on_split).Run(split));
  EXPECT_EQ(on_split.announced, 70006);
  EXPECT_EQ(on_split.moved, 70006);
  ASSERT_EQ(on_split.names.size(), 7u);
  EXPECT_EQ(on_split.names[6], dir.Path("p.006"));

  engine::RunSettings splice;
  splice.operation = engine::Operation::kSplice;
  splice.source_path = dir.Path("p.000");
  splice.destination_path = dir.Path("joined");
  Counted on_splice;
  ASSERT_TRUE(engine::Splitter(on_splice).Run(splice));
  EXPECT_EQ(on_splice.announced, 70000);
  EXPECT_EQ(on_splice.moved, 70000);
}

}  // namespace
}  // namespace cli

namespace cli {
namespace {

// A signal noted by the handlers ends the run after the transfer under way:
// the splice stops with "Operation Stopped" and writes nothing.
TEST(TerminalReporterTest, ASignalAsksTheRunToStop) {
  TerminalReporter reporter(nullptr);
  EXPECT_FALSE(reporter.StopRequested());
  ScopedTempDir dir;
  WriteFile(dir.Path("src"), RandomBytes(50000, 3));
  engine::Splitter splitter(reporter);
  engine::RunSettings split;
  split.unit = engine::Unit::kKB;
  split.source_path = dir.Path("src");
  split.destination_path = dir.Path("p");
  ASSERT_TRUE(splitter.Run(split));

  terminal::SetStopSignalForTesting(SIGTERM);
  EXPECT_TRUE(reporter.StopRequested());
  engine::RunSettings splice;
  splice.operation = engine::Operation::kSplice;
  splice.source_path = dir.Path("p.000");
  splice.destination_path = dir.Path("joined");
  EXPECT_FALSE(splitter.Run(splice));
  terminal::SetStopSignalForTesting(0);
  EXPECT_EQ(reporter.messages().back(), "Operation Stopped");
  EXPECT_FALSE(testutil::Exists(dir.Path("joined")));
}

}  // namespace
}  // namespace cli
