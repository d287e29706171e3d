// The splitter dialog's rules alone, as both windows share them: no
// toolkit and no display, only the state, what it enables and shows, and
// the answers a view would put in a message box.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "carvex/DialogRules.h"
#include "formats/SetFormat.h"
#include "tests/support/TestUtil.h"

namespace carvex {
namespace {

using engine::Operation;
using engine::Unit;

// Builds a std::string from each label, so that a list compares by content with the expected words
// and a failed check prints readable text, whatever string-like type the rules hand out.
std::vector<std::string> Texts(const auto& labels) {
  return std::vector<std::string>(labels.begin(), labels.end());
}

// Which of the controls the rules enable, in one comparable line.
struct Enabled {
  // EnabledOf() and the case table both fill these by position. All six are bool, so a changed
  // order here still compiles and silently compares one control with another; change the three
  // places together.
  bool size, selfExtracting, save, run, open, operation;
  bool operator==(const Enabled&) const = default;
};

// GoogleTest finds this through the argument's namespace and uses it when a comparison fails;
// without it the struct would print as raw bytes.
std::ostream& operator<<(std::ostream& out, const Enabled& e) {
  return out << "size " << e.size << " selfx " << e.selfExtracting << " save " << e.save << " run "
             << e.run << " open " << e.open << " operation " << e.operation;
}

// Asks the rules again at each call, so it must run after the state under test is reached; the
// result does not follow later changes.
Enabled EnabledOf(const DialogRules& rules) {
  return {rules.SizeEnabled(), rules.SelfExtractingEnabled(), rules.SaveEnabled(),
          rules.RunEnabled(),  rules.OpenEnabled(),           rules.OperationEnabled()};
}

TEST(DialogRulesTest, EachStateEnablesItsControlsAndShowsItsLabels) {
  // The flags in braces follow the order of Enabled: size, self-extracting, save, run, open,
  // operation. With nothing chosen, Split leaves only Save and Run off, while Splice turns off the
  // size and the tick as well.
  static const struct {
    const char* name;
    Operation operation;
    bool source, running;
    const char* runLabel;
    Enabled enabled;
  } cases[] = {
      {"split, nothing chosen", Operation::kSplit, false, false, "&Split",
       {true, true, false, false, true, true}},
      {"split, source chosen", Operation::kSplit, true, false, "&Split",
       {true, true, true, true, true, true}},
      {"splice, nothing chosen", Operation::kSplice, false, false, "&Splice",
       {false, false, false, false, true, true}},
      {"splice, source chosen", Operation::kSplice, true, false, "&Splice",
       {false, false, true, true, true, true}},
      {"split running", Operation::kSplit, true, true, "&Split",
       {false, false, false, false, false, false}},
      {"splice running", Operation::kSplice, true, true, "&Splice",
       {false, false, false, false, false, false}},
  };
  for (const auto& c : cases) {
    DialogRules rules;
    // The operation goes first: choosing another one clears the paths, so a source taken before it
    // would be lost in the Splice cases.
    rules.ChooseOperation(c.operation);
    if (c.source) rules.TakeSource("/v/film.000");
    if (c.running) rules.BeginRun();
    EXPECT_STREQ(rules.RunLabel(), c.runLabel) << c.name;
    EXPECT_EQ(EnabledOf(rules), c.enabled) << c.name;
    // Called in the idle cases too, where no BeginRun() came before it, so ending a run that never
    // began has to leave Open enabled.
    rules.EndRun();
    EXPECT_EQ(rules.OpenEnabled(), true) << c.name << ": the run is over";
  }
}

TEST(DialogRulesTest, StartsOnSplitInMegabytesCollapsedWithNothingChosen) {
  const DialogRules rules;
  EXPECT_EQ(rules.operation(), Operation::kSplit);
  EXPECT_EQ(rules.unit(), Unit::kMB);
  EXPECT_EQ(rules.size_index(), 0);
  EXPECT_FALSE(rules.self_extracting());
  EXPECT_STREQ(rules.DetailsLabel(), "&Details >>");
  EXPECT_EQ(Texts(rules.UnitLabels()), (std::vector<std::string>{"MB", "KB"}));
  EXPECT_EQ(Texts(rules.SizeLabels()),
            (std::vector<std::string>{"1.38", "5", "10", "20", "50", "100", "200", "650"}));
  EXPECT_EQ(rules.source(), "");
  EXPECT_EQ(rules.destination(), "");
}

TEST(DialogRulesTest, DetailsTogglesByTheCollapsedHeightButNeverDuringARun) {
  DialogRules rules;
  // The answer is the change of height the view must apply: 123 to grow, -123 to shrink, 0 for a
  // refused toggle.
  EXPECT_EQ(rules.ToggleDetails(), 123);
  EXPECT_STREQ(rules.DetailsLabel(), "&Details <<");
  rules.BeginRun();
  EXPECT_EQ(rules.ToggleDetails(), 0);
  // The refused toggle must not flip the state behind the view's back. Had it done so, the call
  // after EndRun() would answer 123 and the window would grow a second time.
  EXPECT_TRUE(rules.expanded());
  rules.EndRun();
  EXPECT_EQ(rules.ToggleDetails(), -123);
  EXPECT_STREQ(rules.DetailsLabel(), "&Details >>");
}

TEST(DialogRulesTest, OnlyAnotherOperationClearsThePaths) {
  DialogRules rules;
  rules.TakeSource("/v/film.avi");
  // Split is already chosen, so this is no change and must keep both paths.
  rules.ChooseOperation(Operation::kSplit);
  EXPECT_EQ(rules.source(), "/v/film.avi");
  EXPECT_EQ(rules.destination(), "/v/film.avi.000");

  rules.ChooseOperation(Operation::kSplice);
  EXPECT_EQ(rules.source(), "");
  EXPECT_EQ(rules.destination(), "");
  EXPECT_FALSE(rules.RunEnabled());
  EXPECT_FALSE(rules.SaveEnabled());

  // For Splice the proposed destination is the source without its piece ending: "/x/data.000"
  // gives "/x/data". Choosing Splice once more keeps it, and only the return to Split clears it.
  rules.TakeSource("/x/data.000");
  rules.ChooseOperation(Operation::kSplice);
  EXPECT_EQ(rules.destination(), "/x/data");
  rules.ChooseOperation(Operation::kSplit);
  EXPECT_EQ(rules.source(), "");
}

TEST(DialogRulesTest, EveryUnitChangeMovesTheSizeBackToTheFirst) {
  DialogRules rules;
  // Index 4 is "50" in the MB list and would be "200" in the KB list. The same index means another
  // size in each unit, which is why a change of unit goes back to index 0.
  rules.ChooseSize(4);
  rules.ChooseUnit(1);
  EXPECT_EQ(rules.unit(), Unit::kKB);
  EXPECT_EQ(rules.unit_index(), 1);
  EXPECT_EQ(rules.size_index(), 0);
  EXPECT_EQ(Texts(rules.SizeLabels()),
            (std::vector<std::string>{"10", "20", "50", "100", "200", "400", "512", "1024"}));
  rules.ChooseSize(6);
  // Unlike ChooseOperation(), choosing the unit already set is not ignored: the size goes from
  // index 6, "512", back to the first entry.
  rules.ChooseUnit(1);
  EXPECT_EQ(rules.size_index(), 0) << "the same unit again";
  rules.ChooseSize(7);
  rules.ChooseUnit(0);
  EXPECT_EQ(rules.unit(), Unit::kMB);
  EXPECT_EQ(rules.size_index(), 0);
}

// The check box swaps only an exact ".000" or ".exe" ending of the
// destination; the unit list offers MB alone while it is ticked.
TEST(DialogRulesTest, SelfExtractingSwapsTheEndingAndKeepsToMegabytes) {
  // First row traced: "/out/film" saved without the tick becomes "/out/film.000", ticking swaps
  // that for "/out/film.exe", and unticking swaps it back. In the second row ".EXE" is no ending
  // the rules know, so it stays and ".000" is added after it.
  static const struct {
    bool tickedFirst;  // ticked before the name was given to Save
    const char* saved;
    const char* ticked;
    const char* unticked;
  } cases[] = {
      {false, "/out/film", "/out/film.exe", "/out/film.000"},
      {false, "/out/film.EXE", "/out/film.EXE.exe", "/out/film.EXE.000"},
      {true, "/out/film.000", "/out/film.000.exe", "/out/film.000.000"},
      {true, "/out/film.exe", "/out/film.exe.exe", "/out/film.exe.000"},
  };
  for (const auto& c : cases) {
    DialogRules rules;
    // With the tick already set, Save adds ".exe" even to "/out/film.exe". The later
    // ChooseSelfExtracting(true) is then no change and must not add or swap an ending again.
    rules.ChooseSelfExtracting(c.tickedFirst);
    rules.TakeSource("/v/film.avi");
    rules.TakeChosenDestination(c.saved);
    rules.ChooseSelfExtracting(true);
    EXPECT_EQ(rules.destination(), c.ticked) << c.saved;
    EXPECT_EQ(Texts(rules.UnitLabels()), std::vector<std::string>{"MB"});
    rules.ChooseSelfExtracting(false);
    EXPECT_EQ(rules.destination(), c.unticked) << c.saved;
    EXPECT_EQ(Texts(rules.UnitLabels()), (std::vector<std::string>{"MB", "KB"}));
  }
  DialogRules empty;
  // With no destination there is no ending to swap; the field must stay empty and not become a
  // bare ".exe".
  empty.ChooseSelfExtracting(true);
  EXPECT_EQ(empty.destination(), "");
}

TEST(DialogRulesTest, TickingInKilobytesFallsBackToMegabytesAndUntickingKeepsTheSize) {
  DialogRules rules;
  rules.ChooseUnit(1);
  // Index 3 is 100 KB here and would be 20 MB after the fallback, so ticking must reset the size
  // along with the unit.
  rules.ChooseSize(3);
  rules.ChooseSelfExtracting(true);
  EXPECT_EQ(rules.unit(), Unit::kMB);
  EXPECT_EQ(rules.size_index(), 0);
  rules.ChooseUnit(1);  // no KB entry to choose
  EXPECT_EQ(rules.unit(), Unit::kMB);
  rules.ChooseSize(2);
  // The unit stays MB across the untick, so index 2, "10", still means the same size and is kept.
  rules.ChooseSelfExtracting(false);
  EXPECT_EQ(rules.unit(), Unit::kMB);
  EXPECT_EQ(rules.size_index(), 2);
  // The tick outlives a visit to Splice.
  rules.ChooseSelfExtracting(true);
  rules.ChooseOperation(Operation::kSplice);
  rules.ChooseOperation(Operation::kSplit);
  EXPECT_TRUE(rules.self_extracting());
  // The paths were cleared by the two switches, so the source is taken anew; its proposal shows
  // that the surviving tick still decides the ending.
  rules.TakeSource("/v/film.avi");
  EXPECT_EQ(rules.destination(), "/v/film.avi.exe");
}

// These cases need real files, since the rules look at what is on disk to pick the operation. The
// suite has its own name because GoogleTest does not let TEST and TEST_F share one.
class OutsideRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::WriteFile(dir.Path("film.avi"), "data");
    // A plain set is recognised by name and content together: "set.000" has both, "other.000" only
    // the name and "header.bin" only the content, so the last two are offered for splitting.
    testutil::WriteFile(dir.Path("set.000"), "ZQ0003rest");
    testutil::WriteFile(dir.Path("other.000"), "not a set");
    testutil::WriteFile(dir.Path("header.bin"), "ZQ0003rest");
    const std::string image(4096, 'x');  // in place of the extractor
    // The trailer records the length of the image before the first slice and stands at the very
    // end of the file, so the length must be that of the image written here.
    const formats::Trailer trailer = formats::EncodeTrailer(3, static_cast<std::uint32_t>(image.size()));
    testutil::WriteFile(dir.Path("film.exe"),
                        image + "first slice" + std::string(trailer.begin(), trailer.end()));
    // Piece 0 of "lost" is gone; its recovery files are beside it.
    testutil::WriteFile(dir.Path("lost.par2"), "recovery");
  }
  // The refusal names the path twice, once as the culprit and once in the command to type. The
  // tests compare the whole text, so any change of wording must be made here too.
  std::string Hint(const std::string& path) const {
    return "\"" + path +
           "\" is piece 0 of a self-extracting set: it rebuilds the file itself.\n"
           "Run it, or run: carvex-cli extract \"" + path + "\"";
  }

