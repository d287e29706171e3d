/*
 * Hashes a set's pieces while they are copied and either records the digests in a checksum file or
 * compares them with recorded ones. When writing, Start makes the lanes, the copy and AddToPiece
 * feed them, EndPiece closes each piece, and Write collects the digests into text. When joining,
 * the list from ChecksumsToVerify goes to a PieceChecker, which matches digests to names purely by
 * the order in which pieces ended. Its Finish must be called, or the last pieces go unchecked.
 */
#include "engine/set/Checksums.h"

#include "engine/Failure.h"
#include "formats/NumberText.h"
#include "formats/PieceName.h"
#include "platform/File.h"

namespace engine {
namespace {

// Checksum files are a few lines per piece; anything far larger is not one.
constexpr std::int64_t kLargestChecksumFile = 4 * 1024 * 1024;

std::string NotReadableText(const std::string& path, const std::string& why) {
  return "The checksum file \"" + path + "\" " + why;
}

}  // namespace

// |third_| may keep its old value: without a ring, EndPiece and Write return before they look at
// it.
void ChecksumRecorder::Reset(bool enabled) {
  enabled_ = enabled;
  ring_.reset();
  names_.clear();
  piece0_digest_.reset();
}

void ChecksumRecorder::Start(const char* no_memory_text, LaneHasher* pieces) {
  ring_.reset();
  names_.clear();
  piece0_digest_.reset();
  // |pieces| gets the lane after the ring's two SHA-256 ones, which is kThirdLane.
  third_ = enabled_ && pieces != nullptr;
  if (enabled_) ring_ = std::make_unique<DigestRing>(2, no_memory_text, pieces);
}

void ChecksumRecorder::AddToPiece(const void* data, std::size_t size) {
  // The whole file's lane is left out: these bytes are not in the source, and its digest must be
  // that of the joined file.
  if (ring_) ring_->HashCopy(data, size, DigestRing::Lane(kPieceLane) | DigestRing::Lane(kThirdLane));
}

void ChecksumRecorder::EndPiece(const std::string& name) {
  if (!ring_) return;
  ring_->EndDigest(kPieceLane);
  if (third_) ring_->EndDigest(kThirdLane);
  // Digest i of the piece lane belongs to name i, so each ended digest needs exactly one name.
  names_.emplace_back(name);
}

void ChecksumRecorder::Write(platform::File& file, const std::string& piece0,
                             const std::string& joined_name, mode_t permissions,
                             Reporter& reporter) {
  if (!enabled_ || !ring_) return;
  const std::string path = formats::ChecksumFileName(piece0);
  reporter.SetStatus("Writing " + path);
  // This lane runs on across the pieces and is ended here, once the last one has passed.
  ring_->EndDigest(kWholeLane);
  std::vector<formats::Sha256Digest> pieces = ring_->Finished(kPieceLane, true);
  if (piece0_digest_ && !pieces.empty()) pieces.front() = *piece0_digest_;
  const std::vector<formats::Sha256Digest> whole = ring_->Finished(kWholeLane, true);
  // The digests are not needed, but the wait is: the third lane's hasher must have had every byte
  // before the ring goes.
  if (third_) ring_->Finished(kThirdLane, true);
  // Without the ring, a second Write returns at once and leaves the file alone.
  ring_.reset();
  std::string text;
  const std::string_view whole_name = formats::BaseName(joined_name);
  bool whole_named_like_a_piece = false;
  for (std::size_t i = 0; i < names_.size() && i < pieces.size(); ++i) {
    const std::string_view name = formats::BaseName(names_[i]);
    text += formats::ChecksumLine(pieces[i], name);
    whole_named_like_a_piece = whole_named_like_a_piece || name == whole_name;
  }
  // A piece 0 without an extension has the joined file's name: one name
  // with two digests would make the file contradict itself. The pieces'
  // lines are what every join checks.
  if (!whole_named_like_a_piece) text += formats::ChecksumLine(whole.back(), whole_name);
  file.Open(path, platform::OpenMode::kReplace, permissions);
  file.Write(text.data(), text.size());
}

void PieceChecker::Md5Lane::End() {
  // A fresh state for the next piece; |finished| grows in the order the pieces end.
  finished.push_back(current_.Finish());
  current_ = Md5();
}

PieceChecker::PieceChecker(const std::optional<formats::ChecksumList>& list,
                           const std::string& piece0, const char* no_memory_text,
                           std::optional<RecoveryDigestList> recovery)
    : list_(list), piece0_(piece0) {
  // A checksum list wins over recovery digests. With neither there is no ring, and Add, EndPiece
  // and Finish do nothing.
  if (list_) {
    ring_ = std::make_unique<DigestRing>(1, no_memory_text);
  } else if (recovery) {
    // The ring's first lane is always a SHA-256 one; the MD5 lane after it
    // takes every block, the first none.
    recovery_ = std::move(recovery);
    lane_ = 1;
    // |md5_| is declared before |ring_|, so the ring is destroyed first and its lane never
    // outlives the hasher it feeds.
    ring_ = std::make_unique<DigestRing>(1, no_memory_text, &md5_);
  }
}

void PieceChecker::Add(const void* data, std::size_t size) {
  if (ring_) ring_->HashCopy(data, size, lanes());
}

void PieceChecker::EndPiece(const std::string& name) {
  if (!ring_) return;
  // The lane may lag behind the copy: ending piece 3 may bring the digests of pieces 1 and 2 only,
  // and the names wait in |pending_| until theirs arrive.
  ring_->EndDigest(lane_);
  pending_.push_back(name);
  // The MD5 lane's digests are read only once it has caught up.
  if (!recovery_) Compare(ring_->Finished(0, false));
}

void PieceChecker::Finish() {
  if (!ring_) return;
  if (recovery_) {
    // Called for the wait alone, since the MD5 digests gather in |md5_|, which must not be read
    // while the lane still adds to it.
    ring_->Finished(lane_, true);
    CompareRecovery();
  } else {
    Compare(ring_->Finished(0, true));
  }
}

void PieceChecker::CompareRecovery() {
  for (std::size_t i = 0; i < pending_.size() && i < md5_.finished.size(); ++i) {
    const std::string name(formats::BaseName(pending_[i]));
    const auto found = recovery_->pieces.find(name);
    // A piece the recovery files do not describe has nothing to be checked
    // against; the survey has already found it present and of its length.
    if (found == recovery_->pieces.end() || found->second == md5_.finished[i]) continue;
    throw OperationError(name + " does not match " + recovery_->index_name +
                         ": the piece is damaged or belongs to another set");
  }
  // Cleared so that a second Finish does not compare the same pieces again.
  pending_.clear();
  md5_.finished.clear();
}

void PieceChecker::Compare(const std::vector<formats::Sha256Digest>& digests) {
  for (const formats::Sha256Digest& digest : digests) {
    // Digests arrive in the order the pieces ended, so the oldest name waiting is this one's.
    const std::string name = std::move(pending_.front());
    pending_.pop_front();
    CheckPieceDigest(*list_, piece0_, name, digest);
  }
}

std::optional<formats::ChecksumList> LoadChecksums(const std::string& piece0) {
  const std::string path = formats::ChecksumFileName(piece0);
  // Only a file that is not there counts as no checksums; one that cannot be opened is an error.
  if (platform::KindOf(path) == platform::PathKind::kMissing) return std::nullopt;
  std::string text;
  try {
    platform::File file;
    file.Open(path, platform::OpenMode::kReadShared);
    const std::int64_t length = file.Length();
    // Checked before the text is sized, so a huge file is never read into memory.
    if (length > kLargestChecksumFile) throw OperationError(NotReadableText(path, "is too large to be one."));
    text.resize(static_cast<std::size_t>(length));
    // Cut to the bytes read, in case the file gave fewer than its length.
    text.resize(file.Read(text.data(), text.size()));
    file.Close();
  } catch (const platform::FileError& e) {
    throw OperationError(NotReadableText(path, "cannot be read: " + e.Text(200)));
  }
  formats::ChecksumList list = formats::ParseChecksumFile(text);
  std::string line;
  if (list.bad_line != 0) {
    formats::FormatNumber(list.bad_line, line);
    throw OperationError(NotReadableText(path, "is damaged: line " + line + " is not a checksum line."));
  }
  if (list.conflict_line != 0) {
    formats::FormatNumber(list.conflict_line, line);
    throw OperationError(NotReadableText(
        path, "is damaged: line " + line + " gives a file listed before another digest."));
  }
  // An empty list would otherwise fail every piece as not listed, which hides the real cause.
  if (list.entries.empty()) throw OperationError(NotReadableText(path, "is empty: it lists no file."));
  return list;
}

std::optional<formats::ChecksumList> ChecksumsToVerify(bool verify, const std::string& piece0,
                                                       Reporter& reporter, const char* action) {
  if (!verify) return std::nullopt;
  try {
    // No value comes back for a missing file as well as for a user's yes, so the caller cannot
    // tell them apart.
    return LoadChecksums(piece0);
  } catch (const OperationError& e) {
    if (!reporter.Confirm(std::string(e.what()) + "\n\n" + action +
                          " without checking its pieces?"))
      throw;
  }
  return std::nullopt;
}

void CheckPieceDigest(const formats::ChecksumList& list, const std::string& piece0,
                      const std::string& piece, const formats::Sha256Digest& digest) {
  // Matched by file name alone, so a set moved to another folder still checks.
  const std::string name(formats::BaseName(piece));
  const std::string sums(formats::BaseName(formats::ChecksumFileName(piece0)));
  const std::optional<formats::Sha256Digest> listed = list.Find(name);
  // A piece that is not listed fails, unlike in CompareRecovery, which passes over a piece it has
  // no digest for.
  if (!listed) throw OperationError(name + " is not listed in " + sums);
  if (*listed == digest) return;
  throw OperationError(name + " does not match " + sums +
                       ": the piece is damaged or belongs to another set");
}

}  // namespace engine
