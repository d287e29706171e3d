// carvex-cli on Windows. The arguments arrive as UTF-16 and travel on as
// UTF-8, as every path inside the layers does; standard output and input
// carry bytes, never text, so "--dest -" writes exactly the joined file and
// "split -" reads exactly what it is given.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Runner.h"
#include "platform/windows/WinText.h"
#include "terminal/ProgressBar.h"
#include "terminal/StopSignals.h"

namespace {

std::vector<std::string> Arguments(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(platform::win::Utf8(argv[i]));
  return args;
}

void UseBinaryStreams() {
  ::_setmode(_fileno(stdin), _O_BINARY);
  ::_setmode(_fileno(stdout), _O_BINARY);
  ::_setmode(_fileno(stderr), _O_BINARY);
}

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::ios::sync_with_stdio(false);
  UseBinaryStreams();
  // Messages name files in UTF-8; a console shows them so.
  ::SetConsoleOutputCP(CP_UTF8);
  terminal::WatchStopSignals();
  const std::vector<std::string> args = Arguments(argc, argv);
  const cli::Streams streams{std::cout, std::cerr,
                             terminal::ErrorStreamShowsBar() ? &std::cerr : nullptr,
                             IsConsole(STD_OUTPUT_HANDLE)};
  const int status = cli::RunCommandLine(args, streams);
  std::cerr.flush();
  // A run stopped by Ctrl-C, Ctrl-Break or the console closing has cleaned
  // up. Windows has no signal to end by: the status is the one a shell
  // gives a process a signal ended (130, 143), as carvex-cli's on Linux.
  if (const int signal = terminal::StopSignal(); signal != 0) return 128 + signal;
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "carvex-cli: cannot write to standard output\n";
    return status == cli::kExitSuccess ? cli::kExitFailed : status;
  }
  return status;
}
