// The extractor in a terminal, end to end: the real carvex-cli writes a
// self-extracting set, and its piece 0 is run as a recipient would run it:
// over ssh (no DISPLAY), with a DISPLAY that leads nowhere, from another
// folder, through a link, and with arguments on a desktop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "formats/Coding.h"
#include "tests/support/TestUtil.h"
#include "tests/support/XSession.h"

namespace {

namespace fs = std::filesystem;
using testutil::Exists;
using testutil::RandomBytes;
using testutil::ReadFile;
using testutil::ScopedTempDir;
using testutil::WriteFile;

constexpr char kPieceSizeText[] = "1,447,034 bytes";  // the 1.38 MB entry
// Four pieces: piece 0's slice, two whole numbered pieces and a short last.
constexpr std::size_t kSourceSize = 4000000;

struct Outcome {
  int status = -1;  // -1: killed after the time allowed, or by a signal
  std::string out;
  std::string err;
};

// How a program is started: its arguments (the first is the path it is
// started by, relative to |cwd| if relative), its folder, and the
// environment variables to set (a value) or remove (none).
struct Launch {
  std::vector<std::string> argv;
  std::string cwd;
  std::map<std::string, std::optional<std::string>> env;
};

// Starts |launch| with standard input from /dev/null and its output in
// files, and waits for it.
Outcome RunProgram(const Launch& launch, std::chrono::seconds allowed = std::chrono::seconds(60)) {
  ScopedTempDir io;
  const std::string out_path = io.Path("out");
  const std::string err_path = io.Path("err");
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(launch.cwd.c_str()) != 0) ::_exit(126);
    for (const auto& [name, value] : launch.env) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> argv;
    for (const std::string& arg : launch.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  Outcome outcome;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + allowed;
  pid_t done = 0;
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  } else if (WIFEXITED(status)) {
    outcome.status = WEXITSTATUS(status);
  }
  outcome.out = ReadFile(out_path);
  outcome.err = ReadFile(err_path);
  return outcome;
}

// A display number nobody serves: no X socket and no lock file.
std::string UnservedDisplay() {
  for (int n = 170; n < 400; ++n) {
    const std::string number = std::to_string(n);
    if (!Exists("/tmp/.X11-unix/X" + number) && !Exists("/tmp/.X" + number + "-lock"))
      return ":" + number;
  }
  return ":399";
}

// Every file in |dir| with its size: what "writes nothing" compares.
std::map<std::string, std::uintmax_t> Listing(const fs::path& dir) {
  std::map<std::string, std::uintmax_t> files;
  for (const auto& entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] =
        entry.is_regular_file() ? entry.file_size() : std::uintmax_t{0};
  return files;
}

std::string Contents(const Outcome& o) {
  return "status " + std::to_string(o.status) + "\nstdout:\n" + o.out + "stderr:\n" + o.err;
}

class TerminalModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = RandomBytes(kSourceSize, 1414);
    WriteFile(source_path_, source_);
    const std::string command = "'" + std::string(CARVEX_CLI) + "' sfx '" + source_path_ +
                                "' --size 1.38MB --dest '" + piece0_ + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_TRUE(Exists(set_.Path("film.003")));
    ASSERT_FALSE(Exists(set_.Path("film.004")));
  }

  // Piece 0 started by |path| from |cwd| with no display at all.
  Outcome RunHeadlessAs(const std::string& path, std::vector<std::string> args,
                        std::string cwd = {}) {
    args.insert(args.begin(), path);
    return RunProgram({args, cwd.empty() ? set_.path().string() : cwd,
                {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}});
  }
  Outcome RunHeadless(std::vector<std::string> args = {}) {
    return RunHeadlessAs(piece0_, std::move(args));
  }

  bool Rebuilt(const std::string& path) const { return ReadFile(path) == source_; }

  ScopedTempDir source_dir_;
  const std::string source_path_ = source_dir_.Path("film.mkv");
  ScopedTempDir set_;
  const std::string piece0_ = set_.Path("film.exe");
  const std::string rebuilt_ = set_.Path("film");
  std::string source_;
};

