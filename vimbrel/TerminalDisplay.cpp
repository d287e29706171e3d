/*
 * Decides between window and terminal by trying, in order, the DISPLAY variable, the window
 * libraries and a real connection. The first step that fails settles the state, and a complaint is
 * set only for kUnreachable.
 */
#include "vimbrel/TerminalDisplay.h"

#include <X11/Xlib.h>
#include <sys/stat.h>

#include <cstdlib>

#include "vimbrel/WindowLibraries.h"

namespace vimbrel {
namespace {

// An unset variable and an empty one both come back as "".
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A Wayland compositor's socket: WAYLAND_DISPLAY, relative to
// XDG_RUNTIME_DIR unless absolute.
bool WaylandSocketExists() {
  const std::string name = Environment("WAYLAND_DISPLAY");
  if (name.empty()) return false;
  const std::string path =
      name[0] == '/' ? name : Environment("XDG_RUNTIME_DIR") + "/" + name;
  struct stat info {};
  // The path must exist and be a socket; a plain file left there does not count.
  return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

DisplayProbe ProbeDisplay() {
  DisplayProbe probe;
  const std::string display = Environment("DISPLAY");
  if (display.empty()) {
    if (WaylandSocketExists()) {
      probe.state = DisplayProbe::State::kUnreachable;
      probe.complaint = "cannot open a window: this Wayland session offers no X display "
                        "(DISPLAY is not set)";
    }
    return probe;
  }
  // A system without the X libraries (a server, a container) is one where
  // no display opens.
  const std::string missing = LoadWindowLibraries();
  // This has to precede XOpenDisplay, which needs the libraries loaded.
  if (!missing.empty()) {
    probe.state = DisplayProbe::State::kUnreachable;
    probe.complaint = missing;
    return probe;
  }
  if (Display* connection = ::XOpenDisplay(nullptr)) {
    ::XCloseDisplay(connection);
    probe.state = DisplayProbe::State::kOpens;
    return probe;
  }
  probe.state = DisplayProbe::State::kUnreachable;
  // DISPLAY was set here, so the failure is kUnreachable and not kNone.
  probe.complaint = "cannot open display \"" + display + "\"";
  return probe;
}

}  // namespace vimbrel
