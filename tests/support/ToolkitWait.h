// Waiting in the toolkit's loop, in a test that shows its windows on a
// private X server (XSession.h): for a window to be on the screen, and for
// the keys and clicks sent to it to have been handled. Each wait ends on the
// state it waits for, or after xsession::kPatience; none is a fixed pause,
// which a busy machine outruns.
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <chrono>
#include <functional>
#include <string>

#include "tests/support/XSession.h"

namespace xsession {

// Processes the toolkit's events for |time|.
inline void Pump(milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) Fl::wait(0.02);
}

// Processes the toolkit's events until |done| holds or |timeout| passes;
// returns |done|'s last answer.
inline bool PumpUntil(const std::function<bool()>& done, milliseconds timeout = kPatience) {
  return WaitUntil(
      [&] {
        Fl::wait(0.02);
        return done();
      },
      timeout);
}

// Handles every event the server has sent this process so far: the round
// trip brings in all of them, including those that a Desktop::Key or Click
// that has returned made the server send.
inline void Settle() {
  if (fl_display == nullptr) return;
  ::XSync(fl_display, False);
  // Handling one event may bring others (a redraw, a focus change).
  for (int round = 0; round < 100 && ::XPending(fl_display) > 0; ++round) Fl::check();
  Fl::check();
}

// Shows |window| and waits until it is on the screen as |desktop| sees it
// (mapped, and taken on by the window manager where one runs), then
// handles what came with that (its place, its first drawing).
inline bool ShowAndWait(Fl_Window& window, const Desktop& desktop) {
  window.show();
  const bool shown = PumpUntil([&] { return desktop.Shown(fl_xid(&window)); });
  Settle();
  return shown;
}

// Types |keys| into |window| (Desktop::Key) and handles them.
inline bool TypeInto(const Desktop& desktop, Fl_Window& window, const std::string& keys) {
  const bool sent = desktop.Key(fl_xid(&window), keys);
  Settle();
  return sent;
}

// Clicks |button| at (|x|, |y|) in |window| (Desktop::Click) and handles it.
inline bool ClickIn(const Desktop& desktop, Fl_Window& window, int x, int y, int button = 1) {
  const bool sent = desktop.Click(fl_xid(&window), x, y, button);
  Settle();
  return sent;
}

}  // namespace xsession
