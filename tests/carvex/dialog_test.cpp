// The splitter's dialog built for real and driven through its handlers,
// without a display: the widgets hold their state unshown, and the message
// box and the file chooser are replaced so that nothing blocks.
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <deque>
#include <sstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "carvex/Carvex.h"
#include "carvex/CarvexDlg.h"
#include "carvex/CarvexFileDlg.h"
#include "formats/SetFormat.h"
#include "platform/OwnExecutable.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/TestUtil.h"
#include "ui/Chooser.h"
#include "ui/DesktopScale.h"
#include "ui/DialogWindow.h"
#include "ui/Messages.h"
#include "ui/WidgetReporter.h"

namespace carvex {
namespace {

using ui::DuX;
using ui::DuY;

std::vector<std::string> Entries(const Fl_Choice& list) {
  std::vector<std::string> entries;
  // size() of an FLTK menu counts the terminating empty item as well, so the loop stops one short
  // of it; reading that item's text would give a null pointer.
  for (int i = 0; i + 1 < list.size(); ++i) entries.emplace_back(list.text(i));
  return entries;
}

// The two size lists, as the window must show them.
const std::vector<std::string> kSizeLabelsMB = {"1.38", "5", "10", "20", "50", "100", "200", "650"};
// Eight entries like the MB list, so an index left over from the other unit would still be valid
// but mean another size.
const std::vector<std::string> kSizeLabelsKB = {"10",  "20",  "50",  "100",
                                                "200", "400", "512", "1024"};

// Everything a user can see of the settings, the paths and the enabled
// states, to show that something left them alone.
struct DialogState {
  // The dialog's own values stand next to what the widgets show, so that a handler which updates
  // one and forgets the other makes two states differ.
  int operation, unit, selfExtracting, ticked;
  bool splitChecked, spliceChecked;
  std::string source, destination, runLabel, detailsLabel;
  std::vector<std::string> units, sizes;
  int unitIndex, sizeIndex;
  bool runActive, saveActive, openActive, unitActive, sizeActive, checkActive;
  int windowHeight;

  // A new member takes part in the comparison by itself, but Capture() must fill it too: left out
  // at the end of its list, it would be zero in both states and compare equal.
  bool operator==(const DialogState&) const = default;
};

// Prints a selection of the members. When two states differ but print alike, the difference lies
// in one left out here, such as the chosen unit or the label of Details.
std::ostream& operator<<(std::ostream& out, const DialogState& s) {
  return out << "op " << s.operation << " unit " << s.unit << " selfx " << s.selfExtracting
             << " src '" << s.source << "' dst '" << s.destination << "' run " << s.runLabel
             << (s.runActive ? "+" : "-") << " save" << (s.saveActive ? "+" : "-") << " size#"
             << s.sizeIndex << " units " << s.units.size() << " h " << s.windowHeight;
}

// Copies everything into values and strings, so a state stays as it was while the dialog goes on
// changing. The list is matched to DialogState by position; keep both in the same order.
DialogState Capture(CCarvexDlg& dlg) {
  return {dlg.intOperation(),
          dlg.intUnit(),
          dlg.intSelfExtracting(),
          dlg.chkSelfExtracting->value(),
          dlg.radioSplit->value() != 0,
          dlg.radioSplice->value() != 0,
          dlg.editSource->value(),
          dlg.editDestination->value(),
          dlg.btnRun->label(),
          dlg.btnDetails->label(),
          Entries(*dlg.comboUnit),
          Entries(*dlg.comboSize),
          dlg.comboUnit->value(),
          dlg.comboSize->value(),
          dlg.btnRun->active() != 0,
          dlg.btnSave->active() != 0,
          dlg.btnOpen->active() != 0,
          dlg.comboUnit->active() != 0,
          dlg.comboSize->active() != 0,
          dlg.chkSelfExtracting->active() != 0,
          dlg.window().h()};
}

// What a click does to these widgets before the dialog hears of it: the
// toolkit moves the radio check or the tick, then calls the handler.
void Click(Fl_Round_Button& radio) {
  // setonly() also clears the other radio buttons of the same group; setting the value alone would
  // leave both checked. do_callback() runs the handler even if nothing changed, which lets a test
  // click the button that is already checked.
  radio.setonly();
  radio.do_callback();
}

void Toggle(Fl_Check_Button& box) {
  // The box is flipped before the handler runs, because setting a value from code does not call
  // back by itself. The handler runs even on a disabled box.
  box.value(box.value() == 0 ? 1 : 0);
  box.do_callback();
}

void Pick(Fl_Choice& list, int index) {
  // Takes a position in the list as it is filled now: 1 is KB only while the unit list holds both
  // entries.
  list.value(index);
  list.do_callback();
}

// Holds a dialog whose chooser and message box are answered by the fakes. A test queues an answer,
// calls a handler, then looks at the widgets and at the requests and messages recorded. GoogleTest
// builds a new fixture for each test, so settings do not carry over.
class DialogTest : public ::testing::Test {
 protected:
  void Open(const std::string& path) {
    // The answer must be queued before the handler is called, since the handler asks for it and
    // finishes within the same call.
    answers.push_back(path);
    dlg.OnOpen();
  }
  void Save(const std::string& path) {
    answers.push_back(path);
    dlg.OnSave();
  }

