// carvex-cli as a newcomer meets it, run for real: a join onto a file that
// is there, names and counts that cannot work, the words of its errors,
// -q, and binary data kept off a terminal. Each case looks at the folder
// before and after, the exit status and the exact text.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/Programs.h"
#include "tests/support/TestUtil.h"

namespace {

namespace fs = std::filesystem;
using testutil::RandomBytes;
using testutil::ReadFile;
using testutil::ScopedTempDir;
using testutil::WriteFile;

using Files = std::map<std::string, std::string>;

// Every file under |dir| with its bytes, by its name relative to |dir|.
Files Folder(const ScopedTempDir& dir) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), dir.path()).string()] = ReadFile(entry.path().string());
  return files;
}

// |text| with "D/" after a quote, a space or at the start standing for the
// test's folder.
std::string InFolder(const ScopedTempDir& dir, std::string text) {
  const std::string folder = dir.path().string() + "/";
  if (text.rfind("D/", 0) == 0) text.replace(0, 2, folder);
  for (const char* before : {"\"D/", " D/", "(D/"})
    for (std::size_t at; (at = text.find(before)) != std::string::npos;)
      text.replace(at + 1, 2, folder);
  return text;
}

std::vector<std::string> InFolder(const ScopedTempDir& dir, std::vector<std::string> args) {
  for (std::string& arg : args) arg = InFolder(dir, arg);
  return args;
}

testutil::ProgramResult RunCli(const ScopedTempDir& dir, const std::vector<std::string>& args) {
  return testutil::RunProgram(dir, CARVEX_CLI_BINARY, InFolder(dir, args));
}

const std::string kDone = "Operation Completed Successfully\n";

// A plain set f.bin.000 to .002 of f.bin, and a self-extracting one, x.exe
// and x.001, of x, written with a stand-in carrier (the set is only ever
// extracted, never run).
class CliHabitsTest : public ::testing::Test {
 protected:
  CliHabitsTest() : f_data(RandomBytes(30000, 31)), x_data(RandomBytes(1'500'000, 32)) {
    WriteFile(d.Path("f.bin"), f_data);
    WriteFile(d.Path("x"), x_data);
    const std::string image = RandomBytes(4000, 33);
    WriteFile(d.Path("carrier"), RandomBytes(100, 34) + image +
                                     testutil::StubWord(static_cast<std::uint32_t>(image.size())));
    Made({"split", "D/f.bin", "--size", "10KB"});
    Made({"sfx", "D/x", "--size", "1.38MB", "--self-path", "D/carrier"});
  }

  void Made(const std::vector<std::string>& args) {
    const testutil::ProgramResult r = RunCli(d, args);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  ScopedTempDir d;
  const std::string f_data;
  const std::string x_data;
};

TEST_F(CliHabitsTest, AJoinKeepsAFileThatIsThereUnlessForced) {
  WriteFile(d.Path("f.bin"), "an older f.bin");
  WriteFile(d.Path("x"), "an older x");
  WriteFile(d.Path("precious.txt"), "keep me");
  fs::create_directory(d.Path("folder"));
  WriteFile(d.Path("folder/f.bin"), "keep me too");
  WriteFile(d.Path("folder/x"), "and me");
  const auto refused = [](const char* name) {
    return "carvex-cli: Cannot write \"" + std::string(name) +
           "\": the file exists. Use --force to replace it.\n";
  };
  const std::string* const f = &f_data;
  const std::string* const x = &x_data;
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::map<std::string, const std::string*> changed;  // the files that then hold a join
  } cases[] = {
      {{"splice", "D/f.bin.000", "--dest", "D/precious.txt"}, 1, refused("D/precious.txt"), {}},
      {{"splice", "D/f.bin.000", "--dest", "D/precious.txt", "--force"}, 0, kDone,
       {{"precious.txt", f}}},
      {{"splice", "D/f.bin.000"}, 1, refused("D/f.bin"), {}},
      {{"splice", "--force", "D/f.bin.000"}, 0, kDone, {{"f.bin", f}}},
      {{"splice", "D/f.bin.000", "--dest", "D/folder/"}, 1, refused("D/folder/f.bin"), {}},
      {{"splice", "D/f.bin.000", "--dest", "D/new"}, 0, kDone, {{"new", f}}},
      // Neither standard output nor a device is a file to keep.
      {{"splice", "D/f.bin.000", "--dest", "/dev/null"}, 0, kDone, {}},
      // --force replaces a file, never one of the set's own.
      {{"splice", "D/f.bin.000", "--dest", "D/f.bin.002"}, 1, refused("D/f.bin.002"), {}},
      {{"splice", "D/f.bin.000", "--dest", "D/f.bin.002", "--force"}, 1,
       "carvex-cli: Cannot write \"D/f.bin.002\": it is the piece \"D/f.bin.002\" of this set, "
       "which joining would destroy. Choose another destination.\n",
       {}},
      {{"extract", "D/x.exe"}, 1, refused("D/x"), {}},
      {{"extract", "D/x.exe", "--force"}, 0, kDone, {{"x", x}}},
      {{"extract", "D/x.exe", "--dest", "D/folder/"}, 1, refused("D/folder/x"), {}},
      {{"extract", "D/x.exe", "--dest", "D/folder/", "--fo"}, 0, kDone, {{"folder/x", x}}},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> args = InFolder(d, c.args);
    SCOPED_TRACE(args[0] + " " + args.back());
    const Files before = Folder(d);
    const testutil::ProgramResult r = RunCli(d, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, InFolder(d, c.err));
    Files expected = before;
    for (const auto& [name, bytes] : c.changed) expected[name] = *bytes;
    EXPECT_TRUE(Folder(d) == expected) << "the folder is not as it should be";
    // Put back what a forced join replaced, for the next case.
    for (const auto& [name, bytes] : c.changed)
      if (before.count(name) != 0) WriteFile(d.Path(name), before.at(name));
  }
}

