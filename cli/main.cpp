// carvex-cli: the splitter's and the extractor's operations from a shell.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/Runner.h"
#include "terminal/ProgressBar.h"
#include "terminal/StopSignals.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  terminal::WatchStopSignals();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const cli::Streams streams{std::cout, std::cerr,
                             terminal::ErrorStreamShowsBar() ? &std::cerr : nullptr,
                             ::isatty(STDOUT_FILENO) == 1};
  const int status = cli::RunCommandLine(args, streams);
  std::cerr.flush();
  // A run stopped by Ctrl-C or SIGTERM has cleaned up; the process ends by
  // the signal, as the shell expects.
  terminal::ExitBySignalIfStopped();
  // Help that never arrived (a full disk, a closed pipe) is no success.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "carvex-cli: cannot write to standard output\n";
    return status == cli::kExitSuccess ? cli::kExitFailed : status;
  }
  return status;
}
