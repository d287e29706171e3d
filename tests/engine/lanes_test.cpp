// The engine's lanes: how many are started, which run where, and what each
// parallel path does when the system cannot start one (the start hook fails
// it as a system out of threads does).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "engine/Lanes.h"
#include "engine/digest/RecoveryDigests.h"
#include "engine/ops/Operations.h"
#include "engine/ops/Repair.h"
#include "engine/ops/Verify.h"
#include "formats/PieceName.h"
#include "tests/support/TestUtil.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using testutil::RandomBytes;
using testutil::ReadFile;
using testutil::RecordingReporter;
using testutil::ScopedTempDir;
using testutil::WriteFile;

constexpr int kNoFault = -1;

// Fails starting lane |from| and every lane after it while it lives.
class FailLanesFrom {
 public:
  explicit FailLanesFrom(int from) {
    if (from != kNoFault) SetLaneStartHook([from](int lane) { return lane < from; });
  }
  ~FailLanesFrom() { SetLaneStartHook(nullptr); }
  FailLanesFrom(const FailLanesFrom&) = delete;
  FailLanesFrom& operator=(const FailLanesFrom&) = delete;
};

int Cores() { return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u)); }

TEST(LaneCountTest, IsWhatIsWantedUpToOnePerCore) {
  const std::size_t cores = static_cast<std::size_t>(Cores());
  const std::map<std::size_t, int> cases = {{0, 0},
                                            {1, 1},
                                            {cores, Cores()},
                                            {cores + 3, Cores()},
                                            {SIZE_MAX, Cores()}};
  for (const auto& [wanted, lanes] : cases) EXPECT_EQ(LaneCount(wanted), lanes) << wanted;
}

// Where each lane ran, by its number.
struct LaneLog {
  void Ran(int lane) {
    const std::lock_guard<std::mutex> lock(mutex);
    threads.emplace(lane, std::this_thread::get_id());
  }
  std::mutex mutex;
  std::multimap<int, std::thread::id> threads;
};

// Each lane started runs once, on a thread of its own; the first lane that
// cannot start ends the starting, and the lanes before it run on.
TEST(LaneThreadsTest, RunsEachLaneStartedOnceOnItsOwnThreadUpToTheFirstThatCannotStart) {
  constexpr int kLanes = 4;
  for (const int fail_from : {kNoFault, 0, 2}) {
    SCOPED_TRACE(fail_from);
    const int want_started = fail_from == kNoFault ? kLanes : fail_from;
    LaneLog log;
    {
      const FailLanesFrom fault(fail_from);
      LaneThreads lanes;
      EXPECT_EQ(lanes.Start(kLanes, [&](int lane) { log.Ran(lane); }), want_started);
      EXPECT_EQ(lanes.started(), want_started);
      lanes.Join();
      EXPECT_EQ(lanes.started(), 0);
    }
    ASSERT_EQ(log.threads.size(), static_cast<std::size_t>(want_started));
    std::set<std::thread::id> ids;
    for (int lane = 0; lane < want_started; ++lane) {
      ASSERT_EQ(log.threads.count(lane), 1u) << lane;
      EXPECT_NE(log.threads.find(lane)->second, std::this_thread::get_id()) << lane;
      ids.insert(log.threads.find(lane)->second);
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(want_started));
  }
}

// Every lane runs once and all are done on return: the last on the calling
// thread, and any that cannot start there too.
TEST(RunOnLanesTest, RunsEveryLaneOnceTheLastAndThoseWithNoThreadOnTheCaller) {
  constexpr int kLanes = 3;
  for (const int fail_from : {kNoFault, 0, 1}) {
    SCOPED_TRACE(fail_from);
    LaneLog log;
    std::atomic<bool> slow_lane_done{false};
    {
      const FailLanesFrom fault(fail_from);
      RunOnLanes(kLanes, [&](int lane) {
        if (lane == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          slow_lane_done = true;
        }
        log.Ran(lane);
      });
    }
    EXPECT_TRUE(slow_lane_done);
    ASSERT_EQ(log.threads.size(), static_cast<std::size_t>(kLanes));
    for (int lane = 0; lane < kLanes; ++lane) {
      ASSERT_EQ(log.threads.count(lane), 1u) << lane;
      const bool on_caller = lane == kLanes - 1 || (fail_from != kNoFault && lane >= fail_from);
      EXPECT_EQ(log.threads.find(lane)->second == std::this_thread::get_id(), on_caller) << lane;
    }
  }
}

