// The extractor dialog's rules without a window: what the two views rely
// on between the events, which only the Win32 dialog can meet (an Enter
// handled while a run is on, its messages being processed between
// transfers).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "formats/SetFormat.h"
#include "tests/support/TestUtil.h"
#include "vimbrel/DialogRules.h"

namespace {

TEST(ExtractorRulesTest, ARunRefusesASecondAndLeavesTheControlsToExitMeanwhile) {
  testutil::ScopedTempDir dir;
  const std::string image = testutil::RandomBytes(3000, 9);
  const std::string data = testutil::RandomBytes(5000, 4);
  const formats::Trailer trailer =
      formats::EncodeTrailer(1, static_cast<std::uint32_t>(image.size()));
  testutil::WriteFile(dir.Path("film.exe"),
                      image + data + std::string(trailer.begin(), trailer.end()));
  testutil::MessageReporter reporter;
  vimbrel::DialogRules rules(reporter);
  ASSERT_EQ(rules.Start(dir.Path("film.exe")), std::nullopt)
      << (reporter.messages.empty() ? "" : reporter.messages[0]);
  EXPECT_EQ(rules.destination(), dir.Path("film"));
  EXPECT_TRUE(rules.ControlsEnabled());
  EXPECT_FALSE(rules.CancelAsksToStop());

  rules.TakeChosenDestination(dir.Path("rebuilt"));
  ASSERT_TRUE(rules.BeginRun());
  EXPECT_FALSE(rules.BeginRun()) << "a second run while one is on";
  EXPECT_FALSE(rules.ControlsEnabled());
  EXPECT_TRUE(rules.CancelAsksToStop());
  EXPECT_EQ(rules.Extract(), std::nullopt) << "a success keeps the dialog";
  EXPECT_TRUE(rules.ControlsEnabled());
  EXPECT_FALSE(rules.CancelAsksToStop());
  EXPECT_TRUE(testutil::ReadFile(dir.Path("rebuilt")) == data);
  EXPECT_TRUE(rules.BeginRun()) << "the next run may start";
}

}  // namespace
