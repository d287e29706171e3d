// SHA-256 of bytes as they pass, from the crypto library (which uses the
// processor's SHA instructions where it has them).
#pragma once

#include <cstddef>
#include <memory>

#include "formats/ChecksumFile.h"

namespace engine {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, std::size_t size);
  // The digest of everything given since construction or the last Finish;
  // starts afresh.
  formats::Sha256Digest Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace engine
