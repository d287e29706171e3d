// The checksum file beside a set: written by the splits as their pieces
// pass, read and checked by the joins as the pieces pass again.
#pragma once

#include <sys/types.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/digest/DigestRing.h"
#include "engine/digest/Md5.h"
#include "engine/digest/RecoveryDigests.h"
#include "engine/Reporter.h"
#include "formats/ChecksumFile.h"
#include "platform/File.h"

namespace engine {

// Collects the digests of a set being written, then writes its checksum
// file. The piece digests and the whole file's are each hashed on a lane of
// their own, beside the copy. Disabled, it hashes nothing and writes nothing.
class ChecksumRecorder {
 public:
  explicit ChecksumRecorder(bool enabled = false) : enabled_(enabled) {}
  // Starts afresh for a new set; ends the lanes of the last one.
  void Reset(bool enabled);

  bool enabled() const { return enabled_; }

  // Starts the lanes for the set about to be written, with a third one
  // feeding |pieces| every byte of every piece when it is given (it must
  // outlive the set's writing). Throws OperationError(|no_memory_text|)
  // when they cannot be had.
  void Start(const char* no_memory_text, LaneHasher* pieces = nullptr);
  // The ring the copy of the source hands its blocks to, and the lanes they
  // go to (the piece's, the whole file's and the third); null when
  // disabled.
  DigestRing* ring() { return ring_.get(); }
  static constexpr DigestRing::Lanes kSourceLanes =
      DigestRing::Lane(0) | DigestRing::Lane(1) | DigestRing::Lane(2);

  // Bytes of the piece in hand that are not the source's: a header, the
  // extractor image, a trailer.
  void AddToPiece(const void* data, std::size_t size);
  // The piece in hand is complete and will be known as |name| (a path; the
  // line takes its file name).
  void EndPiece(const std::string& name);

  // The digest of piece 0 as it was finally written, in place of the one
  // its bytes gave as they passed: a piece 0 whose header was written over
  // after the set's end (a split of a stream, whose count came last).
  void SetPiece0Digest(const formats::Sha256Digest& digest) { piece0_digest_ = digest; }

  // Writes the checksum file of the set whose piece 0 is |piece0| (its
  // lines in piece order, then one for the whole file under |joined_name|)
  // into |file| under a temporary name; the caller's Commit() puts it in
  // place. It takes |permissions| (less the umask), the pieces' own. Throws
  // FileError.
  void Write(platform::File& file, const std::string& piece0, const std::string& joined_name,
             mode_t permissions, Reporter& reporter);
  // The pieces ended so far, as paths, in the order they were ended.
  const std::vector<std::string>& piece_names() const { return names_; }

 private:
  static constexpr int kPieceLane = 0;
  static constexpr int kWholeLane = 1;
  static constexpr int kThirdLane = 2;

  bool enabled_;
  bool third_ = false;
  std::unique_ptr<DigestRing> ring_;
  std::vector<std::string> names_;
  std::optional<formats::Sha256Digest> piece0_digest_;
};

// Checks the pieces of a set being joined against its checksum list. The
// bytes are hashed on a lane beside the copy, and a piece's digest is
// compared as soon as the lane has it: at the end of a later piece, or at
// the end of the set. A set without a checksum list is checked against the
// digests its recovery files record, when it has them, each piece's at the
// end of the set. Without either it hashes and checks nothing.
class PieceChecker {
 public:
  // |list| and |piece0| (the set's piece 0, which the mismatch text names
  // the checksum file after) must outlive the checker. |recovery| is used
  // only without |list|. Throws OperationError(|no_memory_text|) when the
  // lane cannot be had.
  PieceChecker(const std::optional<formats::ChecksumList>& list, const std::string& piece0,
               const char* no_memory_text,
               std::optional<RecoveryDigestList> recovery = std::nullopt);

  // The ring and lanes a copy hands its blocks to; null without a list.
  DigestRing* ring() { return ring_.get(); }
  DigestRing::Lanes lanes() const { return DigestRing::Lane(lane_); }

  // Bytes of the piece in hand that the join does not copy (an extractor
  // image, a trailer).
  void Add(const void* data, std::size_t size);
  // The piece in hand, |name| (a path), is complete. Throws OperationError
  // (CheckPieceDigest's) for the first piece hashed so far that differs.
  void EndPiece(const std::string& name);
  // Waits for the last digests and compares them as EndPiece does.
  void Finish();

 private:
  // The MD5 of each piece, for the recovery files' digests.
  class Md5Lane : public LaneHasher {
   public:
    void Update(const char* data, std::size_t size) override { current_.Update(data, size); }
    void End() override;
    std::vector<formats::Md5Digest> finished;

   private:
    Md5 current_;
  };

  void Compare(const std::vector<formats::Sha256Digest>& digests);
  void CompareRecovery();

  const std::optional<formats::ChecksumList>& list_;
  const std::string& piece0_;
  std::optional<RecoveryDigestList> recovery_;
  Md5Lane md5_;
  int lane_ = 0;
  std::unique_ptr<DigestRing> ring_;
  std::deque<std::string> pending_;  // pieces ended, in order, not yet compared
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
