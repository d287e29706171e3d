#include "engine/digest/Sha256.h"

// The one-shot interface is all that is needed, and unlike the provider
// interface it links only the hash itself into the extractor.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

namespace engine {

struct Sha256::State {
  SHA256_CTX context;
};

Sha256::Sha256() : state_(std::make_unique<State>()) { SHA256_Init(&state_->context); }

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
  SHA256_Update(&state_->context, data, size);
}

formats::Sha256Digest Sha256::Finish() {
  formats::Sha256Digest digest{};
  SHA256_Final(digest.data(), &state_->context);
  SHA256_Init(&state_->context);
  return digest;
}

}  // namespace engine
