#include "terminal/StopSignals.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

#include <csignal>

namespace terminal {
namespace {

volatile std::sig_atomic_t g_stop_signal = 0;

#ifdef _WIN32
// Ctrl-C and Ctrl-Break are noted and the run goes on to stop itself. A
// closing console, a logoff or a shutdown ends the process as soon as the
// handler returns, so the handler waits instead: the run stops, cleans up
// and exits (within the few seconds the system allows) while it sleeps.
BOOL WINAPI NoteConsoleEvent(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    g_stop_signal = SIGINT;
    return TRUE;
  }
  if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT)
    return FALSE;
  g_stop_signal = SIGTERM;
  ::Sleep(INFINITE);
  return TRUE;
}
#else
void NoteSignal(int signal) { g_stop_signal = signal; }
#endif

}  // namespace

#ifdef _WIN32
void WatchStopSignals() { ::SetConsoleCtrlHandler(NoteConsoleEvent, TRUE); }
#else
void WatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted calls are restarted; the file layer retries those that are
  // not. The flag is looked at after every transfer either way.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  // A closed terminal asks the run to stop like SIGTERM does.
  ::sigaction(SIGHUP, &action, nullptr);
  ::signal(SIGXFSZ, SIG_IGN);
}

void ExitBySignalIfStopped() {
  const int signal = g_stop_signal;
  if (signal == 0) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signal);
}
#endif

int StopSignal() { return g_stop_signal; }

void SetStopSignalForTesting(int signal) { g_stop_signal = signal; }

}  // namespace terminal
