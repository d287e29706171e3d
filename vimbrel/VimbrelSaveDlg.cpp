#include "vimbrel/VimbrelSaveDlg.h"

#include "platform/FltkSurface.h"

namespace vimbrel {

int CVimbrelSaveDlg::DoModalSave() {
  platform::ChooserRequest request;
  request.save = true;
  request.filterLabel = kFilterLabel;
  request.pattern = kFilterPattern;
  request.confirmOverwrite = true;
  const std::optional<std::string> chosen = platform::RunFileChooser(request);
  if (!chosen || chosen->empty()) return kIdCancel;
  strPathName = *chosen;
  return kIdOk;
}

}  // namespace vimbrel