  testutil::ScopedTempDir dir;
};

TEST_F(OutsideRulesTest, AFileFromOutsideIsTakenWithItsOperationOrRefusedWithWhy) {
  // Not static like the other tables: its rows use Hint() and dir, which belong to the fixture
  // object of this one test.
  const struct {
    std::vector<std::string> names;
    Answer answer;
    Operation operation;
    const char* proposed;  // empty: nothing taken
  } cases[] = {
      {{"film.avi"}, std::nullopt, Operation::kSplit, "film.avi.000"},
      {{"set.000"}, std::nullopt, Operation::kSplice, "set"},
      {{"other.000"}, std::nullopt, Operation::kSplit, "other.000.000"},  // another tool's
      {{"header.bin"}, std::nullopt, Operation::kSplit, "header.bin.000"},
      {{"lost.000"}, std::nullopt, Operation::kSplice, "lost"},
      {{"film.avi", "set.000"}, "Carvex opens one file at a time.", Operation::kSplit, ""},
      {{}, "Carvex opens one file at a time.", Operation::kSplit, ""},
      {{"film.exe"}, Hint(dir.Path("film.exe")), Operation::kSplit, ""},
      {{"gone.000"},
       "Cannot open \"" + dir.Path("gone.000") + "\": No such file or directory",
       Operation::kSplit, ""},
  };
  for (const auto& c : cases) {
    // The row without names has no first element to label a failure with.
    const std::string name = c.names.empty() ? "(none)" : c.names[0];
    std::vector<std::string> paths;
    for (const std::string& n : c.names) paths.push_back(dir.Path(n));
    DialogRules rules;
    EXPECT_EQ(rules.TakeFromOutside(paths), c.answer) << name;
    EXPECT_EQ(rules.operation(), c.operation) << name;
    const bool taken = *c.proposed != '\0';
    // paths[0] is evaluated only when something was taken, so the row with an empty list never
    // indexes it.
    EXPECT_EQ(rules.source(), taken ? paths[0] : "") << name;
    EXPECT_EQ(rules.destination(), taken ? dir.Path(c.proposed) : "") << name;
    EXPECT_EQ(rules.RunEnabled(), taken) << name;
  }
}

