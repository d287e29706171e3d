// Ctrl-C, SIGTERM and SIGHUP end a run cleanly: the handlers only note the signal,
// the terminal reporter's StopRequested() answers with it after the next
// transfer, the operation unwinds (its temporary file removed, nothing
// half-written left in place), and main ends the process by the same signal,
// so a shell sees status 130, 143 or 129. SIGXFSZ is ignored: a write past
// the limit on file sizes fails, and the run ends through its error path.
#pragma once

namespace cli {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP; ignores SIGXFSZ.
void InstallStopHandlers();

// The signal that asked the run to stop, or 0.
int StopSignal();

// Test seam: as if |signal| had arrived (0 clears it).
void SetStopSignalForTesting(int signal);

// When a signal stopped the run: ends the process by that signal, its
// default action restored. Returns otherwise.
void ExitBySignalIfStopped();

}  // namespace cli
