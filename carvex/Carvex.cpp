// The splitter's window is not built yet; the operations are driven by the
// tests for now.
#include <cstdio>

int main() {
  std::fputs("carvex: the splitter window is not available in this build yet\n", stderr);
  return 1;
}
