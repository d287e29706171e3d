// Modal message boxes and yes/no questions, through replaceable functions so
// that a test can drive a real dialog without ever blocking on a modal
// window.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace ui {

// A modal message with one OK button, titled |title|, centred over the
// program's window; returns when closed.
using MessageBoxFn = std::function<void(const std::string& title, const std::string& text)>;
void ShowMessageBox(const std::string& title, const std::string& text);
// Test seam: replaces the message box; an empty function restores it.
void SetMessageBoxFn(MessageBoxFn fn);

// A modal question with Yes and No, titled |title|; true for Yes. Escape
// and the close box answer No.
using QuestionFn = std::function<bool(const std::string& title, const std::string& text)>;
bool AskQuestion(const std::string& title, const std::string& text);
// Test seam: replaces the question; an empty function restores it.
void SetQuestionFn(QuestionFn fn);

// |text| with every '@' doubled, so that the toolkit shows it literally.
std::string EscapeSymbols(const std::string& text);
// |text| in lines of at most |width| characters: broken at spaces, and a
// word wider than that (a long path) after a '/' or at the width.
std::string WrapForMessage(const std::string& text, std::size_t width);
inline constexpr std::size_t kMessageWidth = 72;

}  // namespace ui