TEST_F(TerminalModeTest, WithoutADisplayRebuildsTheFileByteForByte) {
  const Outcome o = RunHeadless();
  ASSERT_EQ(o.status, 0) << Contents(o);
  EXPECT_TRUE(Rebuilt(rebuilt_)) << "the rebuilt file differs from the source";
  EXPECT_EQ(o.err, "Operation Completed Successfully\n") << "no bar when stderr is a file";
  EXPECT_EQ(o.out, "");

  // To a destination named on the command line, relative to the folder.
  const Outcome named = RunHeadless({"copy.bin"});
  ASSERT_EQ(named.status, 0) << Contents(named);
  EXPECT_TRUE(Rebuilt(set_.Path("copy.bin")));

  // Into a folder, under the proposed name.
  ScopedTempDir target;
  const Outcome into_folder = RunHeadless({target.path().string()});
  ASSERT_EQ(into_folder.status, 0) << Contents(into_folder);
  EXPECT_TRUE(Rebuilt((target.path() / "film").string()));
}

TEST_F(TerminalModeTest, AnExistingDestinationIsReplacedOnlyWithForce) {
  WriteFile(rebuilt_, "keep me");
  const Outcome refused = RunHeadless();
  EXPECT_EQ(refused.status, 1) << Contents(refused);
  EXPECT_NE(refused.err.find("exists"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFile(rebuilt_), "keep me");

  const Outcome forced = RunHeadless({"--force"});
  ASSERT_EQ(forced.status, 0) << Contents(forced);
  EXPECT_TRUE(Rebuilt(rebuilt_));
}

TEST_F(TerminalModeTest, InfoAndCheckDescribeAWholeSetAndWriteNothing) {
  const auto before = Listing(set_.path());
  const Outcome info = RunHeadless({"--info"});
  ASSERT_EQ(info.status, 0) << Contents(info);
  for (const std::string& line :
       {std::string("Pieces:       4\n"), "Piece size:   " + std::string(kPieceSizeText) + "\n",
        "Destination:  " + rebuilt_ + "\n", std::string("Data size:    4,000,000 bytes\n"),
        std::string("All present:  yes\n")})
    EXPECT_NE(info.out.find(line), std::string::npos) << "missing \"" << line << "\" in\n" << info.out;

  const Outcome check = RunHeadless({"--check"});
  EXPECT_EQ(check.status, 0) << Contents(check);
  EXPECT_NE(check.out.find("4 pieces checked, all good"), std::string::npos) << check.out;
  EXPECT_EQ(Listing(set_.path()), before) << "--info or --check wrote something";
}

// A set that is not whole, each way a piece can be wrong: --info and
// --check say which piece, exit 1 and write nothing.
TEST_F(TerminalModeTest, InfoAndCheckNameTheBadPieceOfASetThatIsNotWhole) {
  struct Case {
    const char* name;
    std::function<void(const ScopedTempDir&)> spoil;
    const char* piece;
    const char* says;
  };
  const Case cases[] = {
      {"missing middle", [](const ScopedTempDir& d) { fs::remove(d.Path("film.002")); },
       "film.002", "missing"},
      {"missing last", [](const ScopedTempDir& d) { fs::remove(d.Path("film.003")); },
       "film.003", "missing"},
      {"short middle", [](const ScopedTempDir& d) { fs::resize_file(d.Path("film.001"), 1000); },
       "film.001", "1,446,034 bytes shorter than the others"},
      {"long last",
       [](const ScopedTempDir& d) { fs::resize_file(d.Path("film.003"), 1447034 + 5); },
       "film.003", "5 bytes longer than the others"},
  };
  const std::string whole_set = set_.Path("whole");
  fs::create_directory(whole_set);
  for (const char* name : {"film.exe", "film.001", "film.002", "film.003"})
    fs::copy_file(set_.Path(name), whole_set + "/" + name);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(whole_set))
      fs::copy_file(entry.path(), set_.path() / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
    c.spoil(set_);
    const auto before = Listing(set_.path());
    const std::string piece = "\"" + set_.Path(c.piece) + "\" is " + c.says;

    const Outcome info = RunHeadless({"--info"});
    EXPECT_EQ(info.status, 1) << Contents(info);
    EXPECT_NE(info.out.find("All present:  no, the piece " + piece), std::string::npos)
        << info.out;
    const Outcome check = RunHeadless({"--check"});
    EXPECT_EQ(check.status, 1) << Contents(check);
    EXPECT_NE(check.err.find(std::string(c.piece) + ": " + c.says), std::string::npos)
        << check.err;
    EXPECT_NE(check.err.find("4 pieces checked, 1 bad"), std::string::npos) << check.err;
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(Listing(set_.path()), before) << "--info or --check wrote something";
  }
}

