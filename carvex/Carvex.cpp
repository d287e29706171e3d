#include "carvex/Carvex.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/x.H>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "carvex/CarvexDlg.h"
#include "carvex/Resources.h"
#include "ui/AboutBox.h"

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

bool CCarvexApp::InitInstance() {
  Fl::fatal = ReportFatal;
  fl_open_display();
  fl_message_title_default(kProgramName);
  CCarvexDlg dlg;
  dlg.DoModal();  // Exit and Escape both simply end the program
  return false;
}

}  // namespace carvex
