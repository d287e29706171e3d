/*
 * Checks how argument lists are turned into commands, calling the parser directly and starting no
 * program. A size text becomes a unit and an index into that unit's label list, and a parse ends
 * as a command to run, a help or version answer, or a usage error with its text. The tests look at
 * the kind first and read the command or the error afterwards. The parser leaves an omitted
 * destination unset, and the default names are tested separately.
 */
#include <gtest/gtest.h>

#include "cli/CommandLine.h"
#include "cli/Runner.h"

namespace cli {
namespace {

using Kind = ParseResult::Kind;

TEST(ParseSizeTest, AcceptsEveryLabelOfBothListsWithItsUnitAndNothingElse) {
  for (int i = 0; i < engine::kNumSizes; ++i) {
    // The label lists hold bare numbers, so the unit is appended here; the same index must come
    // back for either unit.
    const auto mb = ParseSize(std::string(engine::kSizeLabelsMB[i]) + "MB");
    ASSERT_TRUE(mb) << engine::kSizeLabelsMB[i];
    EXPECT_EQ(mb->unit, engine::Unit::kMB);
    EXPECT_EQ(mb->index, i);
    const auto kb = ParseSize(std::string(engine::kSizeLabelsKB[i]) + "KB");
    ASSERT_TRUE(kb) << engine::kSizeLabelsKB[i];
    EXPECT_EQ(kb->unit, engine::Unit::kKB);
    EXPECT_EQ(kb->index, i);
  }
  // Near misses: a number or a unit alone, inner or trailing spaces, an extra zero, a sign, other
  // spellings of the unit. "1024MB" and "650KB" pair a number from one list with the other unit,
  // so the two must be matched together.
  for (const char* bad : {"", "5", "MB", "5 MB", "1.4MB", "1.380MB", "7MB", "1024MB", "650KB",
                          "10kb", "10KiB", "100MB ", "-5MB"}) {
    EXPECT_FALSE(ParseSize(bad)) << "'" << bad << "'";
  }
}

TEST(ParseCommandLineTest, ReadsEachSubcommandWithItsOptions) {
  ParseResult r = ParseCommandLine({"split", "film.avi", "--size", "1.38MB"});
  // The assertion ends the test on a failed parse, before the size, which may be unset, is
  // dereferenced below.
  ASSERT_EQ(r.kind, Kind::kRun) << r.error;
  EXPECT_EQ(r.command.subcommand, Subcommand::kSplit);
  EXPECT_EQ(r.command.input, "film.avi");
  EXPECT_EQ(r.command.size->unit, engine::Unit::kMB);
  EXPECT_EQ(r.command.size->index, 0);
  EXPECT_FALSE(r.command.destination);

  r = ParseCommandLine({"sfx", "--dest=out/setup.exe", "--size=650MB", "film.avi"});
  ASSERT_EQ(r.kind, Kind::kRun) << r.error;
  EXPECT_EQ(r.command.subcommand, Subcommand::kSfx);
  // The index is a position in the MB list, not an amount: 1.38 stands at 0 and 650 at 7.
  EXPECT_EQ(r.command.size->index, 7);
  EXPECT_EQ(*r.command.destination, "out/setup.exe");

  // The three words after "--" are all operands, while splice takes a single one.
  r = ParseCommandLine({"splice", "--", "-odd.000", "--dest", "x"});
  ASSERT_EQ(r.kind, Kind::kUsageError);  // after "--", "--dest" is an operand too

  r = ParseCommandLine({"extract", "--dest", "x", "--", "-odd.exe"});
  ASSERT_EQ(r.kind, Kind::kRun) << r.error;
  EXPECT_EQ(r.command.input, "-odd.exe");

  // Help is answered although the required --size is absent.
  EXPECT_EQ(ParseCommandLine({"split", "f", "--help"}).kind, Kind::kHelp);
  EXPECT_EQ(ParseCommandLine({"--version"}).kind, Kind::kVersion);
}

TEST(ParseCommandLineTest, UsageErrorsNameTheProblem) {
  static const struct {
    std::vector<std::string> args;
    const char* names;
  } cases[] = {
      {{}, "missing subcommand"},
      {{"slice", "f"}, "unknown subcommand 'slice'"},
      {{"split", "f"}, "missing --size"},
      {{"split", "--size", "5MB"}, "missing SOURCE"},
      {{"splice"}, "missing PIECE0"},
      {{"split", "f", "--size", "7MB"}, "unknown size '7MB'"},
      {{"split", "f", "--size"}, "'--size' needs a value"},
      {{"sfx", "f", "--size", "100KB"}, "unknown size '100KB' for sfx; accepted sizes: 1.38MB"},
      {{"splice", "f.000", "--size", "5MB"}, "unknown option '--size' for splice"},
      {{"split", "f", "g", "--size", "5MB"}, "unexpected argument 'g'"},
      {{"split", "f", "--size", "5MB", "--dest="}, "non-empty NAME"},
      {{"split", "f", "--size", "5MB", "--self-path", "x"}, "unknown option '--self-path'"},
      {{"extract", "f.exe", "-v"}, "unknown option '-v'"},
      // Which of two values was meant cannot be guessed.
      {{"split", "f", "--size", "5MB", "--size=10MB"}, "option '--size' given twice"},
      {{"splice", "f.000", "--dest", "a", "--dest", "b"}, "option '--dest' given twice"},
  };
  for (const auto& c : cases) {
    const ParseResult r = ParseCommandLine(c.args);
    EXPECT_EQ(r.kind, Kind::kUsageError) << c.names;
    // A substring is enough here, so a row may give just the start of a longer message, as the sfx
    // row does with its list of sizes.
    EXPECT_NE(r.error.find(c.names), std::string::npos) << r.error;
  }
  // The list of sizes offered for a plain split takes in both units.
  const ParseResult r = ParseCommandLine({"split", "f", "--size", "3MB"});
  EXPECT_NE(r.error.find(AcceptedSizes(false)), std::string::npos) << r.error;
  EXPECT_NE(r.error.find("1024KB"), std::string::npos) << r.error;
}

// getopt_long's conventions: any unambiguous abbreviation of a long option,
// with its value after '=' or as the next argument; -h and -V; operands
// anywhere, "-" among them. --help and --version answer wherever they stand
// before "--", whatever else is wrong; one parse leaves nothing behind for
// the next.
TEST(ParseCommandLineTest, AbbreviationsShortOptionsAndOperands) {
  ParseResult r =
      ParseCommandLine({"split", "--si", "10KB", "f", "--rec=2", "--de", "out", "--no-c"});
  ASSERT_EQ(r.kind, Kind::kRun) << r.error;
  EXPECT_EQ(r.command.input, "f");
  EXPECT_EQ(r.command.size->unit, engine::Unit::kKB);
  EXPECT_EQ(r.command.recovery, 2);
  EXPECT_EQ(*r.command.destination, "out");
  EXPECT_TRUE(r.command.no_checksum);

  // "--no" is unambiguous because abbreviations are resolved among the options the subcommand
  // takes: for splice it means --no-verify, while split above needed "--no-c" for --no-checksum. A
  // lone "-" serves both as operand and as option value.
  r = ParseCommandLine({"splice", "-", "--no", "--dest", "-"});
  ASSERT_EQ(r.kind, Kind::kRun) << r.error;
  EXPECT_EQ(r.command.input, "-");
  EXPECT_EQ(*r.command.destination, "-");
  EXPECT_TRUE(r.command.no_verify);

  r = ParseCommandLine({"sfx", "f", "--size", "5MB", "--fo", "windows"});
  ASSERT_EQ(r.kind, Kind::kRun) << r.error;
  EXPECT_EQ(r.command.extractor_system, engine::ExtractorSystem::kWindows);

  // When both are asked for, the first one wins: "-V" ahead of "--help" gives the version, even
  // after an unknown option. In the last row "--help" follows "--", so it is a surplus operand and
  // no request for help.
  static const struct {
    std::vector<std::string> args;
    Kind kind;
  } answers[] = {
      {{"-V"}, Kind::kVersion},
      {{"--vers"}, Kind::kVersion},
      {{"-h"}, Kind::kHelp},
      {{"verify", "--he"}, Kind::kHelp},
      {{"split", "--bogus", "-V", "--help"}, Kind::kVersion},
      {{"slice", "--help"}, Kind::kHelp},
      {{"split", "f", "--", "--help"}, Kind::kUsageError},
  };
  for (const auto& c : answers) EXPECT_EQ(ParseCommandLine(c.args).kind, c.kind) << c.args.back();
}

TEST(ParseCommandLineTest, AmbiguousAndMisplacedOptionsAreUsageErrors) {
  // Repeats are detected after abbreviations are resolved, so "--s 5MB --size 10MB" counts as
  // --size twice. Known options are reported by their full name, as "--rec" is by '--recovery',
  // but unknown ones as they were typed.
  static const struct {
    std::vector<std::string> args;
    const char* error;  // the whole text
  } cases[] = {
      // The hidden --self-path is never abbreviated, so --s is --size and
      // --se nothing.
      {{"split", "f", "--se", "x", "--size", "5MB"}, "unknown option '--se' for split"},
      {{"split", "f", "--s", "5MB", "--size", "10MB"}, "option '--size' given twice"},
      {{"split", "f", "--si", "5MB", "--size", "10MB"}, "option '--size' given twice"},
      {{"split", "f", "--size", "5MB", "--no-checksum=1"},
       "unknown option '--no-checksum=1' for split"},
      // An option a subcommand does not take is unknown, in full or cut short.
      {{"verify", "f.000", "--de", "x"}, "unknown option '--de' for verify"},
      {{"split", "f", "--size", "5MB", "--no-v"}, "unknown option '--no-v' for split"},
      {{"split", "f", "--size", "5MB", "--rec"}, "option '--recovery' needs a value"},
  };
  for (const auto& c : cases) {
    const ParseResult r = ParseCommandLine(c.args);
    EXPECT_EQ(r.kind, Kind::kUsageError) << c.error;
    // Equality rather than a search, so that any change of wording shows up.
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(DefaultDestinationTest, ProposesWhatTheDialogProposes) {
  EXPECT_EQ(DefaultDestination(Subcommand::kSplit, "/d/film.avi"), "/d/film.avi.000");
  EXPECT_EQ(DefaultDestination(Subcommand::kSfx, "/d/film.avi"), "/d/film.avi.exe");
  EXPECT_EQ(DefaultDestination(Subcommand::kSplice, "/d/film.avi.000"), "/d/film.avi");
  // Splice cuts the last four characters without looking for a dot: "film000" loses "m000" and
  // leaves "fil".
  EXPECT_EQ(DefaultDestination(Subcommand::kSplice, "/d/film000"), "/d/fil");
  // Only the extension of the last path component goes; the dot in the directory "d.x" is left
  // alone.
  EXPECT_EQ(DefaultDestination(Subcommand::kExtract, "/d.x/setup.exe"), "/d.x/setup");
}

}  // namespace
}  // namespace cli
