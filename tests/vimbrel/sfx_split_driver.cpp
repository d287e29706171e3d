// Test driver: writes a self-extracting set with the splitter's own
// operation code, the smallest piece size (MB entry 0), and the extractor
// image taken from the executable named as the splitter's own.
//
//   sfx_split_driver SOURCE PIECE0 SPLITTER [RECOVERY_BLOCKS]
//
// Prints the messages the operation shows; exits 0 on success.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/ops/Operations.h"

namespace {

class PrintingReporter final : public engine::Reporter {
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
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: sfx_split_driver SOURCE PIECE0 SPLITTER [RECOVERY_BLOCKS]\n");
    return 2;
  }
  PrintingReporter reporter;
  engine::Splitter ops(reporter);
  ops.SetSelfPath(argv[3]);
  engine::RunSettings settings;
  settings.operation = engine::Operation::kSplit;
  settings.self_extracting = true;
  settings.unit = engine::Unit::kMB;
  settings.size_index = 0;
  settings.source_path = argv[1];
  settings.destination_path = argv[2];
  if (argc == 5) settings.recovery_blocks = std::atoi(argv[4]);
  return ops.Run(settings) ? 0 : 1;
}