TEST_F(OutsideRulesTest, ARefusedFileLeavesTheChosenOneAndItsOperation) {
  DialogRules rules;
  rules.ChooseOperation(Operation::kSplice);
  // An assertion that ends the test: without the set taken first, the checks below would compare
  // against empty fields and prove nothing.
  ASSERT_EQ(rules.TakeChosenSource(dir.Path("set.000")), std::nullopt);
  EXPECT_EQ(rules.TakeChosenSource(dir.Path("film.exe")), Hint(dir.Path("film.exe")));
  // Both ways in are tried, the chooser and the outside. A file from outside may change the
  // operation, so a refusal has to come before any such change.
  EXPECT_EQ(rules.TakeFromOutside({dir.Path("film.exe")}), Hint(dir.Path("film.exe")));
  EXPECT_EQ(rules.operation(), Operation::kSplice);
  EXPECT_EQ(rules.source(), dir.Path("set.000"));
  EXPECT_EQ(rules.destination(), dir.Path("set"));
}

TEST_F(OutsideRulesTest, TheOpenChooserAcceptsAMissingPieceZeroOnlyToSpliceItBack) {
  DialogRules rules;
  // "lost.000" is absent but has "lost.par2" beside it. That is still not enough under Split,
  // which needs the bytes of the file itself.
  EXPECT_FALSE(rules.AcceptsMissingSource(dir.Path("lost.000"))) << "Split";
  rules.ChooseOperation(Operation::kSplice);
  EXPECT_TRUE(rules.AcceptsMissingSource(dir.Path("lost.000")));
  EXPECT_FALSE(rules.AcceptsMissingSource(dir.Path("gone.000"))) << "no recovery files";
  EXPECT_FALSE(rules.AcceptsMissingSource(dir.Path("lost.001"))) << "not piece 0";
}

