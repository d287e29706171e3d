// Test driver: writes a self-extracting set with the splitter's own
// operation code, the smallest piece size (MB entry 0), and the extractor
// image taken from the executable named as the splitter's own.
//
//   sfx_split_driver SOURCE PIECE0 SPLITTER
//
// Prints the messages the operation shows; exits 0 on success.
#include <cstdio>
#include <string>

#include "carvex/Operations.h"

namespace {

class PrintingReporter final : public platform::Reporter {
 public:
  void SetProgressRange(int, int) override {}
  void SetProgressStep(int) override {}
  void StepProgress() override {}
  void SetProgressPos(int) override {}
  void SetStatus(const std::string&) override {}
  void ShowMessage(const std::string& text) override { std::printf("%s\n", text.c_str()); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sfx_split_driver SOURCE PIECE0 SPLITTER\n");
    return 2;
  }
  PrintingReporter reporter;
  carvex::CarvexOperations ops(reporter);
  ops.InitSizeTables();
  ops.SetSelfPath(argv[3]);
  carvex::RunSettings settings;
  settings.operation = carvex::Operation::kSplit;
  settings.selfExtracting = true;
  settings.unit = carvex::Unit::kMB;
  settings.sizeIndex = 0;
  settings.sourcePath = argv[1];
  settings.destinationPath = argv[2];
  return ops.OnRun(settings) ? 0 : 1;
}
