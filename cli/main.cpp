// carvex-cli: the splitter's and the extractor's operations from a shell.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/Runner.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const cli::Streams streams{std::cout, std::cerr, ::isatty(STDERR_FILENO) ? &std::cerr : nullptr};
  const int status = cli::RunCommandLine(args, streams);
  // A success text or help that never arrived (a full disk, a closed pipe)
  // is no success.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "carvex-cli: cannot write to standard output\n";
    return status == cli::kExitSuccess ? cli::kExitFailed : status;
  }
  return status;
}
