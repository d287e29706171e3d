// kReplace and kReplaceName, the same on both sides: which opens go through
// a temporary file, and when Commit() has one to put in place. Each side
// opens and renames in its own way (File.cpp, windows/File.cpp).
#include <utility>

#include "platform/File.h"

namespace platform {

void File::Open(const std::string& path, OpenMode mode, mode_t permissions) {
  if (mode == OpenMode::kReplace && path == kStandardOutputName && OpenStandardOutput()) return;
  if (mode == OpenMode::kReplaceName) {
    OpenReplacement(path, permissions, false);
    return;
  }
  if (mode == OpenMode::kReplace) {
    if (!WrittenStraightThrough(path)) {
      OpenReplacement(path, permissions, true);
      return;
    }
    mode = OpenMode::kCreateWrite;
  }
  OpenDirect(path, mode, permissions);
}

void File::Commit() {
  if (fd_ < 0 || temp_path_.empty()) {
    Close();
    return;
  }
  const std::string temp = std::move(temp_path_);
  temp_path_.clear();
  CommitTemporary(temp);
}

}  // namespace platform