  // Declared before the dialog, so the fakes are in place when it is built and still there when it
  // is destroyed. The references below are bound to this object's members and must come after it
  // too.
  testutil::FakeDialogs fakes;
  std::deque<std::optional<std::string>>& answers = fakes.chosen;
  std::vector<ui::ChooserRequest>& requests = fakes.requests;
  std::vector<std::string>& titles = fakes.titles;
  std::vector<std::string>& messages = fakes.messages;
  CCarvexDlg dlg;
};

TEST_F(DialogTest, StartsCollapsedOnSplitWithNothingChosen) {
  EXPECT_STREQ(dlg.window().label(), "Carvex!");
  EXPECT_EQ(dlg.window().w(), DuX(268));
  // The full height is DuY(151); the window starts with the lower 123 pixels cut off, the same
  // amount that Details adds.
  EXPECT_EQ(dlg.window().h(), DuY(151) - 123);
  EXPECT_EQ(dlg.intCollapseHeight, 123);
  EXPECT_STREQ(dlg.btnDetails->label(), "&Details >>");
  EXPECT_STREQ(dlg.btnExit->label(), "E&xit");

  // The handlers' numbers: 0 is Split and 1 is Splice, here and in the case tables below.
  EXPECT_EQ(dlg.intOperation(), 0);
  EXPECT_EQ(dlg.radioSplit->value(), 1);
  EXPECT_EQ(dlg.radioSplice->value(), 0);
  EXPECT_STREQ(dlg.btnRun->label(), "&Split");
  EXPECT_FALSE(dlg.btnRun->active());
  EXPECT_FALSE(dlg.btnSave->active());
  EXPECT_TRUE(dlg.btnOpen->active());
  EXPECT_STREQ(dlg.editSource->value(), "");
  EXPECT_STREQ(dlg.editDestination->value(), "");

  EXPECT_EQ(dlg.intUnit(), 0);
  EXPECT_EQ(Entries(*dlg.comboUnit), (std::vector<std::string>{"MB", "KB"}));
  EXPECT_EQ(dlg.comboUnit->value(), 0);
  EXPECT_EQ(Entries(*dlg.comboSize), kSizeLabelsMB);
  EXPECT_EQ(dlg.comboSize->value(), 0);
  EXPECT_TRUE(dlg.comboUnit->active());
  EXPECT_TRUE(dlg.comboSize->active());

  EXPECT_EQ(dlg.intSelfExtracting(), 0);
  EXPECT_EQ(dlg.chkSelfExtracting->value(), 0);
  EXPECT_TRUE(dlg.chkSelfExtracting->active());
  EXPECT_STREQ(dlg.chkSelfExtracting->label(), "Vimbrel");

  EXPECT_EQ(dlg.operations().self_path(), platform::OwnExecutablePath());
  EXPECT_FALSE(dlg.operations().self_path().empty());
  // 1.38 has no exact binary form, so the value is compared as a float, with the tolerance of a
  // few units in the last place.
  EXPECT_FLOAT_EQ(dlg.operations().tables().sizes_mb[0], 1.38f);
  // An FLTK label that was never set is a null pointer, which EXPECT_STREQ does not treat as equal
  // to an empty string.
  EXPECT_STREQ(dlg.ctlStatus->label() ? dlg.ctlStatus->label() : "", "");
}

TEST_F(DialogTest, CollapsedWindowShowsTheUpperPartOnly) {
  // The collapsed height cuts between the path rows and the status line:
  // the choosers and the buttons stay, the status line, the progress bar
  // and the two groups appear only with Details.
  const int collapsed = dlg.window().h();
  // The casts give the list one element type; pointers to different widget classes would not form
  // an initializer list.
  for (const Fl_Widget* w :
       {static_cast<Fl_Widget*>(dlg.editSource), static_cast<Fl_Widget*>(dlg.editDestination),
        static_cast<Fl_Widget*>(dlg.btnOpen), static_cast<Fl_Widget*>(dlg.btnSave),
        static_cast<Fl_Widget*>(dlg.btnRun), static_cast<Fl_Widget*>(dlg.btnExit),
        static_cast<Fl_Widget*>(dlg.btnDetails)})
    EXPECT_LE(w->y() + w->h(), collapsed) << w->label();
  for (const Fl_Widget* w :
       {static_cast<Fl_Widget*>(dlg.ctlStatus), static_cast<Fl_Widget*>(dlg.ctlProgress),
        static_cast<Fl_Widget*>(dlg.radioSplit), static_cast<Fl_Widget*>(dlg.comboSize),
        static_cast<Fl_Widget*>(dlg.comboUnit), static_cast<Fl_Widget*>(dlg.chkSelfExtracting)}) {
    // Starting exactly at the collapsed height is allowed, as that is the first row of pixels
    // hidden. The second check keeps these widgets inside the window once it has grown.
    EXPECT_GE(w->y(), collapsed);
    EXPECT_LE(w->y() + w->h(), DuY(151));
  }
}

TEST_F(DialogTest, ControlsFollowTheTabOrderOfTheTemplate) {
  // FLTK moves the keyboard focus through a group in the order of its children, so the order in
  // which the dialog creates its widgets is what is tested here.
  const std::vector<const Fl_Widget*> order = {
      dlg.btnDetails, dlg.btnExit,     dlg.editSource,  dlg.editDestination,  dlg.btnOpen,
      dlg.btnSave,    dlg.radioSplit,  dlg.radioSplice, dlg.comboSize,        dlg.comboUnit,
      dlg.btnRun,     dlg.ctlProgress, dlg.ctlStatus,   dlg.chkSelfExtracting};
  for (std::size_t i = 1; i < order.size(); ++i)
    EXPECT_LT(dlg.window().find(order[i - 1]), dlg.window().find(order[i])) << "control " << i;
  // find() answers children() for a widget that is not in the group. The comparisons above would
  // accept that for the last control, so it is ruled out here; as each earlier index is smaller,
  // this settles it for all of them.
  EXPECT_LT(dlg.window().find(order.back()), dlg.window().children());
}

TEST_F(DialogTest, DetailsGrowsBy123AndBackToTheExactSize) {
  Fl_Window& win = dlg.window();
  // Taken before the first click, so the second one is measured against the true starting size; a
  // rounding error in either direction would show.
  const int x = win.x(), y = win.y(), w = win.w(), h = win.h();

  dlg.OnDetails();
  EXPECT_EQ(win.h(), h + 123);
  EXPECT_STREQ(dlg.btnDetails->label(), "&Details <<");
  EXPECT_EQ(win.x(), x);
  EXPECT_EQ(win.y(), y);
  EXPECT_EQ(win.w(), w);

  dlg.OnDetails();
  EXPECT_EQ(win.h(), h);
  EXPECT_STREQ(dlg.btnDetails->label(), "&Details >>");
}

TEST_F(DialogTest, ChangingTheOperationClearsThePathsAndFlipsTheControls) {
  Open("/v/film.avi");
  ASSERT_STREQ(dlg.editDestination->value(), "/v/film.avi.000");

  // The radio button already checked keeps both paths.
  Click(*dlg.radioSplit);
  EXPECT_STREQ(dlg.editSource->value(), "/v/film.avi");
  EXPECT_STREQ(dlg.editDestination->value(), "/v/film.avi.000");
  EXPECT_TRUE(dlg.btnRun->active());

  // From here the source is gone, so Run and Save go off, and the three split settings go off with
  // the operation. Only Open stays usable, being the way to choose a new source.
  Click(*dlg.radioSplice);
  EXPECT_EQ(dlg.intOperation(), 1);
  EXPECT_STREQ(dlg.btnRun->label(), "&Splice");
  EXPECT_STREQ(dlg.editSource->value(), "");
  EXPECT_STREQ(dlg.editDestination->value(), "");
  EXPECT_FALSE(dlg.btnRun->active());
  EXPECT_FALSE(dlg.btnSave->active());
  EXPECT_FALSE(dlg.comboUnit->active());
  EXPECT_FALSE(dlg.comboSize->active());
  EXPECT_FALSE(dlg.chkSelfExtracting->active());
  EXPECT_TRUE(dlg.btnOpen->active());

  Open("/x/data.000");
  // A click on the checked Splice button, the counterpart of the click on Split above: the
  // proposal must survive it.
  Click(*dlg.radioSplice);
  EXPECT_STREQ(dlg.editDestination->value(), "/x/data");

  Click(*dlg.radioSplit);
  EXPECT_EQ(dlg.intOperation(), 0);
  EXPECT_STREQ(dlg.btnRun->label(), "&Split");
  EXPECT_STREQ(dlg.editSource->value(), "");
  EXPECT_STREQ(dlg.editDestination->value(), "");
  EXPECT_FALSE(dlg.btnRun->active());
  EXPECT_FALSE(dlg.btnSave->active());
  EXPECT_TRUE(dlg.comboUnit->active());
  EXPECT_TRUE(dlg.comboSize->active());
  EXPECT_TRUE(dlg.chkSelfExtracting->active());
}

TEST_F(DialogTest, UnitChangeRefillsTheSizesAndSelectsTheFirst) {
  // Index 4 is 50 MB. If the index were kept, the list would show 200 KB after the change, a size
  // nobody chose.
  Pick(*dlg.comboSize, 4);
  Pick(*dlg.comboUnit, 1);
  EXPECT_EQ(dlg.intUnit(), 1);
  EXPECT_EQ(Entries(*dlg.comboSize), kSizeLabelsKB);
  EXPECT_EQ(dlg.comboSize->value(), 0);

  // The way back: index 6 is 512 KB and would turn into 200 MB.
  Pick(*dlg.comboSize, 6);
  Pick(*dlg.comboUnit, 0);
  EXPECT_EQ(dlg.intUnit(), 0);
  EXPECT_EQ(Entries(*dlg.comboSize), kSizeLabelsMB);
  EXPECT_EQ(dlg.comboSize->value(), 0);
}

// The path fields are read-only: a destination comes from Open or Save.
TEST_F(DialogTest, SelfExtractingSwapsOnlyTheExactEndings) {
  // Last row traced: "/out/film.000.000" already ends in ".000" and is saved as given; ticking
  // swaps only that last ending, which gives "/out/film.000.exe", and unticking restores the name.
  // In the third row ".exe" is part of the name while the box is clear, so ".000" is added first.
  static const struct {
    const char* saved;  // empty: Open's proposal for /out/film, or no source
    const char* ticked;
    const char* unticked;
  } cases[] = {
      {"", "/out/film.exe", "/out/film.000"},
      {"/out/film.EXE", "/out/film.EXE.exe", "/out/film.EXE.000"},
      {"/out/film.exe", "/out/film.exe.exe", "/out/film.exe.000"},
      {"/out/film.000.000", "/out/film.000.exe", "/out/film.000.000"},
  };
  for (const auto& c : cases) {
    // Opening again replaces the destination the row before left, and each row ends with the box
    // clear, so one dialog can serve the whole table.
    Open("/out/film");
    if (*c.saved != '\0') Save(c.saved);
    Toggle(*dlg.chkSelfExtracting);
    EXPECT_EQ(dlg.intSelfExtracting(), 1);
    EXPECT_STREQ(dlg.editDestination->value(), c.ticked) << c.saved;
    EXPECT_EQ(Entries(*dlg.comboUnit), (std::vector<std::string>{"MB"})) << c.saved;

    Toggle(*dlg.chkSelfExtracting);
    EXPECT_EQ(dlg.intSelfExtracting(), 0);
    EXPECT_STREQ(dlg.editDestination->value(), c.unticked) << c.saved;
    EXPECT_EQ(Entries(*dlg.comboUnit), (std::vector<std::string>{"MB", "KB"})) << c.saved;
    EXPECT_EQ(dlg.comboUnit->value(), 0);
  }
  // Empties the destination that the last row left; a tick must not make a name out of nothing.
  dlg.ClearPaths();
  Toggle(*dlg.chkSelfExtracting);
  EXPECT_STREQ(dlg.editDestination->value(), "");
}

TEST_F(DialogTest, TickingWhileKBIsTheUnitFallsBackToMB) {
  Pick(*dlg.comboUnit, 1);
  // Index 3 is 100 KB; after the fallback the list must stand on its first MB entry and not on
  // index 3, which is 20 MB there.
  Pick(*dlg.comboSize, 3);
  Toggle(*dlg.chkSelfExtracting);
  EXPECT_EQ(Entries(*dlg.comboUnit), (std::vector<std::string>{"MB"}));
  EXPECT_EQ(dlg.comboUnit->value(), 0);
  EXPECT_EQ(dlg.intUnit(), 0);
  EXPECT_EQ(Entries(*dlg.comboSize), kSizeLabelsMB);
  EXPECT_EQ(dlg.comboSize->value(), 0);

  // Unticking brings KB back but keeps the MB sizes and their selection.
  Pick(*dlg.comboSize, 2);
  Toggle(*dlg.chkSelfExtracting);
  EXPECT_EQ(Entries(*dlg.comboUnit), (std::vector<std::string>{"MB", "KB"}));
  EXPECT_EQ(dlg.comboUnit->value(), 0);
  EXPECT_EQ(Entries(*dlg.comboSize), kSizeLabelsMB);
  // The third entry, 10 MB, chosen while the box was ticked. Only the unit list is filled anew by
  // unticking; going through the unit change would have moved this to 0.
  EXPECT_EQ(dlg.comboSize->value(), 2);
}

TEST_F(DialogTest, TickSurvivesASwitchToSpliceAndBack) {
  Toggle(*dlg.chkSelfExtracting);
  Click(*dlg.radioSplice);
  EXPECT_FALSE(dlg.chkSelfExtracting->active());
  // Disabled but still ticked: Splice does not use the flag, yet neither the widget nor the
  // dialog's value may lose it.
  EXPECT_EQ(dlg.chkSelfExtracting->value(), 1);
  EXPECT_EQ(dlg.intSelfExtracting(), 1);

  Click(*dlg.radioSplit);
  EXPECT_TRUE(dlg.chkSelfExtracting->active());
  EXPECT_EQ(dlg.chkSelfExtracting->value(), 1);
  EXPECT_EQ(dlg.intSelfExtracting(), 1);
  EXPECT_EQ(Entries(*dlg.comboUnit), (std::vector<std::string>{"MB"}));

  // Open now proposes the self-extracting piece 0.
  Open("/v/film.avi");
  EXPECT_STREQ(dlg.editDestination->value(), "/v/film.avi.exe");
}

// Puts the dialog on |operation| with the self-extracting flag |flag|.
void Configure(CCarvexDlg& dlg, int operation, int flag) {
  // Toggle() flips the box, so it is called only when the flag differs. The tick comes before the
  // operation, as the box is disabled under Splice. Call this before choosing paths, because
  // changing the operation clears them, and only on a dialog still on Split: operation 0 is
  // assumed, not set.
  if (flag != dlg.intSelfExtracting()) Toggle(*dlg.chkSelfExtracting);
  if (operation == 1) Click(*dlg.radioSplice);
}

TEST_F(DialogTest, OpenProposesADestinationAndEnablesTheButtons) {
  // Split adds an ending to the whole name, even when it already has one: "/s/setup.exe" becomes
  // "/s/setup.exe.exe" with the tick. Splice removes the piece ending, ".001" as well as ".000",
  // and leaves the case of the name alone.
  static const struct {
    int operation, flag;
    const char* chosen;
    const char* proposed;
    const char* filterLabel;
    const char* pattern;
  } cases[] = {
      {0, 0, "/v/film.avi", "/v/film.avi.000", "All Files(*.*)", "*"},
      {0, 0, "/s/setup.exe", "/s/setup.exe.000", "All Files(*.*)", "*"},
      {0, 1, "/v/film.avi", "/v/film.avi.exe", "All Files(*.*)", "*"},
      {0, 1, "/s/setup.exe", "/s/setup.exe.exe", "All Files(*.*)", "*"},
      {1, 0, "/x/data.000", "/x/data", "Carvex!(*.000)", "*.000"},
      {1, 0, "/x/data.001", "/x/data", "Carvex!(*.000)", "*.000"},
      {1, 1, "/x/DATA.000", "/x/DATA", "Carvex!(*.000)", "*.000"},
  };
  for (const auto& c : cases) {
    // A new dialog for each row, so no tick or path is carried over. It still speaks to the
    // fixture's fakes, which is why the recorded requests are cleared first.
    CCarvexDlg fresh;
    Configure(fresh, c.operation, c.flag);
    requests.clear();
    answers.push_back(c.chosen);
    fresh.OnOpen();
    EXPECT_STREQ(fresh.editSource->value(), c.chosen);
    EXPECT_STREQ(fresh.editDestination->value(), c.proposed) << c.chosen;
    EXPECT_TRUE(fresh.btnSave->active());
    EXPECT_TRUE(fresh.btnRun->active());
    // Ends the test unless there was exactly one request, so that requests[0] below exists and is
    // the one this row caused.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].save);
    EXPECT_TRUE(requests[0].mustExist);
    EXPECT_FALSE(requests[0].confirmOverwrite);
    EXPECT_EQ(requests[0].filterLabel, c.filterLabel);
    EXPECT_EQ(requests[0].pattern, c.pattern);
  }
}

TEST_F(DialogTest, SaveAddsTheEndingOnlyWhenItIsNotThereExactly) {
  // With the tick, "/o/setup.exe" gains a second ".exe", while "/o/setup.exe.exe" is kept as it
  // is. The test is for the exact letters, so "/o/SETUP.EXE.EXE" gets a further ".exe". Under
  // Splice no name is touched, not even one ending in ".000".
  static const struct {
    int operation, flag;
    const char* chosen;
    const char* destination;
    const char* filterLabel;
    const char* pattern;
  } cases[] = {
      {0, 0, "/o/film", "/o/film.000", "Carvex!(*.000)", "*.000"},
      {0, 0, "/o/film.000", "/o/film.000", "Carvex!(*.000)", "*.000"},
      {0, 0, "/o/film.001", "/o/film.001.000", "Carvex!(*.000)", "*.000"},
      {0, 1, "/o/setup", "/o/setup.exe", "Self Extracting Files(*.exe)", "*.exe"},
      {0, 1, "/o/setup.exe", "/o/setup.exe.exe", "Self Extracting Files(*.exe)", "*.exe"},
      {0, 1, "/o/setup.exe.exe", "/o/setup.exe.exe", "Self Extracting Files(*.exe)", "*.exe"},
      {0, 1, "/o/SETUP.EXE.EXE", "/o/SETUP.EXE.EXE.exe", "Self Extracting Files(*.exe)", "*.exe"},
      {1, 0, "/o/joined", "/o/joined", "All Files(*.*)", "*"},
      {1, 0, "/o/joined.000", "/o/joined.000", "All Files(*.*)", "*"},
  };
  for (const auto& c : cases) {
    CCarvexDlg fresh;
    Configure(fresh, c.operation, c.flag);
    // A source has to be chosen before Save is enabled in the window, and Run can be active
    // afterwards only with one.
    answers.push_back("/src/film.avi");
    fresh.OnOpen();
    // Drops the request made by Open, so that requests[0] is the one from Save.
    requests.clear();
    answers.push_back(c.chosen);
    fresh.OnSave();
    EXPECT_STREQ(fresh.editDestination->value(), c.destination) << c.chosen;
    EXPECT_STREQ(fresh.editSource->value(), "/src/film.avi");
    EXPECT_TRUE(fresh.btnRun->active());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].save);
    EXPECT_TRUE(requests[0].confirmOverwrite);
    EXPECT_FALSE(requests[0].mustExist);
    EXPECT_EQ(requests[0].filterLabel, c.filterLabel);
    EXPECT_EQ(requests[0].pattern, c.pattern);
  }
}