// A self-extracting piece 0 needs an extension for the numbered pieces'
// cut: nothing is written without one.
TEST_F(CliHabitsTest, ASelfExtractingNameWithoutAnExtensionWritesNothing) {
  for (const char* name : {"setup", "setup.e", "setup.ex", ".exe"}) {
    SCOPED_TRACE(name);
    const Files before = Folder(d);
    const testutil::ProgramResult r = RunCli(
        d, {"sfx", "D/x", "--size", "5MB", "--dest", std::string("D/") + name, "--self-path",
            "D/carrier"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, InFolder(d, "carvex-cli: Cannot write \"D/" + std::string(name) +
                                     "\": the other pieces are named by replacing the last three "
                                     "characters of this name, which has no extension for them "
                                     "to replace. Choose a name with an extension, such as \"D/" +
                                     name + ".exe\".\ncarvex-cli: D/x: Error During Operation\n"));
    EXPECT_TRUE(Folder(d) == before) << "something was written";
  }
}

// More recovery blocks than pieces cannot help: as many as the set has
// pieces are written, and said so.
TEST_F(CliHabitsTest, RecoveryBlocksAreCutToThePieceCount) {
  const struct {
    std::size_t length;
    const char* recovery;
    std::string err;
    int volumes;
    std::string verify;  // verify's closing line
  } cases[] = {
      {30000, "255",
       "Writing 3 recovery blocks, not 255: a set of 3 pieces cannot lose more.\n" + kDone, 3,
       "r.par2 can rebuild 3 pieces"},
      {100, "5", "Writing 1 recovery block, not 5: a set of 1 piece cannot lose more.\n" + kDone, 1,
       "r.par2 can rebuild 1 piece"},
      {30000, "3", kDone, 3, "r.par2 can rebuild 3 pieces"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " " + c.recovery);
    ScopedTempDir dir;
    WriteFile(dir.Path("r"), RandomBytes(c.length, 35));
    testutil::ProgramResult r =
        RunCli(dir, {"split", "D/r", "--size", "10KB", "--recovery", c.recovery});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    int volumes = 0;
    for (const auto& [name, bytes] : Folder(dir))
      if (name.rfind("r.vol", 0) == 0 && name.size() > 5 && fs::path(name).extension() == ".par2")
        ++volumes;
    EXPECT_EQ(volumes, c.volumes);
    EXPECT_TRUE(testutil::Exists(dir.Path("r.par2")));
    r = RunCli(dir, {"verify", "D/r.000"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(c.verify + "\n"), std::string::npos) << r.out;
  }
}

// An error names its file after the program's name; where the fixed text
// would leave a user lost it says which piece 0 or subcommand to use.
TEST_F(CliHabitsTest, ErrorsNameTheirFileAndSayWhatToDo) {
  WriteFile(d.Path("lone.007"), "a piece of nothing");
  WriteFile(d.Path("bytes.000"), "just some bytes");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"splice", "D/f.bin.001"},
       "carvex-cli: D/f.bin.001: Invalid Extension ! (join a set from its piece 0, D/f.bin.000)\n"},
      {{"splice", "D/lone.007"},
       "carvex-cli: D/lone.007: Invalid Extension ! (join a set from its piece 0, D/lone.000)\n"},
      {{"splice", "D/x.exe"},
       "carvex-cli: D/x.exe: Invalid Extension ! (it is a self-extracting set: use extract)\n"},
      {{"splice", "D/x.001"},
       "carvex-cli: D/x.001: Invalid Extension ! (its piece 0, D/x.exe, is a self-extracting "
       "set: use extract)\n"},
      {{"splice", "D/bytes.000"}, "carvex-cli: D/bytes.000: Invalid File Format !\n"},
      {{"extract", "D/f.bin.000"},
       "carvex-cli: D/f.bin.000: Corrupted Vimbrel File (it is a plain set: use splice)\n"},
      {{"extract", "D/f.bin.001"},
       "carvex-cli: D/f.bin.001: Corrupted Vimbrel File (its piece 0, D/f.bin.000, is a plain "
       "set: use splice)\n"},
      {{"extract", "D/x.001"},
       "carvex-cli: D/x.001: Corrupted Vimbrel File (extract a set from its piece 0, D/x.exe)\n"},
      {{"splice", "D/f.bin.000", "--dest", "D/nodir/out"},
       "carvex-cli: Cannot write \"D/nodir/out\": Not a directory\n"},
      {{"extract", "D/x.exe", "--dest", "D/nodir/out"},
       "carvex-cli: Cannot write \"D/nodir/out\": Not a directory\n"},
      {{"splice", "D/gone.000"}, "carvex-cli: Cannot open \"D/gone.000\": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const Files before = Folder(d);
    const testutil::ProgramResult r = RunCli(d, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, InFolder(d, c.err));
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Folder(d) == before) << "something was written";
  }
}

