#include "carvex/CarvexFileDlg.h"

#include <utility>

namespace carvex {
namespace {

// "*.*" of the filter labels means every file, which is "*" here.
void SetFilter(platform::ChooserRequest& request, const char* label, const char* pattern) {
  request.filterLabel = label;
  request.pattern = pattern;
}

}  // namespace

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
