// The splitter's window joining a set that lost pieces, with recovery files
// beside it: the real dialog, headless, its message boxes and questions
// answered by the fakes. The window asks before anything is rebuilt.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "carvex/CarvexDlg.h"
#include "engine/ops/Operations.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/TestUtil.h"

namespace carvex {
namespace {

namespace fs = std::filesystem;

using testutil::Snapshot;

class RepairDialogTest : public ::testing::Test {
 protected:
  // film.000 to film.003 (10 KB pieces) with one recovery block, written
  // as carvex-cli writes them.
  RepairDialogTest() {
    testutil::WriteFile(dir.Path("film"), data);
    testutil::RecordingReporter quiet;
    engine::Splitter splitter(quiet);
    engine::RunSettings s;
    s.unit = engine::Unit::kKB;
    s.source_path = dir.Path("film");
    s.destination_path = dir.Path("film.000");
    s.recovery_blocks = 1;
    EXPECT_TRUE(splitter.Run(s));
    fs::remove(dir.Path("film"));
    EXPECT_TRUE(testutil::Exists(dir.Path("film.par2")));
  }

  // Splice from |piece0| into "joined", as a file dropped on the window and
  // Splice pressed.
  void Splice(const std::string& piece0) {
    dlg.OpenFromOutside({dir.Path(piece0)});
    fakes.chosen.push_back(dir.Path("joined"));
    dlg.OnSave();
    dlg.OnRun();
  }

  testutil::ScopedTempDir dir;
  const std::string data = testutil::RandomBytes(3 * 10240 + 500, 31);
  testutil::FakeDialogs fakes;
  CCarvexDlg dlg;
};

TEST_F(RepairDialogTest, ASpliceAsksBeforeRebuildingAMissingPiece) {
  fs::remove(dir.Path("film.002"));
  const auto before = Snapshot(dir);

  Splice("film.000");  // No: the join fails as it would without recovery files
  EXPECT_EQ(fakes.questions,
            std::vector<std::string>{"film.002 is missing. Rebuild it from the recovery files?"});
  ASSERT_EQ(fakes.messages.size(), 1u);
  EXPECT_NE(fakes.messages[0].find("film.002"), std::string::npos) << fakes.messages[0];
  EXPECT_NE(fakes.messages[0].find("missing"), std::string::npos) << fakes.messages[0];
  EXPECT_TRUE(Snapshot(dir) == before);

  fakes.questions.clear();
  fakes.messages.clear();
  fakes.answer = true;
  Splice("film.000");  // Yes: rebuilt aside and joined, no box in the middle
  EXPECT_EQ(fakes.questions,
            std::vector<std::string>{"film.002 is missing. Rebuild it from the recovery files?"});
  EXPECT_EQ(fakes.messages, std::vector<std::string>{engine::kMsgSuccess});
  EXPECT_TRUE(testutil::ReadFile(dir.Path("joined")) == data);
  EXPECT_FALSE(testutil::Exists(dir.Path("film.002")));
}

// A set that lost piece 0 is joined from the window as from carvex-cli:
// the name is taken though it does not exist, and the question follows.
TEST_F(RepairDialogTest, ALostPieceZeroIsJoinedWhenTheRecoveryFilesCanRebuildIt) {
  fs::remove(dir.Path("film.000"));
  fakes.answer = true;
  Splice("film.000");
  EXPECT_EQ(dlg.intOperation(), 1);
  EXPECT_EQ(fakes.questions,
            std::vector<std::string>{"film.000 is missing. Rebuild it from the recovery files?"});
  EXPECT_EQ(fakes.messages, std::vector<std::string>{engine::kMsgSuccess});
  EXPECT_TRUE(testutil::ReadFile(dir.Path("joined")) == data);

  // The Open chooser of a splice takes that name too, and no other missing
  // one.
  fakes.chosen.push_back(dir.Path("film.000"));
  dlg.OnOpen();
  ASSERT_FALSE(fakes.requests.empty());
  const ui::ChooserRequest& open = fakes.requests.back();
  EXPECT_FALSE(open.save);
  ASSERT_TRUE(open.acceptMissing);
  EXPECT_TRUE(open.acceptMissing(dir.Path("film.000")));
  EXPECT_FALSE(open.acceptMissing(dir.Path("other.000")));
  EXPECT_FALSE(open.acceptMissing(dir.Path("film.001")));

  // Without recovery files a missing piece 0 is refused as before.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().extension() == ".par2") fs::remove(entry.path());
  fakes.messages.clear();
  dlg.OpenFromOutside({dir.Path("film.000")});
  ASSERT_EQ(fakes.messages.size(), 1u);
  EXPECT_EQ(fakes.messages[0],
            "Cannot open \"" + dir.Path("film.000") + "\": No such file or directory");
  EXPECT_FALSE(open.acceptMissing(dir.Path("film.000")));
}

}  // namespace
}  // namespace carvex
