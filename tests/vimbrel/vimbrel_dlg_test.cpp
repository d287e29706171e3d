// The extractor's dialog built for real but never shown: what it proposes,
// what its browse button asks the chooser for, and which exit status it
// hands over when the program must end. Messages and the chooser go through
// the platform's test seams, so nothing blocks. The toolkit still wants a
// display for the window icon, so a private X server stands by.
// clang-format off
// Before the X headers, whose macros (None) it would trip over.
#include <gtest/gtest.h>
// clang-format on

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Output.H>
#include <FL/x.H>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "engine/ops/Operations.h"
#include "formats/Coding.h"
#include "formats/SetFormat.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/StandInChooser.h"
#include "tests/support/TestUtil.h"
#include "tests/support/ToolkitWait.h"
#include "tests/support/XSession.h"
#include "ui/Chooser.h"
#include "ui/DesktopScale.h"
#include "ui/Messages.h"
#include "ui/WidgetReporter.h"
#include "vimbrel/VimbrelDlg.h"
#include "vimbrel/VimbrelSaveDlg.h"

namespace {

using testutil::RandomBytes;
using testutil::ReadFile;
using testutil::ScopedTempDir;
using testutil::WriteFile;
using vimbrel::CVimbrelDlg;

constexpr std::size_t kImage = 3000;

// Piece 0 of a self-extracting set: a stand-in image, |data|, the trailer.
std::string PieceZero(const std::string& data, std::uint32_t pieces) {
  const formats::Trailer t = formats::EncodeTrailer(pieces, kImage);
  return RandomBytes(kImage, 9) + data +
         std::string(reinterpret_cast<const char*>(t.data()), t.size());
}

class VimbrelDlgTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = std::make_unique<xsession::VirtualDisplay>("1024x768x24", true);
    ASSERT_TRUE(display_->ok()) << "Xvfb or the window manager did not start";
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    ::unsetenv("GDK_SCALE");
    ::unsetenv("QT_SCALE_FACTOR");
    ui::PrepareDesktop("vimbrel");
  }
  static void TearDownTestSuite() {
    if (fl_display != nullptr) fl_close_display();
    display_.reset();
  }

  ~VimbrelDlgTest() override {
    ui::SetScale(1.0);
  }

  // Handles what the server has sent so far (what xdotool sent included).
  static void Pump() { xsession::Settle(); }

  // Shows |dlg| and waits until it is on the screen, not only shown to the
  // toolkit: mapped and taken on by the window manager.
  void Show(CVimbrelDlg& dlg) {
    ASSERT_TRUE(xsession::ShowAndWait(dlg.window(), desktop)) << "the dialog never came up";
  }

  // Processes events until |done| holds (what a key caused has happened) or
  // the harness's patience runs out.
  static bool PumpUntil(const std::function<bool()>& done) { return xsession::PumpUntil(done); }

  bool Keys(CVimbrelDlg& dlg, const std::string& keys) {
    return xsession::TypeInto(desktop, dlg.window(), keys);
  }

  std::unique_ptr<CVimbrelDlg> MakeDialog(const std::string& piece0) {
    return std::make_unique<CVimbrelDlg>([this](int status) { ended.push_back(status); }, piece0);
  }

  static std::unique_ptr<xsession::VirtualDisplay> display_;

  ScopedTempDir dir;
  testutil::FakeDialogs fakes;
  std::vector<std::string>& titles = fakes.titles;
  std::vector<std::string>& messages = fakes.messages;
  std::vector<ui::ChooserRequest>& requests = fakes.requests;
  std::optional<std::string>& chooserAnswer = fakes.chosen_otherwise;
  std::vector<int> ended;
  xsession::Desktop desktop{display_->name()};
};

std::unique_ptr<xsession::VirtualDisplay> VimbrelDlgTest::display_;

TEST_F(VimbrelDlgTest, FileWithoutTrailerEndsWithStatusZeroBeforeTheWindowIsShown) {
  WriteFile(dir.Path("bare.exe"), RandomBytes(5000, 3));
  auto dlg = MakeDialog(dir.Path("bare.exe"));

  EXPECT_FALSE(dlg->OnInitDialog());
  EXPECT_EQ(ended, std::vector<int>{0});
  EXPECT_EQ(messages, std::vector<std::string>{"Corrupted Vimbrel File"});
  EXPECT_EQ(titles, std::vector<std::string>{"Vimbrel"});
  EXPECT_FALSE(dlg->window().shown());
}

