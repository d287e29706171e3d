// Faults the system really gives, without the test seam: a full device, a
// folder that cannot be written, a piece that is a folder, sources that are
// pipes or devices.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "engine/ops/Extraction.h"
#include "engine/ops/Operations.h"
#include "formats/Coding.h"
#include "tests/support/TestUtil.h"

namespace {

using testutil::Exists;
using testutil::RandomBytes;
using testutil::ReadFile;
using testutil::RecordingReporter;
using testutil::ScopedTempDir;
using testutil::WriteFile;

// A folder nobody, root included, may create files in while this lives.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::string& path) : path_(path) {
    std::filesystem::create_directory(path_);
    ::chmod(path_.c_str(), 0555);
    // Root ignores permission bits; the immutable attribute stops it too.
    immutable_ = std::system(("chattr +i '" + path_ + "' 2>/dev/null").c_str()) == 0;
  }
  ~ReadOnlyFolder() {
    if (immutable_) (void)std::system(("chattr -i '" + path_ + "'").c_str());
    ::chmod(path_.c_str(), 0755);
  }
  // False when this process could still write there (root without chattr).
  bool Effective() const { return immutable_ || ::geteuid() != 0; }

 private:
  std::string path_;
  bool immutable_ = false;
};

class RealFaultTest : public ::testing::Test {
 protected:
  bool Run(engine::Operation op, bool sfx, const std::string& source, const std::string& dest) {
    engine::RunSettings s;
    s.operation = op;
    s.self_extracting = sfx;
    s.unit = engine::Unit::kKB;
    s.source_path = source;
    s.destination_path = dest;
    reporter.messages.clear();
    return ops.Run(s);
  }

  void MakeSplitter() {
    unsigned char w[4];
    formats::EncodeFixed32(w, 2000);
    WriteFile(dir.Path("splitter"),
              RandomBytes(2000, 3) + std::string(reinterpret_cast<char*>(w), 4));
    ops.SetSelfPath(dir.Path("splitter"));
  }

  ScopedTempDir dir;
  RecordingReporter reporter;
  engine::Splitter ops{reporter};
};

TEST_F(RealFaultTest, FullDeviceAsDestination) {
  const std::string data = RandomBytes(25000);
  WriteFile(dir.Path("src"), data);
  ASSERT_TRUE(Run(engine::Operation::kSplit, false, dir.Path("src"), dir.Path("p")));

  EXPECT_FALSE(Run(engine::Operation::kSplice, false, dir.Path("p.000"), "/dev/full"));
  EXPECT_EQ(reporter.messages,
            (std::vector<std::string>{"Cannot write \"/dev/full\": No space left on device"}));

  // A self-extracting piece 0 needs an extension: the device under a name
  // that has one.
  MakeSplitter();
  const std::string full = dir.Path("full.exe");
  ASSERT_EQ(::symlink("/dev/full", full.c_str()), 0);
  EXPECT_FALSE(Run(engine::Operation::kSplit, true, dir.Path("src"), full));
  EXPECT_EQ(reporter.messages,
            (std::vector<std::string>{"Cannot write \"" + full + "\": No space left on device",
                                      "Error During Operation"}));
  EXPECT_EQ(ReadFile(dir.Path("src")), data);
}

TEST_F(RealFaultTest, FolderThatCannotBeWritten) {
  const std::string data = RandomBytes(25000);
  WriteFile(dir.Path("src"), data);
  ReadOnlyFolder locked(dir.Path("locked"));
  if (!locked.Effective()) GTEST_SKIP() << "running as root on a file system without chattr";

  EXPECT_FALSE(Run(engine::Operation::kSplit, false, dir.Path("src"), dir.Path("locked/p")));
  ASSERT_EQ(reporter.messages.size(), 1u);
  EXPECT_NE(reporter.messages[0].find("locked/p.000"), std::string::npos) << reporter.messages[0];
  EXPECT_FALSE(Exists(dir.Path("locked/p.000")));
  EXPECT_EQ(ReadFile(dir.Path("src")), data);
}

TEST_F(RealFaultTest, PieceThatIsAFolder) {
  WriteFile(dir.Path("d.000"), "ZQ0003abc");
  std::filesystem::create_directory(dir.Path("d.001"));
  WriteFile(dir.Path("d.002"), "xyz");
  EXPECT_FALSE(Run(engine::Operation::kSplice, false, dir.Path("d.000"), dir.Path("joined")));
  // Found by the check of the whole set, nothing written.
  EXPECT_EQ(reporter.messages,
            (std::vector<std::string>{"Cannot join \"" + dir.Path("d.000") + "\": the piece \"" +
                                      dir.Path("d.001") +
                                      "\" is not a regular file. The set is not whole; nothing "
                                      "was written."}));
  EXPECT_FALSE(Exists(dir.Path("joined")));

  unsigned char t[10] = {'Z', 'Q'};
  formats::EncodeFixed32(t + 2, 2);
  formats::EncodeFixed32(t + 6, 3);
  WriteFile(dir.Path("x.exe"), "IMGslice" + std::string(reinterpret_cast<char*>(t), 10));
  std::filesystem::create_directory(dir.Path("x.001"));
  RecordingReporter r;
  engine::Extractor extractor(r);
  ASSERT_TRUE(extractor.InitExtractorFor(dir.Path("x.exe")));
  EXPECT_EQ(extractor.RunExtraction(dir.Path("out")), engine::ExtractionOutcome::kFailed);
  EXPECT_EQ(r.messages,
            (std::vector<std::string>{"Cannot extract \"" + dir.Path("x.exe") + "\": the piece \"" +
                                      dir.Path("x.001") +
                                      "\" is not a regular file. The set is not whole; nothing "
                                      "was written."}));
  EXPECT_FALSE(Exists(dir.Path("out")));
}

// A pipe with no writer would block a plain open for ever; a device has no
// length to cut by. Both are refused at once.
TEST_F(RealFaultTest, PipesAndDevicesAreRefusedWithoutHanging) {
  ASSERT_EQ(::mkfifo(dir.Path("pipe.000").c_str(), 0600), 0);
  MakeSplitter();
  static const struct {
    engine::Operation op;
    bool sfx;
    const char* source;
  } cases[] = {
      {engine::Operation::kSplit, false, "pipe.000"},
      {engine::Operation::kSplit, true, "pipe.000"},
      {engine::Operation::kSplice, false, "pipe.000"},
      {engine::Operation::kSplit, false, "/dev/zero"},
  };
  for (const auto& c : cases) {
    const std::string source = c.source[0] == '/' ? c.source : dir.Path(c.source);
    EXPECT_FALSE(Run(c.op, c.sfx, source, dir.Path("out.exe"))) << source;
    ASSERT_FALSE(reporter.messages.empty());
    EXPECT_EQ(reporter.messages[0], "Cannot open \"" + source + "\": not a regular file");
  }
}

}  // namespace
