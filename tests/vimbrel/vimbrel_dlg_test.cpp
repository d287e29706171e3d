// The extractor's dialog built for real but never shown: what it proposes,
// what its browse button asks the chooser for, and which exit status it
// hands over when the program must end. Messages and the chooser go through
// the platform's test seams, so nothing blocks. The toolkit still wants a
// display for the window icon, so a private X server stands by.
#include <FL/Fl_Double_Window.H>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "formats/Coding.h"
#include "formats/SetFormat.h"
#include "tests/support/TestUtil.h"
#include "tests/support/XSession.h"
#include "ui/Chooser.h"
#include "ui/Messages.h"
#include "ui/WidgetReporter.h"
#include "ui/Widgets.h"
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
    display_ = std::make_unique<xsession::VirtualDisplay>();
    ::setenv("DISPLAY", display_->name().c_str(), 1);
  }
  static void TearDownTestSuite() { display_.reset(); }

  VimbrelDlgTest() {
    ui::SetMessageBoxFn([this](const std::string& title, const std::string& text) {
      titles.push_back(title);
      messages.push_back(text);
    });
    ui::SetFileChooserFn([this](const ui::ChooserRequest& r) {
      requests.push_back(r);
      return chooserAnswer;
    });
  }
  ~VimbrelDlgTest() override {
    ui::SetMessageBoxFn({});
    ui::SetFileChooserFn({});
  }

  std::unique_ptr<CVimbrelDlg> MakeDialog(const std::string& piece0) {
    return std::make_unique<CVimbrelDlg>([this](int status) { ended.push_back(status); }, piece0);
  }

  static std::unique_ptr<xsession::VirtualDisplay> display_;

  ScopedTempDir dir;
  std::vector<std::string> titles;
  std::vector<std::string> messages;
  std::vector<ui::ChooserRequest> requests;
  std::optional<std::string> chooserAnswer;
  std::vector<int> ended;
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
  // Changed by #12: a set that is not whole is refused before anything is
  // written.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("big")));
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
