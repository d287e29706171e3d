/*
 * Turns one run of the shared file chooser into a dialog result, keeping the path for GetPathName.
 */
#include "vimbrel/VimbrelSaveDlg.h"

#include "ui/Chooser.h"
#include "vimbrel/DialogRules.h"

namespace vimbrel {

int CVimbrelSaveDlg::DoModalSave(const std::string& current) {
  ui::ChooserRequest request;
  request.save = true;
  request.title = kChooserTitle;
  request.initialPath = current;
  request.filterLabel = kChooserFilterLabel;
  request.pattern = kFilterPattern;
  request.confirmOverwrite = true;
  const std::optional<std::string> chosen = ui::RunFileChooser(request);
  // An empty path counts as a cancel; strPathName then keeps its earlier value.
  if (!chosen || chosen->empty()) return kIdCancel;
  strPathName = *chosen;
  return kIdOk;
}

}  // namespace vimbrel
