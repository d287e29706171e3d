// What does not fit in a window: every control's text measured with the
// toolkit's own fl_measure in the font it is drawn in, against the room the
// control gives it. Needs the display (the fonts' metrics come from it).
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/Controls.h"

namespace testutil {

struct Measured {
  int w = 0;
  int h = 0;
};

inline Measured Measure(const char* text, Fl_Font font, Fl_Fontsize size) {
  fl_font(font, size);
  int w = 0, h = 0;
  fl_measure(text, w, h, 0);
  return {w, h};
}

// One line per text that overflows: "<text>: needs WxH, has WxH".
inline std::vector<std::string> Overflows(Fl_Window& window) {
  std::vector<std::string> found;
  const auto check = [&](const Fl_Widget& w, const char* text, Measured need, int roomW,
                         int roomH) {
    if (need.w > roomW || need.h > roomH)
      found.push_back(std::string(text) + ": needs " + std::to_string(need.w) + "x" +
                      std::to_string(need.h) + ", has " + std::to_string(roomW) + "x" +
                      std::to_string(roomH) + " at " + std::to_string(w.x()) + "," +
                      std::to_string(w.y()));
  };
  for (int i = 0; i < window.children(); ++i) {
    Fl_Widget& w = *window.child(i);
    const int dx = Fl::box_dx(w.box()), dy = Fl::box_dy(w.box());
    if (auto* choice = dynamic_cast<Fl_Choice*>(&w)) {
      // The dialogs' lists say how much room their text has; the toolkit's
      // own take a square of the inner height, at most 20 pixels, for the arrow.
      const auto* list = dynamic_cast<ui::DropDownList*>(&w);
      const int room = list != nullptr ? list->TextRoom()
                                       : w.w() - 2 * dx - std::min(20, w.h() - 2 * dy) - 4;
      for (int e = 0; e + 1 < choice->size(); ++e) {
        if (choice->text(e) == nullptr) continue;
        const Measured m = Measure(choice->text(e), choice->textfont(), choice->textsize());
        check(w, choice->text(e), m, room, w.h() - 2 * dy);
      }
    } else if (auto* input = dynamic_cast<Fl_Input_*>(&w)) {
      const Measured m = Measure("Hgjpqy", input->textfont(), input->textsize());
      check(w, "a field's line", {0, m.h}, w.w(), w.h() - 2 * dy);
    } else if (w.label() != nullptr && *w.label() != '\0' && w.image() == nullptr &&
               w.tooltip() == nullptr) {
      // A mnemonic's "&" takes no room.
      std::string text = w.label();
      if (const auto amp = text.find('&'); amp != std::string::npos) text.erase(amp, 1);
      const Measured m = Measure(text.c_str(), w.labelfont(), w.labelsize());
      if (dynamic_cast<Fl_Light_Button*>(&w) != nullptr)  // radio and check boxes
        check(w, w.label(), m, w.w() - w.labelsize() - 6, w.h());
      else if (dynamic_cast<Fl_Button*>(&w) != nullptr)
        check(w, w.label(), m, w.w() - 2 * dx - 4, w.h() - 2 * dy);
      else
        check(w, w.label(), m, w.w(), w.h());
    }
  }
  return found;
}

}  // namespace testutil
