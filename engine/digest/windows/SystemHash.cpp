/*
 * Takes incremental digests through Windows CNG handles. Provider keeps one algorithm handle per
 * name for the process, and each SystemHash owns a hash handle made from it. A null hash_ stands
 * for a failed open, create or duplicate: Update then does nothing and Finish gives zeros.
 */
#include "engine/digest/windows/SystemHash.h"

#include <map>
#include <mutex>
#include <string>

namespace engine::win {
namespace {

// One provider handle per algorithm for the whole run: opening one is the
// expensive part, and a handle serves every thread.
BCRYPT_ALG_HANDLE Provider(const wchar_t* algorithm) {
  static std::mutex mutex;
  static std::map<std::wstring, BCRYPT_ALG_HANDLE> providers;
  const std::lock_guard<std::mutex> lock(mutex);
  // The entry goes in before the open, so an algorithm that failed to open stays null and is not
  // tried again.
  auto [it, inserted] = providers.emplace(algorithm, nullptr);
  if (inserted && ::BCryptOpenAlgorithmProvider(&it->second, algorithm, nullptr, 0) != 0)
    it->second = nullptr;
  return it->second;
}

}  // namespace

SystemHash::SystemHash(const wchar_t* algorithm) : algorithm_(Provider(algorithm)) { Begin(); }

SystemHash::~SystemHash() { End(); }

SystemHash::SystemHash(const SystemHash& other) : algorithm_(other.algorithm_) {
  // Duplicating carries over the bytes hashed so far; the two objects then go on independently.
  if (other.hash_ != nullptr &&
      ::BCryptDuplicateHash(other.hash_, &hash_, nullptr, 0, 0) != 0)
    hash_ = nullptr;
}

SystemHash& SystemHash::operator=(const SystemHash& other) {
  if (this == &other) return *this;
  // Frees the old handle and leaves hash_ null, which is what remains if the other object has
  // none.
  End();
  algorithm_ = other.algorithm_;
  if (other.hash_ != nullptr &&
      ::BCryptDuplicateHash(other.hash_, &hash_, nullptr, 0, 0) != 0)
    hash_ = nullptr;
  return *this;
}

void SystemHash::Begin() {
  if (algorithm_ == nullptr ||
      ::BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0) != 0)
    hash_ = nullptr;
}

void SystemHash::End() {
  if (hash_ != nullptr) ::BCryptDestroyHash(hash_);
  hash_ = nullptr;
}

void SystemHash::Update(const void* data, std::size_t size) {
  // BCryptHashData takes a ULONG count and a non-const pointer it only reads.
  auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
  // Sizes beyond ULONG go in slices: 0x50000000 bytes are hashed as 0x40000000, then 0x10000000.
  while (size > 0 && hash_ != nullptr) {
    const auto n = static_cast<ULONG>(size < 0x40000000u ? size : 0x40000000u);
    ::BCryptHashData(hash_, bytes, n, 0);
    bytes += n;
    size -= n;
  }
}

void SystemHash::Finish(unsigned char* digest, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) digest[i] = 0;
  if (hash_ != nullptr) ::BCryptFinishHash(hash_, digest, static_cast<ULONG>(size), 0);
  // A finished CNG hash takes no more data, so a new one replaces it.
  End();
  Begin();
}

}  // namespace engine::win
