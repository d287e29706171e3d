#include "carvex/Destination.h"

#include "formats/PieceName.h"

namespace carvex {
namespace {

constexpr std::string_view kDoubleExeEnding = ".exe.exe";

}  // namespace

std::string ProposeDestination(int operation, int selfExtracting, const std::string& path) {
  if (operation != 0) {
    // A splice writes the whole file: the piece name less its ".nnn".
    return path.size() >= kPieceEnding.size() ? path.substr(0, path.size() - kPieceEnding.size())
                                              : std::string();
  }
  return path + std::string(selfExtracting != 0 ? kExeEnding : kPieceEnding);
}

std::string CompleteDestination(int operation, int selfExtracting, const std::string& path) {
  if (operation != 0) return path;
  if (selfExtracting == 0)
    return formats::EndsWith(path, kPieceEnding) ? path : path + std::string(kPieceEnding);
  // A self-extracting piece 0 of "setup.exe" is "setup.exe.exe", as Open
  // proposes; only that doubled ending counts as already complete.
  return formats::EndsWith(path, kDoubleExeEnding) ? path : path + std::string(kExeEnding);
}

}  // namespace carvex