// A trailer that cannot describe the set gets one verdict from the
// extractor itself (extracting, --info, --check) and from carvex-cli
// (extract, verify): "Corrupted Vimbrel File", status 1, nothing written.
TEST_F(TerminalModeTest, ADamagedTrailerGetsOneVerdictFromEveryTool) {
  const std::string whole = ReadFile(piece0_);
  const std::string trailer = whole.substr(whole.size() - 10);
  const std::uint32_t image = formats::DecodeFixed32(
      reinterpret_cast<const unsigned char*>(trailer.data()) + 6);
  const struct {
    const char* what;
    std::uint32_t count;
    std::uint32_t image;
  } cases[] = {
      {"a count of 0", 0, image},
      {"a count one short: the last piece is a whole one", 3, image},
      {"a negative count", 0x80000000u, image},
      {"an image longer than piece 0", 4, static_cast<std::uint32_t>(whole.size() - 9)},
  };
  const std::string cli = CARVEX_CLI;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(piece0_, whole.substr(0, whole.size() - 10) + testutil::TrailerBytes(c.count, c.image));
    const auto before = Listing(set_.path());
    const Outcome runs[] = {
        RunHeadless(), RunHeadless({"--info"}), RunHeadless({"--check"}),
        RunProgram({{cli, "extract", piece0_, "--dest", set_.Path("out")}, set_.path().string(), {}}),
    };
    for (const Outcome& o : runs) {
      EXPECT_EQ(o.status, 1) << Contents(o);
      // carvex-cli names the file after its own name.
      const bool from_cli = &o == &runs[3];
      EXPECT_EQ(o.err, (from_cli ? "carvex-cli: " + piece0_ + ": " : std::string()) +
                           "Corrupted Vimbrel File\n")
          << Contents(o);
    }
    const Outcome verify = RunProgram({{cli, "verify", piece0_}, set_.path().string(), {}});
    EXPECT_EQ(verify.status, 1) << Contents(verify);
    EXPECT_EQ(verify.out.rfind("film.exe: Corrupted Vimbrel File (", 0), 0u) << Contents(verify);
    EXPECT_EQ(Listing(set_.path()), before) << "something was written";
  }
  WriteFile(piece0_, whole);
  const Outcome o = RunHeadless({"--check"});
  EXPECT_EQ(o.status, 0) << Contents(o);
}

TEST_F(TerminalModeTest, AMissingPieceEndsWithStatusOneNamingIt) {
  ASSERT_TRUE(fs::remove(set_.Path("film.002")));
  const Outcome o = RunHeadless();
  EXPECT_EQ(o.status, 1) << Contents(o);
  EXPECT_NE(o.err.find(set_.Path("film.002")), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("Operation Completed Successfully"), std::string::npos);
}

