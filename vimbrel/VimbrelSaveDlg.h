// The save-as chooser behind the extractor's browse button: one filter that
// matches every file, a question before an existing file is accepted, and no
// extension added to the name typed.
#pragma once

#include <string>

namespace vimbrel {

class CVimbrelSaveDlg final {
 public:
  enum Result { kIdOk = 1, kIdCancel = 2 };

  static constexpr char kFilterPattern[] = "*";  // every file

  CVimbrelSaveDlg() = default;
  CVimbrelSaveDlg(const CVimbrelSaveDlg&) = delete;
  CVimbrelSaveDlg& operator=(const CVimbrelSaveDlg&) = delete;

  // Runs the chooser (its title and filter label are the dialog's rules')
  // from the folder and name of |current|; kIdOk when a file was chosen,
  // kIdCancel otherwise.
  int DoModalSave(const std::string& current);
  // The full path chosen. REQUIRES: DoModalSave returned kIdOk.
  const std::string& GetPathName() const { return strPathName; }

 private:
  std::string strPathName;
};

}  // namespace vimbrel
