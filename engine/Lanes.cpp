/*
 * Starts and joins worker threads, carrying on with fewer when the system refuses one. RunOnLanes
 * builds on LaneThreads and does the work of unstarted lanes on the calling thread.
 */
#include "engine/Lanes.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace engine {
namespace {

std::function<bool(int)>& StartHook() {
  static std::function<bool(int)> hook;
  return hook;
}

}  // namespace

int LaneCount(std::size_t wanted) {
  const std::size_t cores = std::max(std::thread::hardware_concurrency(), 1u);
  return static_cast<int>(std::min(wanted, cores));
}

int LaneThreads::Start(int count, std::function<void(int lane)> work) {
  // The threads call work_ through this, so it must not change until they are joined.
  work_ = std::move(work);
  try {
    for (int lane = 0; lane < count; ++lane) {
      if (StartHook() && !StartHook()(lane))
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      threads_.emplace_back([this, lane] { work_(lane); });
    }
  } catch (const std::system_error&) {
    // No thread to be had: the system is out of memory or of processes.
    // The lanes started run on.
  }
  return started();
}

void LaneThreads::Join() {
  for (std::jthread& thread : threads_) thread.join();
  threads_.clear();
}

// With a count of 4, lanes 0 to 2 get threads and 3 runs here; if only lane 0 started, 1 and 2
// follow here.
void RunOnLanes(int count, const std::function<void(int lane)>& work) {
  if (count <= 0) return;
  LaneThreads others;
  const int started = others.Start(count - 1, work);
  work(count - 1);
  for (int lane = started; lane < count - 1; ++lane) work(lane);
  others.Join();
}

void SetLaneStartHook(std::function<bool(int lane)> hook) { StartHook() = std::move(hook); }

}  // namespace engine