// A set written with two recovery blocks, against each kind of damage: the
// extractor rebuilds what is lost on its way, away from the set, says what
// it rebuilt and extracts the exact source; or it fails saying how many
// pieces are missing and how many the recovery files can rebuild. --check
// says the same without writing. Either way the set is left as it was.
TEST_F(TerminalModeTest, RebuildsLostPiecesFromRecoveryFilesOrSaysWhyNot) {
  struct Case {
    const char* name;
    std::function<void(const ScopedTempDir&)> spoil;
    bool repairable;
    const char* says;  // by --check, and by a failed run
    std::vector<const char*> rebuilt;
  };
  const auto flip = [](const std::string& path, std::size_t at) {
    std::string bytes = ReadFile(path);
    bytes[at] ^= 0x40;
    WriteFile(path, bytes);
  };
  const Case cases[] = {
      {"one piece missing", [](const ScopedTempDir& d) { fs::remove(d.Path("film.002")); }, true,
       "1 piece missing, repairable from film.par2", {"film.002"}},
      {"R pieces missing",
       [](const ScopedTempDir& d) {
         fs::remove(d.Path("film.001"));
         fs::remove(d.Path("film.003"));
       },
       true, "2 pieces missing, repairable", {"film.001", "film.003"}},
      {"a flipped byte", [&](const ScopedTempDir& d) { flip(d.Path("film.001"), 4321); }, true,
       "1 piece damaged, repairable", {"film.001"}},
      {"a flipped byte in piece 0's data, the program itself",
       [&](const ScopedTempDir& d) {
         flip(d.Path("film.exe"), static_cast<std::size_t>(fs::file_size(d.Path("film.exe")) - 100));
       },
       true, "1 piece damaged, repairable", {"film.exe"}},
      {"a truncated piece and a missing one",
       [](const ScopedTempDir& d) {
         fs::resize_file(d.Path("film.002"), 1000);
         fs::remove(d.Path("film.003"));
       },
       true, "1 piece missing, 1 damaged, repairable", {"film.002", "film.003"}},
      {"R + 1 pieces missing",
       [](const ScopedTempDir& d) {
         for (const char* name : {"film.001", "film.002", "film.003"}) fs::remove(d.Path(name));
       },
       false, "3 pieces missing; the recovery files (film.par2) can rebuild 2 of them", {}},
      {"a volume lost and the other damaged, one piece missing",
       [&](const ScopedTempDir& d) {
         fs::remove(d.Path("film.vol00+01.par2"));
         flip(d.Path("film.vol01+01.par2"), 1000);
         fs::remove(d.Path("film.002"));
       },
       false, "1 piece missing; the recovery files (film.par2) can rebuild 0 of them", {}},
      {"the index lost and a volume cut short, one piece missing",
       [](const ScopedTempDir& d) {
         fs::remove(d.Path("film.par2"));
         fs::resize_file(d.Path("film.vol00+01.par2"), 5000);
         fs::remove(d.Path("film.002"));
       },
       true, "1 piece missing, repairable", {"film.002"}},
  };

  ScopedTempDir whole;
  const std::string command = "'" + std::string(CARVEX_CLI) + "' sfx '" + source_path_ +
                              "' --size 1.38MB --recovery 2 --dest '" + whole.Path("film.exe") +
                              "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  ASSERT_TRUE(Exists(whole.Path("film.vol01+01.par2")));
  ScopedTempDir set;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(set.path())) fs::remove_all(entry.path());
    fs::copy(whole.path(), set.path());
    c.spoil(set);
    const auto before = Listing(set.path());

    const Outcome check = RunHeadlessAs(set.Path("film.exe"), {"--check"}, set.path().string());
    EXPECT_EQ(check.status, 1) << Contents(check);
    EXPECT_NE(check.err.find(c.says), std::string::npos) << Contents(check);

    const Outcome run = RunHeadlessAs(set.Path("film.exe"), {}, set.path().string());
    if (c.repairable) {
      EXPECT_EQ(run.status, 0) << Contents(run);
      EXPECT_TRUE(Rebuilt(set.Path("film"))) << "the rebuilt file differs from the source";
      const std::size_t said = run.err.find("Rebuilt ");
      ASSERT_NE(said, std::string::npos) << Contents(run);
      const std::string line = run.err.substr(said, run.err.find('\n', said) - said);
      EXPECT_NE(line.find("from the recovery files."), std::string::npos) << line;
      for (const char* name : c.rebuilt) EXPECT_NE(line.find(name), std::string::npos) << line;
      EXPECT_NE(run.err.find("Operation Completed Successfully"), std::string::npos);
      fs::remove(set.Path("film"));
    } else {
      EXPECT_EQ(run.status, 1) << Contents(run);
      EXPECT_NE(run.err.find(c.says), std::string::npos) << Contents(run);
      EXPECT_FALSE(Exists(set.Path("film")));
    }
    EXPECT_EQ(Listing(set.path()), before) << "the set was changed";
  }
}