TEST_F(DialogTest, OpenAgainAfterSaveReplacesTheDestination) {
  Open("/v/film.avi");
  Save("/elsewhere/piece");
  ASSERT_STREQ(dlg.editDestination->value(), "/elsewhere/piece.000");
  // A new source brings a new proposal beside it; the folder and name chosen through Save belong
  // to the old source and are not kept.
  Open("/v/other.bin");
  EXPECT_STREQ(dlg.editDestination->value(), "/v/other.bin.000");
}

TEST_F(DialogTest, CancelInEitherChooserChangesNothing) {
  const DialogState atStart = Capture(dlg);
  // An empty answer is what the chooser gives when the user cancels.
  answers.push_back(std::nullopt);
  dlg.OnOpen();
  answers.push_back(std::nullopt);
  dlg.OnSave();
  EXPECT_EQ(Capture(dlg), atStart);

  Open("/v/film.avi");
  Save("/o/out");
  const DialogState chosen = Capture(dlg);
  answers.push_back(std::nullopt);
  dlg.OnOpen();
  answers.push_back(std::nullopt);
  dlg.OnSave();
  EXPECT_EQ(Capture(dlg), chosen);
  // Two cancelled at the start, one Open, one Save and two cancelled at the end: each handler did
  // ask, so the unchanged states come from the cancelled answer and not from a chooser that was
  // never shown.
  EXPECT_EQ(requests.size(), 6u);
}

