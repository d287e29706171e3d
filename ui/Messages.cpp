#include "ui/Messages.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/Controls.h"
#include "ui/DesktopScale.h"
#include "ui/DialogWindow.h"

namespace ui {
namespace {

MessageBoxFn& MessageBoxOverride() {
  static MessageBoxFn fn;
  return fn;
}

QuestionFn& QuestionOverride() {
  static QuestionFn fn;
  return fn;
}

// The width the window manager needs to show |title| whole on the title
// bar: the text, in a bold face a size larger than the dialog's as title
// bars have it, beside the window's icon and its buttons (managers show
// three even where the hints ask for the close box alone).
int TitleRoom(const std::string& title) {
  fl_font(FL_HELVETICA_BOLD, DialogFontSize() + 2);
  const int text = static_cast<int>(fl_width(title.c_str()));
  fl_font(FL_HELVETICA, DialogFontSize());
  return text + Px(140);
}

// A box with |text| and a row of buttons at its lower right, in the
// dialog's font and at the desktop's scale, with no icon: the messages name
// their kind in their text. Returns the index of the button pressed, or
// |cancel| for Escape and the close box.
int RunMessageWindow(const std::string& title, const std::string& text,
                     const std::vector<const char*>& buttons, int cancel) {
  const std::string shown = EscapeSymbols(WrapForMessage(text, kMessageWidth));
  fl_font(FL_HELVETICA, DialogFontSize());
  int tw = 0, th = 0;
  fl_measure(shown.c_str(), tw, th, 1);
  const int margin = Px(12), bw = Px(75), bh = Px(23), gap = Px(6);
  const int rowWidth = static_cast<int>(buttons.size()) * (bw + gap) - gap;
  const int w = std::max({tw, rowWidth, TitleRoom(title) - 2 * margin}) + 2 * margin;
  const int h = margin + std::max(th, fl_height()) + margin + bh + margin;

  Fl_Window* owner = NewestWindow();  // the dialog or a box over it
  DialogWindow window(w, h, nullptr);
  window.copy_label(title.c_str());
  window.begin();
  auto* message = new Fl_Box(margin, margin, w - 2 * margin, std::max(th, fl_height()));
  message->copy_label(shown.c_str());
  message->labelsize(DialogFontSize());
  message->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE);
  struct Ending {
    Fl_Window* window;
    int* result;
    int value;
  };
  int result = cancel;
  std::vector<Ending> endings(buttons.size() + 1);
  const auto end = [](Fl_Widget*, void* data) {
    auto* ending = static_cast<Ending*>(data);
    *ending->result = ending->value;
    ending->window->hide();
  };
  int bx = w - margin - rowWidth;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    Fl_Button* button = i == 0 ? new DefaultButton(bx, h - margin - bh, bw, bh, buttons[i])
                               : new PushButton(bx, h - margin - bh, bw, bh, buttons[i]);
    endings[i] = {&window, &result, static_cast<int>(i)};
    button->callback(end, &endings[i]);
    bx += bw + gap;
  }
  window.end();
  endings.back() = {&window, &result, cancel};
  window.callback(end, &endings.back());
  CenterOver(window, owner);
  RunModal(window);
  return result;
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
  RunMessageWindow(title, text, {"OK"}, 0);
}

void SetMessageBoxFn(MessageBoxFn fn) { MessageBoxOverride() = std::move(fn); }

bool AskQuestion(const std::string& title, const std::string& text) {
  if (QuestionOverride()) return QuestionOverride()(title, text);
  return RunMessageWindow(title, text, {"&Yes", "&No"}, 1) == 0;
}

void SetQuestionFn(QuestionFn fn) { QuestionOverride() = std::move(fn); }

}  // namespace ui
