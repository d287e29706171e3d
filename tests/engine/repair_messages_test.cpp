// What a join, verify and repair say about a set its recovery files cannot
// make whole, and what a join that asks first asks: every piece named.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/ops/Operations.h"
#include "engine/ops/Repair.h"
#include "tests/support/TestUtil.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using testutil::Exists;
using testutil::RandomBytes;
using testutil::ReadFile;
using testutil::ScopedTempDir;
using testutil::WriteFile;
using testutil::Snapshot;

constexpr std::int64_t kKB10 = 10240;  // the 10KB entry of the KB list

// Records the messages and the questions, and answers every question with
// |answer|.
class AskedReporter final : public testutil::MessageReporter {
 public:
  bool Confirm(const std::string& question) override {
    questions.push_back(question);
    return answer;
  }
  std::vector<std::string> questions;
  bool answer = false;
};

void Flip(const std::string& path, std::size_t offset) {
  std::string bytes = ReadFile(path);
  bytes[offset] = static_cast<char>(~bytes[offset]);
  WriteFile(path, bytes);
}

class RepairMessagesTest : public ::testing::Test {
 protected:
  // set.000 to set.005 (10 KB pieces) with |blocks| recovery blocks.
  void SplitSet(int blocks) {
    WriteFile(dir.Path("source"), data);
    RunSettings s;
    s.unit = Unit::kKB;
    s.source_path = dir.Path("source");
    s.destination_path = dir.Path("set.000");
    s.recovery_blocks = blocks;
    ASSERT_TRUE(splitter.Run(s));
    fs::remove(dir.Path("source"));
    ASSERT_TRUE(Exists(dir.Path("set.005")));
    ASSERT_FALSE(Exists(dir.Path("set.006")));
    reporter.messages.clear();
  }

  bool Splice(bool ask) {
    RunSettings s;
    s.operation = Operation::kSplice;
    s.source_path = dir.Path("set.000");
    s.destination_path = dir.Path("joined");
    s.ask_before_rebuilding = ask;
    return splitter.Run(s);
  }

  ScopedTempDir dir;
  AskedReporter reporter;
  Splitter splitter{reporter};
  const std::string data = RandomBytes(5 * kKB10 + 77, 21);
};

// Past repair, every message says which pieces to fetch again or how many
// more recovery blocks would do, after what it said before.
TEST_F(RepairMessagesTest, TooManyBadPiecesAreNamedWithWhatWouldMendThem) {
  struct Case {
    const char* what;
    int blocks;
    std::vector<const char*> lost;
    std::vector<const char*> flipped;
    bool volumes_lost;
    const char* says;  // after "<piece0>": "
  };
  const Case cases[] = {
      {"two missing, one block", 1, {"set.005", "set.002"}, {}, false,
       "2 pieces missing; the recovery files (set.par2) can rebuild 1 of them: "
       "fetch set.002 or set.005 again, or 1 more recovery block"},
      {"three missing, one block", 1, {"set.001", "set.002", "set.003"}, {}, false,
       "3 pieces missing; the recovery files (set.par2) can rebuild 1 of them: "
       "fetch any 2 of set.001, set.002 and set.003 again, or 2 more recovery blocks"},
      {"one missing, one damaged, one block", 1, {"set.003"}, {"set.001"}, false,
       "1 piece missing, 1 damaged; the recovery files (set.par2) can rebuild 1 of them: "
       "fetch set.001 or set.003 again, or 1 more recovery block"},
      {"two missing, the volumes lost", 2, {"set.001", "set.004"}, {}, true,
       "2 pieces missing; the recovery files (set.par2) can rebuild 0 of them: "
       "fetch set.001 and set.004 again, or 2 more recovery blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
    SplitSet(c.blocks);
    for (const char* name : c.lost) fs::remove(dir.Path(name));
    for (const char* name : c.flipped) Flip(dir.Path(name), 100);
    if (c.volumes_lost)
      for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename().string().find(".vol") != std::string::npos)
          fs::remove(entry.path());
    const std::string piece0 = dir.Path("set.000");
    const auto before = Snapshot(dir);

    EXPECT_FALSE(Splice(false));
    EXPECT_EQ(reporter.messages,
              std::vector<std::string>{"Cannot join \"" + piece0 + "\": " + c.says +
                                       ". Nothing was written."});
    try {
      RepairSet(piece0, reporter);
      ADD_FAILURE() << "repaired what it cannot";
    } catch (const OperationError& e) {
      EXPECT_EQ(e.what(), "Cannot repair \"" + piece0 + "\": " + c.says + ".");
    }
    VerifyReport report;
    EXPECT_EQ(RecoveryVerdict(piece0, reporter, report), std::optional<std::string>(c.says));
    EXPECT_TRUE(Snapshot(dir) == before);
    reporter.messages.clear();
  }
}

// The window's join asks before it rebuilds, naming the damaged piece the
// lengths alone do not show beside the missing ones; no leaves the set and
// the destination as they were, yes joins without a word of the rebuild.
TEST_F(RepairMessagesTest, AJoinThatAsksNamesEveryPieceItWillRebuild) {
  SplitSet(3);
  fs::remove(dir.Path("set.002"));
  fs::remove(dir.Path("set.004"));
  Flip(dir.Path("set.001"), 5000);
  const std::string question =
      "set.001 is damaged and set.002 and set.004 are missing. "
      "Rebuild them from the recovery files?";
  const auto before = Snapshot(dir);

  EXPECT_FALSE(Splice(true));
  EXPECT_EQ(reporter.questions, std::vector<std::string>{question});
  ASSERT_EQ(reporter.messages.size(), 1u);
  EXPECT_NE(reporter.messages[0].find("set.002"), std::string::npos) << reporter.messages[0];
  EXPECT_TRUE(Snapshot(dir) == before);

  reporter.questions.clear();
  reporter.messages.clear();
  reporter.answer = true;
  EXPECT_TRUE(Splice(true));
  EXPECT_EQ(reporter.questions, std::vector<std::string>{question});
  EXPECT_EQ(reporter.messages, std::vector<std::string>{kMsgSuccess});
  EXPECT_TRUE(ReadFile(dir.Path("joined")) == data);

  // Without asking, the join says what it rebuilt, the damaged piece too.
  fs::remove(dir.Path("joined"));
  reporter.questions.clear();
  reporter.messages.clear();
  EXPECT_TRUE(Splice(false));
  EXPECT_TRUE(reporter.questions.empty());
  EXPECT_EQ(reporter.messages,
            (std::vector<std::string>{"Rebuilt set.001, set.002, set.004 from the recovery files.",
                                      kMsgSuccess}));
  EXPECT_TRUE(ReadFile(dir.Path("joined")) == data);
}

}  // namespace
}  // namespace engine
