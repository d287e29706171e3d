// The splitter program: everything is in the application object.
#include "carvex/Carvex.h"

int main() {
  carvex::theApp.InitInstance();
  return 0;
}
