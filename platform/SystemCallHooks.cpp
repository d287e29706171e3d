// The test seam of both file layers' system calls (platform/SystemCalls.cpp
// and platform/windows/SystemCalls.cpp): the one hook, and what it makes of
// a call. Each side only sets the error the way its system does.
#include <algorithm>
#include <utility>

#include "platform/SystemCalls.h"

namespace platform {
namespace {

FileFaultHook& Hook() {
  static FileFaultHook hook;
  return hook;
}

}  // namespace

void SetFileFaultHook(FileFaultHook hook) { Hook() = std::move(hook); }

int InjectedFault(FileCall call, const std::string& path, std::size_t& count) {
  const FileFaultHook& hook = Hook();
  const Fault fault = hook ? hook(call, path) : Fault();
  if (fault.error == 0) count = std::min(count, fault.limit);
  return fault.error;
}

}  // namespace platform
