// The extractor program. Started without arguments where a display opens,
// it is one modal dialog; with arguments, or with no display (a terminal,
// ssh, a script), it works in the terminal.
//
// Exit statuses of the window: 0 when the dialog is closed and when the
// start-up checks find no valid payload (the dialog is then never shown), 1
// when an extraction fails. In the terminal: 0 on success, 1 on failure, 2
// on a usage error.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/ops/Repair.h"
#include "ui/DesktopScale.h"
#include "vimbrel/TerminalArgs.h"
#include "vimbrel/TerminalDisplay.h"
#include "vimbrel/TerminalMode.h"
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

int main(int argc, char** argv) {
  using vimbrel::DisplayProbe;
  // Past the limit on file sizes a write fails (EFBIG) and the extraction
  // reports it and cleans up, instead of dying with a file half written.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::string program = vimbrel::ProgramName(argc > 0 ? argv[0] : nullptr);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // In the terminal, pieces lost or damaged on the way are rebuilt from the
  // recovery files beside the set, saying so (the window asks first).
  engine::JoinRepair repair;
  if (!args.empty()) return vimbrel::RunCommandLine(program, args, &repair);

  const DisplayProbe display = vimbrel::ProbeDisplay();
  switch (display.state) {
    case DisplayProbe::State::kOpens: {
      vimbrel::CVimbrelApp app;
      app.InitInstance();
      return 0;
    }
    case DisplayProbe::State::kNone:
      break;
    case DisplayProbe::State::kUnreachable:
      // Someone who can answer may go on in the terminal; a script or a
      // desktop launcher gets the reason and a failure.
      if (!::isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), display.complaint.c_str());
        return vimbrel::kExitFailure;
      }
      std::fprintf(stderr, "%s: %s; working in the terminal\n", program.c_str(),
                   display.complaint.c_str());
      break;
  }
  return vimbrel::RunTerminalMode({}, &repair);
}
