// The splitter's file chooser. The destination names proposed from a chosen
// path are in carvex/Destination.h.
//
// The chooser picks its filter from the dialog's operation and
// self-extracting flag; the platform's chooser (or a test's replacement, see
// platform::SetFileChooserFn) does the rest.
#pragma once

#include <string>

#include "carvex/Destination.h"
#include "platform/FltkSurface.h"

namespace carvex {

// Results of a modal run, with the values the dialogs have always used.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Filter labels, exactly as the chooser shows them.
inline constexpr char kFilterAllFiles[] = "All Files(*.*)";
inline constexpr char kFilterPieceSets[] = "Carvex!(*.000)";
inline constexpr char kFilterSelfExtracting[] = "Self Extracting Files(*.exe)";

class CCarvexFileDlg final {
 public:
  // |bOpenFileDialog| true for choosing a source, false for a destination.
  explicit CCarvexFileDlg(bool bOpenFileDialog) : open_(bOpenFileDialog) {}
  CCarvexFileDlg(const CCarvexFileDlg&) = delete;
  CCarvexFileDlg& operator=(const CCarvexFileDlg&) = delete;

  // Chooses a source: every file for a split (0), piece sets for a splice
  // (1), no filter otherwise. The file and its folder must exist.
  // Returns IDOK when a file was accepted, IDCANCEL otherwise.
  int DoModalOpen(int operation);

  // Chooses a destination: piece sets for a plain split, self-extracting
  // sets for a self-extracting split, every file for a splice, no filter
  // otherwise. The chooser asks before accepting an existing file.
  int DoModalSave(int operation, int selfExtracting);

  // The accepted full path after IDOK.
  const std::string& GetPathName() const { return path_; }

 private:
  int DoModal(platform::ChooserRequest request);

  bool open_;
  std::string path_;
};

}  // namespace carvex
