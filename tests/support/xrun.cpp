// xrun [--wm] COMMAND [ARG...]: runs COMMAND with DISPLAY set to a private
// virtual X server of its own (with a window manager for --wm), stops both
// when COMMAND ends, and exits with COMMAND's status. The scripts that drive real windows run under
// it, so that they and the C++ tests share one harness.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/XSession.h"

int main(int argc, char** argv) {
  const bool windowManager = argc > 1 && std::string(argv[1]) == "--wm";
  if (windowManager) {
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::fputs("usage: xrun [--wm] COMMAND [ARG...]\n", stderr);
    return 2;
  }
  xsession::VirtualDisplay display("1024x768x24", windowManager);
  if (!display.ok()) {
    std::fputs("xrun: the virtual X server did not start\n", stderr);
    return 1;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::execvp(argv[1], argv + 1);
    std::perror("xrun");
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