class DialogRunTest : public DialogTest {
 protected:
  testutil::ScopedTempDir dir;
};

TEST_F(DialogRunTest, SplitAndSpliceFromTheDialogLeaveEverySettingAsItWas) {
  const std::string source = dir.Path("film.avi");
  // Three full pieces of 1024 KB and a short rest, so that a last piece of another length is
  // covered as well.
  const std::string data = testutil::RandomBytes(3 * 1024 * 1024 + 12345, 7);
  testutil::WriteFile(source, data);

  Open(source);
  dlg.OnDetails();
  Pick(*dlg.comboUnit, 1);
  Pick(*dlg.comboSize, 7);  // 1024 KB: four pieces
  // Taken after the settings are made and Details is open, right before the run, so that any
  // difference afterwards is the run's doing.
  const DialogState beforeSplit = Capture(dlg);
  dlg.OnRun();
  EXPECT_EQ(messages, (std::vector<std::string>{"Operation Completed Successfully"}));
  EXPECT_EQ(titles, (std::vector<std::string>{"Carvex"}));
  EXPECT_EQ(Capture(dlg), beforeSplit);
  for (const char* piece : {"film.avi.000", "film.avi.001", "film.avi.002", "film.avi.003"})
    EXPECT_TRUE(testutil::Exists(dir.Path(piece))) << piece;
  // The rest must fit in the fourth piece; a further one would mean that the pieces were cut
  // wrongly.
  EXPECT_FALSE(testutil::Exists(dir.Path("film.avi.004")));
  EXPECT_STREQ(dlg.ctlStatus->label() ? dlg.ctlStatus->label() : "", "");
  EXPECT_EQ(dlg.reporter().model().upper(), 2);  // blocks per 1024 KB piece

  // Changing the operation clears the paths, so it must come before the set is opened.
  Click(*dlg.radioSplice);
  Open(dir.Path("film.avi.000"));
  // Without this the proposal would be "film.avi", the original itself, and comparing the result
  // with the data could succeed without any join.
  Save(dir.Path("joined.avi"));
  const DialogState beforeSplice = Capture(dlg);
  messages.clear();
  dlg.OnRun();
  EXPECT_EQ(messages, (std::vector<std::string>{"Operation Completed Successfully"}));
  EXPECT_EQ(Capture(dlg), beforeSplice);
  // Compared with == inside EXPECT_TRUE, so that a failure does not print megabytes of random
  // bytes.
  EXPECT_TRUE(testutil::ReadFile(dir.Path("joined.avi")) == data);
}

