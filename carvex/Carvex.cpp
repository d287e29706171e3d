#include "carvex/Carvex.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/x.H>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

#ifndef CARVEX_VERSION
#define CARVEX_VERSION "unknown"
#endif

#include "carvex/CarvexDlg.h"
#include "carvex/Resources.h"
#include "terminal/Options.h"
#include "ui/AboutBox.h"
#include "ui/DesktopScale.h"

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

constexpr char kUsage[] =
    "Usage: carvex [FILE]\n"
    "Opens the window that cuts a file into a numbered set of pieces\n"
    "(FILE.000, FILE.001, ...) and joins such a set into the whole file again.\n"
    "\n"
    "With FILE, the window starts with FILE as the source: piece 0 of a set is\n"
    "joined, any other file is split.\n"
    "\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "The window needs a graphical display; carvex-cli does the same work in a\n"
    "terminal.\n";

}  // namespace

std::optional<int> AnswerOptions(std::vector<std::string>& arguments, std::ostream& out,
                                 std::ostream& err) {
  enum Choice { kHelp, kVersion };
  static const std::vector<terminal::Option> kOptions = {{"help", 'h'}, {"version", 'V'}};
  terminal::ParsedOptions parsed = terminal::ParseOptions(arguments, kOptions);
  // Read in order: the first option that answers, or the first mistake.
  if (const std::optional<int> answer = parsed.FirstBeforeError({kHelp, kVersion})) {
    if (*answer == kHelp)
      out << kUsage;
    else
      out << "carvex " << CARVEX_VERSION << '\n';
    return 0;
  }
  if (parsed.fault != terminal::ParsedOptions::Fault::kNone) {
    err << "carvex: " << parsed.error << '\n'
        << "Try 'carvex --help' for more information.\n";
    return 2;
  }
  arguments = std::move(parsed.operands);
  return std::nullopt;
}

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
