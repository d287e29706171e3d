#include "platform/FltkSurface.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Progress.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <sys/stat.h>

#include <string_view>
#include <utility>

namespace platform {
namespace {

MessageBoxFn& MessageBoxOverride() {
  static MessageBoxFn fn;
  return fn;
}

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

// The toolkit reads '@' in a label as the start of a symbol and drops the
// rest of the text: a file name such as "me@host.tar" must show as it is.
std::string EscapeSymbols(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '@') escaped += '@';
    escaped += c;
  }
  return escaped;
}

std::string WrapForMessage(const std::string& text, std::size_t width) {
  std::string wrapped;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    while (line.size() > width) {
      // At the last space that fits; else after the last '/' of a long path;
      // else wherever the width ends.
      std::size_t cut = line.rfind(' ', width);
      std::size_t skip = 1;
      if (cut == std::string_view::npos || cut == 0) {
        cut = line.rfind('/', width - 1);
        cut = cut == std::string_view::npos || cut == 0 ? width : cut + 1;
        skip = 0;
      }
      wrapped.append(line.substr(0, cut)) += '\n';
      line = line.substr(cut + skip);
    }
    wrapped.append(line);
    if (newline != std::string_view::npos) wrapped += '\n';
  }
  return wrapped;
}

void ShowMessageBox(const std::string& title, const std::string& text) {
  if (MessageBoxOverride()) {
    MessageBoxOverride()(title, text);
    return;
  }
  fl_close = "OK";  // the one button of every message box
  fl_message_title(title.c_str());
  // Long file names would stretch the box past the screen's edge.
  fl_message("%s", EscapeSymbols(WrapForMessage(text, kMessageWidth)).c_str());
}

void SetMessageBoxFn(MessageBoxFn fn) { MessageBoxOverride() = std::move(fn); }

std::optional<std::string> RunFileChooser(const ChooserRequest& request) {
  if (FileChooserOverride()) return FileChooserOverride()(request);
  return RunNativeChooser(request);
}

void SetFileChooserFn(FileChooserFn fn) { FileChooserOverride() = std::move(fn); }

PlainText::PlainText(int x, int y, int w, int h, const char* label) : Fl_Box(x, y, w, h, label) {
  box(FL_NO_BOX);
  align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  clear_flag(SHORTCUT_LABEL);
}

void PlainText::draw() {
  draw_box();
  if (label() == nullptr || *label() == '\0') return;
  fl_font(labelfont(), labelsize());
  fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
  fl_push_clip(x(), y(), w(), h());
  fl_draw(label(), x(), y(), w(), h(), align(), nullptr, 0);  // no symbols
  fl_pop_clip();
}

WidgetReporter::WidgetReporter(Fl_Progress& progress, Fl_Box& status, std::string title)
    : progress_(progress), status_(status), title_(std::move(title)) {}

void WidgetReporter::SetProgressRange(int lower, int upper) {
  model_.SetRange(lower, upper);
  Show();
}

void WidgetReporter::SetProgressStep(int step) { model_.SetStep(step); }

void WidgetReporter::StepProgress() {
  model_.Step();
  Show();
}

void WidgetReporter::SetProgressPos(int pos) {
  model_.SetPos(pos);
  Show();
}

void WidgetReporter::SetStatus(const std::string& text) {
  status_.copy_label(text.c_str());
  status_.redraw();
  if (status_.window() != nullptr && status_.window()->shown()) Fl::flush();
}

void WidgetReporter::ShowMessage(const std::string& text) { ShowMessageBox(title_, text); }

void WidgetReporter::Show() {
  progress_.minimum(0.0f);
  progress_.maximum(1.0f);
  progress_.value(static_cast<float>(model_.Fraction()));
  if (progress_.window() != nullptr && progress_.window()->shown()) Fl::flush();
}

}  // namespace platform
