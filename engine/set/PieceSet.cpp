#include "engine/set/PieceSet.h"

#include <map>
#include <utility>

#include "engine/Failure.h"
#include "engine/set/SetCheck.h"
#include "formats/ChecksumFile.h"
#include "formats/PieceName.h"
#include "formats/SetFormat.h"
#include "platform/File.h"
#include "platform/Names.h"

namespace engine {

namespace {

// The identity of |piece| as |survey| saw it under that name, else from a
// look now.
platform::PathIdentity PieceIdentity(const std::string& piece, int index,
                                     const SetSurvey* survey) {
  const auto at = static_cast<std::size_t>(index);
  if (survey != nullptr && at < survey->pieces.size()) {
    const PieceState& seen = survey->pieces[at];
    if (seen.seen_at_name && seen.name == piece) {
      platform::PathIdentity id;
      id.exists = seen.problem != PieceProblem::kMissing;
      id.device = seen.device;
      id.inode = seen.inode;
      return id;
    }
  }
  return platform::IdentifyFile(piece);
}

}  // namespace

int PieceIndexOf(std::string_view base, std::int64_t count, const std::string& path,
                 const SetSurvey* survey) {
  platform::PathResolver resolver;
  const platform::PathIdentity target = resolver.Identify(path);
  for (int i = 1; i < count; ++i) {
    const std::string piece = formats::PieceName(base, i);
    // An existing file is |path| only by identity, and a name with no file
    // behind it only by where it resolves to: a piece that exists when
    // |path| does not (or the other way round) cannot be it, and only a
    // missing piece is resolved. A whole set costs one look per piece.
    platform::PathIdentity id = PieceIdentity(piece, i, survey);
    if (id.exists != target.exists) continue;
    if (!id.exists) id.resolved = resolver.Resolve(piece);
    if (platform::SameTarget(id, target)) return i;
  }
  return 0;
}

std::vector<CompanionFile> SetCompanionFiles(const std::string& piece0) {
  // The recovery files are refused by their own check (IsRecoveryFileOf),
  // which knows their names without reading the folder.
  return {{"the checksum file", formats::ChecksumFileName(piece0)}};
}

std::string SetFileAt(const std::string& piece0, const std::string& base, int count,
                      const std::string& destination, const SetSurvey* survey) {
  const platform::PathIdentity target = platform::IdentifyPath(destination);
  const auto quoted = [](const std::string& name) { return "\"" + name + "\""; };
  if (platform::SameTarget(platform::IdentifyPath(piece0), target)) return "the piece " + quoted(piece0);
  if (const int i = PieceIndexOf(base, count, destination, survey))
    return "the piece " + quoted(formats::PieceName(base, i));
  for (const CompanionFile& companion : SetCompanionFiles(piece0)) {
    if (platform::SameTarget(platform::IdentifyPath(companion.path), target))
      return std::string(companion.kind) + " " + quoted(companion.path);
  }
  return {};
}

void CheckOutputNames(const std::vector<std::string>& outputs,
                      const std::vector<std::string>& inputs) {
  // Each name under its resolved path and, where a file is, its identity.
  platform::PathResolver resolver;
  std::map<std::string, std::string> by_name;
  std::map<std::pair<dev_t, ino_t>, std::string> by_file;
  const auto same_as = [&](const platform::PathIdentity& id) -> const std::string* {
    if (id.exists) {
      const auto it = by_file.find({id.device, id.inode});
      if (it != by_file.end()) return &it->second;
    }
    const auto it = by_name.find(id.resolved);
    return it == by_name.end() ? nullptr : &it->second;
  };
  const auto remember = [&](const platform::PathIdentity& id, const std::string& name) {
    by_name.emplace(id.resolved, name);
    if (id.exists) by_file.emplace(std::make_pair(id.device, id.inode), name);
  };

  for (const std::string& input : inputs) {
    if (!input.empty()) remember(resolver.Identify(input), input);
  }
  for (const std::string& output : outputs) {
    const platform::PathIdentity id = resolver.Identify(output);
    if (const std::string* other = same_as(id)) {
      // An input is found among the names remembered first.
      bool is_input = false;
      for (const std::string& input : inputs) is_input = is_input || *other == input;
      throw OperationError(
          "Cannot write \"" + output + "\": it is the same file as \"" + *other +
          (is_input ? "\", which this run reads." : "\", which this run writes as well.") +
          " Nothing was written; choose another destination.");
    }
    remember(id, output);
  }
}

Piece0Facts ReadPiece0Facts(const std::string& path) {
  try {
    platform::File file;
    file.Open(path, platform::OpenMode::kReadShared);
    char head[formats::kSetHeaderSize] = {};
    const std::size_t got = file.Read(head, sizeof head);
    const formats::SetHeader header = formats::ReadSetHeader(std::string_view(head, got));
    if (header.Describes()) return {header.count, SetKind::kPlain};
    formats::Trailer tail{};
    if (file.Length() < static_cast<std::int64_t>(tail.size())) return {};
    file.Seek(-static_cast<std::int64_t>(tail.size()), platform::SeekFrom::kEnd);
    if (file.Read(tail.data(), tail.size()) != tail.size()) return {};
    const formats::TrailerFields trailer = formats::DecodeTrailer(tail);
    if (!trailer.valid) return {};
    return {trailer.num_pieces, SetKind::kSelfExtracting};
  } catch (const platform::FileError&) {
    return {};
  }
}

}  // namespace engine
