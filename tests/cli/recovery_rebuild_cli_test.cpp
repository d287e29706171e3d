// carvex-cli repair where pieces are symbolic links: the rebuilt piece
// replaces the name in the set's folder, never what the link points at, and
// the run says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestUtil.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testutil::Exists;
using testutil::RandomBytes;
using testutil::ReadFile;
using testutil::ScopedTempDir;
using testutil::WriteFile;

struct Result {
  int status = -1;
  std::string err;
};

// Runs carvex-cli with |args|, its standard error to a file of |dir|.
Result RunCli(const ScopedTempDir& dir, const std::vector<std::string>& args) {
  const std::string err_path = dir.Path(".stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<std::string> storage = {CARVEX_CLI_BINARY};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  Result result;
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return result;
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.err = ReadFile(err_path);
  fs::remove(err_path);
  return result;
}

// A damaged piece that is a link to a file outside the set's folder, and a
// missing one that is a link to nothing there yet: repair leaves both
// targets as they were and puts the rebuilt pieces under the links' names.
TEST(RecoveryRebuildCliTest, PiecesThatAreLinksAreReplacedNeverWrittenThrough) {
  ScopedTempDir dir;
  fs::create_directory(dir.Path("set"));
  fs::create_directory(dir.Path("e"));
  const std::string data = RandomBytes(250000, 9);
  WriteFile(dir.Path("set/f.bin"), data);
  ASSERT_EQ(RunCli(dir, {"split", dir.Path("set/f.bin"), "--size", "100KB", "--recovery", "2"}).status, 0);
  const std::string piece1 = ReadFile(dir.Path("set/f.bin.001"));
  const std::string piece2 = ReadFile(dir.Path("set/f.bin.002"));

  std::string damaged = piece1;
  damaged[500] ^= 0x10;
  WriteFile(dir.Path("e/v"), damaged);
  fs::remove(dir.Path("set/f.bin.001"));
  fs::create_symlink("../e/v", dir.Path("set/f.bin.001"));
  fs::remove(dir.Path("set/f.bin.002"));
  fs::create_symlink("../e/n", dir.Path("set/f.bin.002"));

  const Result r = RunCli(dir, {"repair", dir.Path("set/f.bin.000")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Rebuilt " + dir.Path("set/f.bin.001") +
                       " (the symbolic link to ../e/v was replaced; ../e/v is left as it was)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Rebuilt " + dir.Path("set/f.bin.002") +
                       " (the symbolic link to ../e/n was replaced; ../e/n is left as it was)\n"),
            std::string::npos)
      << r.err;
  for (const char* name : {"set/f.bin.001", "set/f.bin.002"})
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.Path(name)))) << name;
  EXPECT_TRUE(ReadFile(dir.Path("set/f.bin.001")) == piece1);
  EXPECT_TRUE(ReadFile(dir.Path("set/f.bin.002")) == piece2);
  EXPECT_TRUE(ReadFile(dir.Path("e/v")) == damaged);
  EXPECT_FALSE(Exists(dir.Path("e/n")));
  EXPECT_TRUE(testutil::TemporaryFilesIn(dir.Path("set")).empty());
  EXPECT_TRUE(testutil::TemporaryFilesIn(dir.Path("e")).empty());
}

}  // namespace
