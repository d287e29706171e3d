#include "platform/Copy.h"
#include "platform/File.h"
#include "platform/OwnExecutable.h"
#include "platform/SystemCalls.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/TransferBlock.h"
#include "tests/support/TestUtil.h"

namespace platform {
namespace {

using testutil::ReadFile;
using testutil::ScopedTempDir;
using testutil::WriteFile;

TEST(FileTest, ReadWriteSeekLength) {
  ScopedTempDir dir;
  const std::string path = dir.Path("a");
  {
    File f;
    f.Open(path, OpenMode::kCreateWrite);
    f.Write("hello world", 11);
    EXPECT_EQ(f.Length(), 11);
    f.Close();
  }
  File f;
  f.Open(path, OpenMode::kRead);
  f.Seek(-5, SeekFrom::kEnd);
  char buf[16] = {};
  EXPECT_EQ(f.Read(buf, sizeof buf), 5u);
  EXPECT_EQ(std::string(buf, 5), "world");
  f.Seek(0, SeekFrom::kBegin);
  EXPECT_EQ(f.Read(buf, 5), 5u);
  EXPECT_EQ(std::string(buf, 5), "hello");
  f.Close();
  EXPECT_FALSE(f.IsOpen());
}

TEST(FileTest, ErrorTextNamesTheFileAndCause) {
  ScopedTempDir dir;
  File f;
  try {
    f.Open(dir.Path("missing"), OpenMode::kRead);
    FAIL() << "opened a missing file";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open \"" + dir.Path("missing") + "\": No such file or directory");
    EXPECT_EQ(e.error_code(), ENOENT);
    EXPECT_EQ(e.Text(10), std::string(e.what()).substr(0, 10));
  }
}

// Opens that the share modes refuse, and the file they would have emptied.
TEST(FileTest, ShareModesProtectHeldFiles) {
  ScopedTempDir dir;
  const std::string path = dir.Path("held");
  WriteFile(path, "precious");
  ::symlink(path.c_str(), dir.Path("link").c_str());
  ::link(path.c_str(), dir.Path("hard").c_str());

  static const struct {
    OpenMode held;
    OpenMode second;
    const char* name;
    bool refused;
  } cases[] = {
      {OpenMode::kRead, OpenMode::kCreateWrite, "held", true},
      {OpenMode::kRead, OpenMode::kCreateWrite, "link", true},
      {OpenMode::kRead, OpenMode::kCreateWrite, "hard", true},
      {OpenMode::kRead, OpenMode::kRead, "held", true},
      {OpenMode::kRead, OpenMode::kReadShared, "held", true},
      {OpenMode::kReadShared, OpenMode::kReadShared, "held", false},
      {OpenMode::kReadShared, OpenMode::kRead, "held", true},
      {OpenMode::kReadShared, OpenMode::kCreateWrite, "held", true},
  };
  for (const auto& c : cases) {
    File first;
    first.Open(path, c.held);
    File second;
    bool refused = false;
    try {
      second.Open(dir.Path(c.name), c.second);
    } catch (const FileError& e) {
      refused = true;
      EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos);
    }
    EXPECT_EQ(refused, c.refused) << int(c.held) << " then " << int(c.second) << " " << c.name;
    EXPECT_EQ(ReadFile(path), "precious") << int(c.held) << " then " << int(c.second);
  }
  // Once closed, the file is free again.
  File again;
  again.Open(path, OpenMode::kCreateWrite);
  again.Close();
  EXPECT_EQ(ReadFile(path), "");
}

TEST(FileTest, CreateEmptiesAnExistingFile) {
  ScopedTempDir dir;
  const std::string path = dir.Path("old");
  WriteFile(path, std::string(1000, 'x'));
  File f;
  f.Open(path, OpenMode::kCreateWrite);
  f.Write("ab", 2);
  f.Close();
  EXPECT_EQ(ReadFile(path), "ab");
}

TEST(FileTest, ReadModesRefuseWhatIsNotARegularFile) {
  ScopedTempDir dir;
  const std::string fifo = dir.Path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, dir.path().string(), std::string("/dev/zero")}) {
    File f;
    EXPECT_THROW(f.Open(path, OpenMode::kRead), FileError) << path;
  }
}

TEST(FileTest, WriteToAFullDeviceFails) {
  File f;
  f.Open("/dev/full", OpenMode::kCreateWrite);
  try {
    f.Write("x", 1);
    FAIL() << "a write to /dev/full succeeded";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write \"/dev/full\": No space left on device");
  }
}

