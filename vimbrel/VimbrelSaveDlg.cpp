#include "vimbrel/VimbrelSaveDlg.h"

#include "ui/Chooser.h"

namespace vimbrel {

int CVimbrelSaveDlg::DoModalSave(const std::string& current) {
  ui::ChooserRequest request;
  request.save = true;
  request.title = kTitle;
  request.initialPath = current;
  request.filterLabel = kFilterLabel;
  request.pattern = kFilterPattern;
  request.confirmOverwrite = true;
  const std::optional<std::string> chosen = ui::RunFileChooser(request);
  if (!chosen || chosen->empty()) return kIdCancel;
  strPathName = *chosen;
  return kIdOk;
}

}  // namespace vimbrel
