#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ProgressText.h"
#include "terminal/Options.h"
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
std::int64_t g_now = 0;
std::int64_t FakeNow() { return g_now; }

// What getopt_long's abbreviations make of a table with a hidden option:
// an abbreviation names the one visible option it begins, lists every
// visible one it could mean, and never stands for the hidden one, which is
// read only when spelled in full.
TEST(ParseOptionsTest, AbbreviationsNeverReachAHiddenOption) {
  using terminal::Option;
  using Fault = terminal::ParsedOptions::Fault;
  const std::vector<Option> table = {
      {"size", 0, true}, {"self-path", 0, true, true}, {"silent"}, {"dest", 'd', true}};
  static const struct {
    std::vector<std::string> args;
    Fault fault;
    const char* error;  // the whole text, when there is a fault
    int option;         // the option given, when there is none
    const char* value;
  } cases[] = {
      {{"--siz", "5MB"}, Fault::kNone, "", 0, "5MB"},
      {{"--si", "5MB"}, Fault::kAmbiguous,
       "option '--si' is ambiguous; possibilities: --size --silent", -1, ""},
      {{"--se=x"}, Fault::kUnknown, "unknown option '--se=x'", -1, ""},
      {{"--s", "x"}, Fault::kAmbiguous,
       "option '--s' is ambiguous; possibilities: --size --silent", -1, ""},
      {{"--self-path", "img"}, Fault::kNone, "", 1, "img"},
      {{"--self-path=img"}, Fault::kNone, "", 1, "img"},
      {{"--", "--self-path"}, Fault::kNone, "", -1, ""},
      {{"-d", "out"}, Fault::kNone, "", 3, "out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const terminal::ParsedOptions parsed = terminal::ParseOptions(c.args, table);
    EXPECT_EQ(parsed.fault, c.fault);
    EXPECT_EQ(parsed.error, c.error);
    if (c.option >= 0) {
      ASSERT_TRUE(parsed.Given(c.option));
      EXPECT_EQ(*parsed.values[c.option], c.value);
    }
  }
  // After "--" the hidden name is an operand, and not an option.
  EXPECT_EQ(terminal::ParseOptions({"--", "--self-path"}, table).operands,
            std::vector<std::string>{"--self-path"});
}

TEST(ProgressBarTest, DrawsWhenDueOrCompleteAndErasesOnlyWhatItDrew) {
  terminal::ProgressBar bar(true, FakeNow);
  EXPECT_EQ(bar.Erase(), "");  // nothing drawn: nothing to erase
  EXPECT_EQ(bar.Step(), "");   // before Begin: nothing
  bar.Begin(100);
  bar.Add(40);
  g_now = 50;
  EXPECT_EQ(bar.Step(), "");  // too soon
  bar.Add(60);
  // Complete: drawn at once.
  EXPECT_EQ(bar.Step(), "\r\033[K" + engine::ProgressLine(100, 100, 0.05, 79));
  EXPECT_EQ(bar.Erase(), "\r\033[K");
  EXPECT_EQ(bar.Erase(), "");

  // Without a total the count is never complete: drawn only when due.
  terminal::ProgressBar open_ended(true, FakeNow);
  g_now = 1000;
  open_ended.Begin(-1);
  open_ended.Add(2048);
  g_now = 1050;
  EXPECT_EQ(open_ended.Step(), "");
  g_now = 1100;
  EXPECT_EQ(open_ended.Step(), "\r\033[K2.0 KiB written  20.0 KiB/s");

  terminal::ProgressBar hidden(false, FakeNow);
  hidden.Begin(10);
  hidden.Add(10);
  EXPECT_EQ(hidden.Draw(), "");
  EXPECT_EQ(hidden.Step(), "");
}

}  // namespace
