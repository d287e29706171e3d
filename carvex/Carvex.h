// The splitter's application shell and its About box.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace carvex {

// The About box: the icon, "Carvex Version 1.2" and OK.
class CAboutDlg final {
 public:
  CAboutDlg() = default;
  CAboutDlg(const CAboutDlg&) = delete;
  CAboutDlg& operator=(const CAboutDlg&) = delete;

  // Shows the box until OK, Escape or its close button; returns IDOK or
  // IDCANCEL.
  int DoModal();
};

// The options the program answers without a window: --help (-h) and
// --version (-V), or an unambiguous abbreviation of either, print to |out|
// and give status 0; another option is a usage error on |err| with status 2;
// the first of these in the command line is answered. Otherwise nothing is
// printed, no status is given, and |arguments| keeps the files only ("--"
// ends the options).
std::optional<int> AnswerOptions(std::vector<std::string>& arguments, std::ostream& out,
                                 std::ostream& err);

// The one application object: runs the main dialog modally and ends the
// program when it closes.
class CCarvexApp final {
 public:
  CCarvexApp() = default;
  CCarvexApp(const CCarvexApp&) = delete;
  CCarvexApp& operator=(const CCarvexApp&) = delete;

  // Runs the program; returns false, as there is nothing left to run after
  // the dialog. Without a display it reports so on stderr and ends the
  // process with status 1.
  bool InitInstance();
  // The command line's arguments after the program's name: a file to open.
  void SetArguments(std::vector<std::string> arguments);

 private:
  std::vector<std::string> arguments_;
};

extern CCarvexApp theApp;

}  // namespace carvex
