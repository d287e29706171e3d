// The checksum file beside a set: written by the splits as their pieces
// pass, read and checked by the joins as the pieces pass again.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/Reporter.h"
#include "engine/Sha256.h"
#include "formats/ChecksumFile.h"

namespace engine {

// Collects the digests of a set being written, then writes its checksum
// file. Disabled, it hashes nothing and writes nothing.
class ChecksumRecorder {
 public:
  explicit ChecksumRecorder(bool enabled = false) : enabled_(enabled) {}
  // Starts afresh for a new set.
  void Reset(bool enabled);

  bool enabled() const { return enabled_; }
  // The digests the bytes of the piece in hand and of the whole source go
  // into; null when disabled.
  Sha256* piece() { return enabled_ ? &piece_ : nullptr; }
  Sha256* whole() { return enabled_ ? &whole_ : nullptr; }

  // The piece in hand is complete and will be known as |name| (a path; the
  // line takes its file name).
  void EndPiece(const std::string& name);

  // Writes the checksum file of the set whose piece 0 is |piece0| (its
  // lines in piece order, then one for the whole file under |joined_name|)
  // under a temporary name, then renames it into place. It takes
  // |permissions| (less the umask), the pieces' own. Throws FileError.
  void Write(const std::string& piece0, const std::string& joined_name, mode_t permissions,
             Reporter& reporter);

  // The digest of the piece in hand, for a join to compare.
  formats::Sha256Digest FinishPiece() { return piece_.Finish(); }

 private:
  bool enabled_;
  Sha256 piece_;
  Sha256 whole_;
  std::vector<std::pair<std::string, formats::Sha256Digest>> pieces_;
};

// The digests a join checks the set against, read from the checksum file
// beside |piece0|. Empty when there is none (an older set, or one written
// without): the join goes on as before. A file that is there but cannot be
// read or is not a checksum file throws OperationError naming it.
std::optional<formats::ChecksumList> LoadChecksums(const std::string& piece0);

// The digests a join of |piece0| checks against: none when |verify| is off
// or there is no checksum file. One that cannot be used fails the run
// (OperationError) unless the user, asked through |reporter| whether to go
// on and |action| ("Join the set") without it, says yes.
std::optional<formats::ChecksumList> ChecksumsToVerify(bool verify, const std::string& piece0,
                                                       Reporter& reporter, const char* action);

// Throws OperationError when the digest of |piece| (a path) differs from
// what |list| gives for its file name, or |list| has none.
void CheckPieceDigest(const formats::ChecksumList& list, const std::string& piece0,
                      const std::string& piece, const formats::Sha256Digest& digest);

}  // namespace engine
