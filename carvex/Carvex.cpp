#include "carvex/Carvex.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/x.H>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "carvex/CarvexDlg.h"
#include "carvex/Resources.h"
#include "ui/AboutBox.h"
#include "ui/Widgets.h"

namespace carvex {
namespace {

// The toolkit ends the process through this when it cannot go on, above all
// when there is no display to open: say so plainly instead of aborting.
[[noreturn]] void ReportFatal(const char* format, ...) {
  std::fputs("carvex: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputs("\ncarvex: this program needs a graphical display (is DISPLAY set?)\n", stderr);
  std::exit(1);
}

}  // namespace

CCarvexApp theApp;

int CAboutDlg::DoModal() {
  return ui::RunAboutBox({"About Carvex", "Carvex Version 1.2", &IconImage(), 7, 15});
}

void CCarvexApp::SetArguments(std::vector<std::string> arguments) {
  arguments_ = std::move(arguments);
}

bool CCarvexApp::InitInstance() {
  Fl::fatal = ReportFatal;
  ui::PrepareDesktop("carvex");
  CCarvexDlg dlg;
  if (!arguments_.empty()) {
    // The message, if any, comes over the window at its place.
    dlg.PlaceOnScreen();
    dlg.window().show();
    dlg.OpenFromOutside(arguments_);
  }
  dlg.DoModal();  // Exit and Escape both simply end the program
  return false;
}

}  // namespace carvex