// A split from the window writes the set's checksum file; a join whose
// checksum file cannot be read asks before it goes on without it.
TEST_F(DialogRunTest, TheWindowWritesChecksumsAndAsksBeforeJoiningWithoutThem) {
  const std::string source = dir.Path("film.avi");
  const std::string data = testutil::RandomBytes(30000, 8);
  testutil::WriteFile(source, data);
  Open(source);
  dlg.OnDetails();
  // Changing the unit selects the first size of its list, so no size has to be picked.
  Pick(*dlg.comboUnit, 1);  // 10 KB pieces
  dlg.OnRun();
  ASSERT_EQ(messages, (std::vector<std::string>{"Operation Completed Successfully"}));
  ASSERT_TRUE(testutil::Exists(dir.Path("film.avi.sha256")));
  // Replaces the good checksum file by one whose first line cannot be read as a checksum, the
  // damage that the question and the message below name.
  testutil::WriteFile(dir.Path("film.avi.sha256"), "not a checksum file\n");

  std::vector<std::string>& questions = fakes.questions;
  bool& answer = fakes.answer;
  Click(*dlg.radioSplice);
  Open(dir.Path("film.avi.000"));
  Save(dir.Path("joined.avi"));
  messages.clear();
  // The fake says "No" until told otherwise. The run must then end with the reason as its only
  // message.
  dlg.OnRun();  // "No": refused, nothing written
  // Ends the test if no question was asked, as questions[0] would then be out of range.
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "The checksum file \"" + dir.Path("film.avi.sha256") +
                              "\" is damaged: line 1 is not a checksum line.\n\n"
                              "Join the set without checking its pieces?");
  EXPECT_EQ(messages, (std::vector<std::string>{"The checksum file \"" +
                                                dir.Path("film.avi.sha256") +
                                                "\" is damaged: line 1 is not a checksum line."}));
  EXPECT_FALSE(testutil::Exists(dir.Path("joined.avi")));
  // The refused run left the paths and settings as they were, so changing the answer is enough to
  // run the same join again.
  answer = true;  // "Yes": joined as it is
  messages.clear();
  dlg.OnRun();
  EXPECT_EQ(messages, (std::vector<std::string>{"Operation Completed Successfully"}));
  EXPECT_TRUE(testutil::ReadFile(dir.Path("joined.avi")) == data);
}

TEST_F(DialogRunTest, FailedRunsLeaveEverySettingAsItWas) {
  // A source that vanished after it was chosen.
  Open(dir.Path("gone.bin"));
  Pick(*dlg.comboSize, 2);
  // Taken after choosing the file: a missing source is found only by the run, since the replaced
  // chooser does not check the path it is told to return.
  const DialogState missing = Capture(dlg);
  dlg.OnRun();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("gone.bin"), std::string::npos) << messages[0];
  EXPECT_EQ(Capture(dlg), missing);

  // A destination in a folder that does not exist.
  const std::string source = dir.Path("small.bin");
  testutil::WriteFile(source, testutil::RandomBytes(5000));
  Open(source);
  // Replaces the proposal beside the source, so the folder is the only thing wrong with this run.
  Save(dir.Path("no-such-folder/out"));
  const DialogState unwritable = Capture(dlg);
  messages.clear();
  dlg.OnRun();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("no-such-folder"), std::string::npos) << messages[0];
  EXPECT_EQ(Capture(dlg), unwritable);

  // A self-extracting split whose own executable carries no extractor.
  const std::string bareSelf = dir.Path("bare-self");
  testutil::WriteFile(bareSelf, "ab");
  // The path must be replaced before the run: a self-extracting split looks for the extractor in
  // this file, and two bytes cannot hold one.
  dlg.operations().SetSelfPath(bareSelf);
  Toggle(*dlg.chkSelfExtracting);
  // Opening the source again replaces the destination in the missing folder, which would otherwise
  // still be set and could be the reason for the failure.
  Open(source);
  const DialogState selfExtracting = Capture(dlg);
  messages.clear();
  dlg.OnRun();
  // The reason comes first and the general message last; only the last one has its exact text
  // checked here.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages.back(), "Error During Operation");
  EXPECT_EQ(Capture(dlg), selfExtracting);
}

