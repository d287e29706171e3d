// The extractor program: one modal dialog, and the process's exit status.
//
// Exit statuses: 0 when the dialog is closed and when the start-up checks
// find no valid payload (the dialog is then never shown), 1 when an
// extraction fails.
#include <cstdlib>

#include "ui/Widgets.h"
#include "vimbrel/VimbrelDlg.h"

namespace vimbrel {

class CVimbrelApp final {
 public:
  // Runs the dialog until it closes. Returns false: nothing follows it.
  bool InitInstance() {
    ui::PrepareDesktop("vimbrel");
    CVimbrelDlg dlg([](int status) { std::exit(status); });
    if (dlg.OnInitDialog()) dlg.DoModal();
    return false;
  }
};

}  // namespace vimbrel

int main() {
  vimbrel::CVimbrelApp app;
  app.InitInstance();
  return 0;
}
