// Modal message boxes, through a replaceable function so that a test can
// drive a real dialog without ever blocking on a modal window.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace ui {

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

}  // namespace ui
