// The real carvex-cli keeping data safe: signals, two runs at once, FIFOs,
// standard output as the destination. Every child runs under a timeout: a
// hang is a failure, never a hung test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "formats/SetFormat.h"
#include "tests/support/TestUtil.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testutil::Exists;
using testutil::RandomBytes;
using testutil::ReadFile;
using testutil::ScopedTempDir;
using testutil::WriteFile;

constexpr auto kTimeout = std::chrono::seconds(60);

// A child process: carvex-cli (or /bin/sh) with its standard output and
// error going where the test says.
class Child {
 public:
  Child(std::vector<std::string> argv, const std::string& out_path, const std::string& err_path,
        int out_fd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0 && !done_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

  // The wait status, or -1 after the timeout (the child then killed).
  int Wait(std::chrono::milliseconds timeout = kTimeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        done_ = true;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  bool done_ = false;
};

std::vector<std::string> Cli(std::vector<std::string> args) {
  args.insert(args.begin(), CARVEX_CLI_BINARY);
  return args;
}

bool ExitedWith(int status, int code) {
  return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

class CliSafetyTest : public ::testing::Test {
 protected:
  // Runs carvex-cli to completion; standard output into |out|.
  int Run(const std::vector<std::string>& args, std::string* out = nullptr,
          std::string* err = nullptr) {
    const int status = Child(Cli(args), d.Path(".out"), d.Path(".err")).Wait();
    if (out) *out = ReadFile(d.Path(".out"));
    if (err) *err = ReadFile(d.Path(".err"));
    fs::remove(d.Path(".out"));
    fs::remove(d.Path(".err"));
    return status;
  }
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d.path())) {
      const std::string name = e.path().filename().string();
      names.push_back(name + " " + (e.is_regular_file() ? std::to_string(e.file_size()) : "?"));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  ScopedTempDir d;
};

// "--dest -" and "--dest /dev/stdout": exactly the joined bytes on standard
// output, every message on standard error; through a pipe as well.
TEST_F(CliSafetyTest, StandardOutputCarriesExactlyTheJoinedFile) {
  const std::string data = RandomBytes(3 * 1024 * 1024 + 11, 21);
  WriteFile(d.Path("x"), data);
  ASSERT_TRUE(ExitedWith(Run({"split", d.Path("x"), "--size", "1024KB"}), 0));
  // A stand-in carrier: the set is extracted, never run, and every build
  // (the sanitizer one carries no extractor) can write it.
  WriteFile(d.Path("carrier"), RandomBytes(500, 22) + RandomBytes(3000, 23) +
                                   testutil::StubWord(3000));
  ASSERT_TRUE(ExitedWith(Run({"sfx", d.Path("x"), "--size", "1.38MB", "--dest", d.Path("s.exe"),
                              "--self-path", d.Path("carrier")}),
                         0));
  struct Case {
    std::vector<std::string> args;
  };
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"splice", d.Path("x.000"), "--dest", "-"},
           {"splice", d.Path("x.000"), "--dest", "/dev/stdout"},
           {"extract", d.Path("s.exe"), "--dest", "-"},
           {"extract", d.Path("s.exe"), "--dest", "/dev/stdout"}}) {
    SCOPED_TRACE(args[0] + " " + args[3]);
    std::string out;
    std::string err;
    EXPECT_TRUE(ExitedWith(Run(args, &out, &err), 0)) << err;
    EXPECT_TRUE(out == data) << out.size();
    EXPECT_EQ(err, "Operation Completed Successfully\n");
    EXPECT_TRUE(testutil::TemporaryFilesIn(d.Path("")).empty());
  }
  // Through a pipe, as "carvex-cli splice x.000 --dest - | tar x" reads it.
  const std::string script = std::string("'") + CARVEX_CLI_BINARY + "' splice '" + d.Path("x.000") +
                             "' --dest - 2>'" + d.Path("err") + "' | cat > '" + d.Path("piped") +
                             "'";
  ASSERT_TRUE(
      ExitedWith(Child({"/bin/sh", "-c", script}, "/dev/null", d.Path("sh.err")).Wait(), 0));
  EXPECT_TRUE(ReadFile(d.Path("piped")) == data);
  EXPECT_EQ(ReadFile(d.Path("err")), "Operation Completed Successfully\n");
}

