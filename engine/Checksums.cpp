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

void ChecksumRecorder::Write(platform::File& file, const std::string& piece0,
                             const std::string& joined_name, Reporter& reporter) {
  if (!enabled_) return;
  const std::string path = formats::ChecksumFileName(piece0);
  reporter.SetStatus("Writing " + path);
  std::string text;
  for (const auto& [name, digest] : pieces_) text += formats::ChecksumLine(digest, name);
  text += formats::ChecksumLine(whole_.Finish(), formats::BaseName(joined_name));
  file.Open(path, platform::OpenMode::kReplace, 0666);
  file.Write(text.data(), text.size());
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
  if (list.bad_line != 0) {
    std::string line;
    formats::FormatNumber(list.bad_line, line);
    throw OperationError(NotReadableText(path, "is damaged: line " + line + " is not a checksum line."));
  }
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
  const std::string_view name = formats::BaseName(piece);
  const std::optional<formats::Sha256Digest> listed = list.Find(name);
  if (listed && *listed == digest) return;
  throw OperationError(std::string(name) + " does not match " +
                       std::string(formats::BaseName(formats::ChecksumFileName(piece0))) +
                       ": the piece is damaged or belongs to another set");
}

}  // namespace engine