TEST_F(VimbrelDlgTest, ProposesPieceZeroLessItsExtension) {
  WriteFile(dir.Path("big.exe"), PieceZero("abc", 1));
  auto dlg = MakeDialog(dir.Path("big.exe"));

  ASSERT_TRUE(dlg->OnInitDialog());
  EXPECT_TRUE(ended.empty());
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(dlg->destination(), dir.Path("big"));
  EXPECT_STREQ(dlg->window().label(), "Vimbrel");
}

TEST_F(VimbrelDlgTest, BrowseAsksForAnyFileWithOverwriteQuestionAndKeepsTheFieldOnCancel) {
  WriteFile(dir.Path("big.exe"), PieceZero("abc", 1));
  auto dlg = MakeDialog(dir.Path("big.exe"));
  ASSERT_TRUE(dlg->OnInitDialog());

  dlg->OnBrowse();  // cancelled
  ASSERT_EQ(requests.size(), 1u);
  const ui::ChooserRequest& r = requests[0];
  EXPECT_TRUE(r.save);
  EXPECT_EQ(r.filterLabel, "All File (*.)");
  EXPECT_EQ(r.pattern, "*");
  EXPECT_TRUE(r.confirmOverwrite);
  EXPECT_FALSE(r.mustExist);
  EXPECT_EQ(dlg->destination(), dir.Path("big"));

  chooserAnswer = dir.Path("elsewhere/rebuilt");  // taken as typed, no extension added
  dlg->OnBrowse();
  EXPECT_EQ(dlg->destination(), dir.Path("elsewhere/rebuilt"));
}

TEST_F(VimbrelDlgTest, ExtractWritesTheChosenDestinationAndTheDialogStays) {
  WriteFile(dir.Path("big.exe"), PieceZero("hello ", 2));
  WriteFile(dir.Path("big.001"), "world");
  auto dlg = MakeDialog(dir.Path("big.exe"));
  ASSERT_TRUE(dlg->OnInitDialog());
  chooserAnswer = dir.Path("out");
  dlg->OnBrowse();

  dlg->OnExtract();
  EXPECT_TRUE(ended.empty());
  EXPECT_EQ(ReadFile(dir.Path("out")), "hello world");
  EXPECT_EQ(messages, std::vector<std::string>{"Operation Completed Successfully"});
  EXPECT_EQ(dlg->reporter().model().pos(), 1);
}

TEST_F(VimbrelDlgTest, FailedExtractionEndsWithStatusOne) {
  WriteFile(dir.Path("big.exe"), PieceZero("abc", 3));  // big.001 and big.002 missing
  auto dlg = MakeDialog(dir.Path("big.exe"));
  ASSERT_TRUE(dlg->OnInitDialog());

  dlg->OnExtract();
  EXPECT_EQ(ended, std::vector<int>{1});
  // A set that is not whole is refused before anything is
  // written.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("big")));
}

// A set with recovery files that lost its piece 002: the dialog asks before
// it rebuilds. Yes rebuilds it away from the set and extracts the exact
// source; No ends as a set with a missing piece always has.
TEST_F(VimbrelDlgTest, AMissingPieceIsRebuiltOnlyOnceTheUserAgrees) {
  WriteFile(dir.Path("splitter"), RandomBytes(kImage, 5) + testutil::StubWord(kImage));
  testutil::RecordingReporter split_reporter;
  engine::Splitter splitter(split_reporter);
  splitter.SetSelfPath(dir.Path("splitter"));
  const std::string data = RandomBytes(4 * 1447034 - 4 * kImage, 31);
  WriteFile(dir.Path("source"), data);
  engine::RunSettings s;
  s.self_extracting = true;
  s.unit = engine::Unit::kMB;
  s.size_index = 0;
  s.source_path = dir.Path("source");
  s.destination_path = dir.Path("film.exe");
  s.recovery_blocks = 1;
  ASSERT_TRUE(splitter.Run(s));
  ASSERT_TRUE(testutil::Exists(dir.Path("film.par2")));
  std::filesystem::remove(dir.Path("source"));
  std::filesystem::remove(dir.Path("film.002"));
  const std::string question = "film.002 is missing. Rebuild it from the recovery files?";

  for (const bool agree : {false, true}) {
    SCOPED_TRACE(agree ? "yes" : "no");
    messages.clear();
    ended.clear();
    fakes.questions.clear();
    fakes.answer = agree;
    auto dlg = MakeDialog(dir.Path("film.exe"));
    ASSERT_TRUE(dlg->OnInitDialog());
    dlg->OnExtract();
    EXPECT_EQ(fakes.questions, std::vector<std::string>{question});
    EXPECT_FALSE(testutil::Exists(dir.Path("film.002"))) << "the set itself is left alone";
    if (agree) {
      EXPECT_TRUE(ended.empty());
      EXPECT_EQ(messages, std::vector<std::string>{"Operation Completed Successfully"});
      EXPECT_TRUE(ReadFile(dir.Path("film")) == data) << "the rebuilt file differs from the source";
    } else {
      EXPECT_EQ(ended, std::vector<int>{1});
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_NE(messages[0].find(dir.Path("film.002")), std::string::npos) << messages[0];
      EXPECT_FALSE(testutil::Exists(dir.Path("film")));
    }
  }
}

