// The splitter's real dialog shown on a private X server with a window
// manager, driven by real keys and clicks (xdotool) while this process runs
// the toolkit's loop: focus, mnemonics, clicks of the other mouse buttons,
// the window manager's hints, sizes at three densities, stopping a run, the
// toolkit's own file chooser. Screenshots are left in the build folder.
// clang-format off
// Before the X headers, whose macros (None) it would trip over.
#include <gtest/gtest.h>
// clang-format on

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "carvex/CarvexDlg.h"
#include "formats/PieceName.h"
#include "tests/support/LabelFit.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/TestUtil.h"
#include "tests/support/ToolkitWait.h"
#include "tests/support/XSession.h"
#include "ui/Chooser.h"
#include "ui/Messages.h"
#include "ui/Widgets.h"

namespace carvex {
namespace {

std::string Artefact(const std::string& name) { return std::string(ARTEFACT_DIR) + "/" + name; }

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = std::make_unique<xsession::VirtualDisplay>("1024x768x24", true);
    ASSERT_TRUE(display_->ok()) << "Xvfb or the window manager did not start";
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    // Read by the display connection when it opens.
    ASSERT_TRUE(xsession::Desktop(display_->name()).LoadResources("Xft.dpi: 144\n"));
    ::unsetenv("GDK_SCALE");
    ::unsetenv("QT_SCALE_FACTOR");
    ui::PrepareDesktop("carvex");
    detected_ = ui::Scale();
    ui::SetScale(1.0);
  }
  static void TearDownTestSuite() {
    // The connection goes before its server.
    if (fl_display != nullptr) fl_close_display();
    display_.reset();
  }

  WindowTest() { fakes.answer = true; }
  ~WindowTest() override { ui::SetScale(1.0); }

  // Shows |dlg| where DoModal would and waits until it is on the screen,
  // not only shown to the toolkit: mapped and taken on by the window
  // manager.
  void Show(CCarvexDlg& dlg) {
    dlg.PlaceOnScreen();
    ASSERT_TRUE(xsession::ShowAndWait(dlg.window(), desktop)) << "the dialog never came up";
  }

  unsigned long Xid(Fl_Window& w) { return fl_xid(&w); }

  // Processes events until |done| holds (what a key caused has happened) or
  // the harness's patience runs out.
  static bool PumpUntil(const std::function<bool()>& done) { return xsession::PumpUntil(done); }

  // Types |keys| into |w|; what they did directly (a focus moved by Tab) has
  // happened when it returns.
  bool Keys(Fl_Window& w, const std::string& keys) { return xsession::TypeInto(desktop, w, keys); }

  // Waits until the server has |w| at the size the toolkit gave it: a resize
  // goes through the window manager.
  bool WaitForSize(Fl_Window& w) {
    return PumpUntil([&] {
      const xsession::Size size = desktop.SizeOf(Xid(w));
      return size.width == w.w() && size.height == w.h();
    });
  }

  static std::unique_ptr<xsession::VirtualDisplay> display_;
  static double detected_;
  xsession::Desktop desktop{display_->name()};
  testutil::FakeDialogs fakes;
  std::vector<std::string>& messages = fakes.messages;
  std::vector<std::string>& questions = fakes.questions;
  bool& answer = fakes.answer;
};

std::unique_ptr<xsession::VirtualDisplay> WindowTest::display_;
double WindowTest::detected_ = 0.0;

TEST_F(WindowTest, ScaleComesFromTheDesktop) {
  EXPECT_DOUBLE_EQ(detected_, 1.5);  // Xft.dpi: 144
  ::setenv("QT_SCALE_FACTOR", "1.25", 1);
  EXPECT_DOUBLE_EQ(ui::DetectScale(), 1.25);
  ::setenv("GDK_SCALE", "2", 1);
  EXPECT_DOUBLE_EQ(ui::DetectScale(), 2.0);
  ::unsetenv("GDK_SCALE");
  ::unsetenv("QT_SCALE_FACTOR");
  EXPECT_DOUBLE_EQ(ui::DetectScale(), 1.5);
}

