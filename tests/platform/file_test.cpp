#include "platform/Copy.h"
#include "platform/File.h"
#include "platform/Lock.h"
#include "platform/Names.h"
#include "platform/OwnExecutable.h"
#include "platform/SystemCalls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <map>
#include <vector>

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

// The names in |folder| with their contents ("?" for what is no regular
// file), to compare a folder before and after.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    files[e.path().filename().string()] = e.is_regular_file() ? ReadFile(e.path().string()) : "?";
  return files;
}

// What a kReplace destination is decides how it is written, never where
// its name lies: a regular file or a free name on tmpfs goes through a
// temporary file (an abandoned one leaves the old file as it was); a FIFO
// and /dev/null are written straight through and stay what they are.
TEST(FileTest, ReplaceFollowsWhatTheDestinationIs) {
  ScopedTempDir shm("/dev/shm");
  ASSERT_FALSE(shm.path().empty()) << "this test needs a writable /dev/shm";
  ASSERT_EQ(::mkfifo(shm.Path("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    bool commit;
    std::string before;  // written first when not empty
    std::string after;   // what the name holds at the end ("?": not a regular file)
  };
  for (const Case& c : std::vector<Case>{{shm.Path("old"), true, "old", "new"},
                                         {shm.Path("old2"), false, "old", "old"},
                                         {shm.Path("free"), true, "", "new"},
                                         {shm.Path("fifo"), true, "", "?"},
                                         {"/dev/null", true, "", "?"}}) {
    SCOPED_TRACE(c.path);
    if (!c.before.empty()) WriteFile(c.path, c.before);
    std::string through_fifo;
    std::thread reader;
    if (c.path == shm.Path("fifo"))
      reader = std::thread([&] { through_fifo = ReadFile(shm.Path("fifo")); });
    {
      // The reader must have the FIFO open before the writer's open.
      if (reader.joinable()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      File f;
      f.Open(c.path, OpenMode::kReplace);
      f.Write("new", 3);
      if (c.commit) f.Commit();
    }
    if (reader.joinable()) {
      reader.join();
      EXPECT_EQ(through_fifo, "new");
    }
    const std::string folder = shm.path().string();
    if (c.path.rfind(folder, 0) == 0) {
      EXPECT_EQ(testutil::TemporaryFilesIn(folder), std::vector<std::string>{});
      EXPECT_EQ(Contents(folder).at(c.path.substr(folder.size() + 1)), c.after);
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// "-" is the descriptor standard output already is: opened for appending
// (">>"), the text it held stays and the new bytes follow it.
TEST(FileTest, StandardOutputIsWrittenThroughItsOwnDescriptor) {
  ScopedTempDir dir;
  const std::string log = dir.Path("log");
  WriteFile(log, "earlier text\n");
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int appended = ::open(log.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(appended, 0);
  ::dup2(appended, STDOUT_FILENO);
  ::close(appended);
  std::string error;
  try {
    File out;
    out.Open(kStandardOutputName, OpenMode::kReplace);
    out.Write("joined", 6);
    out.Commit();
  } catch (const FileError& e) {
    error = e.what();
  }
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  EXPECT_EQ(error, "");
  EXPECT_EQ(ReadFile(log), "earlier text\njoined");
  EXPECT_EQ(testutil::TemporaryFilesIn(dir.path().string()), std::vector<std::string>{});
}

// Two writers of one new name: the first rename takes it, the second fails
// with the sharing text and leaves nothing; the first one's file stays.
TEST(FileTest, AFreeNameIsTakenByOneWriterOnly) {
  ScopedTempDir dir;
  const std::string path = dir.Path("new");
  File first;
  File second;
  first.Open(path, OpenMode::kReplace);
  second.Open(path, OpenMode::kReplace);
  first.Write("first", 5);
  second.Write("second", 6);
  first.Commit();
  try {
    second.Commit();
    FAIL() << "both writers of one new name succeeded";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("(sharing violation)"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Contents(dir.path().string()), (std::map<std::string, std::string>{{"new", "first"}}));
}

// fdatasync of the new file and fsync of its folder come with a rename that
// replaces a file, and with nothing else.
TEST(FileTest, OnlyARenameOverAFileIsSynced) {
  ScopedTempDir dir;
  int data_syncs = 0;
  int syncs = 0;
  SetFileFaultHook([&](FileCall call, const std::string&) {
    data_syncs += call == FileCall::kDataSync;
    syncs += call == FileCall::kSync;
    return 0;
  });
  struct Case {
    const char* what;
    bool existing;
    int calls;
  };
  for (const Case& c : {Case{"onto a free name", false, 0}, Case{"over a file", true, 1}}) {
    SCOPED_TRACE(c.what);
    data_syncs = syncs = 0;
    const std::string path = dir.Path(c.what);
    if (c.existing) WriteFile(path, "old");
    File f;
    f.Open(path, OpenMode::kReplace);
    f.Write("new", 3);
    f.Commit();
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(data_syncs, c.calls);
    EXPECT_EQ(syncs, c.calls);
  }
  SetFileFaultHook(nullptr);
}

// A temporary file whose lock is free was left by a run that is gone: the
// next run writing that name removes it and says which. One a live run
// holds stays.
TEST(FileTest, AbandonedTemporaryFilesGoWhenTheNameIsWrittenAgain) {
  ScopedTempDir dir;
  const std::string path = dir.Path("film");
  const std::string abandoned = dir.Path(".film.carvex-abc123");
  WriteFile(abandoned, "half a film");
  WriteFile(dir.Path(".other.carvex-abc123"), "another name's");
  TakeRemovedTemporaries();
  File live;
  live.Open(path, OpenMode::kReplace);
  EXPECT_EQ(TakeRemovedTemporaries(), std::vector<std::string>{abandoned});
  const auto held = testutil::TemporaryFilesIn(dir.path().string());
  EXPECT_EQ(held.size(), 2u);  // the live one and the other name's
  {
    File again;
    again.Open(path, OpenMode::kReplace);
    EXPECT_EQ(TakeRemovedTemporaries(), std::vector<std::string>{});
  }
  EXPECT_EQ(testutil::TemporaryFilesIn(dir.path().string()), held);
}

// What an open for writing would meet is known before anything is written,
// and the check changes nothing.
TEST(FileTest, CheckWritableFindsWhatAnOpenWouldMeet) {
  ScopedTempDir dir;
  std::filesystem::create_directory(dir.Path("folder"));
  std::filesystem::create_directory(dir.Path("locked"));
  WriteFile(dir.Path("file"), "kept");
  WriteFile(dir.Path("locked/file"), "kept");
  WriteFile(dir.Path("readonly"), "kept");
  ::chmod(dir.Path("readonly").c_str(), 0444);
  ::chmod(dir.Path("locked").c_str(), 0555);
  const bool root = ::geteuid() == 0;  // permission bits do not stop root
  struct Case {
    std::string path;
    bool replaced;
    int error;  // 0: writable
  };
  const auto before = Contents(dir.path().string());
  for (const Case& c : std::vector<Case>{
           {dir.Path("file"), false, 0},
           {dir.Path("file"), true, 0},
           {dir.Path("new"), true, 0},
           {dir.Path("folder"), false, EISDIR},
           {dir.Path("missing/new"), false, ENOENT},
           {dir.Path("file/new"), false, ENOTDIR},
           {dir.Path("readonly"), false, root ? 0 : EACCES},
           {dir.Path("locked/file"), false, 0},
           {dir.Path("locked/file"), true, root ? 0 : EACCES},
           {dir.Path("locked/new"), false, root ? 0 : EACCES}}) {
    SCOPED_TRACE(c.path + (c.replaced ? " (replaced)" : ""));
    int error = 0;
    try {
      CheckWritable(c.path, c.replaced);
    } catch (const FileError& e) {
      error = e.error_code();
    }
    EXPECT_EQ(error, c.error);
    // Checked among others, after a name in the same folder: the same.
    int among_others = 0;
    try {
      CheckWritable({dir.Path("file"), dir.Path("locked/file"), c.path}, c.replaced);
    } catch (const FileError& e) {
      among_others = e.path() == c.path ? e.error_code() : -1;
    }
    EXPECT_EQ(among_others, c.error);
  }
  EXPECT_EQ(Contents(dir.path().string()), before);
  EXPECT_EQ(ReadFile(dir.Path("locked/file")), "kept");
  ::chmod(dir.Path("locked").c_str(), 0755);
}

// Names resolved together, their folders once, resolve as each does alone,
// whatever a name turns out to be.
TEST(FileTest, NamesResolvedTogetherResolveAsEachAlone) {
  ScopedTempDir dir;
  std::filesystem::create_directory(dir.Path("real"));
  WriteFile(dir.Path("real/file"), "x");
  ::symlink(dir.Path("real").c_str(), dir.Path("folder-link").c_str());
  ::symlink(dir.Path("real/file").c_str(), dir.Path("real/file-link").c_str());
  ::symlink("gone", dir.Path("real/dangling").c_str());
  ::symlink("loop", dir.Path("real/loop").c_str());
  const std::vector<std::string> names = {
      dir.Path("real/file"),         dir.Path("real/new"),
      dir.Path("folder-link/file"),  dir.Path("folder-link/new"),
      dir.Path("real/file-link"),    dir.Path("folder-link/file-link"),
      dir.Path("real/dangling"),     dir.Path("folder-link/dangling"),
      dir.Path("real/loop"),         dir.Path("real/file/new"),
      dir.Path("missing/new"),       dir.Path("real/."),
      dir.Path("folder-link/.."),    dir.Path("folder-link/"),
      dir.Path("real//file"),        "/",
      "/new-at-the-root",            dir.Path("real/file-link/"),
  };
  PathResolver resolver;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      EXPECT_EQ(resolver.Resolve(name), ResolvedPath(name));
    }
    // A name that becomes a link once its folder is known is still followed.
    ::unlink(dir.Path("real/new").c_str());
    ::symlink(dir.Path("real/file").c_str(), dir.Path("real/new").c_str());
  }
  EXPECT_EQ(resolver.Resolve(dir.Path("folder-link/new")),
            std::filesystem::canonical(dir.Path("real/file")).string());
}

// A piece claimed for a run is read on the claim's own open file: its bytes
// from the first, as often as it is opened, and the claim's lock outlives
// every reading of it.
TEST(FileTest, AClaimedFileIsReadOnTheClaimsOpenFile) {
  ScopedTempDir dir;
  const std::string path = dir.Path("piece");
  WriteFile(path, "the piece's bytes");
  const auto lockable = [&] {
    const int fd = ::open(path.c_str(), O_WRONLY);
    const bool free = LockWhole(fd, true) == LockResult::kTaken;
    ::close(fd);
    return free;
  };
  Claims claims;
  claims.ClaimExisting(path, false);
  ASSERT_FALSE(lockable());
  for (int reading = 0; reading < 2; ++reading) {
    SCOPED_TRACE(reading);
    File piece;
    claims.OpenForReading(piece, path);
    char head[4] = {};
    ASSERT_EQ(piece.Read(head, 4), 4u);
    EXPECT_EQ(std::string(head, 4), "the ");
    EXPECT_EQ(piece.Length(), 17);
    // Held by this run while it is read, as any read is.
    File second;
    EXPECT_THROW(second.Open(path, OpenMode::kRead), FileError);
    piece.Close();
    EXPECT_FALSE(lockable());
  }
  // A name never claimed is opened as usual.
  WriteFile(dir.Path("other"), "other");
  File other;
  claims.OpenForReading(other, dir.Path("other"));
  char byte = 0;
  EXPECT_EQ(other.Read(&byte, 1), 1u);
  other.Close();
  claims.Release();
  EXPECT_TRUE(lockable());
}

// Past the limit on file sizes (SIGXFSZ ignored, as the programs do) the
// write fails, and the text names the limit.
TEST(FileTest, AWritePastTheFileSizeLimitNamesTheLimit) {
  ScopedTempDir dir;
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string text;
  try {
    File f;
    f.Open(dir.Path("big"), OpenMode::kCreateWrite);
    const std::string data(8192, 'x');
    f.Write(data.data(), data.size());
  } catch (const FileError& e) {
    text = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(text, "Cannot write \"" + dir.Path("big") +
                      "\": File too large (the limit on file sizes, ulimit -f, is 4096 bytes)");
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
