// The one stand-in for the windows' modal dialogs: while it lives, message
// boxes, questions and file choosers are recorded and answered here, so a
// test drives a real window without ever blocking on a modal one.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ui/Chooser.h"
#include "ui/Messages.h"

namespace testutil {

class FakeDialogs {
 public:
  FakeDialogs() {
    ui::SetMessageBoxFn([this](const std::string& title, const std::string& text) {
      titles.push_back(title);
      messages.push_back(text);
    });
    ui::SetQuestionFn([this](const std::string&, const std::string& text) {
      questions.push_back(text);
      return answer;
    });
    ui::SetFileChooserFn([this](const ui::ChooserRequest& request) {
      requests.push_back(request);
      if (chosen.empty()) return chosen_otherwise;
      std::optional<std::string> next = chosen.front();
      chosen.pop_front();
      return next;
    });
  }
  ~FakeDialogs() {
    ui::SetMessageBoxFn({});
    ui::SetQuestionFn({});
    ui::SetFileChooserFn({});
  }
  FakeDialogs(const FakeDialogs&) = delete;
  FakeDialogs& operator=(const FakeDialogs&) = delete;

  std::vector<std::string> titles;    // of the message boxes
  std::vector<std::string> messages;  // their texts
  std::vector<std::string> questions;
  bool answer = false;  // to every question
  std::vector<ui::ChooserRequest> requests;
  // What the choosers answer, one each in turn; once used up, every
  // chooser answers |chosen_otherwise| (nothing: cancelled).
  std::deque<std::optional<std::string>> chosen;
  std::optional<std::string> chosen_otherwise;
};

}  // namespace testutil