TEST_F(WindowTest, SizeFollowsTheDensityAndEveryTextFits) {
  static const struct {
    int dpi;
    int width, collapsed, expanded;
  } cases[] = {{96, 402, 122, 245}, {144, 603, 184, 368}, {192, 804, 244, 490}};
  for (const auto& c : cases) {
    ui::SetScale(c.dpi / 96.0);
    CCarvexDlg dlg;
    EXPECT_EQ(dlg.window().w(), c.width) << c.dpi;
    EXPECT_EQ(dlg.window().h(), c.collapsed) << c.dpi;
    Show(dlg);
    const std::string dpi = std::to_string(c.dpi);
    desktop.Screenshot(Artefact("carvex-" + dpi + "dpi-collapsed.png"));
    dlg.OnDetails();
    EXPECT_EQ(dlg.window().h(), c.expanded) << c.dpi;
    dlg.ctlStatus->copy_label("Writing big.avi.003 (descenders: gjpqy)");
    dlg.ctlProgress->value(0.4f);
    EXPECT_TRUE(WaitForSize(dlg.window())) << c.dpi;
    desktop.Screenshot(Artefact("carvex-" + dpi + "dpi-expanded.png"));
    EXPECT_EQ(testutil::Overflows(dlg.window()), std::vector<std::string>{}) << c.dpi << " dpi";
    // The status line's text, over the font's whole height, stays above the
    // progress bar.
    fl_font(dlg.ctlStatus->labelfont(), dlg.ctlStatus->labelsize());
    const int textBottom =
        dlg.ctlStatus->y() + (dlg.ctlStatus->h() + std::max(fl_height(), dlg.ctlStatus->h())) / 2;
    EXPECT_LE(textBottom, dlg.ctlProgress->y()) << c.dpi << " dpi";
    dlg.window().hide();
  }
}

TEST_F(WindowTest, StartsCentredAsIfExpandedWithTheHintsOfADialog) {
  CCarvexDlg dlg;
  Show(dlg);
  int sx = 0, sy = 0, sw = 0, sh = 0;
  Fl::screen_work_area(sx, sy, sw, sh);
  dlg.PlaceOnScreen();
  EXPECT_EQ(dlg.window().x(), sx + (sw - 402) / 2);
  EXPECT_EQ(dlg.window().y(), sy + (sh - 245) / 2);

  for (int round = 0; round < 2; ++round) {  // collapsed, then after a resize
    const std::vector<long> hints = desktop.CardinalProperty(Xid(dlg.window()), "_MOTIF_WM_HINTS");
    ASSERT_GE(hints.size(), 3u);
    EXPECT_TRUE(hints[0] & 1) << "functions given";
    EXPECT_EQ(hints[1] & (8 | 16), 0) << "no minimise or maximise";
    EXPECT_EQ(hints[1] & 1, 0) << "not all functions";
    EXPECT_TRUE(hints[1] & 32) << "close";
    dlg.OnDetails();
    ASSERT_TRUE(WaitForSize(dlg.window()));
  }
  EXPECT_EQ(desktop.StringProperty(Xid(dlg.window()), "WM_CLASS"),
            (std::vector<std::string>{"carvex", "Carvex"}));
}

TEST_F(WindowTest, KeysMoveTheFocusAsThePlatformDoes) {
  CCarvexDlg dlg;
  Show(dlg);
  Fl_Window& w = dlg.window();

  // Collapsed: Tab never reaches a control out of sight, nor Exit.
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(Keys(w, "Tab"));
    ASSERT_NE(Fl::focus(), nullptr);
    EXPECT_TRUE(Fl::focus()->visible_r()) << "Tab " << i;
    EXPECT_LT(Fl::focus()->y(), w.h()) << "Tab " << i;
    EXPECT_NE(Fl::focus(), dlg.btnExit) << "Tab " << i;
  }
  ASSERT_TRUE(Keys(w, "alt+e"));  // the Operation group is out of sight
  EXPECT_NE(Fl::focus(), dlg.radioSplit);

  dlg.btnDetails->take_focus();
  ASSERT_TRUE(Keys(w, "Return"));
  ASSERT_TRUE(PumpUntil([&] { return std::string(dlg.btnDetails->label()) == "&Details <<"; }));
  ASSERT_TRUE(Keys(w, "alt+e"));
  EXPECT_TRUE(PumpUntil([&] { return Fl::focus() == dlg.radioSplit; })) << "Alt+E";
  ASSERT_TRUE(Keys(w, "alt+p"));
  EXPECT_TRUE(PumpUntil([&] { return Fl::focus() == dlg.comboSize; })) << "Alt+P";
  ASSERT_TRUE(Keys(w, "alt+o"));
  EXPECT_TRUE(PumpUntil([&] { return Fl::focus() == dlg.editSource; })) << "Alt+O";

  // Enter on the focused Open button presses it, not Details.
  std::vector<ui::ChooserRequest> requests;
  ui::SetFileChooserFn([&](const ui::ChooserRequest& r) {
    requests.push_back(r);
    return std::optional<std::string>();
  });
  dlg.btnOpen->take_focus();
  ASSERT_TRUE(Keys(w, "Return"));
  EXPECT_TRUE(PumpUntil([&] { return requests.size() == 1; })) << "Open was not pressed";
  ui::SetFileChooserFn({});
  EXPECT_STREQ(dlg.btnDetails->label(), "&Details <<") << "Details was pressed";
  EXPECT_TRUE(w.shown());
}

