// A digest from the system's own cryptography (bcrypt.dll), for the hashes
// the Windows build takes from the system rather than carrying code of its
// own. The incremental calls are used, which every version since Windows
// Vista has; after a digest the object starts afresh.
#pragma once

#include <windows.h>
#include <bcrypt.h>

#include <cstddef>

namespace engine::win {

class SystemHash {
 public:
  // |algorithm|: a BCRYPT_*_ALGORITHM name. A system without the provider
  // yields a digest of zeros, which matches nothing: a check fails instead
  // of passing unchecked.
  explicit SystemHash(const wchar_t* algorithm);
  ~SystemHash();
  SystemHash(const SystemHash& other);
  SystemHash& operator=(const SystemHash& other);

  void Update(const void* data, std::size_t size);
  // Writes the digest (|size| bytes, the algorithm's length) and starts
  // afresh.
  void Finish(unsigned char* digest, std::size_t size);

 private:
  void Begin();
  void End();

  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace engine::win
