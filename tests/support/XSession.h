// Scaffolding for tests that drive the real programs on a virtual X server:
// a private Xvfb per test, child processes with their own working folder,
// and the few xdotool and ImageMagick calls the tests need.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace xsession {

using std::chrono::milliseconds;

// How long a test waits for a window or a process before it gives up.
inline constexpr milliseconds kPatience{15000};

// Polls |done| until it holds or |timeout| passes; returns its last answer.
bool WaitUntil(const std::function<bool()>& done, milliseconds timeout = kPatience);

// An Xvfb on a display number it picks itself (-displayfd), so parallel
// runs never collide, with a window manager (openbox) when focus and
// decorations matter; both stopped when the object goes, and both die with
// the test's process however it ends. The display is handed out only once
// the window manager has finished starting: one still starting would take
// the focus from the test's first window when it gets there.
class VirtualDisplay {
 public:
  // |screen| as Xvfb takes it: width x height x depth.
  explicit VirtualDisplay(std::string screen = "800x600x24", bool windowManager = false);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool ok() const { return !name_.empty() && (!windowManager_ || wmPid_ > 0); }
  const std::string& name() const { return name_; }  // ":N"

 private:
  void Start();
  void Stop();
  void StartWindowManager();
  static bool Accepts(const std::string& name);
  static bool HasWindowManager(const std::string& name);
  static bool WindowManagerIsRunning(const std::string& name);

  std::string screen_;
  bool windowManager_ = false;
  pid_t pid_ = -1;
  pid_t wmPid_ = -1;
  std::string name_;
};

// A program started on |display| in the folder |cwd|; killed if still
// running when the object goes.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& cwd, const std::string& display);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Running();
  // The exit status, or -1 if it has not ended within |timeout| (or was
  // killed by a signal).
  int Wait(milliseconds timeout = kPatience);

 private:
  bool Reap(bool block);

  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
};

struct Size {
  int width = 0;
  int height = 0;
};

// xdotool and friends against one display.
class Desktop {
 public:
  explicit Desktop(std::string display) : display_(std::move(display)) {}

  // Mapped top-level windows whose title is exactly |title|.
  std::vector<unsigned long> Windows(const std::string& title) const;
  // Every mapped top-level window, popup menus included.
  std::vector<unsigned long> TopLevelWindows() const;
  Size SizeOf(unsigned long window) const;
  // Whether |window| is on the screen and can take the focus: mapped, and,
  // where a window manager runs, taken on by it (framed, its state set).
  // A popup menu, which no manager takes on, counts once mapped.
  bool Shown(unsigned long window) const;
  // Waits until |window| is Shown, gives it the keyboard focus and waits
  // until the server says it has it; false if that does not come within
  // |timeout|.
  bool Focus(unsigned long window, milliseconds timeout = kPatience) const;
  // Gives |window| the keyboard (Focus) and types |keys| (xdotool key
  // names). When it returns, the server has sent the key events to the
  // window's owner: a program that makes a round trip to the server then
  // has them all in its queue.
  bool Key(unsigned long window, const std::string& keys) const;
  // The same for |text|, typed character by character (xdotool type).
  bool Type(unsigned long window, const std::string& text) const;
  // Clicks |button| (1 left, 3 right) at (|x|, |y|) inside |window|, once
  // it is Shown; the events are sent when it returns, as with Key.
  bool Click(unsigned long window, int x, int y, int button = 1) const;
  // What the close box sends: WM_DELETE_WINDOW.
  bool RequestClose(unsigned long window) const;
  // The window that has the keyboard focus, or 0.
  unsigned long FocusedWindow() const;
  // Merges |resources| ("Xft.dpi: 192") into the server's resources.
  bool LoadResources(const std::string& resources) const;
  // The 32-bit values of |property| on |window| (empty if unset).
  std::vector<long> CardinalProperty(unsigned long window, const std::string& property) const;
  // The strings of a STRING property (WM_CLASS) on |window|.
  std::vector<std::string> StringProperty(unsigned long window, const std::string& property) const;
  bool Screenshot(const std::string& png_path) const;

 private:
  struct Output {
    int status = -1;
    std::string text;
  };
  Output Run(const std::vector<std::string>& argv) const;
  // The window ids an xdotool search prints.
  std::vector<unsigned long> Search(const std::vector<std::string>& argv) const;

  std::string display_;
};

}  // namespace xsession