// -q leaves out the success line and a good set's report; errors, notes
// and a bad set's report are still given, and the exit status is the same.
TEST_F(CliHabitsTest, QuietRunsSayOnlyWhatWentWrong) {
  WriteFile(d.Path("bytes.000"), "just some bytes");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string out;  // empty: none; else a text it holds
  } cases[] = {
      {{"split", "D/f.bin", "--size", "10KB", "--dest", "D/q", "-q"}, 0, "", ""},
      {{"sfx", "D/x", "--size", "1.38MB", "--dest", "D/s.exe", "--self-path", "D/carrier",
        "--quiet"},
       0, "", ""},
      {{"splice", "-q", "D/f.bin.000", "--dest", "D/j1"}, 0, "", ""},
      {{"extract", "D/x.exe", "--dest", "D/j2", "-q"}, 0, "", ""},
      {{"verify", "D/f.bin.000", "-q"}, 0, "", ""},
      // A note is no success line: it stays.
      {{"split", "D/f.bin", "--size", "10KB", "--dest", "D/r", "--recovery", "9", "-q"}, 0,
       "Writing 3 recovery blocks, not 9: a set of 3 pieces cannot lose more.\n", ""},
      {{"repair", "D/r.000", "-q"}, 0, "", ""},
      {{"splice", "D/f.bin.001", "-q"}, 1,
       "carvex-cli: D/f.bin.001: Invalid Extension ! (join a set from its piece 0, D/f.bin.000)\n",
       ""},
      {{"verify", "D/bytes.000", "-q"}, 1, "", "not the first piece of a set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const testutil::ProgramResult r = RunCli(d, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, InFolder(d, c.err));
    if (c.out.empty())
      EXPECT_EQ(r.out, "");
    else
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  }
  EXPECT_TRUE(ReadFile(d.Path("j1")) == f_data);
  EXPECT_TRUE(ReadFile(d.Path("j2")) == x_data);
}

struct TerminalRun {
  int status = -1;
  std::string text;  // all the terminal showed, "\r\n" read as "\n"
};

// Runs carvex-cli with a pseudo-terminal as its standard input, output and
// error, as from an interactive shell.
TerminalRun RunOnTerminal(const std::vector<std::string>& args) {
  const testutil::ArgumentVector command(CARVEX_CLI_BINARY, args);
  TerminalRun run;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  if (pid == 0) {
    ::execv(command.argv()[0], command.argv());
    ::_exit(127);
  }
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got > 0) {
      run.text.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program has closed its side
    }
  }
  ::close(master);
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  for (std::size_t at; (at = run.text.find("\r\n")) != std::string::npos;) run.text.erase(at, 1);
  return run;
}

// "--dest -" on a terminal would garble it with binary data: refused as a
// usage error, nothing written. Through a pipe it is what it is for.
TEST_F(CliHabitsTest, JoinedDataGoesToAPipeButNeverToATerminal) {
  const std::string refusal =
      "carvex-cli: not writing the joined file to a terminal ('--dest -'): it is binary data; "
      "redirect standard output to a file or a pipe, or give --dest a file name\n";
  for (const char* subcommand : {"splice", "extract"}) {
    SCOPED_TRACE(subcommand);
    const Files before = Folder(d);
    const std::string piece0 = std::string(subcommand) == "splice" ? "f.bin.000" : "x.exe";
    const TerminalRun run = RunOnTerminal({subcommand, d.Path(piece0), "--dest", "-"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.text, refusal);
    EXPECT_TRUE(Folder(d) == before);

    const std::string script = std::string("'") + CARVEX_CLI_BINARY + "' " + subcommand + " '" +
                               d.Path(piece0) + "' --dest - 2>'" + d.Path("err") + "' | cat > '" +
                               d.Path("piped") + "'";
    ASSERT_EQ(std::system(script.c_str()), 0);
    EXPECT_TRUE(ReadFile(d.Path("piped")) == (piece0 == "x.exe" ? x_data : f_data));
    EXPECT_EQ(ReadFile(d.Path("err")), kDone);
    fs::remove(d.Path("piped"));
    fs::remove(d.Path("err"));
  }
  // Quiet on a terminal: neither the bar nor the success line.
  TerminalRun run = RunOnTerminal({"splice", d.Path("f.bin.000"), "--dest", d.Path("j"), "-q"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.text, "");
  run = RunOnTerminal({"splice", d.Path("f.bin.000"), "--dest", d.Path("j2")});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.text.find(kDone), std::string::npos) << run.text;
}

}  // namespace
