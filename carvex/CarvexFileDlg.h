// The splitter's file chooser. The destination names proposed from a chosen
// path are in engine/set/Destination.h.
//
// The chooser picks its filter from the dialog's operation and
// self-extracting flag; the desktop's chooser (or a test's replacement, see
// ui::SetFileChooserFn) does the rest.
#pragma once

#include <string>

#include "engine/RunSettings.h"
#include "ui/Chooser.h"
#include "ui/DialogWindow.h"

namespace carvex {

using ui::IDCANCEL;
using ui::IDOK;

// Filter labels, exactly as the chooser shows them.
inline constexpr char kFilterAllFiles[] = "All Files(*.*)";
inline constexpr char kFilterPieceSets[] = "Carvex!(*.000)";
inline constexpr char kFilterSelfExtracting[] = "Self Extracting Files(*.exe)";
inline constexpr char kTitleOpen[] = "Open";
inline constexpr char kTitleSaveAs[] = "Save As";

// Whether |path| may be joined from though it does not exist: a plain
// set's piece 0 with recovery files beside it, which the splice rebuilds.
bool CanRebuildPieceZero(const std::string& path);

class CCarvexFileDlg final {
 public:
  // |bOpenFileDialog| true for choosing a source, false for a destination.
  explicit CCarvexFileDlg(bool bOpenFileDialog) : open_(bOpenFileDialog) {}
  CCarvexFileDlg(const CCarvexFileDlg&) = delete;
  CCarvexFileDlg& operator=(const CCarvexFileDlg&) = delete;

  // Chooses a source: every file for a split, piece sets for a splice. The
  // file and its folder must exist, but for a splice's lost piece 0 that
  // the recovery files beside it can rebuild (CanRebuildPieceZero). The
  // chooser starts in the folder of |current| (the field's path) with its
  // name proposed. Returns IDOK when a file was accepted, IDCANCEL
  // otherwise.
  int DoModalOpen(engine::Operation operation, const std::string& current);

  // Chooses a destination: piece sets for a plain split, self-extracting
  // sets for a self-extracting split, every file for a splice. The chooser
  // asks before accepting an existing file, and starts from |current|.
  int DoModalSave(engine::Operation operation, bool selfExtracting, const std::string& current);

  // The accepted full path after IDOK.
  const std::string& GetPathName() const { return path_; }

 private:
  int DoModal(ui::ChooserRequest request);

  bool open_;
  std::string path_;
};

}  // namespace carvex
