// The splitter's file chooser. Its title, filter and the names it accepts
// are the dialog's rules (carvex/DialogRules.h); the desktop's chooser (or a
// test's replacement, see ui::SetFileChooserFn) does the rest.
#pragma once

#include <string>

#include "carvex/DialogRules.h"
#include "ui/Chooser.h"
#include "ui/DialogWindow.h"

namespace carvex {

using ui::IDCANCEL;
using ui::IDOK;

class CCarvexFileDlg final {
 public:
  // |bOpenFileDialog| true for choosing a source, false for a destination.
  explicit CCarvexFileDlg(bool bOpenFileDialog) : open_(bOpenFileDialog) {}
  CCarvexFileDlg(const CCarvexFileDlg&) = delete;
  CCarvexFileDlg& operator=(const CCarvexFileDlg&) = delete;

  // Chooses a source: every file for a split, piece sets for a splice. The
  // file and its folder must exist, but for the missing names the rules
  // accept (a splice's lost piece 0 that the recovery files beside it can
  // rebuild). The chooser starts in the folder of the source shown, with
  // its name proposed. Returns IDOK when a file was accepted, IDCANCEL
  // otherwise. |rules| must outlive the chooser.
  int DoModalOpen(const DialogRules& rules);

  // Chooses a destination: piece sets for a plain split, self-extracting
  // sets for a self-extracting split, every file for a splice. The chooser
  // asks before accepting an existing file, and starts from the destination
  // shown.
  int DoModalSave(const DialogRules& rules);

  // The accepted full path after IDOK.
  const std::string& GetPathName() const { return path_; }

 private:
  int DoModal(ui::ChooserRequest request);

  bool open_;
  std::string path_;
};

}  // namespace carvex