// What a failed self-extracting split left on disk is told in the status
// line, which shows only its end, and whole below the next message. The
// message of a stopped run carries the note set for it; other messages,
// and the next run's, stay as they are.
TEST(WidgetReporterTest, LongTextsAreShownWholeInTheNextMessage) {
  // Must exist before the first ShowMessage(), which would otherwise open a real box and wait.
  testutil::FakeDialogs fakes;
  Fl_Window window(400, 100);
  // Created between the window's constructor and end(), the two widgets become its children, and
  // the window deletes them. The reporter is declared after the window and so is gone before they
  // are.
  auto* progress = new Fl_Progress(0, 50, 400, 20);
  auto* status = new Fl_Box(0, 0, 400, 20);
  window.end();
  ui::WidgetReporter reporter(*progress, *status, "Carvex");
  const std::string left =
      "The set was not written: \"/data/a rather long folder name/film.exe\" was not created.";
  reporter.SetStopNote("Press Split to split the file again.");
  // The note set above is appended after an empty line, and only here: the error and the success
  // that follow do not carry it.
  reporter.ShowMessage("Operation Stopped");
  // Goes to the status line at once and is held for the next message. The error below takes it
  // along, and the success after it shows that it is used a single time.
  reporter.ShowLeftOnDisk(left);
  EXPECT_STREQ(status->label(), left.c_str());
  reporter.ShowMessage("Error During Operation");
  reporter.ShowMessage("Operation Completed Successfully");
  EXPECT_EQ(fakes.messages,
            (std::vector<std::string>{"Operation Stopped\n\nPress Split to split the file again.",
                                      "Error During Operation\n\n" + left,
                                      "Operation Completed Successfully"}));
  EXPECT_EQ(fakes.titles, (std::vector<std::string>(3, "Carvex")));
}

// The toolkit would take "@x..." in a message for a symbol and drop the rest.
TEST(MessageBoxTest, FileNamesWithAtSignsAreShownLiterally) {
  // Every "@" is doubled, whatever stands beside it: one becomes two and the pair in "a@@b"
  // becomes four, which the toolkit draws as the original characters.
  EXPECT_EQ(ui::EscapeSymbols("Cannot open \"/home/me@host/a@@b\": Permission denied"),
            "Cannot open \"/home/me@@host/a@@@@b\": Permission denied");
  EXPECT_EQ(ui::EscapeSymbols("Operation Completed Successfully"),
            "Operation Completed Successfully");
}

// A long path would stretch the message box past the edge of the screen.
TEST(MessageBoxTest, LongLinesAreWrappedAtSpacesAndSlashes) {
  // Wrapped to 8 characters. A space at a break is dropped, while a slash stays at the end of its
  // line. "holiday.000" with its quote is longer than 8 and has neither, so it is cut after the
  // eighth character, which happens to be the dot. A line break already in the text is kept: "one"
  // stays alone.
  static const struct {
    const char* text;
    const char* wrapped;
  } cases[] = {
      {"short", "short"},
      {"Cannot open \"/a/b\": No such file", "Cannot\nopen\n\"/a/b\":\nNo such\nfile"},
      {"\"/home/user/films/holiday.000\"", "\"/home/\nuser/\nfilms/\nholiday.\n000\""},
      {"one\ntwo three four", "one\ntwo\nthree\nfour"},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::WrapForMessage(c.text, 8), c.wrapped) << c.text;
}

}  // namespace
}  // namespace carvex

namespace carvex {
namespace {

TEST_F(DialogTest, ChoosersStartAtTheFieldsPathWithTheirTitles) {
  static const struct {
    int operation, flag;
    bool save;
    const char* title;
    const char* filterText;
  } cases[] = {
      {0, 0, false, "Open", "All Files (*)"},
      {0, 1, false, "Open", "All Files (*)"},
      {1, 0, false, "Open", "Carvex! (*.000)"},
      {0, 0, true, "Save As", "Carvex! (*.000)"},
      {0, 1, true, "Save As", "Self Extracting Files (*.exe)"},
      {1, 0, true, "Save As", "All Files (*)"},
  };
  for (const auto& c : cases) {
    CCarvexDlg fresh;
    Configure(fresh, c.operation, c.flag);
    answers.push_back(c.operation == 1 ? "/x/data.000" : "/v/film.avi");
    // Fills both fields, so that the next chooser has a path to start from. It uses up the one
    // answer queued.
    fresh.OnOpen();
    requests.clear();
    if (c.save)
      fresh.OnSave();
    else
      fresh.OnOpen();
    // No answer was queued for this second chooser; only the request it made is looked at.
    ASSERT_EQ(requests.size(), 1u);
    const ui::ChooserRequest& r = requests[0];
    EXPECT_EQ(r.title, c.title);
    // The folder and name of the path the field holds.
    EXPECT_EQ(r.initialPath, c.save ? fresh.editDestination->value() : fresh.editSource->value());
    // The pattern in the label's brackets gives way to the one really used: "All Files(*.*)" with
    // "*" reads "All Files (*)".
    EXPECT_EQ(ui::ChooserFilterText(r.filterLabel, r.pattern), c.filterText);
  }
  // Nothing chosen yet: no path, the chooser starts at home.
  requests.clear();
  dlg.OnOpen();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].initialPath, "");
}

