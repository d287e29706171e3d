// The About box: the application icon, the program's name and version, OK.
#pragma once

#include <memory>

class Fl_Window;

namespace vimbrel {

inline constexpr char kAboutCaption[] = "About Vimbrel";
inline constexpr char kAboutText[] = "Vimbrel Version 1.0";

class CAboutDlg final {
 public:
  CAboutDlg();
  ~CAboutDlg();
  CAboutDlg(const CAboutDlg&) = delete;
  CAboutDlg& operator=(const CAboutDlg&) = delete;

  // Shows the box and returns when OK, Escape or the close box ends it.
  void DoModal();

 private:
  std::unique_ptr<Fl_Window> window_;
};

}  // namespace vimbrel