// A FIFO as piece 0 or as a source: refused at once, no hang.
TEST_F(CliSafetyTest, AFifoIsRefusedWithoutHanging) {
  ASSERT_EQ(::mkfifo(d.Path("p.000").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(d.Path("q.exe").c_str(), 0600), 0);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"splice", d.Path("p.000")},
           {"extract", d.Path("q.exe")},
           {"split", d.Path("p.000"), "--size", "10KB", "--dest", d.Path("r")}}) {
    SCOPED_TRACE(args[0]);
    std::string err;
    const int status = Run(args, nullptr, &err);
    ASSERT_NE(status, -1) << "hung";
    EXPECT_TRUE(ExitedWith(status, 1)) << err;
    EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
  }
}

// Waits until a temporary file of the file layer shows in |folder|.
bool TemporaryFileAppears(const ScopedTempDir& d) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    if (!testutil::TemporaryFilesIn(d.Path("")).empty()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// SIGINT, SIGTERM and SIGHUP (the terminal closed) in the middle of a split
// and of a splice: the program ends by the signal (130 / 143 / 129 in a shell), the destination as it was, no
// temporary file, no piece 0. The files are sparse and large, so the copy
// is still running when the temporary file has just appeared.
TEST_F(CliSafetyTest, SignalsStopARunAndLeaveNothingHalfWritten) {
  constexpr std::uintmax_t kBig = 6ull << 30;  // 6 GiB of holes
  {
    std::ofstream(d.Path("big")).close();
    fs::resize_file(d.Path("big"), kBig);
    WriteFile(d.Path("s.000"), formats::EncodeSetHeader(2));
    fs::resize_file(d.Path("s.000"), kBig / 2);
    std::ofstream(d.Path("s.001")).close();
    fs::resize_file(d.Path("s.001"), kBig / 2 - 6);
  }
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const bool splice : {false, true}) {
      SCOPED_TRACE(std::string(splice ? "splice, " : "split, ") + ::strsignal(signal));
      WriteFile(d.Path("joined"), "the older joined file");
      const auto before = Listing();
      Child child(Cli(splice ? std::vector<std::string>{"splice", d.Path("s.000"), "--dest",
                                                        d.Path("joined"), "--force"}
                             : std::vector<std::string>{"split", d.Path("big"), "--size", "650MB",
                                                        "--dest", d.Path("t")}),
                  "/dev/null", d.Path("err"));
      ASSERT_TRUE(TemporaryFileAppears(d));
      ::kill(child.pid(), signal);
      const int status = child.Wait();
      ASSERT_NE(status, -1) << "did not stop";
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
      const std::string err = ReadFile(d.Path("err"));
      const std::string stopped =
          "carvex-cli: " + d.Path(splice ? "s.000" : "big") + ": Operation Stopped\n";
      if (splice) {
        EXPECT_EQ(err, stopped);
      } else if (err != stopped) {
        // Stopped after numbered pieces were written: a second message says
        // they were removed.
        EXPECT_EQ(err.rfind(stopped + "The set was not written: \"" + d.Path("t.000") +
                                "\" was not created, and the piece",
                            0),
                  0u)
            << err;
        EXPECT_NE(err.find(" it had written w"), std::string::npos) << err;
      }
      fs::remove(d.Path("err"));
      EXPECT_TRUE(testutil::TemporaryFilesIn(d.Path("")).empty());
      EXPECT_EQ(ReadFile(d.Path("joined")), "the older joined file");
      EXPECT_EQ(Listing(), before) << "nothing of the set is left";
    }
  }
}

// Two runs at once: a splice held up writing to a full pipe keeps its set
// locked; a split into the same names, or a splice into one of its pieces,
// is refused with the sharing-violation text, and nothing is lost.
TEST_F(CliSafetyTest, ASecondRunOnTheSameFilesIsRefused) {
  const std::string data = RandomBytes(4 * 1024 * 1024, 22);
  WriteFile(d.Path("film"), data);
  ASSERT_TRUE(ExitedWith(Run({"split", d.Path("film"), "--size", "1024KB"}), 0));
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  Child first(Cli({"splice", d.Path("film.000"), "--dest", "-"}), "", d.Path("first.err"),
              pipe_fds[1]);
  ::close(pipe_fds[1]);
  // Its first bytes arrive: it holds the set and waits for the pipe.
  char byte;
  ASSERT_EQ(::read(pipe_fds[0], &byte, 1), 1);
  const auto before = Listing();
  const std::string violation = "the file is in use by another program (sharing violation)";
  std::string err;
  EXPECT_TRUE(ExitedWith(Run({"split", d.Path("film"), "--size", "1024KB"}, nullptr, &err), 1));
  EXPECT_NE(err.find(violation), std::string::npos) << err;
  EXPECT_TRUE(
      ExitedWith(Run({"split", d.Path("film"), "--size", "1024KB", "--dest", d.Path("film.000")},
                     nullptr, &err),
                 1));
  EXPECT_NE(err.find(violation), std::string::npos) << err;
  EXPECT_EQ(Listing(), before);
  // The first run goes on to the end, whole.
  std::string rest(1, byte);
  char buffer[65536];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    rest.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  EXPECT_TRUE(ExitedWith(first.Wait(), 0));
  EXPECT_TRUE(rest == data);
}

