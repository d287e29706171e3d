// Threads for the engine's parallel work (lanes), started, counted and
// joined in one place. Every parallel path takes its number of lanes from
// LaneCount and starts them through LaneThreads or RunOnLanes, so the
// number of cores is read once and a lane the system cannot start (out of
// memory or of processes) is met the same way everywhere: the lanes before
// it run, and the caller decides what fewer lanes mean for its work.
// How the lanes share their work and wait for each other stays with each
// caller.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace engine {

// Lanes for work that could use |wanted| of them: at most one per core of
// the processor, and none when nothing is wanted. A processor that does
// not tell its cores counts as one.
int LaneCount(std::size_t wanted);

// Lanes on threads of their own, numbered from 0, each running the work it
// was started with with its number. Joined by Join or on destruction.
class LaneThreads {
 public:
  LaneThreads() = default;
  ~LaneThreads() { Join(); }
  LaneThreads(const LaneThreads&) = delete;
  LaneThreads& operator=(const LaneThreads&) = delete;

  // Starts lanes 0 to |count| - 1, each calling |work|(lane), and stops at
  // the first lane the system cannot start; returns how many started.
  // REQUIRES: no lane started, or all joined.
  int Start(int count, std::function<void(int lane)> work);
  int started() const { return static_cast<int>(threads_.size()); }
  // Waits for every lane started to return; the caller has told them to.
  void Join();

 private:
  std::function<void(int)> work_;
  std::vector<std::jthread> threads_;
};

// Runs |work|(0) to |work|(|count| - 1) and returns once every one has:
// lanes 0 to |count| - 2 on threads of their own, the last on the calling
// thread, and any lane that cannot be started on the calling thread after
// its own. For fork-join work the caller has a share of.
void RunOnLanes(int count, const std::function<void(int lane)>& work);

// Test seam: a hook asked before each lane is started; false makes the
// start fail as the system's failing to start a thread does. Empty (the
// default): every lane is started. Set it only while no lanes start.
void SetLaneStartHook(std::function<bool(int lane)> hook);

}  // namespace engine
