// The extractor started on a hostile piece 0: whatever its trailer says
// (negative, huge or zero fields, a stub beyond the file, counts beyond the
// pieces), start-up and extraction must end cleanly, never crash or hang,
// and fields start-up accepts must describe the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/SetFormat.h"
#include "engine/Reporter.h"
#include "engine/ops/Extraction.h"

namespace {

class SilentReporter final : public engine::Reporter {
 public:
  void SetProgressRange(int, int) override {}
  void SetProgressStep(int) override {}
  void StepProgress() override {}
  void SetProgressPos(int) override {}
  void SetStatus(const std::string&) override {}
  void ShowMessage(const std::string& text) override { last = text; }
  std::string last;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("piece0", 0);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  SilentReporter reporter;
  engine::Extractor extractor(reporter);
  const bool started = extractor.InitExtractorFor(path);
  if (!started && reporter.last != "Corrupted Vimbrel File") std::abort();
  if (started) {
    // Accepted fields describe the file: a piece at least, an image inside it.
    if (extractor.num_pieces() < 1 || extractor.stub_length() < 0 ||
        extractor.stub_length() + 10 > extractor.file_length())
      std::abort();
    // The numbered pieces do not exist beside a memory file: a count above 1
    // must end in a clean failure, a count of 1 in success.
    const engine::ExtractionOutcome outcome = extractor.RunExtraction("/dev/null");
    const bool alone = extractor.num_pieces() <= 1;
    if (alone != (outcome == engine::ExtractionOutcome::kSuccess)) std::abort();
  }
  ::close(fd);
  return 0;
}
