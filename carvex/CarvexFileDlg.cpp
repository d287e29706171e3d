#include "carvex/CarvexFileDlg.h"

#include <string_view>
#include <utility>

#include "formats/PieceName.h"

namespace carvex {
namespace {

constexpr std::string_view kPieceEnding = ".000";
constexpr std::string_view kExeEnding = ".exe";
constexpr std::string_view kDoubleExeEnding = ".exe.exe";

// "*.*" of the filter labels means every file, which is "*" here.
void SetFilter(platform::ChooserRequest& request, const char* label, const char* pattern) {
  request.filterLabel = label;
  request.pattern = pattern;
}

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

int CCarvexFileDlg::DoModalOpen(int operation) {
  platform::ChooserRequest request;
  if (operation == 0)
    SetFilter(request, kFilterAllFiles, "*");
  else if (operation == 1)
    SetFilter(request, kFilterPieceSets, "*.000");
  request.mustExist = true;
  return DoModal(std::move(request));
}

int CCarvexFileDlg::DoModalSave(int operation, int selfExtracting) {
  platform::ChooserRequest request;
  if (operation == 0 && selfExtracting == 0)
    SetFilter(request, kFilterPieceSets, "*.000");
  else if (operation == 0 && selfExtracting == 1)
    SetFilter(request, kFilterSelfExtracting, "*.exe");
  else if (operation == 1)
    SetFilter(request, kFilterAllFiles, "*");
  request.confirmOverwrite = true;
  return DoModal(std::move(request));
}

int CCarvexFileDlg::DoModal(platform::ChooserRequest request) {
  request.save = !open_;
  std::optional<std::string> chosen = platform::RunFileChooser(request);
  if (!chosen) return IDCANCEL;
  path_ = std::move(*chosen);
  return IDOK;
}

}  // namespace carvex
