// The extractor program end to end: a self-extracting set is written by the
// splitter's operation code (the test driver) with the image the built
// splitter carries, then piece 0 is run on a private X server and driven
// with keys and clicks like a user would. Nothing here calls the
// extraction code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "tests/support/TestUtil.h"
#include "tests/support/XSession.h"

namespace {

using testutil::Exists;
using testutil::RandomBytes;
using testutil::ReadFile;
using testutil::ScopedTempDir;
using testutil::WriteFile;
using xsession::Child;
using xsession::Desktop;
using xsession::VirtualDisplay;
using xsession::WaitUntil;

namespace fs = std::filesystem;

constexpr char kTitle[] = "Vimbrel";
// The dialog's size in pixels: 254 x 69 dialog units.
constexpr int kDialogWidth = 254 * 6 / 4;
constexpr int kDialogHeight = 69 * 13 / 8;
// The centre of the Exit button (197, 26, 50 x 14 dialog units).
constexpr int kExitX = (197 + 25) * 6 / 4;
constexpr int kExitY = (26 + 7) * 13 / 8;

constexpr std::int64_t kPieceSize = 1447034;  // MB entry 0
// A source of four pieces: piece 0's slice and three numbered pieces.
constexpr std::size_t kSourceSize = 4 * 1024 * 1024 + 12345;

// For the shell; the paths the tests make hold no single quote.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

std::string Artefact(const std::string& name) { return std::string(ARTEFACT_DIR) + "/" + name; }

class ExtractorE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.ok()) << "Xvfb did not start";
    source_ = RandomBytes(kSourceSize, 4242);
    WriteFile(dir_.Path("film.src"), source_);
  }

  // Writes the set whose piece 0 is |piece0| with the built splitter's
  // image, and |recovery_blocks| blocks of recovery files beside it.
  void WriteSet(const std::string& piece0, int recovery_blocks = 0) {
    const std::string command = Quoted(SFX_DRIVER) + " " + Quoted(dir_.Path("film.src")) + " " +
                                Quoted(piece0) + " " + Quoted(CARVEX_BINARY) + " " +
                                std::to_string(recovery_blocks);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  bool IsDialog(unsigned long w) const {
    const xsession::Size s = desktop_.SizeOf(w);
    return s.width == kDialogWidth && s.height == kDialogHeight;
  }

  // The one window titled "Vimbrel" that passes |want|, once it is shown.
  unsigned long WaitForWindow(bool dialog) {
    unsigned long found = 0;
    WaitUntil([&] {
      for (unsigned long w : desktop_.Windows(kTitle)) {
        if (IsDialog(w) == dialog) found = w;
      }
      return found != 0;
    });
    if (found == 0) {
      for (unsigned long w : desktop_.Windows(kTitle)) {
        const xsession::Size sz = desktop_.SizeOf(w);
        ADD_FAILURE() << "window " << w << " is " << sz.width << "x" << sz.height;
      }
    }
    return found;
  }
  unsigned long WaitForDialog() { return WaitForWindow(true); }
  unsigned long WaitForMessage() { return WaitForWindow(false); }

  bool WaitGone(unsigned long window) {
    return WaitUntil([&] {
      for (unsigned long w : desktop_.Windows(kTitle)) {
        if (w == window) return false;
      }
      return true;
    });
  }

  // Presses OK on the message box now shown; false if none came.
  bool DismissMessage(const std::string& screenshot = {}) {
    const unsigned long box = WaitForMessage();
    if (box == 0) return false;
    if (!screenshot.empty()) desktop_.Screenshot(Artefact(screenshot));
    return desktop_.Key(box, "Return") && WaitGone(box);
  }

  std::int64_t ImageSize() const { return static_cast<std::int64_t>(fs::file_size(VIMBREL_IMAGE)); }

  VirtualDisplay display_;
  Desktop desktop_{display_.name()};
  ScopedTempDir dir_;
  std::string source_;
};

