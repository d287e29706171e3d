#include "ui/Messages.h"

#include <FL/fl_ask.H>

#include <string_view>
#include <utility>

namespace ui {
namespace {

MessageBoxFn& MessageBoxOverride() {
  static MessageBoxFn fn;
  return fn;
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

}  // namespace ui
