#include "tests/support/XSession.h"

#include <X11/Xlib.h>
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
    if (!name_.empty() && !WaitUntil([this] { return Accepts(name_); }, milliseconds(3000))) {
      Stop();
    }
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
  // Windows mapped before it manages the screen would go undecorated.
  if (wmPid_ > 0 && !WaitUntil([this] { return HasWindowManager(name_); }, milliseconds(5000))) {
    ::kill(wmPid_, SIGTERM);
    ::waitpid(wmPid_, nullptr, 0);
    wmPid_ = -1;
  }
}

bool VirtualDisplay::HasWindowManager(const std::string& name) {
  Display* display = ::XOpenDisplay(name.c_str());
  if (display == nullptr) return false;
  const Atom check = ::XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found =
      ::XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
      count == 1;
  if (data != nullptr) ::XFree(data);
  ::XCloseDisplay(display);
  return found;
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

bool VirtualDisplay::Accepts(const std::string& name) {
  Display* display = ::XOpenDisplay(name.c_str());
  if (display == nullptr) return false;
  ::XCloseDisplay(display);
  return true;
}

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
  const Output out = Run({"xdotool", "getwindowgeometry", "--shell", std::to_string(window)});
  Size size;
  std::istringstream lines(out.text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("WIDTH=", 0) == 0) size.width = std::atoi(line.c_str() + 6);
    if (line.rfind("HEIGHT=", 0) == 0) size.height = std::atoi(line.c_str() + 7);
  }
  return size;
}

bool Desktop::Key(unsigned long window, const std::string& keys) const {
  // A window manager may still be taking a new window on (reparenting it),
  // when the focus cannot go to it yet: a few tries.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (Run({"xdotool", "windowfocus", "--sync", std::to_string(window)}).status == 0)
      return Run({"xdotool", "key", keys}).status == 0;
    std::this_thread::sleep_for(milliseconds(100));
  }
  return false;
}

bool Desktop::Click(unsigned long window, int x, int y, int button) const {
  return Run({"xdotool", "mousemove", "--sync", "--window", std::to_string(window),
              std::to_string(x), std::to_string(y), "click", std::to_string(button)})
             .status == 0;
}

bool Desktop::RequestClose(unsigned long window) const {
  Display* display = ::XOpenDisplay(display_.c_str());
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = ::XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(::XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = ::XSendEvent(display, window, False, NoEventMask, &event);
  ::XCloseDisplay(display);
  return sent != 0;
}

unsigned long Desktop::FocusedWindow() const {
  const Output out = Run({"xdotool", "getwindowfocus", "-f"});
  return std::strtoul(out.text.c_str(), nullptr, 10);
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
  std::vector<long> values;
  Display* display = ::XOpenDisplay(display_.c_str());
  if (display == nullptr) return values;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (::XGetWindowProperty(display, window, ::XInternAtom(display, property.c_str(), False), 0, 64,
                           False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
      format == 32) {
    const long* longs = reinterpret_cast<const long*>(data);
    values.assign(longs, longs + count);
  }
  if (data != nullptr) ::XFree(data);
  ::XCloseDisplay(display);
  return values;
}

std::vector<std::string> Desktop::StringProperty(unsigned long window,
                                                 const std::string& property) const {
  std::vector<std::string> values;
  Display* display = ::XOpenDisplay(display_.c_str());
  if (display == nullptr) return values;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (::XGetWindowProperty(display, window, ::XInternAtom(display, property.c_str(), False), 0,
                           1024, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
      format == 8) {
    const char* text = reinterpret_cast<const char*>(data);
    std::size_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (text[i] == '\0') {
        values.emplace_back(text + start, i - start);
        start = i + 1;
      }
    }
    if (start < count) values.emplace_back(text + start, count - start);
  }
  if (data != nullptr) ::XFree(data);
  ::XCloseDisplay(display);
  return values;
}

bool Desktop::Screenshot(const std::string& png_path) const {
  return Run({"import", "-window", "root", png_path}).status == 0;
}

}  // namespace xsession
