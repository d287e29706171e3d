#include "engine/digest/Md5.h"

// As with SHA-256: the one-shot interface links only the hash itself into
// the extractor.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

namespace engine {

struct Md5::State {
  MD5_CTX context;
};

Md5::Md5() : state_(std::make_unique<State>()) { MD5_Init(&state_->context); }
Md5::~Md5() = default;
Md5::Md5(const Md5& other) : state_(std::make_unique<State>(*other.state_)) {}
Md5& Md5::operator=(const Md5& other) {
  *state_ = *other.state_;
  return *this;
}

void Md5::Update(const void* data, std::size_t size) { MD5_Update(&state_->context, data, size); }

formats::Md5Digest Md5::Finish() {
  formats::Md5Digest digest{};
  MD5_Final(digest.data(), &state_->context);
  MD5_Init(&state_->context);
  return digest;
}

}  // namespace engine