// Wherever it is started from, and by whatever name, piece 0 finds the
// pieces beside itself and proposes its own folder for the rebuilt file.
TEST_F(TerminalModeTest, StartedFromAnotherFolderByAnyPathThePiecesAreFound) {
  ScopedTempDir elsewhere;
  const fs::path link = elsewhere.path() / "link.exe";
  fs::create_symlink(piece0_, link);
  const std::string relative = fs::relative(piece0_, elsewhere.path()).string();
  ASSERT_EQ(relative.rfind("../", 0), 0u) << relative;

  const struct {
    const char* how;
    std::string path;
  } starts[] = {
      {"absolute path", piece0_},
      {"relative path", relative},
      {"symbolic link to piece 0", "./link.exe"},
  };
  for (const auto& start : starts) {
    SCOPED_TRACE(start.how);
    fs::remove(rebuilt_);
    const Outcome o = RunHeadlessAs(start.path, {}, elsewhere.path().string());
    ASSERT_EQ(o.status, 0) << Contents(o);
    EXPECT_TRUE(Rebuilt(rebuilt_));
    EXPECT_EQ(Listing(elsewhere.path()).size(), 1u) << "something was written to the working folder";
  }
}

TEST_F(TerminalModeTest, HelpVersionAndUsageErrorsNeedNoDisplayAndNoSet) {
  // The bare image has no set at all: --help must not need one.
  const std::string bare = set_.Path("bare.exe");
  fs::copy_file(VIMBREL_IMAGE, bare);
  fs::permissions(bare, fs::perms::owner_exec, fs::perm_options::add);

  const Outcome help = RunHeadlessAs(bare, {"--help"});
  EXPECT_EQ(help.status, 0) << Contents(help);
  EXPECT_EQ(help.out.rfind("Usage: bare.exe [DEST] [--force]\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  const Outcome version = RunHeadlessAs(bare, {"--version"});
  EXPECT_EQ(version.status, 0) << Contents(version);
  EXPECT_EQ(version.out.rfind("Vimbrel ", 0), 0u) << version.out;
  // Asked to extract, the bare image says what the window says, and fails.
  const Outcome extract = RunHeadlessAs(bare, {});
  EXPECT_EQ(extract.status, 1) << Contents(extract);
  EXPECT_EQ(extract.err, "Corrupted Vimbrel File\n");

  const std::vector<std::vector<std::string>> usage_errors = {
      {"--bogus"}, {"one", "two"}, {"--info", "dest"}, {"--check", "dest"}, {""}, {"-x"}};
  const auto before = Listing(set_.path());
  for (const auto& args : usage_errors) {
    SCOPED_TRACE(args.front());
    const Outcome o = RunHeadless(args);
    EXPECT_EQ(o.status, 2) << Contents(o);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("Try 'film.exe --help'"), std::string::npos) << o.err;
  }
  EXPECT_EQ(Listing(set_.path()), before);
}

TEST_F(TerminalModeTest, ADisplayThatDoesNotOpenIsNamedInOneLine) {
  const std::string display = UnservedDisplay();
  // Standard input is not a terminal: nobody to work with, so the line and
  // a failure.
  const Outcome o = RunProgram({{piece0_}, set_.path().string(), {{"DISPLAY", display}}});
  EXPECT_EQ(o.status, 1) << Contents(o);
  EXPECT_EQ(o.err, "film.exe: cannot open display \"" + display + "\"\n");
  EXPECT_FALSE(Exists(rebuilt_));

  // A Wayland session without an X server for this toolkit counts as a
  // display that does not open; a name left over from one that is gone does
  // not.
  ScopedTempDir runtime;
  const int socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = runtime.Path("wayland-7");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const Outcome wayland = RunProgram({{piece0_},
                                      set_.path().string(),
                                      {{"DISPLAY", std::nullopt},
                                       {"WAYLAND_DISPLAY", "wayland-7"},
                                       {"XDG_RUNTIME_DIR", runtime.path().string()}}});
  ::close(socket_fd);
  EXPECT_EQ(wayland.status, 1) << Contents(wayland);
  EXPECT_EQ(wayland.err,
            "film.exe: cannot open a window: this Wayland session offers no X display "
            "(DISPLAY is not set)\n");
  EXPECT_FALSE(Exists(rebuilt_));
  const Outcome stale = RunProgram({{piece0_},
                                    set_.path().string(),
                                    {{"DISPLAY", std::nullopt},
                                     {"WAYLAND_DISPLAY", "wayland-8"},
                                     {"XDG_RUNTIME_DIR", runtime.path().string()}}});
  EXPECT_EQ(stale.status, 0) << Contents(stale);
  ASSERT_TRUE(Rebuilt(rebuilt_));

  // With arguments the display is never asked for.
  const Outcome with_args = RunProgram({{piece0_, "--force"}, set_.path().string(), {{"DISPLAY", display}}});
  EXPECT_EQ(with_args.status, 0) << Contents(with_args);
  EXPECT_TRUE(Rebuilt(rebuilt_));
}

// On a terminal (script(1) gives the program one): the unreachable display
// is named, the work goes on there, and the bar is drawn.
TEST_F(TerminalModeTest, OnATerminalAnUnreachableDisplayFallsBackAndTheBarIsDrawn) {
  if (!Exists("/usr/bin/script")) GTEST_SKIP() << "script(1) is not installed";
  const std::string display = UnservedDisplay();
  const Outcome o = RunProgram({{"/usr/bin/script", "-qec", "'" + piece0_ + "'", "/dev/null"},
                         set_.path().string(),
                         {{"DISPLAY", display}}});
  ASSERT_EQ(o.status, 0) << Contents(o);
  EXPECT_NE(o.out.find("film.exe: cannot open display \"" + display +
                       "\"; working in the terminal"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("100%  3.8 MiB / 3.8 MiB"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Operation Completed Successfully"), std::string::npos) << o.out;
  EXPECT_TRUE(Rebuilt(rebuilt_));
}

TEST_F(TerminalModeTest, WithArgumentsOnADesktopItWorksInTheTerminal) {
  xsession::VirtualDisplay display;
  ASSERT_TRUE(display.ok()) << "Xvfb did not start";
  // A window would wait for its user and the run would be killed.
  const Outcome o = RunProgram({{piece0_, "rebuilt.bin"}, set_.path().string(), {{"DISPLAY", display.name()}}},
                        std::chrono::seconds(30));
  ASSERT_EQ(o.status, 0) << Contents(o);
  EXPECT_TRUE(Rebuilt(set_.Path("rebuilt.bin")));
  EXPECT_TRUE(xsession::Desktop(display.name()).Windows("Vimbrel").empty());
}

}  // namespace
