#include "carvex/Carvex.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/fl_ask.H>
#include <FL/x.H>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "carvex/CarvexDlg.h"
#include "carvex/CarvexFileDlg.h"
#include "carvex/DialogWidgets.h"
#include "carvex/Resources.h"
#include "platform/FltkSurface.h"

namespace carvex {
namespace {

using platform::DuX;
using platform::DuY;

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
  int result = IDCANCEL;
  DialogWindow window(DuX(235), DuY(55), "About Carvex");
  window.begin();
  auto* icon = new Fl_Box(DuX(7), DuY(15), DuX(20), DuY(20));
  icon->image(&IconImage());
  icon->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE);
  new PlainText(DuX(40), DuY(10), DuX(119), DuY(8), "Carvex Version 1.2");
  auto* ok = new DefaultButton(DuX(178), DuY(7), DuX(50), DuY(14), "OK");
  window.end();

  struct Ending {
    Fl_Window* window;
    int* result;
    int value;
  };
  Ending onOk{&window, &result, IDOK};
  Ending onCancel{&window, &result, IDCANCEL};
  const auto end = [](Fl_Widget*, void* data) {
    auto* ending = static_cast<Ending*>(data);
    *ending->result = ending->value;
    ending->window->hide();
  };
  ok->callback(end, &onOk);
  window.callback(end, &onCancel);
  window.icon(&IconImage());
  CenterOnScreen(window, window.h());
  RunModal(window);
  return result;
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