TEST(DialogRulesTest, ChoosersFilterByOperationAndTheTick) {
  static const struct {
    Operation operation;
    bool ticked;
    const char* openLabel;
    // The pattern for all files is "*.*" at this level; the window's tests expect "*" in the
    // request it makes, so the view translates it.
    const char* openPattern;
    const char* saveLabel;
    const char* savePattern;
  } cases[] = {
      {Operation::kSplit, false, "All Files(*.*)", "*.*", "Carvex!(*.000)", "*.000"},
      {Operation::kSplit, true, "All Files(*.*)", "*.*", "Self Extracting Files(*.exe)", "*.exe"},
      {Operation::kSplice, false, "Carvex!(*.000)", "*.000", "All Files(*.*)", "*.*"},
      {Operation::kSplice, true, "Carvex!(*.000)", "*.000", "All Files(*.*)", "*.*"},
  };
  for (const auto& c : cases) {
    DialogRules rules;
    // Ticked while the rules are still on Split, as a user would have to do it. The two Splice
    // rows then show that a surviving tick has no influence on either filter.
    rules.ChooseSelfExtracting(c.ticked);
    rules.ChooseOperation(c.operation);
    const DialogRules::Chooser open = rules.OpenChooser(), save = rules.SaveChooser();
    EXPECT_STREQ(open.title, "Open");
    EXPECT_STREQ(open.filter_label, c.openLabel);
    EXPECT_STREQ(open.pattern, c.openPattern);
    EXPECT_STREQ(save.title, "Save As");
    EXPECT_STREQ(save.filter_label, c.saveLabel);
    EXPECT_STREQ(save.pattern, c.savePattern);
  }
}