TEST_F(VimbrelDlgTest, DestinationInTheSetIsRefusedWithoutEndingTheProgram) {
  WriteFile(dir.Path("big.exe"), PieceZero("abc", 2));
  WriteFile(dir.Path("big.001"), "def");
  auto dlg = MakeDialog(dir.Path("big.exe"));
  ASSERT_TRUE(dlg->OnInitDialog());
  chooserAnswer = dir.Path("big.001");
  dlg->OnBrowse();

  dlg->OnExtract();
  EXPECT_TRUE(ended.empty());
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(ReadFile(dir.Path("big.001")), "def");
}

}  // namespace

namespace {

std::string Artefact(const std::string& name) { return std::string(ARTEFACT_DIR) + "/" + name; }

struct timespec ModificationTime(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

TEST_F(VimbrelDlgTest, EnterOnAFocusedButtonPressesThatButtonOnly) {
  WriteFile(dir.Path("big.exe"), PieceZero("abc", 1));
  WriteFile(dir.Path("big"), "the file that is there");
  const struct timespec before = ModificationTime(dir.Path("big"));
  auto dlg = MakeDialog(dir.Path("big.exe"));
  ASSERT_TRUE(dlg->OnInitDialog());
  Show(*dlg);

  // Alt+D: the destination field.
  ASSERT_TRUE(Keys(*dlg, "alt+d"));
  EXPECT_TRUE(PumpUntil([] { return dynamic_cast<Fl_Output*>(Fl::focus()) != nullptr; }))
      << "the field has no focus";

  // Enter on the focused browse button opens the chooser, not an extraction.
  dlg->browseButton().take_focus();
  ASSERT_TRUE(Keys(*dlg, "Return"));
  EXPECT_TRUE(PumpUntil([&] { return requests.size() == 1; })) << "the chooser was not asked";
  EXPECT_TRUE(messages.empty()) << "an extraction ran";

  // A right click on any button does nothing.
  for (Fl_Button* button : {&dlg->extractButton(), &dlg->exitButton(), &dlg->browseButton()}) {
    ASSERT_TRUE(xsession::ClickIn(desktop, dlg->window(), button->x() + button->w() / 2,
                                  button->y() + button->h() / 2, 3));
  }
  EXPECT_TRUE(dlg->window().shown()) << "Exit was pressed";
  EXPECT_TRUE(messages.empty()) << "an extraction ran";
  EXPECT_EQ(requests.size(), 1u) << "the browse button was pressed";

  // Enter on the focused Exit ends without touching the destination.
  dlg->exitButton().take_focus();
  ASSERT_TRUE(Keys(*dlg, "Return"));
  EXPECT_TRUE(PumpUntil([&] { return !dlg->window().shown(); })) << "Exit did not end it";
  EXPECT_TRUE(messages.empty());
  const struct timespec after = ModificationTime(dir.Path("big"));
  EXPECT_EQ(after.tv_sec, before.tv_sec);
  EXPECT_EQ(after.tv_nsec, before.tv_nsec);
  EXPECT_EQ(ReadFile(dir.Path("big")), "the file that is there");
}

TEST_F(VimbrelDlgTest, EscapeDuringAnExtractionAsksAndStops) {
  const std::string data = RandomBytes(16 * 1024 * 1024, 8);
  WriteFile(dir.Path("big.exe"), PieceZero(data, 1));
  auto dlg = MakeDialog(dir.Path("big.exe"));
  ASSERT_TRUE(dlg->OnInitDialog());
  Show(*dlg);
  std::vector<std::string> questions;
  ui::SetQuestionFn([&](const std::string&, const std::string& text) {
    questions.push_back(text);
    // Meanwhile the controls are disabled, all but Exit.
    EXPECT_FALSE(dlg->extractButton().active());
    EXPECT_FALSE(dlg->browseButton().active());
    EXPECT_TRUE(dlg->exitButton().active());
    return true;
  });
  // Escape as soon as the run first lets the toolkit process events.
  Fl::add_timeout(
      0.0, [](void* w) { static_cast<Fl_Window*>(w)->do_callback(); }, &dlg->window());
  dlg->OnExtract();
  Fl::remove_timeout(nullptr);
  ui::SetQuestionFn({});
  EXPECT_EQ(questions, std::vector<std::string>{"Stop the operation?"});
  EXPECT_EQ(messages, std::vector<std::string>{"Operation Stopped"});
  EXPECT_EQ(ended, std::vector<int>{1}) << "a stopped extraction ends as a failed one";
  EXPECT_TRUE(dlg->extractButton().active());
  EXPECT_TRUE(dlg->browseButton().active());
  EXPECT_TRUE(!testutil::Exists(dir.Path("big")) ||
              testutil::FileSize(dir.Path("big")) < static_cast<std::int64_t>(data.size()))
      << "the extraction went on to the end";
}

struct Typing {
  const xsession::Desktop* desktop;
  const Fl_Window* dialog;
  std::string title;
  bool typed = false;
};

// Once the chooser is on the screen, types into it like a user (its name
// field has the focus, the proposed path selected) and presses Enter.
void TypeIntoTheChooser(void* data) {
  auto* t = static_cast<Typing*>(data);
  Fl_Window* chooser = Fl::first_window();
  if (chooser == nullptr || chooser == t->dialog || !t->desktop->Shown(fl_xid(chooser))) {
    Fl::repeat_timeout(0.05, TypeIntoTheChooser, data);
    return;
  }
  if (chooser->label() != nullptr) t->title = chooser->label();
  t->typed = t->desktop->Type(fl_xid(chooser), "rebuilt") && t->desktop->Key(fl_xid(chooser), "Return");
}

// The toolkit's own chooser, as on a desktop without GTK, zenity or
// kdialog: a name typed into it is taken, in the folder it shows.
TEST_F(VimbrelDlgTest, TheSaveChooserTakesATypedName) {
  WriteFile(dir.Path("big.exe"), PieceZero("abc", 1));
  auto dlg = MakeDialog(dir.Path("big.exe"));
  ASSERT_TRUE(dlg->OnInitDialog());
  Show(*dlg);
  ui::SetFileChooserFn({});
  ::setenv("CARVEX_FILE_CHOOSER", "fltk", 1);
  Typing typing{&desktop, &dlg->window(), "", false};
  Fl::add_timeout(0.05, TypeIntoTheChooser, &typing);
  // Never waits for ever: the chooser is closed if nothing was typed.
  Fl::add_timeout(2 * std::chrono::duration<double>(xsession::kPatience).count(), [](void*) {
    if (Fl::first_window() != nullptr) Fl::first_window()->do_callback();
  });
  dlg->OnBrowse();
  Fl::remove_timeout(nullptr);
  ::unsetenv("CARVEX_FILE_CHOOSER");
  EXPECT_TRUE(typing.typed);
  EXPECT_EQ(typing.title, "Save As");
  EXPECT_EQ(dlg->destination(), dir.Path("rebuilt"));
}

TEST_F(VimbrelDlgTest, SizeFollowsTheDensityWithTheHintsOfADialog) {
  WriteFile(dir.Path("big.exe"), PieceZero("abc", 1));
  for (int dpi : {96, 192}) {
    ui::SetScale(dpi / 96.0);
    auto dlg = MakeDialog(dir.Path("big.exe"));
    ASSERT_TRUE(dlg->OnInitDialog());
    EXPECT_EQ(dlg->window().w(), dpi == 96 ? 381 : 762);
    EXPECT_EQ(dlg->window().h(), dpi == 96 ? 112 : 224);
    Show(*dlg);
    desktop.Screenshot(Artefact("vimbrel-" + std::to_string(dpi) + "dpi.png"));
    const std::vector<long> hints =
        desktop.CardinalProperty(fl_xid(&dlg->window()), "_MOTIF_WM_HINTS");
    ASSERT_GE(hints.size(), 3u);
    EXPECT_EQ(hints[1] & (1 | 8 | 16), 0) << "no minimise or maximise";
    EXPECT_EQ(desktop.StringProperty(fl_xid(&dlg->window()), "WM_CLASS"),
              (std::vector<std::string>{"vimbrel", "Vimbrel"}));
    dlg->window().hide();
  }
}

// Drives the window while the save chooser is open: keys, a click on Exit
// and the close box, then lets the chooser answer.
struct ChooserDriver {
  CVimbrelDlg* dlg;
  xsession::Desktop* desktop;
  testutil::StandInChooser* chooser;
  std::string answer;
  bool sent = false, stillShown = false;
  std::string arguments;

  // Polls for the chooser every 0.2 s (the stand-in gives up by itself
  // after a minute, so nothing waits for ever).
  static void Poll(void* data) {
    auto* d = static_cast<ChooserDriver*>(data);
    if (!d->chooser->Started()) {
      Fl::repeat_timeout(0.2, Poll, data);
      return;
    }
    d->arguments = d->chooser->Arguments();
    const unsigned long xid = fl_xid(&d->dlg->window());
    Fl_Button& exit = d->dlg->exitButton();
    d->sent = d->desktop->Key(xid, "Escape") && d->desktop->Key(xid, "alt+e") &&
              d->desktop->Click(xid, exit.x() + exit.w() / 2, exit.y() + exit.h() / 2) &&
              d->desktop->RequestClose(xid);
    for (int i = 0; i < 25; ++i) Fl::wait(0.02);  // what was sent arrives, and is held
    d->stillShown = d->dlg->window().shown() != 0;
    d->chooser->Release(d->answer);
  }
};

// The save chooser through a stand-in for zenity and for kdialog that
// waits: meanwhile the window takes no input (Escape, Alt+E, Exit), the
// close box is held, and once the chooser returns its answer is taken, its
// process is reaped and the held close ends the dialog.
TEST_F(VimbrelDlgTest, AnExternalChooserHoldsTheWindowUntilItReturns) {
  WriteFile(dir.Path("big.exe"), PieceZero("abc", 1));
  for (const char* kind : {"zenity", "kdialog"}) {
    SCOPED_TRACE(kind);
    ScopedTempDir bin;
    testutil::StandInChooser chooser(bin.path().string(), kind);
    auto dlg = MakeDialog(dir.Path("big.exe"));
    ASSERT_TRUE(dlg->OnInitDialog());
    Show(*dlg);
    ui::SetFileChooserFn({});
    ::setenv("CARVEX_FILE_CHOOSER", kind, 1);
    ChooserDriver driver{dlg.get(), &desktop, &chooser, dir.Path("rebuilt")};
    Fl::add_timeout(0.2, ChooserDriver::Poll, &driver);
    dlg->OnBrowse();
    Fl::remove_timeout(ChooserDriver::Poll, &driver);
    ::unsetenv("CARVEX_FILE_CHOOSER");
    EXPECT_TRUE(driver.sent) << "the keys, the click or the close request were not sent";
    EXPECT_NE(driver.arguments.find(dir.Path("big")), std::string::npos) << driver.arguments;
    EXPECT_TRUE(driver.stillShown) << "Escape, Exit or the close box ended the dialog meanwhile";
    EXPECT_TRUE(messages.empty()) << "an extraction ran";
    EXPECT_FALSE(testutil::Exists(dir.Path("big"))) << "an extraction ran";
    EXPECT_EQ(dlg->destination(), dir.Path("rebuilt")) << "the answer was not taken";
    EXPECT_TRUE(testutil::StandInChooser::Gone(chooser.Pid())) << "the chooser was not reaped";
    EXPECT_FALSE(dlg->window().shown()) << "the held close request did not end the dialog";
    EXPECT_TRUE(ended.empty());
  }
}

}  // namespace