TEST_F(WindowTest, RightClickOnAButtonDoesNothing) {
  CCarvexDlg dlg;
  int menus = 0;
  static_cast<ui::DialogWindow&>(dlg.window()).SetContextMenuHandler([&] { ++menus; });
  std::vector<ui::ChooserRequest> requests;
  ui::SetFileChooserFn([&](const ui::ChooserRequest& r) {
    requests.push_back(r);
    return std::optional<std::string>();
  });
  Show(dlg);
  dlg.OnDetails();
  dlg.btnRun->activate();
  dlg.btnSave->activate();
  ASSERT_TRUE(WaitForSize(dlg.window()));
  for (Fl_Button* button : {dlg.btnDetails, dlg.btnExit, dlg.btnRun, dlg.btnOpen, dlg.btnSave}) {
    for (int mouse : {3, 2}) {
      // A new spot each time: xdotool's --sync waits for the pointer to move.
      ASSERT_TRUE(xsession::ClickIn(desktop, dlg.window(), button->x() + button->w() / 2 + mouse,
                                    button->y() + button->h() / 2, mouse));
      EXPECT_EQ(menus, 0) << button->label() << " button " << mouse;
    }
  }
  EXPECT_TRUE(dlg.window().shown()) << "Exit was pressed";
  EXPECT_STREQ(dlg.btnDetails->label(), "&Details <<") << "Details was pressed";
  EXPECT_TRUE(requests.empty()) << "a chooser button was pressed";
  EXPECT_TRUE(messages.empty()) << "Split was pressed";

  // The background still offers the menu.
  ASSERT_TRUE(xsession::ClickIn(desktop, dlg.window(), ui::DuX(180), ui::DuY(40), 3));
  EXPECT_EQ(menus, 1);
  ui::SetFileChooserFn({});
}

TEST_F(WindowTest, MessagesAreCentredOverTheirWindowWithoutAnIcon) {
  CCarvexDlg dlg;
  Show(dlg);
  dlg.OnDetails();
  ASSERT_TRUE(WaitForSize(dlg.window()));
  ui::SetMessageBoxFn({});
  struct Seen {
    int x = 0, y = 0, w = 0, h = 0;
    std::string title, text;
    bool modal = false, picture = false;
  } seen;
  Fl::add_timeout(
      1.0,
      [](void* data) {
        auto* seen = static_cast<Seen*>(data);
        Fl_Window* box = Fl::modal();
        if (box == nullptr) return;
        *seen = {box->x(), box->y(), box->w(), box->h(), box->label(), "", true, false};
        for (int i = 0; i < box->children(); ++i) {
          if (box->child(i)->image() != nullptr) seen->picture = true;
          if (dynamic_cast<Fl_Box*>(box->child(i)) != nullptr) seen->text = box->child(i)->label();
        }
        box->do_callback();  // Escape or the close box
      },
      &seen);
  ui::ShowMessageBox("Carvex", "Error During Operation");
  desktop.Screenshot(Artefact("carvex-after-message.png"));
  EXPECT_TRUE(seen.modal);
  EXPECT_EQ(seen.title, "Carvex");
  EXPECT_EQ(seen.text, "Error During Operation");
  EXPECT_FALSE(seen.picture) << "no icon";
  Fl_Window& w = dlg.window();
  EXPECT_NEAR(seen.x + seen.w / 2, w.x() + w.w() / 2, 1);
  EXPECT_NEAR(seen.y + seen.h / 2, w.y() + w.h() / 2, 1);
}

class StopTest : public WindowTest {
 protected:
  // Runs |dlg| with Escape "pressed" as soon as the run first lets the
  // toolkit process events.
  void RunAndEscape(CCarvexDlg& dlg) {
    Fl::add_timeout(
        0.0, [](void* w) { static_cast<Fl_Window*>(w)->do_callback(); }, &dlg.window());
    dlg.OnRun();
    Fl::remove_timeout(nullptr);
  }
  testutil::ScopedTempDir dir;
};

