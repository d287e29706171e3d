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

void ChecksumRecorder::Reset(bool enabled) {
  enabled_ = enabled;
  piece_.Finish();
  whole_.Finish();
  pieces_.clear();
}

void ChecksumRecorder::EndPiece(const std::string& name) {
  if (!enabled_) return;
  pieces_.emplace_back(std::string(formats::BaseName(name)), piece_.Finish());
}

void ChecksumRecorder::Write(const std::string& piece0, const std::string& joined_name,
                             mode_t permissions, Reporter& reporter) {
  if (!enabled_) return;
  const std::string path = formats::ChecksumFileName(piece0);
  reporter.SetStatus("Writing " + path);
  std::string text;
  const std::string_view whole_name = formats::BaseName(joined_name);
  bool whole_named_like_a_piece = false;
  for (const auto& [name, digest] : pieces_) {
    text += formats::ChecksumLine(digest, name);
    whole_named_like_a_piece = whole_named_like_a_piece || name == whole_name;
  }
  // A piece 0 without an extension has the joined file's name: one name
  // with two digests would make the file contradict itself. The pieces'
  // lines are what every join checks.
  if (!whole_named_like_a_piece) text += formats::ChecksumLine(whole_.Finish(), whole_name);
  platform::File file;
  file.Open(path, platform::OpenMode::kReplace, permissions);
  file.Write(text.data(), text.size());
  file.Commit();
}

std::optional<formats::ChecksumList> LoadChecksums(const std::string& piece0) {
  const std::string path = formats::ChecksumFileName(piece0);
  if (platform::KindOf(path) == platform::PathKind::kMissing) return std::nullopt;
  std::string text;
  try {
    platform::File file;
    file.Open(path, platform::OpenMode::kReadShared);
    const std::int64_t length = file.Length();
    if (length > kLargestChecksumFile) throw OperationError(NotReadableText(path, "is too large to be one."));
    text.resize(static_cast<std::size_t>(length));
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
    if (!reporter.Confirm(std::string(e.what()) + "\n\n" + action +
                          " without checking its pieces?"))
      throw;
  }
  return std::nullopt;
}

void CheckPieceDigest(const formats::ChecksumList& list, const std::string& piece0,
                      const std::string& piece, const formats::Sha256Digest& digest) {
  const std::string name(formats::BaseName(piece));
  const std::string sums(formats::BaseName(formats::ChecksumFileName(piece0)));
  const std::optional<formats::Sha256Digest> listed = list.Find(name);
  if (!listed) throw OperationError(name + " is not listed in " + sums);
  if (*listed == digest) return;
  throw OperationError(name + " does not match " + sums +
                       ": the piece is damaged or belongs to another set");
}

}  // namespace engine
