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
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Input_.H>
#include <FL/fl_draw.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "carvex/CarvexDlg.h"
#include "carvex/CarvexFileDlg.h"
#include "formats/PieceName.h"
#include "tests/support/LabelFit.h"
#include "tests/support/StandInChooser.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/TestUtil.h"
#include "tests/support/ToolkitWait.h"
#include "tests/support/XSession.h"
#include "ui/Chooser.h"
#include "ui/Controls.h"
#include "ui/DesktopScale.h"
#include "ui/DialogWindow.h"
#include "ui/Messages.h"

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
    // The connection goes before its server. The toolkit keeps the closed
    // connection's pointer, which the next suite's opening would take for
    // an open one.
    if (fl_display != nullptr) fl_close_display();
    fl_display = nullptr;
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

// Everything a click could change, and whether anything opened.
std::string Snapshot(CCarvexDlg& dlg, std::size_t requests, std::size_t messages, int menus) {
  std::ostringstream out;
  out << "op " << dlg.intOperation() << " split " << int(dlg.radioSplit->value()) << " splice "
      << int(dlg.radioSplice->value()) << " tick " << int(dlg.chkSelfExtracting->value())
      << " selfx " << dlg.intSelfExtracting() << " unit " << dlg.comboUnit->value() << " size "
      << dlg.comboSize->value() << " src '" << dlg.editSource->value() << "' dst '"
      << dlg.editDestination->value() << "' " << dlg.btnDetails->label() << " shown "
      << dlg.window().shown() << " choosers " << requests << " messages " << messages
      << " menus " << menus << " front " << (Fl::first_window() == &dlg.window());
  return out.str();
}

