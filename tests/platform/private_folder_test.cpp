// The private folders a join rebuilds pieces in: one left by a run killed
// outright goes with the next run that makes one; a live run's folder, and
// anything not made by MakePrivateFolder, stays.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Folder.h"
#include "tests/support/TestUtil.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testutil::Exists;
using testutil::ScopedTempDir;
using testutil::WriteFile;

// $TMPDIR pointed at |dir| for as long as this lives.
class TemporaryRootAt {
 public:
  explicit TemporaryRootAt(const std::string& dir) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TemporaryRootAt() {
    if (old_)
      ::setenv("TMPDIR", old_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  TemporaryRootAt(const TemporaryRootAt&) = delete;
  TemporaryRootAt& operator=(const TemporaryRootAt&) = delete;

 private:
  std::optional<std::string> old_;
};

// A child process makes a private folder, writes a rebuilt piece in it and
// is killed; returns the folder's path.
std::string FolderOfAKilledRun() {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    const std::string folder = MakePrivateFolder();
    WriteFile(folder + "film.002", "rebuilt");
    const ssize_t written = ::write(pipe_fds[1], folder.data(), folder.size());
    (void)written;
    ::raise(SIGKILL);
  }
  ::close(pipe_fds[1]);
  char buffer[4096];
  const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

TEST(PrivateFolderTest, OnlyTheFoldersOfRunsThatAreGoneAreRemoved) {
  ScopedTempDir root;
  const TemporaryRootAt at(root.path().string());
  const std::string live = MakePrivateFolder();  // this run's: held
  // A link of the pattern to a folder of ours is not followed.
  const std::string elsewhere = FolderOfAKilledRun();
  const std::string target = root.Path("elsewhere");
  fs::rename(fs::path(elsewhere).parent_path(), target);
  fs::create_directory_symlink(target, root.path() / "carvex-linked");
  // Of the pattern but not made here (a test's scratch folder): no owner.
  fs::create_directory(root.path() / "carvex-abcdef");
  WriteFile(root.Path("carvex-abcdef/keep"), "x");
  // Made last: every run that makes a folder sweeps first.
  const std::string killed = FolderOfAKilledRun();
  ASSERT_FALSE(killed.empty());
  ASSERT_TRUE(Exists(killed + "film.002"));

  const std::vector<std::string> removed = RemoveAbandonedPrivateFolders();
  const std::string killed_folder = fs::path(killed).parent_path().string();
  EXPECT_EQ(removed, std::vector<std::string>{killed_folder});
  EXPECT_FALSE(Exists(killed_folder));
  EXPECT_EQ(TakeRemovedPrivateFolders(), removed);
  EXPECT_TRUE(TakeRemovedPrivateFolders().empty());
  EXPECT_TRUE(Exists(live));
  EXPECT_TRUE(Exists(root.Path("carvex-abcdef/keep")));
  EXPECT_TRUE(Exists(target + "/film.002"));

  // Making a folder sweeps first; the live one goes with its own removal.
  const std::string again = FolderOfAKilledRun();
  const std::string next = MakePrivateFolder();
  EXPECT_FALSE(Exists(again));
  EXPECT_EQ(TakeRemovedPrivateFolders(),
            std::vector<std::string>{fs::path(again).parent_path().string()});
  EXPECT_TRUE(Exists(live));
  RemovePrivateFolder(live);
  RemovePrivateFolder(next);
  EXPECT_FALSE(Exists(live));
  EXPECT_FALSE(Exists(next));
}

}  // namespace
}  // namespace platform
