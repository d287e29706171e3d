// SHA-256 on Windows from the system's own cryptography (bcrypt.dll), so the
// extractor carries no hash code of its own. The incremental calls are used,
// which every version since Windows Vista has; a hash object is used once
// and made afresh after each digest.
#include <windows.h>
#include <bcrypt.h>

#include "engine/Sha256.h"

namespace engine {
namespace {

BCRYPT_ALG_HANDLE Algorithm() {
  static const BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
      return BCRYPT_ALG_HANDLE{nullptr};
    return handle;
  }();
  return algorithm;
}

}  // namespace

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;

  void Begin() {
    if (Algorithm() == nullptr || ::BCryptCreateHash(Algorithm(), &hash, nullptr, 0, nullptr, 0,
                                                     0) != 0)
      hash = nullptr;
  }
  void End() {
    if (hash != nullptr) ::BCryptDestroyHash(hash);
    hash = nullptr;
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) { state_->Begin(); }

Sha256::~Sha256() { state_->End(); }

void Sha256::Update(const void* data, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
  while (size > 0 && state_->hash != nullptr) {
    const auto n = static_cast<ULONG>(size < 0x40000000u ? size : 0x40000000u);
    ::BCryptHashData(state_->hash, bytes, n, 0);
    bytes += n;
    size -= n;
  }
}

formats::Sha256Digest Sha256::Finish() {
  // A system without the provider yields a digest of zeros, which matches no
  // checksum line: the check fails instead of passing unchecked.
  formats::Sha256Digest digest{};
  if (state_->hash != nullptr)
    ::BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  state_->End();
  state_->Begin();
  return digest;
}

}  // namespace engine
