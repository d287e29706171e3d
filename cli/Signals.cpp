#include "cli/Signals.h"

#include <signal.h>

#include <csignal>

namespace cli {
namespace {

volatile std::sig_atomic_t g_stop_signal = 0;

void NoteSignal(int signal) { g_stop_signal = signal; }

}  // namespace

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted calls are retried by the file layer; the flag is looked at
  // after every transfer.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  // A closed terminal asks the run to stop like SIGTERM does.
  ::sigaction(SIGHUP, &action, nullptr);
  // Past the limit on file sizes a write fails with EFBIG, and the run
  // cleans up and says so, instead of dying with its files half written.
  ::signal(SIGXFSZ, SIG_IGN);
}

int StopSignal() { return g_stop_signal; }

void SetStopSignalForTesting(int signal) { g_stop_signal = signal; }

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

}  // namespace cli
