// Ctrl-C, SIGTERM and SIGHUP end a run cleanly: the handlers only note the
// signal, a reporter's StopRequested() answers with it after the transfer
// under way, and the operation unwinds (its temporary file removed, nothing
// half written left in place). SIGXFSZ is ignored: a write past the limit
// on file sizes fails with EFBIG, and the run ends through its error path
// instead of dying with its files half written.
//
// In a Windows console, Ctrl-C and Ctrl-Break stop the run as SIGINT does,
// closing the console (or a logoff, a shutdown) as SIGTERM; there being no
// signal to end by, carvex-cli.exe returns the status a shell would show
// (130, 143).
#pragma once

namespace terminal {

// From now on the stop signals are noted rather than ending the process.
void WatchStopSignals();

// The signal that asked the run to stop, or 0.
int StopSignal();

// Test seam: as if |signal| had arrived (0 clears it).
void SetStopSignalForTesting(int signal);

#ifndef _WIN32
// When a signal stopped the run: ends the process by that signal, its
// default action restored, so that a shell sees 130, 143 or 129. Returns
// otherwise.
void ExitBySignalIfStopped();
#endif

}  // namespace terminal
