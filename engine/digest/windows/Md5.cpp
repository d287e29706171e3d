// MD5 on Windows from the system's own cryptography, as SHA-256 is.
#include "engine/digest/Md5.h"

#include "engine/digest/windows/SystemHash.h"

namespace engine {

struct Md5::State {
  win::SystemHash hash{BCRYPT_MD5_ALGORITHM};
};

Md5::Md5() : state_(std::make_unique<State>()) {}
Md5::~Md5() = default;
Md5::Md5(const Md5& other) : state_(std::make_unique<State>(*other.state_)) {}
Md5& Md5::operator=(const Md5& other) {
  *state_ = *other.state_;
  return *this;
}

void Md5::Update(const void* data, std::size_t size) { state_->hash.Update(data, size); }

formats::Md5Digest Md5::Finish() {
  formats::Md5Digest digest{};
  state_->hash.Finish(digest.data(), digest.size());
  return digest;
}

}  // namespace engine
