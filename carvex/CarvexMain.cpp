// The splitter program: everything is in the application object.
#include "carvex/Carvex.h"

int main(int argc, char** argv) {
  carvex::theApp.SetArguments({argv + 1, argv + argc});
  carvex::theApp.InitInstance();
  return 0;
}