// Only the left mouse button acts on a control, as on the platform: the
// right and middle buttons change nothing on any control, open no list and
// no menu. On the background the right button still offers the menu.
TEST_F(WindowTest, OnlyTheLeftButtonActsOnAControl) {
  testutil::ScopedTempDir dir;
  testutil::WriteFile(dir.Path("film.avi"), "data");
  CCarvexDlg dlg;
  int menus = 0;
  static_cast<ui::DialogWindow&>(dlg.window()).SetContextMenuHandler([&] { ++menus; });
  Show(dlg);
  dlg.OnDetails();
  dlg.TakeSource(dir.Path("film.avi"));
  ASSERT_TRUE(WaitForSize(dlg.window()));
  const std::string before = Snapshot(dlg, fakes.requests.size(), messages.size(), menus);
  const struct {
    const char* name;
    Fl_Widget* control;
  } controls[] = {
      {"Details", dlg.btnDetails},        {"Exit", dlg.btnExit},
      {"Split (command)", dlg.btnRun},    {"Open", dlg.btnOpen},
      {"Save", dlg.btnSave},              {"radio Split", dlg.radioSplit},
      {"radio Splice", dlg.radioSplice},  {"check box", dlg.chkSelfExtracting},
      {"size list", dlg.comboSize},       {"unit list", dlg.comboUnit},
      {"source field", dlg.editSource},   {"destination field", dlg.editDestination},
  };
  int shift = 0;
  for (const auto& c : controls) {
    for (int mouse : {3, 2}) {
      // A new spot each time: xdotool's --sync waits for the pointer to move.
      shift = (shift + 1) % 4;
      ASSERT_TRUE(xsession::ClickIn(desktop, dlg.window(),
                                    c.control->x() + c.control->w() / 2 + shift,
                                    c.control->y() + c.control->h() / 2, mouse));
      EXPECT_EQ(Snapshot(dlg, fakes.requests.size(), messages.size(), menus), before)
          << c.name << ", mouse button " << mouse;
    }
  }

  // The background still offers the menu.
  ASSERT_TRUE(xsession::ClickIn(desktop, dlg.window(), ui::DuX(180), ui::DuY(40), 3));
  EXPECT_EQ(menus, 1);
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
  EXPECT_EQ(messages[0], "Operation Stopped\n\nPress Split to split the file again.");
  // A stopped split never leaves a piece 0 that promises a whole set, nor
  // the numbered pieces it wrote, and says so.
  EXPECT_TRUE(messages.size() == 1 ||
              messages[1].rfind("The set was not written: \"" + dir.Path("big.bin.000") +
                                    "\" was not created",
                                0) == 0)
      << messages[1];
  EXPECT_TRUE(dlg.window().shown()) << "Escape during the run only stops it";
  // The line of the piece being written and the part-filled bar are
  // cleared, as after a failure.
  EXPECT_STREQ(dlg.ctlStatus->label() != nullptr ? dlg.ctlStatus->label() : "", "");
  EXPECT_EQ(dlg.ctlProgress->value(), 0.0f);
  EXPECT_FALSE(testutil::Exists(dir.Path("big.bin.819"))) << "the run went on";
  EXPECT_FALSE(testutil::Exists(dir.Path("big.bin.000"))) << "piece 0 of a set not written";
  int left = 0;
  for (int i = 0; i < 820; ++i)
    left += testutil::Exists(dir.Path(formats::PieceName("big.bin.000", i)));
  EXPECT_EQ(left, 0) << "pieces of the stopped split left on disk";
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
  EXPECT_EQ(messages, std::vector<std::string>{"Operation Stopped\n\nNothing was written: \"" +
                                               joined +
                                               "\" is as it was. Press Splice to join the set "
                                               "again."});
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

Fl_File_Input* NameFieldOf(Fl_Group* group) {
  if (group == nullptr) return nullptr;
  for (int i = 0; i < group->children(); ++i) {
    if (auto* field = dynamic_cast<Fl_File_Input*>(group->child(i))) return field;
    if (Fl_File_Input* inner = NameFieldOf(group->child(i)->as_group())) return inner;
  }
  return nullptr;
}

// Drives the toolkit's own chooser with real keys each time one comes up:
// notes what its name field proposes, then types the next of |typed| and
// Enter, or closes it once they are used up. Any other window that comes
// up (the toolkit's own alert) is noted and closed.
struct ChooserDriver {
  xsession::Desktop* desktop;
  std::vector<std::string> typed;
  std::vector<std::string> proposed;
  std::vector<std::string> strangers;
  int polls = 0;

  static void Poll(void* data) {
    auto* d = static_cast<ChooserDriver*>(data);
    Fl_Window* w = Fl::first_window();
    Fl_File_Input* field = w != nullptr ? NameFieldOf(w) : nullptr;
    if (w != nullptr && field == nullptr && Fl::modal() == w) {
      d->strangers.push_back(w->label() != nullptr ? w->label() : "(untitled)");
      w->do_callback();
    } else if (field != nullptr && field->visible_r() && d->proposed.size() < 10) {
      d->proposed.push_back(field->value());
      if (d->proposed.size() <= d->typed.size()) {
        d->desktop->Type(fl_xid(w), d->typed[d->proposed.size() - 1]);
        d->desktop->Key(fl_xid(w), "Return");
      } else {
        w->do_callback();  // the close box: cancels
        return;
      }
    }
    if (++d->polls < 200) Fl::repeat_timeout(0.1, Poll, data);
  }
};

// The toolkit's own chooser proposes the name alone, selected, so that
// typing replaces the name only; a bare name typed there is taken in the
// folder shown, not in the working folder. Opening a name that does not
// exist is answered in the program's own message box, and the chooser asks
// again.
TEST_F(WindowTest, TheToolkitsChooserProposesTheNameAndKeepsItsFolder) {
  testutil::ScopedTempDir dir;
  testutil::WriteFile(dir.Path("film.000"), "ZQ0001x");
  CCarvexDlg dlg;
  Show(dlg);
  ui::SetFileChooserFn({});  // the real chooser; messages still come to the test
  ::setenv("CARVEX_FILE_CHOOSER", "fltk", 1);
  // The choosers as the window starts them: from a split's destination
  // film.000 and a splice's source film.000.
  DialogRules splitting, splicing;
  splitting.TakeSource(dir.Path("film"));
  splicing.ChooseOperation(engine::Operation::kSplice);
  splicing.TakeSource(dir.Path("film.000"));
  CCarvexFileDlg saveDlg(false);
  ChooserDriver saving{&desktop, {"cut.000"}, {}, {}, 0};
  Fl::add_timeout(0.2, ChooserDriver::Poll, &saving);
  const int saved = saveDlg.DoModalSave(splitting);
  Fl::remove_timeout(ChooserDriver::Poll);
  EXPECT_EQ(saving.proposed, std::vector<std::string>{"film.000"});
  EXPECT_EQ(saved, IDOK);
  EXPECT_EQ(saveDlg.GetPathName(), dir.Path("cut.000"));

  CCarvexFileDlg openDlg(true);
  ChooserDriver opening{&desktop, {"missing.000"}, {}, {}, 0};
  Fl::add_timeout(0.2, ChooserDriver::Poll, &opening);
  const int opened = openDlg.DoModalOpen(splicing);
  Fl::remove_timeout(ChooserDriver::Poll);
  ::unsetenv("CARVEX_FILE_CHOOSER");
  EXPECT_EQ(opened, IDCANCEL);
  EXPECT_EQ(opening.proposed, (std::vector<std::string>{"film.000", "film.000"}));
  EXPECT_EQ(opening.strangers, std::vector<std::string>{}) << "the toolkit's own alert came up";
  EXPECT_EQ(messages, std::vector<std::string>{dir.Path("missing.000") +
                                               "\nFile not found.\nCheck the file name and try "
                                               "again."});
}

// Keys as the platform has them: in the Operation group the arrow keys
// move the focus and select; on a closed list they change the selection
// (the unit list's follow-up included) without opening it; the dark
// outline is on a push button while it has the focus, else on Details.
TEST_F(WindowTest, ArrowKeysSelectAndTheOutlineFollowsTheFocus) {
  testutil::ScopedTempDir dir;
  testutil::WriteFile(dir.Path("film.avi"), "data");
  CCarvexDlg dlg;
  Show(dlg);
  dlg.OnDetails();
  dlg.TakeSource(dir.Path("film.avi"));
  Fl_Window& w = dlg.window();
  const auto outlined = [&] {
    std::vector<std::string> on;
    for (Fl_Widget* b : {dlg.btnDetails, dlg.btnExit, dlg.btnRun, dlg.btnOpen, dlg.btnSave})
      if (static_cast<ui::PushButton*>(b)->Outlined()) on.push_back(b->label());
    return on;
  };

  dlg.radioSplit->take_focus();
  EXPECT_EQ(outlined(), std::vector<std::string>{"&Details <<"});
  ASSERT_TRUE(Keys(w, "Down"));
  EXPECT_TRUE(PumpUntil([&] { return Fl::focus() == dlg.radioSplice; })) << "Down: focus";
  EXPECT_EQ(dlg.intOperation(), 1) << "Down selects Splice";
  EXPECT_TRUE(dlg.radioSplice->value());
  EXPECT_STREQ(dlg.editSource->value(), "") << "a new operation clears the paths";
  ASSERT_TRUE(Keys(w, "Up"));
  EXPECT_TRUE(PumpUntil([&] { return Fl::focus() == dlg.radioSplit; })) << "Up: focus";
  EXPECT_EQ(dlg.intOperation(), 0) << "Up selects Split";
  EXPECT_STREQ(dlg.btnRun->label(), "&Split");

  dlg.comboSize->take_focus();
  ASSERT_TRUE(Keys(w, "Down"));
  EXPECT_TRUE(PumpUntil([&] { return dlg.comboSize->value() == 1; })) << "Down on the size list";
  EXPECT_EQ(Fl::focus(), dlg.comboSize) << "the focus stays on the list";
  EXPECT_EQ(Fl::first_window(), &w) << "the list stays closed";
  ASSERT_TRUE(Keys(w, "End"));
  EXPECT_TRUE(PumpUntil([&] { return dlg.comboSize->value() == 7; })) << "End";
  ASSERT_TRUE(Keys(w, "Home"));
  EXPECT_TRUE(PumpUntil([&] { return dlg.comboSize->value() == 0; })) << "Home";
  ASSERT_TRUE(Keys(w, "Up"));
  EXPECT_EQ(dlg.comboSize->value(), 0) << "Up on the first entry stays";
  EXPECT_EQ(Fl::focus(), dlg.comboSize);

  dlg.comboUnit->take_focus();
  ASSERT_TRUE(Keys(w, "Down"));
  EXPECT_TRUE(PumpUntil([&] { return dlg.intUnit() == 1; })) << "Down on the unit list: KB";
  EXPECT_STREQ(dlg.comboSize->text(7), "1024") << "the KB sizes";
  ASSERT_TRUE(Keys(w, "Up"));
  EXPECT_TRUE(PumpUntil([&] { return dlg.intUnit() == 0; })) << "Up: MB again";
  EXPECT_STREQ(dlg.comboSize->text(7), "650");
  EXPECT_EQ(Fl::first_window(), &w) << "the list stays closed";
  EXPECT_EQ(outlined(), std::vector<std::string>{"&Details <<"});

  dlg.btnOpen->take_focus();
  EXPECT_EQ(outlined(), std::vector<std::string>{"Open"});
  ASSERT_TRUE(Keys(w, "Tab"));
  EXPECT_TRUE(PumpUntil([&] { return Fl::focus() != dlg.btnOpen; }));
  EXPECT_EQ(outlined(), std::vector<std::string>{Fl::focus()->label() != nullptr &&
                                                         dynamic_cast<ui::PushButton*>(
                                                             Fl::focus()) != nullptr
                                                     ? Fl::focus()->label()
                                                     : "&Details <<"});
}

// What |control| shows on the screen now: the pixels the server holds in
// its place, once everything the toolkit has to draw is drawn.
std::vector<unsigned long> ShownPixels(Fl_Window& window, Fl_Widget& control) {
  Fl::flush();
  ::XSync(fl_display, False);
  std::vector<unsigned long> pixels;
  XImage* image = ::XGetImage(fl_display, fl_xid(&window), control.x(), control.y(),
                              static_cast<unsigned>(control.w()),
                              static_cast<unsigned>(control.h()), AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) pixels.push_back(XGetPixel(image, x, y));
  XDestroyImage(image);
  return pixels;
}

// An arrow key on a closed list shows the entry it selects at once, not
// only after something else makes the list draw again: what the screen
// shows changes with the key, and is back as it was with the opposite key.
TEST_F(WindowTest, AnArrowKeyOnAListShowsItsChoiceAtOnce) {
  CCarvexDlg dlg;
  Show(dlg);
  dlg.OnDetails();
  ASSERT_TRUE(WaitForSize(dlg.window()));
  Fl_Window& w = dlg.window();
  for (Fl_Choice* list : {dlg.comboSize, dlg.comboUnit}) {
    const std::string name = list == dlg.comboSize ? "size list" : "unit list";
    list->take_focus();
    xsession::Settle();
    const std::vector<unsigned long> first = ShownPixels(w, *list);
    ASSERT_FALSE(first.empty()) << name;
    ASSERT_TRUE(Keys(w, "Down"));
    ASSERT_TRUE(PumpUntil([&] { return list->value() == 1; })) << name;
    EXPECT_NE(ShownPixels(w, *list), first) << name << ": Down changed nothing on the screen";
    desktop.Screenshot(Artefact("carvex-" + std::string(list == dlg.comboSize ? "size" : "unit") +
                                "-list-after-down.png"));
    ASSERT_TRUE(Keys(w, "Up"));
    ASSERT_TRUE(PumpUntil([&] { return list->value() == 0; })) << name;
    EXPECT_EQ(ShownPixels(w, *list), first) << name << ": Up did not show the first entry again";
  }
}

// |path| as a file manager puts it in a text/uri-list.
std::string FileUri(const std::string& path) {
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~", c) != nullptr) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

// A file dragged from another program and dropped on the window: a second
// client drags by the XDND protocol, the pointer off the window when the
// drag begins, so that no control of the window is below the mouse. The
// window takes the file as it takes one named on the command line: piece 0
// of a plain set to splice, anything else to split; as a URI or a path;
// dropped on the background or on a field, which would take text itself.
TEST_F(WindowTest, AFileDroppedFromAnotherProgramIsTaken) {
  testutil::ScopedTempDir dir;
  const std::string film = dir.Path("my film #1 (100%).avi");
  testutil::WriteFile(film, "data");
  CCarvexDlg dlg;
  dlg.TakeSource(film);
  dlg.OnRun();  // a set of one piece
  const std::string piece0 = film + ".000";
  ASSERT_TRUE(testutil::Exists(piece0));
  dlg.ClearPaths();
  Show(dlg);
  const Fl_Widget& field = *dlg.editSource;
  const struct {
    const char* type;
    std::string data;
    const Fl_Widget* over;  // null: the window's middle
    std::string source;
    int operation;
  } cases[] = {
      {"text/uri-list", FileUri(piece0) + "\r\n", nullptr, piece0, 1},
      {"text/uri-list", "# from a file manager\r\n" + FileUri(film) + "\r\n", &field, film, 0},
      {"text/plain", piece0, nullptr, piece0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    messages.clear();
    std::vector<std::string> argv = {XDND_SOURCE, std::to_string(Xid(dlg.window())), c.type,
                                     c.data};
    if (c.over != nullptr) {
      argv.push_back(std::to_string(c.over->x() + c.over->w() / 2));
      argv.push_back(std::to_string(c.over->y() + c.over->h() / 2));
    }
    xsession::Child source(argv, dir.path().string(), display_->name());
    EXPECT_TRUE(PumpUntil([&] { return !source.Running(); })) << "the drag never ended";
    EXPECT_EQ(source.Wait(), 0) << "the window did not take the drop";
    EXPECT_STREQ(dlg.editSource->value(), c.source.c_str());
    EXPECT_EQ(dlg.intOperation(), c.operation);
    EXPECT_TRUE(dlg.btnRun->active());
    EXPECT_EQ(messages, std::vector<std::string>{});
  }
  desktop.Screenshot(Artefact("carvex-after-drop.png"));
}

// A push button that takes the focus tells its window, whatever the window's
// class, through the focus memory alone; a window that keeps none is left
// alone.
TEST_F(WindowTest, APushButtonThatTakesTheFocusTellsItsWindowsMemory) {
  struct Remembering final : Fl_Window, ui::FocusMemory {
    Remembering() : Fl_Window(100, 100) {}
    void RememberFocus(Fl_Widget* control) override { told.push_back(control); }
    std::vector<Fl_Widget*> told;
  } window;
  auto* first = new ui::PushButton(0, 0, 50, 20, "A");
  auto* second = new ui::DefaultButton(0, 30, 50, 20, "B");
  window.end();
  ASSERT_TRUE(second->take_focus());
  ASSERT_TRUE(first->take_focus());
  EXPECT_EQ(window.told, (std::vector<Fl_Widget*>{second, first}));

  Fl_Window plain(100, 100);
  auto* alone = new ui::PushButton(0, 0, 50, 20, "C");
  plain.end();
  EXPECT_EQ(ui::FocusMemoryOf(&plain), nullptr);
  EXPECT_TRUE(alone->take_focus());
}

// After a run and its message (the real message box, closed with Enter),
// the focus is on the control that started the run, so a second Enter
// runs again instead of pressing Details.
TEST_F(WindowTest, AfterARunAndItsMessageTheFocusIsWhereItWas) {
  testutil::ScopedTempDir dir;
  testutil::WriteFile(dir.Path("film.avi"), testutil::RandomBytes(5000, 2));
  ui::SetMessageBoxFn({});  // the real one
  CCarvexDlg dlg;
  Show(dlg);
  dlg.OnDetails();
  dlg.TakeSource(dir.Path("film.avi"));
  xsession::Settle();
  struct Closer {
    xsession::Desktop* desktop;
    int closed = 0;
  } closer{&desktop};
  for (int run = 0; run < 2; ++run) {
    std::filesystem::remove(dir.Path("film.avi.000"));
    std::filesystem::remove(dir.Path("film.avi.sha256"));
    if (run == 0) dlg.btnRun->take_focus();
    // Enter in the message box once it is up.
    Fl::add_timeout(
        1.0,
        [](void* data) {
          auto* c = static_cast<Closer*>(data);
          if (Fl_Window* box = Fl::modal()) {
            c->desktop->Key(fl_xid(box), "Return");
            ++c->closed;
          }
        },
        &closer);
    ASSERT_TRUE(Keys(dlg.window(), "Return"));
    ASSERT_TRUE(PumpUntil([&] { return closer.closed == run + 1 && Fl::modal() == nullptr; }))
        << "no message box after run " << run;
    EXPECT_TRUE(testutil::Exists(dir.Path("film.avi.000"))) << "run " << run;
    EXPECT_TRUE(PumpUntil([&] { return Fl::focus() == dlg.btnRun; }))
        << "after run " << run << " the focus is on "
        << (Fl::focus() && Fl::focus()->label() ? Fl::focus()->label() : "nothing");
    EXPECT_TRUE(static_cast<ui::PushButton*>(dlg.btnRun)->Outlined());
    EXPECT_STREQ(dlg.btnDetails->label(), "&Details <<") << "Details was pressed";
  }
}

// Waits for a window titled |title| that is not one of |before| (a program
// just started has its own); its id, or 0.
unsigned long NewWindow(const xsession::Desktop& desktop, const std::string& title,
                        const std::vector<unsigned long>& before) {
  unsigned long found = 0;
  xsession::WaitUntil([&] {
    for (unsigned long id : desktop.Windows(title))
      if (std::find(before.begin(), before.end(), id) == before.end()) found = id;
    return found != 0;
  });
  return found;
}

// The real program with a stand-in for zenity and for kdialog that waits.
// Started as `carvex big.bin` in the file's folder, it takes the name from
// that folder (the Save chooser starts there). While the chooser is open
// the window takes no input: Escape, Exit and Alt+S do nothing, and a
// close request is held. The chooser's process is reaped when it returns,
// and a held close request then ends the program cleanly.
TEST_F(WindowTest, AnExternalChooserHoldsTheWindowUntilItReturns) {
  // The program runs at the desktop's scale (144 dpi here).
  ui::SetScale(detected_);
  const auto centre = [](int xDu, int yDu, int wDu, int hDu) {
    return std::pair<int, int>{ui::DuX(xDu) + ui::DuX(wDu) / 2, ui::DuY(yDu) + ui::DuY(hDu) / 2};
  };
  const auto open = centre(151, 21, 16, 14), save = centre(151, 53, 16, 14),
             exit = centre(210, 28, 51, 16);
  ui::SetScale(1.0);
  for (const char* kind : {"zenity", "kdialog"}) {
    SCOPED_TRACE(kind);
    testutil::ScopedTempDir dir;
    std::filesystem::create_directory(dir.Path("bin"));
    testutil::WriteFile(dir.Path("big.bin"), testutil::RandomBytes(300000, 3));
    testutil::StandInChooser chooser(dir.Path("bin"), kind);
    // The program's window is the one titled so that was not there before.
    const std::vector<unsigned long> before = desktop.Windows("Carvex!");
    ::setenv("CARVEX_FILE_CHOOSER", kind, 1);
    xsession::Child carvex({CARVEX_BINARY, "big.bin"}, dir.path().string(), display_->name());
    ::unsetenv("CARVEX_FILE_CHOOSER");
    const unsigned long win = NewWindow(desktop, "Carvex!", before);
    ASSERT_NE(win, 0u) << "the program's window did not appear";
    xsession::Pump(std::chrono::milliseconds(800));
    const auto nothingRan = [&] {
      EXPECT_TRUE(carvex.Running()) << "the program ended";
      EXPECT_FALSE(desktop.Windows("Carvex!").empty()) << "the window closed";
      EXPECT_TRUE(desktop.Windows("Carvex").empty()) << "a message box opened";
      EXPECT_FALSE(testutil::Exists(dir.Path("big.bin.000"))) << "a split ran";
      EXPECT_FALSE(testutil::Exists(dir.Path("out.000"))) << "a split ran";
    };

    // The Save chooser, from the proposed destination's folder.
    ASSERT_TRUE(desktop.Click(win, save.first, save.second));
    ASSERT_TRUE(xsession::WaitUntil([&] { return chooser.Started(); })) << "no chooser";
    EXPECT_NE(chooser.Arguments().find(dir.Path("big.bin.000")), std::string::npos)
        << chooser.Arguments();
    // Attached to the program's window, which cannot come over it.
    const std::string attached = std::string(kind) == "zenity"
                                     ? "--attach=" + std::to_string(win) + "\n"
                                     : "--attach\n" + std::to_string(win) + "\n";
    EXPECT_NE(chooser.Arguments().find(attached), std::string::npos) << chooser.Arguments();
    const pid_t first = chooser.Pid();
    ASSERT_TRUE(desktop.Key(win, "Escape"));
    ASSERT_TRUE(desktop.Click(win, exit.first, exit.second));
    ASSERT_TRUE(desktop.Key(win, "alt+s"));
    xsession::Pump(std::chrono::milliseconds(1000));
    nothingRan();
    chooser.Release(dir.Path("out"));
    EXPECT_TRUE(xsession::WaitUntil([&] { return testutil::StandInChooser::Gone(first); }))
        << "the chooser's process was not reaped";
    nothingRan();

    // The Open chooser, and the close box meanwhile.
    chooser.Reset();
    ASSERT_TRUE(desktop.Click(win, open.first + 1, open.second));
    ASSERT_TRUE(xsession::WaitUntil([&] { return chooser.Started(); })) << "no second chooser";
    EXPECT_NE(chooser.Arguments().find(dir.Path("big.bin")), std::string::npos)
        << chooser.Arguments();
    const pid_t second = chooser.Pid();
    ASSERT_TRUE(desktop.RequestClose(win));
    ASSERT_TRUE(desktop.Key(win, "alt+s"));
    xsession::Pump(std::chrono::milliseconds(1000));
    nothingRan();
    chooser.Release();  // cancelled
    EXPECT_EQ(carvex.Wait(), 0) << "the held close request did not end the program";
    EXPECT_TRUE(testutil::StandInChooser::Gone(second));
    EXPECT_FALSE(testutil::Exists(dir.Path("out.000"))) << "a split ran";
  }
}

// The names in |folder|, sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The real program joining a set of some GB (sparse pieces) when the close
// box is used: it asks to stop; once stopped, the run says so and what it
// left, and after that message the window closes and the program ends.
// Nothing is left of the join: neither the destination nor a temporary.
TEST_F(WindowTest, TheCloseBoxDuringARunStopsItAndThenClosesTheWindow) {
  testutil::ScopedTempDir dir;
  constexpr int kPieces = 8;
  constexpr std::int64_t kSlice = std::int64_t{1} << 30;
  testutil::WriteFile(dir.Path("big.bin.000"), "ZQ000" + std::to_string(kPieces));
  for (int i = 0; i < kPieces; ++i) {
    const std::string piece = dir.Path(formats::PieceName("big.bin.000", i));
    if (i > 0) testutil::WriteFile(piece, "");
    std::filesystem::resize_file(piece, i + 1 < kPieces ? kSlice : 4096);
  }
  const std::vector<std::string> set = NamesIn(dir.path().string());
  const std::vector<unsigned long> before = desktop.Windows("Carvex!");
  xsession::Child carvex({CARVEX_BINARY, "big.bin.000"}, dir.path().string(), display_->name());
  const unsigned long win = NewWindow(desktop, "Carvex!", before);
  ASSERT_NE(win, 0u) << "the program's window did not appear";

  ASSERT_TRUE(desktop.Key(win, "alt+s"));  // Splice
  ASSERT_TRUE(xsession::WaitUntil([&] { return NamesIn(dir.path().string()) != set; }))
      << "the join did not start";
  ASSERT_TRUE(desktop.RequestClose(win));
  std::vector<unsigned long> question;
  ASSERT_TRUE(xsession::WaitUntil([&] { return !(question = desktop.Windows("Carvex")).empty(); }))
      << "no question";
  desktop.Screenshot(Artefact("carvex-close-asks-to-stop.png"));
  ASSERT_TRUE(desktop.Key(question[0], "Return"));  // Yes
  std::vector<unsigned long> message;
  ASSERT_TRUE(xsession::WaitUntil([&] {
    message = desktop.Windows("Carvex");
    return !message.empty() && message[0] != question[0];
  })) << "no message after the stop";
  EXPECT_TRUE(carvex.Running());
  EXPECT_FALSE(desktop.Windows("Carvex!").empty()) << "the window went before its message";
  desktop.Screenshot(Artefact("carvex-close-stopped-message.png"));
  ASSERT_TRUE(desktop.Key(message[0], "Return"));
  EXPECT_EQ(carvex.Wait(), 0) << "the program did not end after the stop";
  const std::vector<unsigned long> after = desktop.Windows("Carvex!");
  EXPECT_EQ(std::find(after.begin(), after.end(), win), after.end()) << "the window stayed";
  EXPECT_EQ(NamesIn(dir.path().string()), set) << "the stopped join left something";
}

// The toolkit's own chooser follows the desktop's scale like the windows:
// at 192 dpi it is twice its 96-dpi size, and every text in it fits.
TEST_F(WindowTest, TheToolkitsChooserScalesLikeTheWindows) {
  testutil::ScopedTempDir dir;
  testutil::WriteFile(dir.Path("film.000"), "ZQ0001x");
  ui::SetFileChooserFn({});
  ::setenv("CARVEX_FILE_CHOOSER", "fltk", 1);
  const Fl_Fontsize normalSize = FL_NORMAL_SIZE;
  struct Seen {
    int w = 0, h = 0;
    std::vector<std::string> problems;
    xsession::Desktop* desktop;
    std::string shot;
  };
  std::vector<Seen> seen;
  for (int dpi : {96, 192}) {
    ui::SetScale(dpi / 96.0);
    FL_NORMAL_SIZE = ui::DialogFontSize();  // as the program sets it at start
    seen.push_back({0, 0, {}, &desktop, Artefact("fltk-chooser-" + std::to_string(dpi) + "dpi.png")});
    Fl::add_timeout(
        1.0,
        [](void* data) {
          auto* s = static_cast<Seen*>(data);
          Fl_Window* w = Fl::first_window();
          if (w == nullptr) return;
          // Drawn before it is taken.
          for (int i = 0; i < 20; ++i) Fl::wait(0.02);
          s->desktop->Screenshot(s->shot);
          s->w = w->w();
          s->h = w->h();
          const auto visit = [&](auto& self, Fl_Widget* widget) -> void {
            if (!widget->visible()) return;
            if (widget->label() != nullptr && *widget->label() != '\0' &&
                widget->image() == nullptr && widget != w) {
              fl_font(widget->labelfont(), widget->labelsize());
              int tw = 0, th = 0;
              fl_measure(widget->label(), tw, th, 0);
              const Fl_Align a = widget->align();
              if ((a & FL_ALIGN_INSIDE) == 0 && (a & FL_ALIGN_LEFT) != 0) {
                if (tw > widget->x()) s->problems.push_back(std::string(widget->label()) + " cut off");
              } else if (dynamic_cast<Fl_Button*>(widget) != nullptr &&
                         tw > widget->w() - 2 * Fl::box_dx(widget->box())) {
                s->problems.push_back(std::string(widget->label()) + " wider than its button");
              }
            }
            if (widget->x() + widget->w() > w->w() || widget->y() + widget->h() > w->h())
              if (widget != w) s->problems.push_back("a widget outside the window");
            if (Fl_Group* g = widget->as_group())
              for (int i = 0; i < g->children(); ++i) self(self, g->child(i));
          };
          visit(visit, w);
          w->do_callback();  // the close box: cancels
        },
        &seen.back());
    ui::ChooserRequest request;
    request.title = "Open";
    request.initialPath = dir.Path("film.000");
    request.filterLabel = "Carvex!(*.000)";
    request.pattern = "*.000";
    request.mustExist = true;
    EXPECT_FALSE(ui::RunFileChooser(request));
    EXPECT_EQ(seen.back().problems, std::vector<std::string>{}) << dpi << " dpi";
  }
  FL_NORMAL_SIZE = normalSize;
  ::unsetenv("CARVEX_FILE_CHOOSER");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_GT(seen[0].w, 0);
  EXPECT_NEAR(seen[1].w, 2 * seen[0].w, 2);
  EXPECT_NEAR(seen[1].h, 2 * seen[0].h, 2);
}

}  // namespace
}  // namespace carvex
