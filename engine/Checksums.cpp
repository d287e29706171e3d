/*
 * Hashes the pieces of a set beside the copy and ties the digests to file names. A split starts
 * the recorder, ends the pieces in order and lets Write turn the digests into the checksum file's
 * lines. A join loads that file and feeds a PieceChecker in the same way, with Finish comparing
 * the digests still outstanding. Digests and names are paired by order alone, so a piece must be
 * ended after its last byte and before the next piece's first.
 */
#include "engine/Checksums.h"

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

// Dropping the ring ends its threads; hashing begins again only with Start.
void ChecksumRecorder::Reset(bool enabled) {
  enabled_ = enabled;
  ring_.reset();
  names_.clear();
}

// The ring gets two lanes, one for the piece in hand and one for the whole joined file, so one
// block can feed both digests.
void ChecksumRecorder::Start(const char* no_memory_text) {
  ring_.reset();
  names_.clear();
  if (enabled_) ring_ = std::make_unique<DigestRing>(2, no_memory_text);
}

// These bytes go to the piece's lane alone: they count in the piece's digest but not in the joined
// file's.
void ChecksumRecorder::AddToPiece(const void* data, std::size_t size) {
  if (ring_) ring_->HashCopy(data, size, DigestRing::Lane(kPieceLane));
}

// The name is stored in the order the digests end, because Write matches the two by index.
void ChecksumRecorder::EndPiece(const std::string& name) {
  if (!ring_) return;
  ring_->EndDigest(kPieceLane);
  names_.emplace_back(formats::BaseName(name));
}

// Does nothing when disabled or when no ring is running, so a second call without a new Start
// writes nothing. The file is opened and filled here but not committed.
void ChecksumRecorder::Write(platform::File& file, const std::string& piece0,
                             const std::string& joined_name, mode_t permissions,
                             Reporter& reporter) {
  if (!enabled_ || !ring_) return;
  const std::string path = formats::ChecksumFileName(piece0);
  reporter.SetStatus("Writing " + path);
  ring_->EndDigest(kWholeLane);
  // Waiting makes the lanes catch up first; without it the last digests could be missing from the
  // lists.
  const std::vector<formats::Sha256Digest> pieces = ring_->Finished(kPieceLane, true);
  const std::vector<formats::Sha256Digest> whole = ring_->Finished(kWholeLane, true);
  ring_.reset();
  std::string text;
  const std::string_view whole_name = formats::BaseName(joined_name);
  bool whole_named_like_a_piece = false;
  for (std::size_t i = 0; i < names_.size() && i < pieces.size(); ++i) {
    text += formats::ChecksumLine(pieces[i], names_[i]);
    whole_named_like_a_piece = whole_named_like_a_piece || names_[i] == whole_name;
  }
  // A piece 0 without an extension has the joined file's name: one name
  // with two digests would make the file contradict itself. The pieces'
  // lines are what every join checks.
  if (!whole_named_like_a_piece) text += formats::ChecksumLine(whole.back(), whole_name);
  file.Open(path, platform::OpenMode::kReplace, permissions);
  file.Write(text.data(), text.size());
}

// Without a list no ring is made, and Add, EndPiece and Finish then do nothing.
PieceChecker::PieceChecker(const std::optional<formats::ChecksumList>& list,
                           const std::string& piece0, const char* no_memory_text)
    : list_(list), piece0_(piece0) {
  if (list_) ring_ = std::make_unique<DigestRing>(1, no_memory_text);
}

void PieceChecker::Add(const void* data, std::size_t size) {
  if (ring_) ring_->HashCopy(data, size, kLanes);
}

// The name is queued before Compare, which takes one name off the queue for each digest. Finished
// does not wait here, so a damaged piece 2 may be reported only while piece 3 or a later one is
// being read.
void PieceChecker::EndPiece(const std::string& name) {
  if (!ring_) return;
  ring_->EndDigest(0);
  pending_.push_back(name);
  Compare(ring_->Finished(0, false));
}

// Waits for the lane, so the digests EndPiece did not yet find are compared too. A join has to
// call this before it commits its output.
void PieceChecker::Finish() {
  if (ring_) Compare(ring_->Finished(0, true));
}

// Digests come in the order they were ended, which is the order of the queued names. The first
// mismatch throws and leaves the rest uncompared.
void PieceChecker::Compare(const std::vector<formats::Sha256Digest>& digests) {
  for (const formats::Sha256Digest& digest : digests) {
    const std::string name = std::move(pending_.front());
    pending_.pop_front();
    CheckPieceDigest(*list_, piece0_, name, digest);
  }
}

std::optional<formats::ChecksumList> LoadChecksums(const std::string& piece0) {
  const std::string path = formats::ChecksumFileName(piece0);
  if (platform::KindOf(path) == platform::PathKind::kMissing) return std::nullopt;
  std::string text;
  try {
    platform::File file;
    file.Open(path, platform::OpenMode::kReadShared);
    const std::int64_t length = file.Length();
    // Checked before the text is allocated: 4194304 bytes still pass, one more is refused. The
    // handler below takes FileError only, so this message leaves unchanged.
    if (length > kLargestChecksumFile) throw OperationError(NotReadableText(path, "is too large to be one."));
    text.resize(static_cast<std::size_t>(length));
    // Cuts the text to what was really read, in case the file became shorter after it was
    // measured.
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
  if (list.entries.empty()) throw OperationError(NotReadableText(path, "is empty: it lists no file."));
  return list;
}

std::optional<formats::ChecksumList> ChecksumsToVerify(bool verify, const std::string& piece0,
                                                       Reporter& reporter, const char* action) {
  if (!verify) return std::nullopt;
  try {
    return LoadChecksums(piece0);
  } catch (const OperationError& e) {
    // A refusal passes the original error on; a yes falls through to the empty result, as if there
    // were no checksum file.
    if (!reporter.Confirm(std::string(e.what()) + "\n\n" + action +
                          " without checking its pieces?"))
      throw;
  }
  return std::nullopt;
}

void CheckPieceDigest(const formats::ChecksumList& list, const std::string& piece0,
                      const std::string& piece, const formats::Sha256Digest& digest) {
  // Compared by file name without folder, so a set moved elsewhere still checks.
  const std::string name(formats::BaseName(piece));
  const std::string sums(formats::BaseName(formats::ChecksumFileName(piece0)));
  const std::optional<formats::Sha256Digest> listed = list.Find(name);
  if (!listed) throw OperationError(name + " is not listed in " + sums);
  if (*listed == digest) return;
  throw OperationError(name + " does not match " + sums +
                       ": the piece is damaged or belongs to another set");
}

}  // namespace engine