TEST(CopyMeasuredTest, CopiesFromThePositionOnAndStopsAtTheEnd) {
  ScopedTempDir dir;
  const std::string data = testutil::RandomBytes(3 * 1024 * 1024 + 5, 4);
  WriteFile(dir.Path("in"), data);
  File in, out;
  in.Open(dir.Path("in"), OpenMode::kRead);
  out.Open(dir.Path("out"), OpenMode::kCreateWrite);
  const Block block = AllocateBlock(kTransferBlockSize);
  std::int64_t remaining = in.Length() - 5;
  in.Seek(5, SeekFrom::kBegin);
  std::size_t total = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(CopyMeasured(in, out, block.get(), kTransferBlockSize, remaining),
              kTransferBlockSize);
    total += kTransferBlockSize;
  }
  EXPECT_EQ(remaining, 0);
  // At the end: nothing more, and no error.
  EXPECT_EQ(CopyMeasured(in, out, block.get(), kTransferBlockSize, remaining), 0u);
  out.Close();
  EXPECT_EQ(ReadFile(dir.Path("out")), data.substr(5, total));
}

TEST(CopyMeasuredTest, AFileCutShortSinceItWasMeasuredIsAnError) {
  ScopedTempDir dir;
  WriteFile(dir.Path("in"), std::string(1000, 'x'));
  File in, out;
  in.Open(dir.Path("in"), OpenMode::kRead);
  out.Open(dir.Path("out"), OpenMode::kCreateWrite);
  std::int64_t remaining = in.Length();
  ASSERT_EQ(::truncate(dir.Path("in").c_str(), 600), 0);
  const Block block = AllocateBlock(kTransferBlockSize);
  try {
    CopyMeasured(in, out, block.get(), 1000, remaining);
    FAIL() << "a short copy passed";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), in.ShortReadError().what());
  }
  EXPECT_EQ(remaining, 400);
}

TEST(CopyMeasuredTest, ARefusedOrFailedDestinationGetsItsOwnErrorAndTheNextCopyIsClean) {
  ScopedTempDir dir;
  const std::string data = testutil::RandomBytes(2 * kTransferBlockSize, 6);
  WriteFile(dir.Path("in"), data);
  const Block block = AllocateBlock(kTransferBlockSize);
  File in, out;
  in.Open(dir.Path("in"), OpenMode::kRead);
  std::int64_t remaining = in.Length();

  // /dev/full refuses to be spliced to, after the transfer went into the
  // kernel's pipe; the write through the block then fails for real.
  out.Open("/dev/full", OpenMode::kCreateWrite);
  try {
    CopyMeasured(in, out, block.get(), 1000, remaining);
    FAIL() << "a copy to /dev/full succeeded";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write \"/dev/full\": No space left on device");
  }
  out.Close();

  // Nothing of the failed transfer is left over to turn up in the next one.
  in.Seek(0, SeekFrom::kBegin);
  remaining = in.Length();
  out.Open(dir.Path("out"), OpenMode::kCreateWrite);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(CopyMeasured(in, out, block.get(), kTransferBlockSize, remaining),
              kTransferBlockSize);
  EXPECT_EQ(remaining, 0);
  out.Close();
  EXPECT_TRUE(ReadFile(dir.Path("out")) == data) << "the copy differs from its source";
}

TEST(FileTest, MakeExecutableFollowsReadBits) {
  ScopedTempDir dir;
  const std::string path = dir.Path("run");
  const mode_t old = ::umask(022);
  File f;
  f.Open(path, OpenMode::kCreateWrite);
  f.MakeExecutable();
  f.Close();
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(FileTest, ReadMeasuredRefusesAShortFile) {
  ScopedTempDir dir;
  const std::string path = dir.Path("short");
  WriteFile(path, "abc");
  File f;
  f.Open(path, OpenMode::kRead);
  char buf[8];
  std::int64_t remaining = 5;  // as if measured before it shrank
  EXPECT_THROW(ReadMeasured(f, buf, 8, remaining), FileError);
  f.Seek(0, SeekFrom::kBegin);
  remaining = 3;
  EXPECT_EQ(ReadMeasured(f, buf, 8, remaining), 3u);
  EXPECT_EQ(remaining, 0);
}

TEST(TransferBlockTest, HookMakesAllocationFail) {
  EXPECT_NE(AllocateBlock(kTransferBlockSize), nullptr);
  SetAllocationHook([](std::size_t) { return false; });
  EXPECT_EQ(AllocateBlock(kTransferBlockSize), nullptr);
  SetAllocationHook(nullptr);
  EXPECT_NE(AllocateBlock(16), nullptr);
}

TEST(ProgressModelTest, StepWrapsToTheLowerBound) {
  engine::ProgressModel p;
  p.SetRange(1, 3);
  p.SetStep(1);
  p.SetPos(1);
  p.Step();
  p.Step();
  EXPECT_EQ(p.pos(), 3);
  p.Step();
  EXPECT_EQ(p.pos(), 1);
  p.SetPos(99);
  EXPECT_EQ(p.pos(), 3);
}

}  // namespace
TEST(OwnExecutableTest, FindsTheRunningTestBinary) {
  const std::string path = platform::OwnExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_NE(path.find("unit_tests"), std::string::npos);
}

}  // namespace platform