TEST(ChooserTest, PicksTheDesktopsChooser) {
  testutil::ScopedTempDir bin;
  testutil::WriteFile(bin.Path("kdialog"), "#!/bin/sh\n");
  ::chmod(bin.Path("kdialog").c_str(), 0755);
  // The first argument forces a chooser by name, the second says whether GTK's is available, and
  // the third is where programs are searched. Unforced, GTK comes first, then a kdialog found on
  // the path, then the toolkit's own. A forced name wins over GTK and, as "zenity" shows, is taken
  // even with nothing to search.
  EXPECT_EQ(ui::PickChooser("", true, bin.path().string()), ui::ChooserKind::kGtk);
  EXPECT_EQ(ui::PickChooser("", false, bin.path().string()), ui::ChooserKind::kKdialog);
  EXPECT_EQ(ui::PickChooser("", false, "/nonexistent"), ui::ChooserKind::kFltk);
  EXPECT_EQ(ui::PickChooser("fltk", true, bin.path().string()), ui::ChooserKind::kFltk);
  EXPECT_EQ(ui::PickChooser("zenity", false, ""), ui::ChooserKind::kZenity);

  ui::ChooserRequest save;
  save.save = true;
  save.title = "Save As";
  save.initialPath = bin.Path("film.000");
  save.filterLabel = "Carvex!(*.000)";
  save.pattern = "*.000";
  save.confirmOverwrite = true;
  // Zenity wants the filter as name, bar, pattern; kdialog below wants the pattern first. The
  // overwrite question is an option only for Zenity, and no such argument is expected for kdialog.
  EXPECT_EQ(
      ui::ExternalChooserCommand(ui::ChooserKind::kZenity, save),
      (std::vector<std::string>{
          "zenity", "--file-selection", "--title=Save As", "--filename=" + bin.Path("film.000"),
          "--file-filter=Carvex! (*.000) | *.000", "--save", "--confirm-overwrite"}));
  EXPECT_EQ(ui::ExternalChooserCommand(ui::ChooserKind::kKdialog, save),
            (std::vector<std::string>{"kdialog", "--title", "Save As", "--getsavefilename",
                                      bin.Path("film.000"), "*.000|Carvex! (*.000)"}));
  // Attached to the window it belongs to, so that window cannot come over it.
  save.owner = 0x1a00007;
  // The window's number is passed in decimal: 0x1a00007 is 27262983. An owner of 0, as in the
  // commands above, adds neither "--attach" nor "--modal".
  EXPECT_EQ(ui::ExternalChooserCommand(ui::ChooserKind::kZenity, save),
            (std::vector<std::string>{"zenity", "--file-selection", "--title=Save As",
                                      "--filename=" + bin.Path("film.000"),
                                      "--file-filter=Carvex! (*.000) | *.000",
                                      "--attach=27262983", "--modal", "--save",
                                      "--confirm-overwrite"}));
  // kdialog takes the attachment before the command word, since the start path and the filter have
  // to follow "--getsavefilename" directly.
  EXPECT_EQ(ui::ExternalChooserCommand(ui::ChooserKind::kKdialog, save),
            (std::vector<std::string>{"kdialog", "--title", "Save As", "--attach", "27262983",
                                      "--getsavefilename", bin.Path("film.000"),
                                      "*.000|Carvex! (*.000)"}));
}

class OutsideTest : public DialogTest {
 protected:
  testutil::ScopedTempDir dir;
};

// Piece 0 of a self-extracting set rebuilds its file itself: whether it
// comes from outside or from the Open chooser, it is not taken to be split
// again (nor joined as a plain set); one message says how to rebuild the
// file, and the window stays as it was. A file whose last bytes merely
// look like a trailer, with an image longer than the file, is any file.
TEST_F(OutsideTest, ASelfExtractingPieceZeroIsAnsweredWithHowToRunIt) {
  const std::string image(4096, 'x');  // in place of the extractor
  const formats::Trailer real = formats::EncodeTrailer(3, image.size());
  // 1 << 20 claims an image of 1048576 bytes in a file of little more than 4096, so the trailer
  // cannot be genuine.
  const formats::Trailer tooLong = formats::EncodeTrailer(3, 1 << 20);
  testutil::WriteFile(dir.Path("film.exe"), image + "first slice" + std::string(real.begin(), real.end()));
  testutil::WriteFile(dir.Path("odd.exe"), image + std::string(tooLong.begin(), tooLong.end()));
  testutil::WriteFile(dir.Path("film.avi"), "data");
  const std::string hint = "\"" + dir.Path("film.exe") +
                           "\" is piece 0 of a self-extracting set: it rebuilds the file itself.\n"
                           "Run it, or run: carvex-cli extract \"" + dir.Path("film.exe") + "\"";
  // Gives the window a source first, so that a refusal which emptied or replaced the fields would
  // show.
  dlg.OpenFromOutside({dir.Path("film.avi")});
  for (const bool fromOutside : {true, false}) {
    SCOPED_TRACE(fromOutside ? "from outside" : "from the Open chooser");
    messages.clear();
    if (fromOutside)
      dlg.OpenFromOutside({dir.Path("film.exe")});
    else
      Open(dir.Path("film.exe"));
    // Compares the whole list, so a second message for the same refusal fails as well.
    EXPECT_EQ(messages, std::vector<std::string>{hint});
    EXPECT_STREQ(dlg.editSource->value(), dir.Path("film.avi").c_str()) << "the window changed";
    EXPECT_STREQ(dlg.editDestination->value(), dir.Path("film.avi.000").c_str());
    EXPECT_EQ(dlg.intOperation(), 0);
  }
  messages.clear();
  dlg.OpenFromOutside({dir.Path("odd.exe")});
  EXPECT_EQ(messages, std::vector<std::string>{});
  // Taken as an ordinary file in place of "film.avi", and without a word to the user.
  EXPECT_STREQ(dlg.editSource->value(), dir.Path("odd.exe").c_str());
}

TEST_F(OutsideTest, AFileFromOutsideBecomesTheSource) {
  testutil::WriteFile(dir.Path("film.avi"), "data");
  testutil::WriteFile(dir.Path("set.000"), "ZQ0003rest");
  testutil::WriteFile(dir.Path("other.000"), "not a set");
  testutil::WriteFile(dir.Path("header.bin"), "ZQ0003rest");
  static const struct {
    const char* name;
    int operation;
    const char* proposed;
  } cases[] = {
      {"film.avi", 0, "film.avi.000"},
      {"set.000", 1, "set"},
      {"other.000", 0, "other.000.000"},    // another tool's piece
      {"header.bin", 0, "header.bin.000"},  // a set's header, not its name
  };
  for (const auto& c : cases) {
    CCarvexDlg fresh;
    fresh.OpenFromOutside({dir.Path(c.name)});
    EXPECT_EQ(fresh.intOperation(), c.operation) << c.name;
    // A radio button's value is 1 or 0, which matches the numbers of the operations, so the same
    // column serves both checks.
    EXPECT_EQ(fresh.radioSplice->value(), c.operation) << c.name;
    EXPECT_STREQ(fresh.btnRun->label(), c.operation == 1 ? "&Splice" : "&Split");
    EXPECT_STREQ(fresh.editSource->value(), dir.Path(c.name).c_str());
    // value() is a plain C string; the std::string on the other side makes this compare the text
    // and not the pointers.
    EXPECT_EQ(fresh.editDestination->value(), dir.Path(c.proposed)) << c.name;
    EXPECT_TRUE(fresh.btnRun->active());
    EXPECT_TRUE(fresh.btnSave->active());
  }
  EXPECT_TRUE(messages.empty());
}

TEST_F(OutsideTest, TwoFilesOrAMissingOneLeaveTheWindowEmpty) {
  const DialogState empty = Capture(dlg);
  // Neither file exists, yet the only complaint is about their number: the count is checked before
  // any file is looked at.
  dlg.OpenFromOutside({dir.Path("a"), dir.Path("b")});
  dlg.OpenFromOutside({dir.Path("missing.avi")});
  EXPECT_EQ(messages, (std::vector<std::string>{"Carvex opens one file at a time.",
                                                "Cannot open \"" + dir.Path("missing.avi") +
                                                    "\": No such file or directory"}));
  // One comparison covers both refusals, the calls having been made one after the other without a
  // source in between.
  EXPECT_EQ(Capture(dlg), empty);
}

