#include <gtest/gtest.h>

#include <sstream>

#include "cli/TerminalReporter.h"
#include "tests/TestUtil.h"

namespace cli {
namespace {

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
}

TEST(PieceSetMeterTest, AddsFinishedPiecesToTheOneInHand) {
  ScopedTempDir dir;
  WriteFile(dir.Path("s.exe"), std::string(700, 'a'));
  WriteFile(dir.Path("s.001"), std::string(50, 'b'));
  PieceSetMeter meter("Writing ");
  EXPECT_EQ(meter.BytesWritten(), 0);
  meter.OnStatus("Writing " + dir.Path("s.exe"));
  EXPECT_EQ(meter.BytesWritten(), 700);
  meter.OnStatus("Writing " + dir.Path("s.001"));
  WriteFile(dir.Path("s.001"), std::string(60, 'b'));  // still growing
  EXPECT_EQ(meter.BytesWritten(), 760);
  meter.OnStatus("");  // the end: the last piece counts once
  EXPECT_EQ(meter.BytesWritten(), 760);
}

// A clock the test moves by hand.
struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  TerminalReporter::Clock Fn() {
    return [this] { return now; };
  }
};

class FixedMeter final : public OutputMeter {
 public:
  void OnStatus(const std::string& text) override { statuses.push_back(text); }
  std::int64_t BytesWritten() override { return bytes; }
  std::int64_t bytes = 0;
  std::vector<std::string> statuses;
};

TEST(TerminalReporterTest, DrawsAtMostTenTimesASecondAndErasesAtTheEnd) {
  FakeClock clock;
  std::ostringstream bar;
  FixedMeter meter;
  TerminalReporter reporter(&bar, clock.Fn());
  reporter.Track(meter, 1000);

  reporter.StepProgress();  // at once: too soon
  EXPECT_EQ(bar.str(), "");
  clock.now += std::chrono::milliseconds(250);
  meter.bytes = 250;
  reporter.StepProgress();
  EXPECT_EQ(bar.str(), "\r\033[K" + ProgressLine(250, 1000, 0.25, 79));
  clock.now += std::chrono::milliseconds(50);
  reporter.StepProgress();  // 50 ms later: not redrawn
  EXPECT_EQ(bar.str(), "\r\033[K" + ProgressLine(250, 1000, 0.25, 79));

  reporter.SetStatus("piece");
  reporter.ShowMessage("Operation Completed Successfully");
  reporter.Finish();
  EXPECT_EQ(bar.str(), "\r\033[K" + ProgressLine(250, 1000, 0.25, 79) + "\r\033[K");
  EXPECT_EQ(meter.statuses, std::vector<std::string>{"piece"});
  EXPECT_EQ(reporter.messages(), std::vector<std::string>{"Operation Completed Successfully"});
}

}  // namespace
}  // namespace cli
