// What the real carvex-cli leaves in the folder: a split that does not
// complete leaves nothing of its set, a split that replaces a set leaves
// nothing of the earlier one, and a split of standard input writes the very
// set the same bytes as a file would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Programs.h"
#include "tests/support/TestUtil.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testutil::RandomBytes;
using testutil::ReadFile;
using testutil::ScopedTempDir;
using testutil::WriteFile;
using Result = testutil::ProgramResult;

constexpr std::int64_t kPiece138 = 1447034;  // 1.38MB
constexpr std::int64_t kHeader = 6;

class SetOutcomeTest : public ::testing::Test {
 protected:
  Result Cli(const std::vector<std::string>& args) {
    return testutil::RunProgram(d, CARVEX_CLI_BINARY, args);
  }
  // Runs |script| under /bin/sh in the folder, "$CLI" naming carvex-cli.
  Result Shell(const std::string& script) {
    return testutil::RunProgram(
        d, "/bin/sh", {"-c", "cd \"$0\" && CLI=\"$1\" && " + script, d.Path(""), CARVEX_CLI_BINARY});
  }
  // The folder: each name and its bytes.
  std::map<std::string, std::string> Folder() const { return testutil::Snapshot(d); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(d.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  ScopedTempDir d;
};

// Every file of |folder| with its bytes.
std::map<std::string, std::string> SnapshotOf(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] = ReadFile(entry.path().string());
  return files;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + " ";
  return text;
}

// A re-split over an earlier set: what stays, what goes, and the words.
TEST_F(SetOutcomeTest, AReSplitRemovesWhatIsLeftOfTheEarlierSet) {
  const std::string data = RandomBytes(45000, 3);
  WriteFile(d.Path("carrier"), RandomBytes(3000, 4) + testutil::StubWord(3000));
  static const struct {
    const char* what;
    std::vector<std::string> first;   // the earlier set's split
    std::vector<std::string> second;  // the split over it
    const char* message;              // beside the success line; %d is the folder
    const char* after;                // the folder's names, sorted
  } cases[] = {
      {"fewer pieces", {"split", "f", "--size", "10KB"}, {"split", "f", "--size", "20KB"},
       "Removed \"%d/f.003\" and \"%d/f.004\", pieces of the earlier set beyond this one's 3.\n",
       "carrier f f.000 f.001 f.002 f.sha256 "},
      {"one piece", {"split", "f", "--size", "10KB"}, {"split", "f", "--size", "50KB"},
       "Removed \"%d/f.001\" to \"%d/f.004\", pieces of the earlier set beyond this one's 1.\n",
       "carrier f f.000 f.sha256 "},
      {"self-extracting over plain",
       {"split", "f", "--size", "10KB", "--recovery", "1"},
       {"sfx", "f", "--size", "1.38MB", "--self-path", "carrier"},
       "Removed \"%d/f.000\", piece 0 of an earlier set whose pieces or checksum file this split "
       "overwrote. Removed \"%d/f.par2\" and \"%d/f.vol00+01.par2\", recovery files of the earlier "
       "set. Removed \"%d/f.001\" to \"%d/f.004\", pieces of the earlier set beyond this one's "
       "1.\n",
       "carrier f f.exe f.sha256 "},
      {"fewer recovery volumes",
       {"split", "f", "--size", "10KB", "--recovery", "4"},
       {"split", "f", "--size", "10KB", "--recovery", "2"},
       "Removed \"%d/f.vol02+01.par2\" and \"%d/f.vol03+01.par2\", recovery files of the "
       "earlier set.\n",
       "carrier f f.000 f.001 f.002 f.003 f.004 f.par2 f.sha256 f.vol00+01.par2 f.vol01+01.par2 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(d.path()))
      if (entry.path().filename() != "carrier") fs::remove(entry.path());
    WriteFile(d.Path("f"), data);
    const auto in_folder = [&](std::vector<std::string> args) {
      for (std::string& arg : args)
        if (arg == "f" || arg == "carrier") arg = d.Path(arg);
      return args;
    };
    ASSERT_EQ(Cli(in_folder(c.first)).status, 0);
    const Result r = Cli(in_folder(c.second));
    ASSERT_EQ(r.status, 0) << r.err;
    // The self-extracting split ends on its verdict.
    const std::string success = "Operation Completed Successfully\n";
    std::string expected = c.second[0] == std::string("sfx") ? c.message + success
                                                               : success + c.message;
    for (std::size_t at; (at = expected.find("%d/")) != std::string::npos;)
      expected.replace(at, 3, d.Path(""));
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(Joined(Names()), c.after);
    const std::string piece0 = d.Path(c.second[0] == std::string("sfx") ? "f.exe" : "f.000");
    const Result verify = Cli({"verify", piece0});
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_EQ(Shell("sha256sum -c --quiet f.sha256").status, 0);
  }
}

// Only files that are the earlier set's pieces go: a link under a piece's
// name, and the source itself named like one, stay.
TEST_F(SetOutcomeTest, AReSplitSparesLinksAndItsSource) {
  WriteFile(d.Path("f"), RandomBytes(45000, 5));
  ASSERT_EQ(Cli({"split", d.Path("f"), "--size", "10KB"}).status, 0);
  WriteFile(d.Path("elsewhere"), "not a piece");
  fs::remove(d.Path("f.003"));
  fs::create_symlink("elsewhere", d.Path("f.003"));
  // The source of the second split is the earlier set's last piece.
  const std::string last = ReadFile(d.Path("f.004"));
  const Result r = Cli({"split", d.Path("f.004"), "--size", "20KB", "--dest", d.Path("f.000")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Operation Completed Successfully\nRemoved \"" + d.Path("f.001") + "\" and \"" +
                       d.Path("f.002") + "\", pieces of the earlier set beyond this one's 1.\n");
  EXPECT_EQ(ReadFile(d.Path("f.004")), last);
  EXPECT_EQ(ReadFile(d.Path("elsewhere")), "not a piece");
  EXPECT_TRUE(fs::is_symlink(d.Path("f.003")));
  EXPECT_EQ(Joined(Names()), "elsewhere f f.000 f.003 f.004 f.sha256 ");
}

// Failed splits leave the folder as it was, less the earlier set's piece 0
// they had to retire, and say what became of the pieces they wrote.
TEST_F(SetOutcomeTest, AFailedSplitLeavesNothingOfItsSet) {
  // More pieces than a set holds, found only as the stream reaches them.
  const std::int64_t too_long = 9999LL * 10240;
  Result r = Shell("head -c " + std::to_string(too_long) + " /dev/zero | \"$CLI\" split - "
                   "--size 10KB --dest z.000");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "carvex-cli: The data on standard input needs more than 9999 pieces of the chosen "
            "size, but a set "
            "holds at most 9999. Choose a larger piece size.\n"
            "The set was not written: \"z.000\" was not created, and the pieces \"z.001\" to "
            "\"z9998\" it had written were removed.\n");
  EXPECT_TRUE(Names().empty()) << Joined(Names());

  // A stream that cannot be read (a folder), before any piece.
  fs::create_directory(d.Path("sub"));
  r = Shell("\"$CLI\" split - --size 10KB --dest z.000 < sub");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Is a directory"), std::string::npos) << r.err;
  EXPECT_EQ(Joined(Names()), "sub ");
}

class StopPoint {
 public:
  // A FIFO the test writes to, standard input of a carvex-cli split.
  StopPoint(const ScopedTempDir& dir, const std::vector<std::string>& args) : dir_(dir) {
    fifo_ = dir.Path("fifo");
    ::mkfifo(fifo_.c_str(), 0600);
    // Both ends opened here: an open of one end waits for the other, and
    // the spawn waits for the child.
    const int reader = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer_ = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
    ::fcntl(reader, F_SETFL, O_RDONLY);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, reader, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, dir.Path("err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> storage = {CARVEX_CLI_BINARY};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(reader);
  }
  ~StopPoint() {
    if (writer_ >= 0) ::close(writer_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  void Feed(const std::string& bytes) {
    ASSERT_EQ(::write(writer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Waits until |name| holds |size| bytes.
  bool WaitForSize(const std::string& name, std::int64_t size) {
    for (int i = 0; i < 6000; ++i) {
      std::error_code error;
      if (static_cast<std::int64_t>(fs::file_size(dir_.Path(name), error)) == size && !error)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Signals the run, then ends the stream so its read returns; the wait
  // status.
  int StopWith(int signal) {
    ::kill(pid_, signal);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Feed(std::string(4096, 'x'));
    ::close(writer_);
    writer_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    fs::remove(fifo_);
    return status;
  }

 private:
  const ScopedTempDir& dir_;
  std::string fifo_;
  pid_t pid_ = -1;
  int writer_ = -1;
};

// Stopped at a known point: the pieces written so far and the one being
// written go; the earlier set beyond them is left as it is until a split
// completes.
TEST_F(SetOutcomeTest, AStoppedStreamSplitRemovesThePiecesItWrote) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(::strsignal(signal));
    for (const auto& entry : fs::directory_iterator(d.path())) fs::remove_all(entry.path());
    WriteFile(d.Path("old"), RandomBytes(6 * 10240, 6));
    ASSERT_EQ(Cli({"split", d.Path("old"), "--size", "10KB", "--dest", d.Path("s.000")}).status,
              0);
    fs::remove(d.Path("old"));
    const auto before = Folder();
    {
      StopPoint run(d, {"split", "-", "--size", "10KB", "--dest", d.Path("s.000")});
      // Pieces 1 and 2 whole, piece 3 opened and waiting for the rest of
      // its bytes, which the stop lets through half.
      run.Feed(RandomBytes(3 * 10240 - kHeader + 5000, 7));
      ASSERT_TRUE(run.WaitForSize("s.002", 10240));
      ASSERT_TRUE(run.WaitForSize("s.003", 0));
      const int status = run.StopWith(signal);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    }
    EXPECT_EQ(ReadFile(d.Path("err")),
              "carvex-cli: standard input: Operation Stopped\nThe set was not written: \"" +
                  d.Path("s.000") +
                  "\" was not created (the earlier piece 0 under that name was removed), and "
                  "the pieces \"" + d.Path("s.001") + "\" to \"" + d.Path("s.003") +
                  "\" it had written were removed.\n");
    fs::remove(d.Path("err"));
    auto expected = before;
    for (const char* gone : {"s.000", "s.001", "s.002", "s.003"}) expected.erase(gone);
    EXPECT_EQ(Folder(), expected);
  }
}

// Standard input split at the lengths around the piece boundaries: the set
// joins to the same bytes, its checksum file checks, and it is the very set
// the same bytes make as a file.
TEST_F(SetOutcomeTest, AStreamSplitsIntoTheSetItsBytesMakeAsAFile) {
  const std::int64_t one = kPiece138 - kHeader;  // the data piece 0 holds
  for (const std::int64_t n : {std::int64_t{0}, std::int64_t{1}, one - 1, one, one + 1,
                               one + kPiece138, one + kPiece138 + 3}) {
    SCOPED_TRACE(n);
    for (const auto& entry : fs::directory_iterator(d.path())) fs::remove_all(entry.path());
    fs::create_directory(d.Path("file"));
    fs::create_directory(d.Path("pipe"));
    WriteFile(d.Path("data"), RandomBytes(static_cast<std::size_t>(n), 8));
    Result r = Cli({"split", d.Path("data"), "--size", "1.38MB", "--recovery", "1", "--dest",
                    d.Path("file/x.000")});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Shell("cat data | \"$CLI\" split - --size 1.38MB --recovery 1 --dest pipe/x.000");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Operation Completed Successfully\n");
    const auto from_file = SnapshotOf(d.Path("file"));
    EXPECT_TRUE(SnapshotOf(d.Path("pipe")) == from_file);
    EXPECT_EQ(from_file.count("x.par2"), 1u);
    // Every piece's line checks; the whole-file line, for the joined "x",
    // holds the digest of the data.
    r = Shell("cd pipe && grep -v '  x$' x.sha256 | sha256sum -c --quiet - && "
              "sha256sum ../data | cut -c1-64 > ../a && grep '  x$' x.sha256 | cut -c1-64 | "
              "cmp - ../a");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = Cli({"splice", d.Path("pipe/x.000"), "--dest", d.Path("joined")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadFile(d.Path("joined")) == ReadFile(d.Path("data")));
  }
}

// A stream's set with a recovery block loses a piece and is rebuilt.
TEST_F(SetOutcomeTest, AStreamSetIsRepairedFromItsRecoveryFile) {
  const std::string data = RandomBytes(2 * kPiece138 + 777, 9);
  WriteFile(d.Path("data"), data);
  Result r = Shell("cat data | \"$CLI\" split - --size 1.38MB --recovery 1 --dest x.000");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string piece1 = ReadFile(d.Path("x.001"));
  fs::remove(d.Path("x.001"));
  r = Cli({"repair", d.Path("x.000")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFile(d.Path("x.001")) == piece1);
  r = Cli({"verify", d.Path("x.000")});
  EXPECT_EQ(r.status, 0) << r.out;
}

// What the command line refuses before anything runs.
TEST_F(SetOutcomeTest, StandardInputNeedsADestinationAndAPlainSplit) {
  static const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"split", "-", "--size", "10KB"},
       "a split of standard input ('-') needs --dest NAME for the pieces"},
      {{"split", "-", "--size", "10KB", "--dest", "folder/"},
       "a split of standard input ('-') needs --dest NAME for the pieces"},
      {{"sfx", "-", "--size", "5MB", "--dest", "x.exe"},
       "sfx cannot read standard input ('-'): give a file as SOURCE"},
  };
  for (const auto& c : cases) {
    const Result r = Cli(c.args);
    EXPECT_EQ(r.status, 2) << c.error;
    EXPECT_EQ(r.err, std::string("carvex-cli: ") + c.error +
                         "\nTry 'carvex-cli --help' for more information.\n");
    EXPECT_TRUE(Names().empty());
  }
}

}  // namespace
