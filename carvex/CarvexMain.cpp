// The splitter program: everything is in the application object, but for
// the options that need no window.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "carvex/Carvex.h"

int main(int argc, char** argv) {
  // Past the limit on file sizes a write fails (EFBIG) and the run reports
  // it and cleans up, instead of the process dying with files half written.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const std::optional<int> status = carvex::AnswerOptions(arguments, std::cout, std::cerr))
    return *status;
  carvex::theApp.SetArguments(std::move(arguments));
  carvex::theApp.InitInstance();
  return 0;
}
