#include "carvex/CarvexFileDlg.h"

#include <utility>

#include "engine/set/Destination.h"
#include "engine/recovery/RecoveryFiles.h"
#include "formats/PieceName.h"

namespace carvex {

bool CanRebuildPieceZero(const std::string& path) {
  return formats::EndsWith(path, engine::kPieceEnding) && engine::HasRecoveryFiles(path);
}

namespace {

// "*.*" of the filter labels means every file, which is "*" here.
void SetFilter(ui::ChooserRequest& request, const char* label, const char* pattern) {
  request.filterLabel = label;
  request.pattern = pattern;
}

}  // namespace

int CCarvexFileDlg::DoModalOpen(engine::Operation operation, const std::string& current) {
  ui::ChooserRequest request;
  if (operation == engine::Operation::kSplit)
    SetFilter(request, kFilterAllFiles, "*");
  else
    SetFilter(request, kFilterPieceSets, "*.000");
  request.mustExist = true;
  if (operation == engine::Operation::kSplice) request.acceptMissing = CanRebuildPieceZero;
  request.initialPath = current;
  return DoModal(std::move(request));
}

int CCarvexFileDlg::DoModalSave(engine::Operation operation, bool selfExtracting,
                                const std::string& current) {
  ui::ChooserRequest request;
  if (operation == engine::Operation::kSplice)
    SetFilter(request, kFilterAllFiles, "*");
  else if (selfExtracting)
    SetFilter(request, kFilterSelfExtracting, "*.exe");
  else
    SetFilter(request, kFilterPieceSets, "*.000");
  request.confirmOverwrite = true;
  request.initialPath = current;
  return DoModal(std::move(request));
}

int CCarvexFileDlg::DoModal(ui::ChooserRequest request) {
  request.save = !open_;
  request.title = open_ ? kTitleOpen : kTitleSaveAs;
  std::optional<std::string> chosen = ui::RunFileChooser(request);
  if (!chosen) return IDCANCEL;
  path_ = std::move(*chosen);
  return IDOK;
}

}  // namespace carvex