// "--dest -" is the descriptor the shell gave: ">>" keeps what the file
// held and appends the joined bytes, for splice and extract alike.
TEST_F(CliSafetyTest, StandardOutputOpenedForAppendingKeepsItsText) {
  const std::string data = RandomBytes(3 * 1024 * 1024 + 11, 24);
  WriteFile(d.Path("x"), data);
  ASSERT_TRUE(ExitedWith(Run({"split", d.Path("x"), "--size", "1024KB"}), 0));
  WriteFile(d.Path("carrier"), RandomBytes(500, 22) + RandomBytes(3000, 23) +
                                   testutil::StubWord(3000));
  ASSERT_TRUE(ExitedWith(Run({"sfx", d.Path("x"), "--size", "1.38MB", "--dest", d.Path("s.exe"),
                              "--self-path", d.Path("carrier")}),
                         0));
  for (const std::string& command : {std::string("splice '") + d.Path("x.000") + "'",
                                     std::string("extract '") + d.Path("s.exe") + "'"}) {
    SCOPED_TRACE(command);
    WriteFile(d.Path("log"), "what the log held\n");
    const std::string script = std::string("'") + CARVEX_CLI_BINARY + "' " + command +
                               " --dest - >> '" + d.Path("log") + "'";
    EXPECT_TRUE(
        ExitedWith(Child({"/bin/sh", "-c", script}, "/dev/null", d.Path("sh.err")).Wait(), 0))
        << ReadFile(d.Path("sh.err"));
    EXPECT_TRUE(ReadFile(d.Path("log")) == "what the log held\n" + data);
    EXPECT_TRUE(testutil::TemporaryFilesIn(d.Path("")).empty());
  }
}

// Past "ulimit -f" the write fails (SIGXFSZ is ignored): the run cleans up
// and names the limit. A run killed outright leaves its temporary file; the
// next run writing that name removes it and says so.
TEST_F(CliSafetyTest, KilledAndLimitedRunsLeaveNothingBehindForLong) {
  WriteFile(d.Path("src"), RandomBytes(3 * 1024 * 1024, 25));
  const auto before = Listing();
  const std::string script = std::string("ulimit -f 1024; exec '") + CARVEX_CLI_BINARY +
                             "' split '" + d.Path("src") + "' --size 1.38MB --dest '" +
                             d.Path("t.000") + "'";
  const int status = Child({"/bin/sh", "-c", script}, "/dev/null", d.Path("err")).Wait();
  EXPECT_TRUE(ExitedWith(status, 1)) << status;
  const std::string err = ReadFile(d.Path("err"));
  fs::remove(d.Path("err"));
  EXPECT_NE(err.find("File too large (the limit on file sizes, ulimit -f, is "),
            std::string::npos)
      << err;
  EXPECT_EQ(Listing(), before);

  // A splice of a large sparse set, killed while it writes.
  {
    WriteFile(d.Path("s.000"), formats::EncodeSetHeader(2));
    fs::resize_file(d.Path("s.000"), 1ull << 30);
    std::ofstream(d.Path("s.001")).close();
    fs::resize_file(d.Path("s.001"), (1ull << 30) - 6);
  }
  {
    Child child(Cli({"splice", d.Path("s.000"), "--dest", d.Path("joined")}), "/dev/null",
                d.Path("err"));
    ASSERT_TRUE(TemporaryFileAppears(d));
    ::kill(child.pid(), SIGKILL);
    child.Wait();
  }
  const std::vector<std::string> left = testutil::TemporaryFilesIn(d.Path(""));
  ASSERT_EQ(left.size(), 1u);
  // The next run writing "joined" removes it, and says so.
  WriteFile(d.Path("small"), "a small file");
  ASSERT_TRUE(ExitedWith(Run({"split", d.Path("small"), "--size", "10KB"}), 0));
  std::string err2;
  ASSERT_TRUE(
      ExitedWith(Run({"splice", d.Path("small.000"), "--dest", d.Path("joined")}, nullptr, &err2), 0))
      << err2;
  EXPECT_EQ(err2, "Operation Completed Successfully\nRemoved \"" + d.Path(left[0]) +
                      "\", a temporary file left by an earlier run that was stopped.\n");
  EXPECT_TRUE(testutil::TemporaryFilesIn(d.Path("")).empty());
  EXPECT_EQ(ReadFile(d.Path("joined")), "a small file");
}

