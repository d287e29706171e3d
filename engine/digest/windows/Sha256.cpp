// SHA-256 on Windows from the system's own cryptography, so the extractor
// carries no hash code of its own.
#include "engine/digest/Sha256.h"
#include "engine/digest/windows/SystemHash.h"

namespace engine {

struct Sha256::State {
  win::SystemHash hash{BCRYPT_SHA256_ALGORITHM};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) { state_->hash.Update(data, size); }

formats::Sha256Digest Sha256::Finish() {
  formats::Sha256Digest digest{};
  state_->hash.Finish(digest.data(), digest.size());
  return digest;
}

}  // namespace engine
