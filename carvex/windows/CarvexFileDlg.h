// The splitter's common file dialogs on Windows: the Open and Save As
// choosers with the title and filter the dialog's rules give.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "carvex/DialogRules.h"

namespace carvex::windows {

class CCarvexFileDlg final {
 public:
  // |bOpenFileDialog| true for choosing a source, false for a destination;
  // |chooser| as DialogRules::OpenChooser or SaveChooser gives it.
  CCarvexFileDlg(bool bOpenFileDialog, DialogRules::Chooser chooser)
      : open_(bOpenFileDialog), chooser_(chooser) {}
  CCarvexFileDlg(const CCarvexFileDlg&) = delete;
  CCarvexFileDlg& operator=(const CCarvexFileDlg&) = delete;

  // Open only: a name that does not exist that is accepted all the same
  // (a lost piece 0 the recovery files can rebuild). Every other chosen
  // source must exist, in an existing folder.
  void AcceptMissing(std::function<bool(const std::string&)> accepts) {
    accepts_missing_ = std::move(accepts);
  }

  // Runs the chooser over |owner|, started in the folder of |current| with
  // its name proposed; Save As asks before accepting an existing file.
  // Returns the accepted full path (UTF-8), or nothing when the user
  // cancelled.
  std::optional<std::string> DoModal(HWND owner, const std::string& current);

 private:
  static UINT_PTR CALLBACK OpenHook(HWND hook, UINT message, WPARAM w, LPARAM l);
  bool Refuses(HWND chooser, const std::wstring& path) const;

  bool open_;
  DialogRules::Chooser chooser_;
  std::function<bool(const std::string&)> accepts_missing_;
};

}  // namespace carvex::windows
