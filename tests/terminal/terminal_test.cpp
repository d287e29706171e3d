#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ProgressText.h"
#include "terminal/ProgressBar.h"
#include "vimbrel/TerminalArgs.h"

namespace {

using vimbrel::ParseTerminalArgs;
using vimbrel::TerminalArgs;
using Kind = TerminalArgs::Kind;

// The extractor's terminal mode reads its command line as carvex-cli does:
// abbreviations, -V, "--" and "-" as an operand; a usage error or --help
// stops the reading where it stands.
TEST(TerminalArgsTest, ReadsOptionsOperandsAndMistakes) {
  static const struct {
    std::vector<std::string> args;
    Kind kind;
    const char* destination;  // kRun: DEST, or "" for none
    bool force;
    const char* error;  // kUsageError: the whole text
  } cases[] = {
      {{}, Kind::kRun, "", false, ""},
      {{"out", "--force"}, Kind::kRun, "out", true, ""},
      {{"--forc", "out"}, Kind::kRun, "out", true, ""},
      {{"--", "-odd"}, Kind::kRun, "-odd", false, ""},
      {{"-"}, Kind::kRun, "./-", false, ""},
      {{"--help"}, Kind::kHelp, "", false, ""},
      {{"--he", "x", "y"}, Kind::kHelp, "", false, ""},
      {{"-V"}, Kind::kVersion, "", false, ""},
      {{"--vers"}, Kind::kVersion, "", false, ""},
      {{"--help", "--bogus"}, Kind::kHelp, "", false, ""},
      {{"--bogus", "--help"}, Kind::kUsageError, "", false, "unknown option '--bogus'"},
      {{"-h"}, Kind::kUsageError, "", false, "unknown option '-h'"},
      {{"--force=yes"}, Kind::kUsageError, "", false, "unknown option '--force=yes'"},
      {{"--", "--help"}, Kind::kRun, "--help", false, ""},
      {{"a", "b"}, Kind::kUsageError, "", false, "unexpected argument 'b'"},
      {{""}, Kind::kUsageError, "", false, "the destination is an empty name"},
      {{"--inf", "x"},
       Kind::kUsageError,
       "",
       false,
       "--info and --check write nothing and take no destination"},
  };
  for (const auto& c : cases) {
    std::string given;
    for (const std::string& a : c.args) given += "'" + a + "' ";
    SCOPED_TRACE(given);
    const TerminalArgs r = ParseTerminalArgs(c.args);
    ASSERT_EQ(r.kind, c.kind) << r.error;
    EXPECT_EQ(r.error, c.error);
    if (c.kind != Kind::kRun) continue;
    EXPECT_EQ(r.options.destination.value_or(""), c.destination);
    EXPECT_EQ(r.options.force, c.force);
  }
  const TerminalArgs both = ParseTerminalArgs({"--in", "--ch"});
  ASSERT_EQ(both.kind, Kind::kRun) << both.error;
  EXPECT_TRUE(both.options.info);
  EXPECT_TRUE(both.options.check);
}

// The bar is redrawn ten times a second at most, but always once the count
// reaches the total, and erased only when it is on the line.
TEST(ProgressBarTest, DrawsWhenDueOrCompleteAndErasesOnlyWhatItDrew) {
  std::int64_t now = 0;
  std::string line;
  terminal::ProgressBar bar([&line](const std::string& text) { line += text; },
                            [&now] { return now; });
  bar.Erase();  // nothing drawn: nothing to erase
  bar.Step();   // before Begin: nothing
  EXPECT_EQ(line, "");
  bar.Begin(100);
  bar.Add(40);
  now = 50;
  bar.Step();  // too soon
  EXPECT_EQ(line, "");
  bar.Add(60);
  bar.Step();  // complete: drawn at once
  const std::string full = "\r\033[K" + engine::ProgressLine(100, 100, 0.05, 79);
  EXPECT_EQ(line, full);
  bar.Erase();
  bar.Erase();
  EXPECT_EQ(line, full + "\r\033[K");

  terminal::ProgressBar hidden(terminal::ProgressBar::Write(), [&now] { return now; });
  EXPECT_FALSE(hidden.shown());
  hidden.Begin(10);
  hidden.Draw();
  hidden.Step();  // no writer: nothing drawn, nothing fails
}

}  // namespace
