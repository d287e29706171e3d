// The splitter program: everything is in the application object.
#include <csignal>

#include "carvex/Carvex.h"

int main(int argc, char** argv) {
  // Past the limit on file sizes a write fails (EFBIG) and the run reports
  // it and cleans up, instead of the process dying with files half written.
  std::signal(SIGXFSZ, SIG_IGN);
  carvex::theApp.SetArguments({argv + 1, argv + argc});
  carvex::theApp.InitInstance();
  return 0;
}
