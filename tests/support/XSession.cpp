#include "tests/support/XSession.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <thread>

namespace xsession {
namespace {

std::vector<char*> ArgvOf(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// In the child after fork. The tests run single-threaded, so the
// allocations here are safe.
[[noreturn]] void Exec(const std::vector<std::string>& args, const std::string& cwd,
                       const std::string& display, int stdout_fd) {
  std::vector<char*> argv = ArgvOf(args);
  if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
  if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
  if (stdout_fd >= 0) ::dup2(stdout_fd, STDOUT_FILENO);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// A connection of the harness's own to a display, closed when it goes.
class Connection {
 public:
  explicit Connection(const std::string& name) : display_(::XOpenDisplay(name.c_str())) {}
  ~Connection() {
    if (display_ != nullptr) ::XCloseDisplay(display_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* get() const { return display_; }
  explicit operator bool() const { return display_ != nullptr; }

 private:
  Display* display_;
};

// While it lives, X errors are counted instead of ending the process: a
// window may go away between two requests about it. The handler it
// replaces (the toolkit's, in a test that shows windows) is put back after.
class TrappedErrors {
 public:
  explicit TrappedErrors(Display* display)
      : display_(display), previous_(::XSetErrorHandler(&Count)) {
    errors_ = 0;
  }
  ~TrappedErrors() {
    ::XSync(display_, False);
    ::XSetErrorHandler(previous_);
  }
  TrappedErrors(const TrappedErrors&) = delete;
  TrappedErrors& operator=(const TrappedErrors&) = delete;

  // Whether a request made so far failed (a round trip).
  bool Failed() {
    ::XSync(display_, False);
    return errors_ > 0;
  }

 private:
  static int Count(Display*, XErrorEvent*) {
    ++errors_;
    return 0;
  }
  static inline int errors_ = 0;
  Display* display_;
  XErrorHandler previous_;
};

// One window property as the server holds it; format 0 when it is unset.
struct Property {
  int format = 0;
  std::vector<long> longs;  // format 32
  std::string bytes;        // format 8
};

Property ReadProperty(Display* display, Window window, const char* name, long length) {
  Property property;
  Atom type = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (::XGetWindowProperty(display, window, ::XInternAtom(display, name, False), 0, length, False,
                           AnyPropertyType, &type, &property.format, &count, &after,
                           &data) == Success &&
      data != nullptr) {
    if (property.format == 32) {
      const long* longs = reinterpret_cast<const long*>(data);
      property.longs.assign(longs, longs + count);
    } else if (property.format == 8) {
      property.bytes.assign(reinterpret_cast<const char*>(data), count);
    }
  }
  if (data != nullptr) ::XFree(data);
  return property;
}

bool WindowManagerOwns(Display* display) {
  return !ReadProperty(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", 1)
              .longs.empty();
}

// A window manager sets WM_STATE on each window it takes on, and to normal
// once the window is mapped in its frame.
bool ManagedAndNormal(Display* display, Window window) {
  const Property state = ReadProperty(display, window, "WM_STATE", 2);
  return !state.longs.empty() && state.longs[0] == NormalState;
}

bool ShownOn(Display* display, Window window) {
  TrappedErrors trap(display);
  XWindowAttributes attributes{};
  if (::XGetWindowAttributes(display, window, &attributes) == 0 || trap.Failed() ||
      attributes.map_state != IsViewable)
    return false;
  if (attributes.override_redirect || !WindowManagerOwns(display)) return true;
  return ManagedAndNormal(display, window) && !trap.Failed();
}

Window FocusOf(Display* display) {
  Window focused = 0;
  int revert = 0;
  ::XGetInputFocus(display, &focused, &revert);
  return focused;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& done, milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(50));
  }
}

VirtualDisplay::VirtualDisplay(std::string screen, bool windowManager)
    : screen_(std::move(screen)), windowManager_(windowManager) {
  for (int attempt = 0; attempt < 3 && name_.empty(); ++attempt) {
    Start();
    // Clients must be able to connect before the display is handed out;
    // a server that never accepts one is replaced.
    if (!name_.empty() && !WaitUntil([this] { return Accepts(name_); })) Stop();
  }
  if (!name_.empty() && windowManager_) StartWindowManager();
}

void VirtualDisplay::StartWindowManager() {
  wmPid_ = ::fork();
  if (wmPid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDERR_FILENO);
    Exec({"openbox", "--sm-disable"}, "", name_, null);
  }
  // Windows mapped before it manages the screen would go undecorated, and
  // the focus it sets at the end of its start-up would take the focus from
  // a window the test has just given it. A loaded machine may take seconds
  // for either.
  if (wmPid_ > 0 &&
      !(WaitUntil([this] { return HasWindowManager(name_); }) && WindowManagerIsRunning(name_))) {
    ::kill(wmPid_, SIGTERM);
    ::waitpid(wmPid_, nullptr, 0);
    wmPid_ = -1;
  }
}

bool VirtualDisplay::HasWindowManager(const std::string& name) {
  const Connection connection(name);
  return connection && WindowManagerOwns(connection.get());
}

// The manager takes on new windows only from its event loop, which it
// enters after its start-up: once it has taken on a probe window, it is
// there. The probe asks never to be given the focus, so taking it on and
// letting it go moves no focus.
bool VirtualDisplay::WindowManagerIsRunning(const std::string& name) {
  const Connection connection(name);
  if (!connection) return false;
  Display* display = connection.get();
  XSetWindowAttributes attributes{};
  const Window probe =
      ::XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, CopyFromParent,
                      InputOutput, CopyFromParent, 0, &attributes);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = False;
  ::XSetWMHints(display, probe, &hints);
  // The manager drops a request to map a window that comes while it is
  // still starting (seen here in most starts on a busy machine): the probe
  // asks again every half second until it is taken on.
  auto asked = std::chrono::steady_clock::time_point();
  const bool taken = WaitUntil([&] {
    if (ManagedAndNormal(display, probe)) return true;
    if (std::chrono::steady_clock::now() - asked > milliseconds(500)) {
      ::XMapWindow(display, probe);
      ::XSync(display, False);
      asked = std::chrono::steady_clock::now();
    }
    return false;
  });
  ::XDestroyWindow(display, probe);
  ::XSync(display, False);
  return taken;
}

void VirtualDisplay::Start() {
  int fds[2];
  if (::pipe(fds) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    // The server never outlives the test that started it, however the test
    // ends (a crash, or a timeout's kill).
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const std::string fd = std::to_string(fds[1]);
    // -noreset: the server would otherwise reset whenever its last client
    // (each xdotool call) leaves, refusing the program that connects then.
    Exec({"Xvfb", "-displayfd", fd, "-screen", "0", screen_, "-nolisten", "tcp", "-noreset"}, "",
         "", -1);
  }
  ::close(fds[1]);
  // Xvfb writes its display number and a newline once it listens.
  std::string number;
  char c = 0;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (!number.empty()) name_ = ":" + number;
}

void VirtualDisplay::Stop() {
  if (wmPid_ > 0) {
    ::kill(wmPid_, SIGTERM);
    ::waitpid(wmPid_, nullptr, 0);
  }
  wmPid_ = -1;
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  name_.clear();
}

bool VirtualDisplay::Accepts(const std::string& name) { return bool(Connection(name)); }

VirtualDisplay::~VirtualDisplay() { Stop(); }

Child::Child(const std::vector<std::string>& argv, const std::string& cwd,
             const std::string& display) {
  pid_ = ::fork();
  if (pid_ == 0) Exec(argv, cwd, display, -1);
}

Child::~Child() {
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool Child::Reap(bool block) {
  if (ended_ || pid_ <= 0) return true;
  int status = 0;
  const pid_t got = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (got != pid_) return false;
  ended_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

bool Child::Running() { return !Reap(false); }

int Child::Wait(milliseconds timeout) {
  if (!WaitUntil([this] { return Reap(false); }, timeout)) return -1;
  return status_;
}

Desktop::Output Desktop::Run(const std::vector<std::string>& argv) const {
  int fds[2];
  Output out;
  if (::pipe(fds) != 0) return out;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    Exec(argv, "", display_, fds[1]);
  }
  ::close(fds[1]);
  char buffer[512];
  ssize_t n = 0;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
    out.text.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::vector<unsigned long> Desktop::Windows(const std::string& title) const {
  return Search({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
}

std::vector<unsigned long> Desktop::TopLevelWindows() const {
  return Search({"xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", ".*"});
}

std::vector<unsigned long> Desktop::Search(const std::vector<std::string>& argv) const {
  const Output out = Run(argv);
  std::vector<unsigned long> windows;
  std::istringstream lines(out.text);
  unsigned long id = 0;
  while (lines >> id) windows.push_back(id);
  return windows;
}

Size Desktop::SizeOf(unsigned long window) const {
  Size size;
  const Connection connection(display_);
  if (!connection) return size;
  TrappedErrors trap(connection.get());
  XWindowAttributes attributes{};
  if (::XGetWindowAttributes(connection.get(), window, &attributes) != 0 && !trap.Failed())
    size = {attributes.width, attributes.height};
  return size;
}

bool Desktop::Shown(unsigned long window) const {
  const Connection connection(display_);
  return connection && ShownOn(connection.get(), window);
}

bool Desktop::Focus(unsigned long window, milliseconds timeout) const {
  const Connection connection(display_);
  if (!connection) return false;
  Display* display = connection.get();
  return WaitUntil(
      [&] {
        if (!ShownOn(display, window)) return false;
        if (FocusOf(display) == window) return true;
        TrappedErrors trap(display);
        ::XSetInputFocus(display, window, RevertToParent, CurrentTime);
        return !trap.Failed() && FocusOf(display) == window;
      },
      timeout);
}

// xdotool closes its connection before it exits, which waits for the
// server to have carried out every request: its events are sent by then.
bool Desktop::Key(unsigned long window, const std::string& keys) const {
  return Focus(window) && Run({"xdotool", "key", keys}).status == 0;
}

bool Desktop::Type(unsigned long window, const std::string& text) const {
  return Focus(window) && Run({"xdotool", "type", text}).status == 0;
}

bool Desktop::Click(unsigned long window, int x, int y, int button) const {
  return WaitUntil([&] { return Shown(window); }) &&
         Run({"xdotool", "mousemove", "--sync", "--window", std::to_string(window),
              std::to_string(x), std::to_string(y), "click", std::to_string(button)})
                 .status == 0;
}

bool Desktop::RequestClose(unsigned long window) const {
  const Connection connection(display_);
  if (!connection) return false;
  Display* display = connection.get();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = ::XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(::XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  return ::XSendEvent(display, window, False, NoEventMask, &event) != 0;
}

unsigned long Desktop::FocusedWindow() const {
  const Connection connection(display_);
  return connection ? FocusOf(connection.get()) : 0;
}

bool Desktop::LoadResources(const std::string& resources) const {
  char path[] = "/tmp/xresources-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return false;
  const bool written =
      ::write(fd, resources.data(), resources.size()) == static_cast<ssize_t>(resources.size());
  ::close(fd);
  const bool merged = written && Run({"xrdb", "-merge", path}).status == 0;
  ::unlink(path);
  return merged;
}

std::vector<long> Desktop::CardinalProperty(unsigned long window,
                                            const std::string& property) const {
  const Connection connection(display_);
  if (!connection) return {};
  return ReadProperty(connection.get(), window, property.c_str(), 64).longs;
}

std::vector<std::string> Desktop::StringProperty(unsigned long window,
                                                 const std::string& property) const {
  std::vector<std::string> values;
  const Connection connection(display_);
  if (!connection) return values;
  const std::string text = ReadProperty(connection.get(), window, property.c_str(), 1024).bytes;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      values.emplace_back(text, start, i - start);
      start = i + 1;
    }
  }
  if (start < text.size()) values.emplace_back(text, start, text.size() - start);
  return values;
}

bool Desktop::Screenshot(const std::string& png_path) const {
  return Run({"import", "-window", "root", png_path}).status == 0;
}

}  // namespace xsession
