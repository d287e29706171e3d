#include "ui/Chooser.h"

#include <FL/Fl_Native_File_Chooser.H>
#include <FL/fl_ask.H>
#include <sys/stat.h>

#include <utility>

namespace ui {
namespace {

FileChooserFn& FileChooserOverride() {
  static FileChooserFn fn;
  return fn;
}

bool IsExistingFile(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> RunNativeChooser(const ChooserRequest& request) {
  for (;;) {
    Fl_Native_File_Chooser chooser;
    chooser.type(request.save ? Fl_Native_File_Chooser::BROWSE_SAVE_FILE
                              : Fl_Native_File_Chooser::BROWSE_FILE);
    if (!request.filterLabel.empty()) {
      const std::string filter = request.filterLabel + "\t" + request.pattern;
      chooser.filter(filter.c_str());
    }
    int options = Fl_Native_File_Chooser::NO_OPTIONS;
    if (request.confirmOverwrite) options |= Fl_Native_File_Chooser::SAVEAS_CONFIRM;
    chooser.options(options);
    const int result = chooser.show();
    if (result != 0 || chooser.filename() == nullptr) return std::nullopt;  // 1 cancel, -1 error
    // The toolkit's own chooser accepts a typed name that does not exist;
    // an open chooser must not, so it asks again.
    if (request.mustExist && !IsExistingFile(chooser.filename())) {
      fl_alert("%s\nFile not found.\nCheck the file name and try again.", chooser.filename());
      continue;
    }
    return std::string(chooser.filename());
  }
}

}  // namespace

std::optional<std::string> RunFileChooser(const ChooserRequest& request) {
  if (FileChooserOverride()) return FileChooserOverride()(request);
  return RunNativeChooser(request);
}

void SetFileChooserFn(FileChooserFn fn) { FileChooserOverride() = std::move(fn); }

}  // namespace ui
