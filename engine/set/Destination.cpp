#include "engine/set/Destination.h"

#include <cerrno>

#include "formats/ChecksumFile.h"
#include "formats/PieceName.h"
#include "platform/File.h"

namespace engine {
namespace {

constexpr std::string_view kDoubleExeEnding = ".exe.exe";

}  // namespace

std::string ProposeDestination(Operation operation, bool self_extracting, const std::string& path) {
  if (operation == Operation::kSplice) {
    // A splice writes the whole file: the piece name less its ".nnn".
    return path.size() >= kPieceEnding.size() ? path.substr(0, path.size() - kPieceEnding.size())
                                              : std::string();
  }
  return path + std::string(self_extracting ? kExeEnding : kPieceEnding);
}

std::string CompleteDestination(Operation operation, bool self_extracting,
                                const std::string& path) {
  if (operation == Operation::kSplice) return path;
  if (!self_extracting)
    return formats::EndsWith(path, kPieceEnding) ? path : path + std::string(kPieceEnding);
  // A self-extracting piece 0 of "setup.exe" is "setup.exe.exe", as Open
  // proposes; only that doubled ending counts as already complete.
  return formats::EndsWith(path, kDoubleExeEnding) ? path : path + std::string(kExeEnding);
}

std::string PlaceInFolder(const std::string& destination, const std::string& proposed) {
  if (destination.empty() || destination.back() != '/') {
    // The system would name only the temporary file it could not create.
    const std::size_t name_start = formats::FileNameStart(destination);
    if (name_start > 0 &&
        platform::KindOf(destination.substr(0, name_start)) != platform::PathKind::kDirectory)
      throw platform::FileError::FromErrno("Cannot write", destination, ENOTDIR);
    return destination;
  }
  if (platform::KindOf(destination) != platform::PathKind::kDirectory)
    throw platform::FileError::FromErrno("Cannot write", destination, ENOTDIR);
  return destination + std::string(formats::BaseName(proposed));
}

bool ReplacesExistingFile(const std::string& destination) {
  return destination != platform::kStandardOutputName &&
         platform::KindOf(destination) == platform::PathKind::kRegular;
}

std::string ExistingFileText(const std::string& destination) {
  return "Cannot write \"" + destination + "\": the file exists. Use --force to replace it.";
}

}  // namespace engine
