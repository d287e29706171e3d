// File choosers, through a replaceable function so that a test can drive a
// real dialog without ever blocking on a modal window.
//
// The desktop's own chooser is used where there is one: GTK's through the
// toolkit when GTK is on the machine, else zenity or kdialog when
// installed, else the toolkit's own chooser. CARVEX_FILE_CHOOSER (gtk,
// zenity, kdialog or fltk) picks one by name.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ui {

struct ChooserRequest {
  bool save = false;
  std::string title;              // "Open" or "Save As"
  std::string initialPath;        // its folder is shown, its name proposed
  std::string filterLabel;        // e.g. "Carvex!(*.000)"; empty for no filter
  std::string pattern;            // e.g. "*.000"; "*" for every file
  bool mustExist = false;         // open: the file and its folder must exist
  // With mustExist: a name that does not exist that is accepted all the
  // same (a set's lost piece 0 that its recovery files can rebuild).
  std::function<bool(const std::string&)> acceptMissing;
  bool confirmOverwrite = false;  // save: ask before accepting an existing file
  // The X window the chooser belongs to: an external chooser is attached to
  // it and stays above it. 0: the program's newest window, when shown.
  unsigned long owner = 0;
};

// The chosen full path, or nothing when the user cancelled.
using FileChooserFn = std::function<std::optional<std::string>(const ChooserRequest&)>;
std::optional<std::string> RunFileChooser(const ChooserRequest& request);
// Test seam: replaces the chooser; an empty function restores it.
void SetFileChooserFn(FileChooserFn fn);

enum class ChooserKind { kGtk, kZenity, kKdialog, kFltk };

// The chooser for this machine: |forced| (a kind's name) if it names one,
// else GTK if |gtkPresent|, else the first of zenity and kdialog found on
// |searchPath| (a PATH value), else the toolkit's own.
ChooserKind PickChooser(const std::string& forced, bool gtkPresent, const std::string& searchPath);

// The filter as every chooser shows and matches it: the label's own
// "(*.*)" gives way to the pattern really matched, so that "All Files(*.*)"
// with "*" reads "All Files (*)".
std::string ChooserFilterText(const std::string& label, const std::string& pattern);

// The filter as the toolkit's interface to GTK's chooser takes it, "name\t
// pattern", so that GTK shows ChooserFilterText's text: the toolkit adds
// the pattern to the name itself.
std::string NativeChooserFilter(const std::string& label, const std::string& pattern);

// The command line of zenity or kdialog for |request|.
std::vector<std::string> ExternalChooserCommand(ChooserKind kind, const ChooserRequest& request);

}  // namespace ui
