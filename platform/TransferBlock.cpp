/*
 * Hands out uninitialized heap blocks without throwing: a hook's refusal and a failed allocation
 * both reach the caller as the same null.
 */
#include "platform/TransferBlock.h"

#include <new>
#include <utility>

namespace platform {
namespace {

std::function<bool(std::size_t)>& Hook() {
  static std::function<bool(std::size_t)> hook;
  return hook;
}

}  // namespace

Block AllocateBlock(std::size_t size) {
  if (Hook() && !Hook()(size)) return nullptr;
  return Block(new (std::nothrow) char[size]);
}

void SetAllocationHook(std::function<bool(std::size_t)> hook) { Hook() = std::move(hook); }

}  // namespace platform
