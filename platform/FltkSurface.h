// The toolkit side of the platform layer, shared by both programs' windows:
// modal messages, file choosers, dialog-unit geometry, and a Reporter drawn
// on a progress bar and a status line.
//
// Messages and choosers go through replaceable functions so that a test can
// drive a real dialog without ever blocking on a modal window.
#pragma once

#include <FL/Fl_Box.H>

#include <functional>
#include <optional>
#include <string>

#include "platform/Reporter.h"

class Fl_Progress;
class Fl_Window;

namespace platform {

// Dialog units to pixels for the 8-point dialog font at 96 dpi.
constexpr int DuX(int du) { return du * 6 / 4; }
constexpr int DuY(int du) { return du * 13 / 8; }

// --- modal messages

// A modal message with one OK button, titled |title|; returns when closed.
using MessageBoxFn = std::function<void(const std::string& title, const std::string& text)>;
void ShowMessageBox(const std::string& title, const std::string& text);
// Test seam: replaces the message box; an empty function restores it.
void SetMessageBoxFn(MessageBoxFn fn);
// |text| with every '@' doubled, so that the toolkit shows it literally.
std::string EscapeSymbols(const std::string& text);
// |text| in lines of at most |width| characters: broken at spaces, and a
// word wider than that (a long path) after a '/' or at the width.
std::string WrapForMessage(const std::string& text, std::size_t width);
inline constexpr std::size_t kMessageWidth = 72;

// --- file choosers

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

// --- text

// A line of text shown exactly as given: no "&" mnemonics and no "@"
// symbols, so file names read as they are. Left-aligned and clipped.
class PlainText : public Fl_Box {
 public:
  PlainText(int x, int y, int w, int h, const char* label = nullptr);

 protected:
  void draw() override;
};

// --- progress and status on widgets

// Draws the operations' reports on |progress| and |status| and shows their
// messages titled |title|. The window is flushed after each change so the bar
// moves while an operation runs; input is not processed meanwhile.
class WidgetReporter final : public Reporter {
 public:
  WidgetReporter(Fl_Progress& progress, Fl_Box& status, std::string title);

  void SetProgressRange(int lower, int upper) override;
  void SetProgressStep(int step) override;
  void StepProgress() override;
  void SetProgressPos(int pos) override;
  void SetStatus(const std::string& text) override;
  void ShowMessage(const std::string& text) override;

  const ProgressModel& model() const { return model_; }

 private:
  void Show();

  Fl_Progress& progress_;
  Fl_Box& status_;
  std::string title_;
  ProgressModel model_;
};

}  // namespace platform