TEST_F(ExtractorE2ETest, RebuildsTheSourceFromPieceZeroStartedInItsFolder) {
  WriteSet(dir_.Path("film.exe"));
  ASSERT_TRUE(Exists(dir_.Path("film.003")));
  ASSERT_FALSE(Exists(dir_.Path("film.004")));

  Child app({dir_.Path("film.exe")}, dir_.path().string(), display_.name());
  const unsigned long dialog = WaitForDialog();
  ASSERT_NE(dialog, 0u) << "the dialog was not shown";
  desktop_.Screenshot(Artefact("vimbrel-window.png"));

  ASSERT_TRUE(desktop_.Key(dialog, "Return"));  // Extract is the default button
  ASSERT_TRUE(DismissMessage("vimbrel-success.png"));
  EXPECT_TRUE(app.Running()) << "the dialog stays open after a success";

  ASSERT_TRUE(desktop_.RequestClose(dialog));  // the close box
  EXPECT_EQ(app.Wait(), 0);
  EXPECT_TRUE(ReadFile(dir_.Path("film")) == source_) << "the rebuilt file differs from the source";
}

TEST_F(ExtractorE2ETest, PieceZeroStartedFromAnotherFolderStillFindsItsPieces) {
  WriteSet(dir_.Path("film.exe"));
  ScopedTempDir elsewhere;

  Child app({dir_.Path("film.exe")}, elsewhere.path().string(), display_.name());
  const unsigned long dialog = WaitForDialog();
  ASSERT_NE(dialog, 0u) << "the dialog was not shown";
  ASSERT_TRUE(desktop_.Key(dialog, "Return"));
  ASSERT_TRUE(DismissMessage());

  ASSERT_TRUE(desktop_.Key(dialog, "Escape"));
  EXPECT_EQ(app.Wait(), 0);
  EXPECT_TRUE(ReadFile(dir_.Path("film")) == source_) << "the rebuilt file differs from the source";
  EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "nothing is written to the working folder";
}

TEST_F(ExtractorE2ETest, MissingPieceEndsWithStatusOneAndWritesNothing) {
  WriteSet(dir_.Path("film.exe"));
  ASSERT_TRUE(fs::remove(dir_.Path("film.002")));

  Child app({dir_.Path("film.exe")}, dir_.path().string(), display_.name());
  const unsigned long dialog = WaitForDialog();
  ASSERT_NE(dialog, 0u) << "the dialog was not shown";
  ASSERT_TRUE(desktop_.Key(dialog, "Return"));
  ASSERT_TRUE(DismissMessage("vimbrel-missing-piece.png"));

  EXPECT_EQ(app.Wait(), 1);
  // The set is checked whole first; nothing is written.
  EXPECT_FALSE(fs::exists(dir_.Path("film")));
}

// A piece lost on the way, recovery files beside the set: Extract asks
// before it rebuilds. No (Escape) ends as a missing piece always has; Yes
// rebuilds the piece away from the set and the file comes back whole.
TEST_F(ExtractorE2ETest, AMissingPieceIsRebuiltFromTheRecoveryFilesAfterTheQuestion) {
  WriteSet(dir_.Path("film.exe"), 1);
  ASSERT_TRUE(Exists(dir_.Path("film.par2")));
  ASSERT_TRUE(fs::remove(dir_.Path("film.002")));

  for (const bool agree : {false, true}) {
    SCOPED_TRACE(agree ? "yes" : "no");
    Child app({dir_.Path("film.exe")}, dir_.path().string(), display_.name());
    const unsigned long dialog = WaitForDialog();
    ASSERT_NE(dialog, 0u) << "the dialog was not shown";
    ASSERT_TRUE(desktop_.Key(dialog, "Return"));
    const unsigned long question = WaitForMessage();
    ASSERT_NE(question, 0u) << "nothing was asked";
    if (agree) desktop_.Screenshot(Artefact("vimbrel-rebuild-question.png"));
    ASSERT_TRUE(desktop_.Key(question, agree ? "alt+y" : "Escape"));
    ASSERT_TRUE(WaitGone(question));
    ASSERT_TRUE(DismissMessage(agree ? "vimbrel-rebuilt.png" : ""));
    if (agree) {
      EXPECT_TRUE(app.Running()) << "the dialog stays open after a success";
      ASSERT_TRUE(desktop_.RequestClose(dialog));
      EXPECT_EQ(app.Wait(), 0);
      EXPECT_TRUE(ReadFile(dir_.Path("film")) == source_)
          << "the rebuilt file differs from the source";
    } else {
      EXPECT_EQ(app.Wait(), 1) << "declined, the extraction fails";
      EXPECT_FALSE(Exists(dir_.Path("film")));
    }
    EXPECT_FALSE(Exists(dir_.Path("film.002"))) << "the set itself is left as it was";
  }
}

