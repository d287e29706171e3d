// The copy path under faults from below: every system call it makes can be
// failed or cut short through the seam, and the kernel itself can cut a
// write short. A transfer either arrives whole or throws its file's error.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "platform/Copy.h"
#include "platform/File.h"
#include "platform/SystemCalls.h"
#include "platform/TransferBlock.h"
#include "tests/support/TestUtil.h"

namespace platform {
namespace {

using testutil::ReadFile;
using testutil::ScopedTempDir;
using testutil::WriteFile;

class CopyFaultTest : public ::testing::Test {
 protected:
  ~CopyFaultTest() override { SetFileFaultHook(nullptr); }

  // Copies all of "in" to "out" in whole-block transfers with |hook| set;
  // returns the calls the copy made, by kind.
  std::map<FileCall, int> CopyAll(FileFaultHook hook) {
    std::map<FileCall, int> calls;
    File in, out;
    in.Open(dir_.Path("in"), OpenMode::kRead);
    out.Open(dir_.Path("out"), OpenMode::kCreateWrite);
    std::int64_t remaining = in.Length();
    const Block block = AllocateBlock(kTransferBlockSize);
    SetFileFaultHook([&](FileCall call, const std::string& path) {
      ++calls[call];
      return hook(call, path);
    });
    while (CopyMeasured(in, out, block.get(), kTransferBlockSize, remaining) > 0) {
    }
    SetFileFaultHook(nullptr);
    out.Close();
    EXPECT_EQ(remaining, 0);
    return calls;
  }

  ScopedTempDir dir_;
  const std::string data_ = testutil::RandomBytes(3 * kTransferBlockSize + 12345, 21);
};

// Short counts and refusals the kernel may give: the copy goes on until the
// transfer is whole, through the kernel or through the block.
TEST_F(CopyFaultTest, ShortAndRefusedCallsStillCopyEveryByte) {
  struct Case {
    const char* what;
    FileCall call;
    Fault fault;
    FileCall must_use;  // the call that shows which road the bytes took
  };
  const Case cases[] = {
      {"short splices into the pipe", FileCall::kSpliceIn, Fault::Short(4097), FileCall::kSpliceOut},
      {"short splices out of the pipe", FileCall::kSpliceOut, Fault::Short(333), FileCall::kSpliceOut},
      {"splicing refused on the read side", FileCall::kSpliceIn, Fault(EINVAL), FileCall::kRead},
      {"splicing refused on the write side", FileCall::kSpliceOut, Fault(EINVAL), FileCall::kWrite},
      {"short writes through the block", FileCall::kWrite, Fault::Short(7), FileCall::kWrite},
  };
  WriteFile(dir_.Path("in"), data_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Short writes need the block road: splicing is refused there too.
    const bool block_road = c.call == FileCall::kWrite;
    const auto calls = CopyAll([&](FileCall call, const std::string&) {
      if (call == c.call) return c.fault;
      if (block_road && call == FileCall::kSpliceIn) return Fault(EINVAL);
      return Fault();
    });
    EXPECT_GT(calls.count(c.must_use) ? calls.at(c.must_use) : 0, 0);
    EXPECT_TRUE(ReadFile(dir_.Path("out")) == data_) << "the copy differs from its source";
  }
}

// A real failure in the middle of a spliced copy is the file's own error,
// with its name and cause, never a silent short copy.
TEST_F(CopyFaultTest, FailuresInTheMiddleOfASplicedCopyNameTheirFile) {
  struct Case {
    FileCall call;
    int error;
    const char* verb;
    const char* file;
  };
  const Case cases[] = {
      {FileCall::kSpliceOut, ENOSPC, "Cannot write", "out"},
      {FileCall::kSpliceOut, EIO, "Cannot write", "out"},
      {FileCall::kSpliceIn, EIO, "Cannot read", "in"},
  };
  WriteFile(dir_.Path("in"), data_);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    int seen = 0;
    try {
      CopyAll([&](FileCall call, const std::string&) {
        return call == c.call && ++seen == 2 ? Fault(c.error) : Fault();
      });
      FAIL() << "the copy went on after a failure";
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()), std::string(c.verb) + " \"" + dir_.Path(c.file) +
                                           "\": " + std::strerror(c.error));
    }
    SetFileFaultHook(nullptr);
  }
}

// The kernel cuts writes short at the file-size limit and then refuses
// them: the copy and a plain write must throw, not return as if whole. Run
// in a child process, whose limit is its own.
TEST(KernelShortWriteTest, AFileSizeLimitFailsTheWriteAndTheCopy) {
  ScopedTempDir dir;
  const std::string data = testutil::RandomBytes(3 * kTransferBlockSize, 22);
  WriteFile(dir.Path("in"), data);
  const auto child_result = [&](bool spliced) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{kTransferBlockSize + 100, kTransferBlockSize + 100};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      try {
        File out;
        out.Open(dir.Path(spliced ? "copied" : "written"), OpenMode::kCreateWrite);
        if (spliced) {
          File in;
          in.Open(dir.Path("in"), OpenMode::kRead);
          std::int64_t remaining = in.Length();
          const Block block = AllocateBlock(kTransferBlockSize);
          while (CopyMeasured(in, out, block.get(), kTransferBlockSize, remaining) > 0) {
          }
        } else {
          out.Write(data.data(), data.size());
        }
        out.Close();
      } catch (const FileError& e) {
        ::_exit(std::strstr(e.what(), std::strerror(EFBIG)) != nullptr ? 0 : 2);
      }
      ::_exit(1);  // returned as if everything had been written
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(child_result(false), 0) << "1: the write returned as if complete";
  EXPECT_EQ(child_result(true), 0) << "1: the copy returned as if complete";
}

}  // namespace
}  // namespace platform
