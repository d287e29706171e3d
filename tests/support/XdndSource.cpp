// A drag source for tests, as a file manager is one: a client of its own on
// the X server that drags data onto another program's window by the XDND
// protocol and drops it there.
//
//   xdnd_source WINDOW TYPE DATA [X Y]
//
// WINDOW is the target's X window id (decimal or 0x hex), TYPE the one data
// type offered (text/uri-list, text/plain), DATA what a drop delivers, X Y
// where in WINDOW it is dropped (its middle without them). The pointer is
// first moved off the target to the screen's corner: the drag begins
// elsewhere, and the target sees it only through the protocol. The source
// owns XdndSelection, sends XdndEnter and XdndPosition over that point, and
// drops once the target accepts; it answers the target's request for the
// data and waits for XdndFinished.
//
// Exit status: 0 dropped and finished, 1 the target refused the drag, 2 a
// usage or connection error, 3 the target did not answer in time.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr long kVersion = 5;
constexpr auto kPatience = std::chrono::seconds(20);

struct Atoms {
  Atom aware, selection, enter, position, status, leave, drop, finished, copy, targets, type;
};

Atoms InternAtoms(Display* display, const char* type) {
  const auto atom = [display](const char* name) { return ::XInternAtom(display, name, False); };
  return {atom("XdndAware"),   atom("XdndSelection"), atom("XdndEnter"),
          atom("XdndPosition"), atom("XdndStatus"),    atom("XdndLeave"),
          atom("XdndDrop"),     atom("XdndFinished"),  atom("XdndActionCopy"),
          atom("TARGETS"),      atom(type)};
}

void SendMessage(Display* display, Window target, Atom type, long l0, long l1, long l2, long l3,
                 long l4) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  ::XSendEvent(display, target, False, NoEventMask, &event);
  ::XFlush(display);
}

// The next event, or false once |deadline| has passed.
bool NextEvent(Display* display, XEvent& event, std::chrono::steady_clock::time_point deadline) {
  while (::XPending(display) == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
  }
  ::XNextEvent(display, &event);
  return true;
}

// Gives the requestor |data| (or the list of types it may ask for).
void AnswerRequest(Display* display, const Atoms& atoms, const XSelectionRequestEvent& request,
                   const std::string& data) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  const Atom property = request.property != None ? request.property : request.target;
  reply.xselection.property = property;
  if (request.target == atoms.targets) {
    Atom offered[] = {atoms.targets, atoms.type};
    ::XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(offered), 2);
  } else if (request.target == atoms.type) {
    ::XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data.data()),
                      static_cast<int>(data.size()));
  } else {
    reply.xselection.property = None;
  }
  ::XSendEvent(display, request.requestor, False, NoEventMask, &reply);
  ::XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: xdnd_source WINDOW TYPE DATA [X Y]\n");
    return 2;
  }
  const Window target = std::strtoul(argv[1], nullptr, 0);
  const std::string data = argv[3];
  Display* display = ::XOpenDisplay(nullptr);
  if (display == nullptr || target == 0) {
    std::fprintf(stderr, "xdnd_source: no display or no window\n");
    return 2;
  }
  const Atoms atoms = InternAtoms(display, argv[2]);
  const Window root = DefaultRootWindow(display);
  const Window source = ::XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);

  // The target says which version it speaks; the drag uses the lower one.
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* value = nullptr;
  long version = -1;
  if (::XGetWindowProperty(display, target, atoms.aware, 0, 1, False, XA_ATOM, &type, &format,
                           &count, &after, &value) == Success &&
      value != nullptr && count == 1)
    version = std::min(kVersion, *reinterpret_cast<long*>(value));
  if (value != nullptr) ::XFree(value);
  if (version < 0) {
    std::fprintf(stderr, "xdnd_source: window %#lx is not XdndAware\n", target);
    return 1;
  }

  int x = 0, y = 0;
  Window child = 0;
  XWindowAttributes attributes{};
  ::XGetWindowAttributes(display, target, &attributes);
  const int inX = argc == 6 ? std::atoi(argv[4]) : attributes.width / 2;
  const int inY = argc == 6 ? std::atoi(argv[5]) : attributes.height / 2;
  ::XTranslateCoordinates(display, target, root, inX, inY, &x, &y, &child);
  ::XWarpPointer(display, None, root, 0, 0, 0, 0, 0, 0);
  ::XSetSelectionOwner(display, atoms.selection, source, CurrentTime);
  ::XSync(display, False);

  const long me = static_cast<long>(source);
  SendMessage(display, target, atoms.enter, me, version << 24, static_cast<long>(atoms.type), 0,
              0);
  SendMessage(display, target, atoms.position, me, 0, (long{x} << 16) | y, CurrentTime,
              static_cast<long>(atoms.copy));

  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  bool dropped = false, served = false;
  XEvent event{};
  while (NextEvent(display, event, deadline)) {
    if (event.type == SelectionRequest) {
      AnswerRequest(display, atoms, event.xselectionrequest, data);
      served = served || event.xselectionrequest.target == atoms.type;
    } else if (event.type == ClientMessage && event.xclient.message_type == atoms.status &&
               !dropped) {
      if ((event.xclient.data.l[1] & 1) == 0) {
        SendMessage(display, target, atoms.leave, me, 0, 0, 0, 0);
        std::fprintf(stderr, "xdnd_source: the window refused the drag\n");
        return 1;
      }
      SendMessage(display, target, atoms.drop, me, 0, CurrentTime, 0, 0);
      dropped = true;
    } else if (event.type == ClientMessage && event.xclient.message_type == atoms.finished) {
      // A target that refuses the drop finishes without asking for the
      // data; version 5 also says so in the message.
      const bool taken = served && (version < 5 || (event.xclient.data.l[1] & 1) != 0);
      ::XCloseDisplay(display);
      if (!taken) std::fprintf(stderr, "xdnd_source: the window refused the drop\n");
      return taken ? 0 : 1;
    }
  }
  std::fprintf(stderr, "xdnd_source: no answer from the window (%s)\n",
               dropped ? "after the drop" : "to the drag");
  return 3;
}