TEST_F(ExtractorE2ETest, BareImageReportsCorruptionAndExitsWithoutTheDialog) {
  const std::string bare = dir_.Path("bare.exe");
  fs::copy_file(VIMBREL_IMAGE, bare);
  fs::permissions(bare, fs::perms::owner_exec, fs::perm_options::add);

  Child app({bare}, dir_.path().string(), display_.name());
  bool dialog_seen = false;
  unsigned long box = 0;
  WaitUntil([&] {
    for (unsigned long w : desktop_.Windows(kTitle)) {
      if (IsDialog(w))
        dialog_seen = true;
      else
        box = w;
    }
    return box != 0 || !app.Running();
  });
  ASSERT_NE(box, 0u) << "no message was shown";
  desktop_.Screenshot(Artefact("vimbrel-corrupted.png"));
  ASSERT_TRUE(desktop_.Key(box, "Return"));

  EXPECT_EQ(app.Wait(), 0);
  EXPECT_FALSE(dialog_seen);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2)
      << "nothing is written beside the image";
}

// Piece 0 named without an extension proposes itself as the destination:
// extracting would empty it before reading it. The splitter writes no such
// name; a set renamed by hand has one, its numbered pieces named by the cut
// of its last three characters.
TEST_F(ExtractorE2ETest, DestinationThatIsPieceZeroIsRefusedAndTheDialogStays) {
  const std::string piece0 = dir_.Path("film");
  WriteSet(dir_.Path("film.exe"));
  fs::rename(dir_.Path("film.exe"), piece0);
  for (const char* number : {"001", "002", "003"})
    fs::rename(dir_.Path(std::string("film.") + number), dir_.Path(std::string("f") + number));
  const std::string before = ReadFile(piece0);

  Child app({piece0}, dir_.path().string(), display_.name());
  const unsigned long dialog = WaitForDialog();
  ASSERT_NE(dialog, 0u) << "the dialog was not shown";
  ASSERT_TRUE(desktop_.Key(dialog, "Return"));
  ASSERT_TRUE(DismissMessage("vimbrel-refused.png"));

  EXPECT_TRUE(app.Running());
  EXPECT_NE(WaitForDialog(), 0u) << "the dialog stays open";
  EXPECT_TRUE(ReadFile(piece0) == before) << "piece 0 was changed";

  ASSERT_TRUE(desktop_.Click(dialog, kExitX, kExitY));
  EXPECT_EQ(app.Wait(), 0);
}

}  // namespace

namespace {

TEST_F(ExtractorE2ETest, RightClickOnTheBackgroundOffersTheAboutBox) {
  WriteSet(dir_.Path("film.exe"));
  Child app({dir_.Path("film.exe")}, dir_.path().string(), display_.name());
  const unsigned long dialog = WaitForDialog();
  ASSERT_NE(dialog, 0u) << "the dialog was not shown";

  // Below the status line, left of the buttons: background. The menu opens
  // at the pointer, its one item just below and right of it.
  const std::size_t windows = desktop_.TopLevelWindows().size();
  ASSERT_TRUE(desktop_.Click(dialog, 150, 100, 3));
  ASSERT_TRUE(WaitUntil([&] { return desktop_.TopLevelWindows().size() > windows; }))
      << "no menu opened";
  ASSERT_TRUE(desktop_.Click(dialog, 160, 108));
  unsigned long about = 0;
  WaitUntil([&] {
    const auto found = desktop_.Windows("About Vimbrel");
    if (!found.empty()) about = found.front();
    return about != 0;
  });
  ASSERT_NE(about, 0u) << "the About box was not shown";
  desktop_.Screenshot(Artefact("vimbrel-about.png"));

  ASSERT_TRUE(desktop_.Key(about, "Escape"));
  EXPECT_TRUE(WaitUntil([&] { return desktop_.Windows("About Vimbrel").empty(); }));
  EXPECT_TRUE(app.Running()) << "closing the About box leaves the dialog open";
  ASSERT_TRUE(desktop_.Key(dialog, "Escape"));
  EXPECT_EQ(app.Wait(), 0);
  EXPECT_FALSE(Exists(dir_.Path("film"))) << "nothing was extracted";
}

}  // namespace
