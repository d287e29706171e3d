// MD5 of bytes as they pass, from the crypto library: the digest recovery
// files identify files, slices and packets by.
#pragma once

#include <cstddef>
#include <memory>

#include "formats/Par2.h"

namespace engine {

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5& other);
  Md5& operator=(const Md5& other);

  void Update(const void* data, std::size_t size);
  // |count| zero bytes.
  void UpdateZeros(std::uint64_t count);
  // The digest of everything given since construction or the last Finish;
  // starts afresh.
  formats::Md5Digest Finish();

  static formats::Md5Digest Of(const void* data, std::size_t size);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace engine
