// File choosers, through a replaceable function so that a test can drive a
// real dialog without ever blocking on a modal window.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ui {

struct ChooserRequest {
  bool save = false;
  std::string filterLabel;        // e.g. "Carvex!(*.000)"; empty for no filter
  std::string pattern;            // e.g. "*.000"; "*" for every file
  bool mustExist = false;         // open: the file and its folder must exist
  bool confirmOverwrite = false;  // save: ask before accepting an existing file
};

// The chosen full path, or nothing when the user cancelled.
using FileChooserFn = std::function<std::optional<std::string>(const ChooserRequest&)>;
std::optional<std::string> RunFileChooser(const ChooserRequest& request);
// Test seam: replaces the chooser; an empty function restores it.
void SetFileChooserFn(FileChooserFn fn);

}  // namespace ui