// The parallel paths when lanes cannot be had, each as it has always met
// it: the digest ring beside a split's copy fails the split with its
// memory message; verify fails so only when no worker at all starts; the
// recovery pass, the scan of recovery files and the rebuild work on the
// calling thread and write the same bytes.
class LaneFallbackTest : public ::testing::Test {
 protected:
  // Splits |data| into 10 KB pieces with two recovery blocks, with or
  // without the checksum file; returns whether the split ran.
  bool Split(const std::string& data, bool checksums) {
    WriteFile(dir.Path("source"), data);
    RunSettings s;
    s.unit = Unit::kKB;
    s.size_index = 0;
    s.source_path = dir.Path("source");
    s.destination_path = dir.Path("set.000");
    s.recovery_blocks = 2;
    s.write_checksum = checksums;
    const bool ran = splitter.Run(s);
    fs::remove(dir.Path("source"));
    return ran;
  }

  ScopedTempDir dir;
  RecordingReporter reporter;
  Splitter splitter{reporter};
};

TEST_F(LaneFallbackTest, TheSplitsDigestRingFailsTheSplitWithItsMemoryMessage) {
  // Lane 1 failing leaves lane 0 started: it must be stopped, not left
  // waiting for blocks.
  for (const int fail_from : {0, 1}) {
    SCOPED_TRACE(fail_from);
    const FailLanesFrom fault(fail_from);
    reporter.messages.clear();
    EXPECT_FALSE(Split(RandomBytes(30000, 3), true));
    ASSERT_FALSE(reporter.messages.empty());
    EXPECT_EQ(reporter.messages.back(), kMsgNoMemory);
  }
}

TEST_F(LaneFallbackTest, VerifyFailsWithItsMemoryMessageOnlyWhenNoWorkerStarts) {
  ASSERT_TRUE(Split(RandomBytes(50000, 4), true));
  const std::string piece0 = dir.Path("set.000");
  const VerifyReport with_lanes = VerifySet(piece0, reporter);
  ASSERT_TRUE(with_lanes.Good());
  {
    const FailLanesFrom fault(0);
    try {
      VerifySet(piece0, reporter);
      ADD_FAILURE() << "verified with no worker";
    } catch (const OperationError& e) {
      EXPECT_STREQ(e.what(), kMsgNoMemory);
    }
  }
  const FailLanesFrom fault(1);
  const VerifyReport report = VerifySet(piece0, reporter);
  EXPECT_TRUE(report.Good());
  EXPECT_EQ(report.vouched, with_lanes.vouched);
}

// Without the checksum file the recovery pass takes the recovery blocks'
// digests on window lanes and multiplies in two halves; with no lane (or
// only some of the window lanes) all of it runs on the calling thread, to
// the same recovery files. The rebuild, after the scan of those files,
// likewise restores the exact piece.
TEST_F(LaneFallbackTest, RecoveryFilesAndRebuiltPiecesAreTheSameWithoutLanes) {
  const std::string data = RandomBytes(5 * 10240 + 77, 11);
  ASSERT_TRUE(Split(data, false));
  const std::map<std::string, std::string> with_lanes = testutil::Snapshot(dir);
  const std::string piece2 = dir.Path(formats::PieceName("set.000", 2));
  for (const int fail_from : {0, 1}) {
    SCOPED_TRACE(fail_from);
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
    std::atomic<int> window_lane_calls{0};
    SetWindowLaneHook([&](int) { ++window_lane_calls; });
    {
      const FailLanesFrom fault(fail_from);
      ASSERT_TRUE(Split(data, false));
      EXPECT_TRUE(testutil::Snapshot(dir) == with_lanes);

      fs::remove(piece2);
      const std::vector<std::string> rebuilt = RepairSet(dir.Path("set.000"), reporter).rebuilt;
      EXPECT_EQ(rebuilt.size(), 1u);
      EXPECT_TRUE(testutil::Snapshot(dir) == with_lanes);
    }
    SetWindowLaneHook(nullptr);
    // With lane 0 started, a one-core processor runs its one window lane.
    if (fail_from == 0) {
      EXPECT_EQ(window_lane_calls, 0) << "a window lane ran";
    }
  }
}

}  // namespace
}  // namespace engine