TEST_F(StopTest, StopDuringASplitAndASpliceThroughTheWindow) {
  const std::string source = dir.Path("big.bin");
  const std::string data = testutil::RandomBytes(8 * 1024 * 1024, 5);
  testutil::WriteFile(source, data);

  CCarvexDlg dlg;
  Show(dlg);
  dlg.OnDetails();
  dlg.TakeSource(source);
  dlg.comboUnit->value(1);
  dlg.OnSelchangeUnit();  // KB: 10 KB pieces, 820 of them
  const bool runActive = dlg.btnRun->active(), unitActive = dlg.comboUnit->active();

  answer = false;  // "No" lets the run go on
  RunAndEscape(dlg);
  EXPECT_EQ(questions, std::vector<std::string>{"Stop the operation?"});
  EXPECT_EQ(messages, std::vector<std::string>{"Operation Completed Successfully"});
  EXPECT_TRUE(testutil::Exists(dir.Path("big.bin.819")));

  for (int i = 0; i < 820; ++i) std::remove(dir.Path(formats::PieceName("big.bin.000", i)).c_str());
  questions.clear();
  messages.clear();
  answer = true;
  RunAndEscape(dlg);
  EXPECT_EQ(questions, std::vector<std::string>{"Stop the operation?"});
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0], "Operation Stopped");
  // A stopped split never leaves a piece 0 that promises a whole set, and
  // says which numbered pieces stay.
  EXPECT_TRUE(messages.size() == 1 ||
              messages[1].rfind("The set was not written: \"" + dir.Path("big.bin.000") +
                                    "\" was not created",
                                0) == 0)
      << messages[1];
  EXPECT_TRUE(dlg.window().shown()) << "Escape during the run only stops it";
  EXPECT_FALSE(testutil::Exists(dir.Path("big.bin.819"))) << "the run went on";
  EXPECT_FALSE(testutil::Exists(dir.Path("big.bin.000"))) << "piece 0 of a set not written";
  int left = 0;
  for (int i = 0; i < 820; ++i)
    left += testutil::Exists(dir.Path(formats::PieceName("big.bin.000", i)));
  std::printf("after the stopped split: %d of 820 pieces on disk, piece 0 %s\n", left,
              testutil::Exists(dir.Path("big.bin.000")) ? "present" : "absent");
  // The controls are back as they were.
  EXPECT_EQ(dlg.btnRun->active() != 0, runActive);
  EXPECT_EQ(dlg.comboUnit->active() != 0, unitActive);
  EXPECT_TRUE(dlg.btnOpen->active());
  EXPECT_TRUE(dlg.radioSplice->active());

  // A splice of a whole set, stopped: the destination that was there stays.
  dlg.OnRun();  // unstopped, to have a set
  ASSERT_TRUE(testutil::Exists(dir.Path("big.bin.000")));
  dlg.radioSplice->setonly();
  dlg.OnRadioSplice();
  dlg.TakeSource(dir.Path("big.bin.000"));
  const std::string joined = dir.Path("big.bin");
  testutil::WriteFile(joined, "old contents");
  questions.clear();
  messages.clear();
  RunAndEscape(dlg);
  EXPECT_EQ(messages, std::vector<std::string>{"Operation Stopped"});
  const std::string after = testutil::ReadFile(joined);
  EXPECT_EQ(after, "old contents") << "a stopped join never replaces the destination";
  std::printf("after the stopped splice: the destination holds %zu bytes (%s)\n", after.size(),
              after == "old contents" ? "as it was" : "changed");
  desktop.Screenshot(Artefact("carvex-stopped.png"));
}

TEST_F(WindowTest, TheToolkitsChooserListsMatchingFilesWithGtkHidden) {
  testutil::ScopedTempDir dir;
  testutil::WriteFile(dir.Path("film.000"), "ZQ0001x");
  testutil::WriteFile(dir.Path("notes.txt"), "x");
  ui::SetFileChooserFn({});  // the real chooser, not the test's stand-in
  ::setenv("CARVEX_FILE_CHOOSER", "fltk", 1);
  struct Seen {
    std::vector<std::string> files;
    std::string title;
  } seen;
  ui::ChooserRequest request;
  request.title = "Open";
  request.initialPath = dir.Path("film.000");
  request.filterLabel = "Carvex!(*.000)";
  request.pattern = "*.000";
  request.mustExist = true;
  // Looks at the chooser once it is up, then cancels it.
  Fl::add_timeout(
      1.0,
      [](void* data) {
        auto* seen = static_cast<Seen*>(data);
        Fl_Window* w = Fl::first_window();
        if (w != nullptr && w->label() != nullptr) {
          seen->title = w->label();
          for (int i = 0; i < w->children(); ++i) {
            const auto visit = [&](auto& self, Fl_Widget* widget) -> void {
              if (auto* list = dynamic_cast<Fl_File_Browser*>(widget)) {
                for (int line = 1; line <= list->size(); ++line)
                  seen->files.push_back(list->text(line));
              }
              if (auto* group = widget->as_group())
                for (int c = 0; c < group->children(); ++c) self(self, group->child(c));
            };
            visit(visit, w->child(i));
          }
          w->do_callback();  // the close box: cancels
        }
      },
      &seen);
  const std::optional<std::string> chosen = ui::RunFileChooser(request);
  ::unsetenv("CARVEX_FILE_CHOOSER");
  EXPECT_FALSE(chosen);
  EXPECT_EQ(seen.title, "Open");
  EXPECT_EQ(seen.files, (std::vector<std::string>{"../", "film.000"}))
      << "notes.txt is filtered out";
}

}  // namespace
}  // namespace carvex