// Waits until a temporary file in |d| is locked by the run writing it: a
// run stopped between creating its temporary file and locking it would
// look gone to the other run.
bool TemporaryFileLocked(const ScopedTempDir& d) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    for (const std::string& name : testutil::TemporaryFilesIn(d.Path(""))) {
      const int fd = ::open(d.Path(name).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      struct flock lock {};
      lock.l_type = F_RDLCK;
      lock.l_whence = SEEK_SET;
      const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
      ::close(fd);
      if (held) return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// Two runs that write the same new names: one is held up (SIGSTOP) while it
// writes, the other runs to the end; then the first goes on. Exactly one
// succeeds, the other fails with the sharing text, and what is on disk is
// the winner's whole result, with no temporary file.
TEST_F(CliSafetyTest, TwoRunsWritingTheSameNewNamesDoNotBothSucceed) {
  const std::string big = RandomBytes(64 * 1024 * 1024, 26);
  const std::string small = RandomBytes(3 * 1024 * 1024, 27);
  WriteFile(d.Path("big"), big);
  WriteFile(d.Path("small"), small);
  ASSERT_TRUE(ExitedWith(Run({"split", d.Path("big"), "--size", "650MB", "--dest", d.Path("b.000")}), 0));
  ASSERT_TRUE(ExitedWith(Run({"split", d.Path("small"), "--size", "1.38MB", "--dest", d.Path("s.000")}), 0));
  struct Case {
    const char* what;
    std::vector<std::string> first, second;
    std::string result;  // the name both write
  };
  for (const Case& c : std::vector<Case>{
           {"splice", {"splice", d.Path("b.000"), "--dest", d.Path("d")},
            {"splice", d.Path("s.000"), "--dest", d.Path("d")}, "d"},
           {"split", {"split", d.Path("big"), "--size", "1.38MB", "--dest", d.Path("n.000")},
            {"split", d.Path("small"), "--size", "1.38MB", "--dest", d.Path("n.000")}, "n.000"}}) {
    SCOPED_TRACE(c.what);
    Child first(Cli(c.first), "/dev/null", d.Path("first.err"));
    ASSERT_TRUE(TemporaryFileLocked(d));
    ::kill(first.pid(), SIGSTOP);
    std::string err;
    const int second = Run(c.second, nullptr, &err);
    ::kill(first.pid(), SIGCONT);
    const int first_status = first.Wait();
    const std::string first_err = ReadFile(d.Path("first.err"));
    fs::remove(d.Path("first.err"));
    const bool first_won = ExitedWith(first_status, 0);
    EXPECT_NE(first_won, ExitedWith(second, 0)) << first_err << err;
    EXPECT_TRUE(ExitedWith(first_won ? second : first_status, 1));
    EXPECT_NE((first_won ? err : first_err).find("(sharing violation)"), std::string::npos)
        << (first_won ? err : first_err);
    EXPECT_TRUE(testutil::TemporaryFilesIn(d.Path("")).empty());
    std::string joined;
    if (c.result == "d") {
      joined = ReadFile(d.Path("d"));
    } else {
      ASSERT_TRUE(ExitedWith(Run({"splice", d.Path("n.000"), "--dest", d.Path("n")}), 0));
      joined = ReadFile(d.Path("n"));
    }
    EXPECT_TRUE(joined == (first_won ? big : small)) << joined.size();
  }
}

TEST_F(CliSafetyTest, AProcFileFailsWithTheChangedFileMessage) {
  std::string err;
  EXPECT_TRUE(ExitedWith(
      Run({"split", "/proc/self/maps", "--size", "10KB", "--dest", d.Path("k")}, nullptr, &err),
      1));
  EXPECT_EQ(err.substr(0, err.find('\n')),
            "carvex-cli: Cannot read \"/proc/self/maps\": the file changed while it was being split");
  EXPECT_FALSE(Exists(d.Path("k.000")));
}

}  // namespace