TEST(DialogRulesTest, SettingsCarryWhatIsSetUpAndTheStopNoteNamesTheOperation) {
  DialogRules rules;
  rules.TakeSource("/v/film.avi");
  rules.ChooseUnit(1);
  rules.ChooseSize(5);
  // Replaces the proposed "/v/film.avi.000"; the missing ending is added, which gives
  // "/o/piece.000" in the settings.
  rules.TakeChosenDestination("/o/piece");
  const engine::RunSettings split = rules.Settings();
  EXPECT_EQ(split.operation, Operation::kSplit);
  EXPECT_EQ(split.unit, Unit::kKB);
  EXPECT_EQ(split.size_index, 5);
  EXPECT_FALSE(split.self_extracting);
  EXPECT_EQ(split.source_path, "/v/film.avi");
  EXPECT_EQ(split.destination_path, "/o/piece.000");
  // Nothing called above sets this or the two values after the next line; they are what the rules
  // hand to a run by themselves.
  EXPECT_TRUE(split.ask_before_rebuilding);
  EXPECT_FALSE(split.source_is_standard_input);
  EXPECT_EQ(split.extractor_system, engine::ExtractorSystem::kLinux);
  EXPECT_EQ(rules.StopNote(), "Press Split to split the file again.");

  rules.ChooseUnit(0);
  rules.ChooseSelfExtracting(true);
  EXPECT_TRUE(rules.Settings().self_extracting);
  EXPECT_EQ(rules.Settings().destination_path, "/o/piece.exe");

  rules.ChooseOperation(Operation::kSplice);
  rules.TakeSource("/x/data.000");
  // A joined file gets no ending of its own, so the name reaches the settings, and the stop note
  // below, exactly as it was chosen.
  rules.TakeChosenDestination("/x/joined");
  const engine::RunSettings splice = rules.Settings();
  EXPECT_EQ(splice.operation, Operation::kSplice);
  EXPECT_EQ(splice.source_path, "/x/data.000");
  EXPECT_EQ(splice.destination_path, "/x/joined");
  EXPECT_EQ(rules.StopNote(),
            "Nothing was written: \"/x/joined\" is as it was. Press Splice to join the set "
            "again.");
}

}  // namespace
}  // namespace carvex
