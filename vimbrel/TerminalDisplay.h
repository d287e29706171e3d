// Whether the extractor can show its window: an X display that opens.
// Wayland desktops reach this toolkit through their X server only.
#pragma once

#include <string>

namespace vimbrel {

struct DisplayProbe {
  enum class State {
    kOpens,       // the window can be shown
    kNone,        // no display at all: a terminal, ssh, a script
    kUnreachable  // one was expected but does not open
  };
  State state = State::kNone;
  std::string complaint;  // for kUnreachable: why, in one line
};

// Opens the window libraries and the display named by DISPLAY, and closes
// the display again, without the toolkit, whose failure to open one ends the
// process.
DisplayProbe ProbeDisplay();

}  // namespace vimbrel