TEST_F(OutsideTest, ADroppedFileIsOpenedLikeOneFromTheCommandLine) {
  testutil::WriteFile(dir.Path("my film.000"), "ZQ0002x");
  // The form in which a desktop hands over a drop: a file URI with the space written as "%20" and
  // a line ended by CR LF. Both must be undone to give a path that can be opened.
  const std::string uri = "file://" + dir.path().string() + "/my%20film.000\r\n";
  EXPECT_EQ(ui::DroppedPaths(uri), std::vector<std::string>{dir.Path("my film.000")});
  dlg.OnDropFiles(ui::DroppedPaths(uri));
  EXPECT_EQ(dlg.intOperation(), 1);
  EXPECT_EQ(dlg.editDestination->value(), dir.Path("my film"));
  EXPECT_EQ(ui::DroppedPaths("http://example.org/x\r\n# comment\r\n/plain/path\n"),
            std::vector<std::string>{"/plain/path"});
}

// A relative name from the command line is taken from the working folder:
// the field shows the whole path, and the choosers start beside it. With
// the fields empty they start in the working folder itself.
TEST_F(OutsideTest, ARelativeNameIsTakenFromTheWorkingFolder) {
  testutil::WriteFile(dir.Path("film.avi"), "data");
  // Needed for the third spelling, so that "sub/../film.avi" also names the file when the system
  // resolves it.
  std::filesystem::create_directory(dir.Path("sub"));
  // The working folder belongs to the whole process, so it has to be put back for the tests that
  // follow. Only EXPECT checks stand in between, as a failed ASSERT would leave the test before
  // that.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  for (const char* given : {"film.avi", "./film.avi", "sub/../film.avi"}) {
    CCarvexDlg fresh;
    fresh.OpenFromOutside({given});
    EXPECT_STREQ(fresh.editSource->value(), dir.Path("film.avi").c_str()) << given;
    EXPECT_EQ(fresh.editDestination->value(), dir.Path("film.avi.000")) << given;
  }
  ui::ChooserRequest empty;
  empty.title = "Open";
  // Built while the working folder is still the temporary one, since the start folder is read from
  // it; the results are compared after it is restored.
  const std::vector<std::string> zenity =
      ui::ExternalChooserCommand(ui::ChooserKind::kZenity, empty);
  const std::vector<std::string> kdialog =
      ui::ExternalChooserCommand(ui::ChooserKind::kKdialog, empty);
  std::filesystem::current_path(before);
  // The closing slash tells the chooser that this is a folder to start in and not a file name to
  // select.
  EXPECT_EQ(zenity[3], "--filename=" + dir.path().string() + "/");
  EXPECT_EQ(kdialog[4], dir.path().string() + "/");
  EXPECT_TRUE(messages.empty());
}

TEST(OptionsTest, HelpAndVersionNeedNoWindow) {
  // A status means the program is done and ends with it; none means the window opens with the
  // files. The first option read decides: "--help" before "--bogus" gives 0, the other order 2.
  // After "--" everything is a file name, and a lone "-" is one too.
  static const struct {
    std::vector<std::string> given;
    std::optional<int> status;
    const char* out;  // the start of what is printed
    const char* err;
    std::vector<std::string> files;  // left for the window
  } cases[] = {
      {{"--help"}, 0, "Usage: carvex [FILE]\n", "", {"--help"}},
      {{"-h"}, 0, "Usage: carvex [FILE]\n", "", {"-h"}},
      {{"--version"}, 0, "carvex ", "", {"--version"}},
      {{"film.avi", "--version"}, 0, "carvex ", "", {"film.avi", "--version"}},
      {{"--bogus"}, 2, "", "carvex: unknown option '--bogus'\n", {"--bogus"}},
      {{"film.avi"}, std::nullopt, "", "", {"film.avi"}},
      {{"--", "--help"}, std::nullopt, "", "", {"--help"}},
      {{"-"}, std::nullopt, "", "", {"-"}},
      // getopt_long's conventions: -V, abbreviations, options read in order.
      {{"-V"}, 0, "carvex ", "", {"-V"}},
      {{"--vers"}, 0, "carvex ", "", {"--vers"}},
      {{"--he", "film.avi"}, 0, "Usage: carvex [FILE]\n", "", {"--he", "film.avi"}},
      {{"--help", "--bogus"}, 0, "Usage: carvex [FILE]\n", "", {"--help", "--bogus"}},
      {{"--bogus", "--help"}, 2, "", "carvex: unknown option '--bogus'\n", {"--bogus", "--help"}},
      {{"a", "--", "-b"}, std::nullopt, "", "", {"a", "-b"}},
  };
  for (const auto& c : cases) {
    // A copy, because AnswerOptions() changes the list in place, removing the "--", and the table
    // is const.
    std::vector<std::string> arguments = c.given;
    std::ostringstream out, err;
    EXPECT_EQ(AnswerOptions(arguments, out, err), c.status) << c.given[0];
    // rfind() from position 0 tests whether the output starts with the text. An empty expected
    // text matches any output, so such a row makes no claim about that stream.
    EXPECT_EQ(out.str().rfind(c.out, 0), 0u) << out.str();
    EXPECT_EQ(err.str().rfind(c.err, 0), 0u) << err.str();
    // The remaining arguments matter only when the window opens; after an answered option they are
    // not looked at.
    if (!c.status) EXPECT_EQ(arguments, c.files);
  }
  std::vector<std::string> version = {"--version"};
  std::ostringstream out, err;
  AnswerOptions(version, out, err);
  // The project's version, given to the program by the build.
  EXPECT_EQ(out.str().find("unknown"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().back(), '\n');
}

// GTK's chooser, through the toolkit, adds "(pattern)" to the name it is
// given: it gets the bare name, so that every label shows its pattern once.
TEST(ChooserTest, GtkGetsTheFilterNameWithoutItsPattern) {
  // A tab parts the name from the pattern, as the toolkit's chooser expects. The space before it
  // sets off the bracket that GTK's chooser adds. The third row has that space in its label
  // already and must not end up with two.
  EXPECT_EQ(ui::NativeChooserFilter("All Files(*.*)", "*"), "All Files \t*");
  EXPECT_EQ(ui::NativeChooserFilter("Carvex!(*.000)", "*.000"), "Carvex! \t*.000");
  EXPECT_EQ(ui::NativeChooserFilter("All File (*.)", "*"), "All File \t*");
  EXPECT_EQ(ui::NativeChooserFilter("Self Extracting Files(*.exe)", "*.exe"),
            "Self Extracting Files \t*.exe");
}

}  // namespace
}  // namespace carvex
