// In-process: no run destroys what it reads or wrote, and a set
// that is not whole never joins; a header or trailer that cannot describe
// the files on disk is refused alike by every operation; destinations that
// are the set's own files or name folders; a source that changes while it
// is split. One table of cases per behaviour; each case compares the folder
// (names, kinds, bytes, link targets) before and after.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/ops/Extraction.h"
#include "engine/ops/Operations.h"
#include "engine/ops/Verify.h"
#include "platform/File.h"
#include "platform/Lock.h"
#include "platform/SystemCalls.h"
#include "tests/support/TestUtil.h"

namespace {

namespace fs = std::filesystem;
using engine::ExtractionOutcome;
using engine::Operation;
using engine::RunSettings;
using engine::Unit;
using testutil::Exists;
using testutil::RandomBytes;
using testutil::ReadFile;
using testutil::RecordingReporter;
using testutil::ScopedTempDir;
using testutil::WriteFile;

constexpr std::int64_t kS_KB10 = 10240;  // KB entry 0
constexpr std::int64_t kS = 1447034;     // MB entry 0
constexpr std::size_t kE = 3000;         // stand-in image

// Every entry of |folder| and of its subfolders: its kind and its bytes or
// link target.
std::map<std::string, std::string> Listing(const ScopedTempDir& d) {
  std::map<std::string, std::string> listing;
  for (const auto& e : fs::recursive_directory_iterator(d.path())) {
    const std::string name = fs::relative(e.path(), d.path()).string();
    if (e.is_symlink()) {
      listing[name] = "link -> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      struct stat st {};
      ::stat(e.path().c_str(), &st);
      listing[name] = "file " + std::to_string(st.st_ino) + " " + ReadFile(e.path().string());
    } else {
      listing[name] = "other";
    }
  }
  return listing;
}

struct Run {
  RecordingReporter reporter;
  bool ok = false;
};

class SafeOpsTest : public ::testing::Test {
 protected:
  SafeOpsTest() {
    WriteFile(d.Path("splitter"),
              RandomBytes(500, 14) + RandomBytes(kE, 12) + testutil::StubWord(kE));
  }
  ~SafeOpsTest() override { platform::SetFileFaultHook(nullptr); }

  bool Split(const std::string& source, const std::string& dest, bool sfx = false,
             const std::string& self = "splitter", engine::Reporter* reporter = nullptr) {
    RunSettings s;
    s.self_extracting = sfx;
    s.unit = sfx ? Unit::kMB : Unit::kKB;
    s.source_path = d.Path(source);
    s.destination_path = d.Path(dest);
    engine::Splitter ops(reporter ? *reporter : r);
    ops.SetSelfPath(d.Path(self));
    return ops.Run(s);
  }
  bool Splice(const std::string& piece0, const std::string& dest,
              engine::Reporter* reporter = nullptr) {
    RunSettings s;
    s.operation = Operation::kSplice;
    s.source_path = d.Path(piece0);
    s.destination_path = d.Path(dest);
    engine::Splitter ops(reporter ? *reporter : r);
    return ops.Run(s);
  }
  ExtractionOutcome Extract(const std::string& piece0, const std::string& dest,
                            engine::Reporter* reporter = nullptr) {
    engine::Extractor extractor(reporter ? *reporter : r);
    if (!extractor.InitExtractorFor(d.Path(piece0))) return ExtractionOutcome::kFailed;
    return extractor.RunExtraction(d.Path(dest));
  }
  engine::VerifyReport Verify(const std::string& piece0) {
    return engine::VerifySet(d.Path(piece0), r);
  }
  std::string Last() const { return r.messages.empty() ? std::string() : r.messages.back(); }
  // Everything but the splitter gone, and the messages.
  void Clear() {
    for (const auto& e : fs::directory_iterator(d.path()))
      if (e.path().filename() != "splitter") fs::remove_all(e.path());
    r.messages.clear();
  }

  ScopedTempDir d;
  RecordingReporter r;
};

// Names that are one file: refused before any file is created or changed.
TEST_F(SafeOpsTest, OutputNamesThatAreOneFileAreRefusedBeforeAnythingIsWritten) {
  const std::string small = RandomBytes(25000, 1);  // 3 plain pieces of 10 KB
  const std::string big = RandomBytes(2 * kS, 2);   // 3 self-extracting pieces
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::function<bool()> run;
    std::string first, second;  // both named in the message
  };
  const std::vector<Case> cases = {
      {"sfx --dest x.001: piece 0 and piece 1 one name", [&] { WriteFile(d.Path("src"), big); },
       [&] { return Split("src", "x.001", true); }, "x.001", "x.001"},
      {"sfx --dest backup.7z.001", [&] { WriteFile(d.Path("src"), big); },
       [&] { return Split("src", "backup.7z.001", true); }, "backup.7z.001", "backup.7z.001"},
      {"a piece name linked to piece 0 (dangling)",
       [&] {
         WriteFile(d.Path("src"), small);
         ::symlink("d.000", d.Path("d.002").c_str());
       },
       [&] { return Split("src", "d"); }, "d.002", "d.000"},
      {"a piece name linked to the source",
       [&] {
         WriteFile(d.Path("src"), small);
         ::symlink(d.Path("src").c_str(), d.Path("d.001").c_str());
       },
       [&] { return Split("src", "d"); }, "d.001", "src"},
      {"a piece hard-linked to another piece",
       [&] {
         WriteFile(d.Path("src"), small);
         WriteFile(d.Path("d.001"), "old piece 1");
         ::link(d.Path("d.001").c_str(), d.Path("d.002").c_str());
       },
       [&] { return Split("src", "d"); }, "d.002", "d.001"},
      {"piece 0 hard-linked to the source",
       [&] {
         WriteFile(d.Path("src"), small);
         ::link(d.Path("src").c_str(), d.Path("d.000").c_str());
       },
       [&] { return Split("src", "d"); }, "d.000", "src"},
      {"the own executable named like a piece",
       [&] {
         WriteFile(d.Path("src"), big);
         fs::copy_file(d.Path("splitter"), d.Path("e.002"));
       },
       [&] { return Split("src", "e.exe", true, "e.002"); }, "e.002", "e.002"},
      {"a folder link leading a piece back to the source",
       [&] {
         fs::create_directory(d.Path("sub"));
         WriteFile(d.Path("sub/f.001"), small);
         ::symlink("sub", d.Path("via").c_str());
       },
       [&] { return Split("sub/f.001", "via/f"); }, "via/f.001", "sub/f.001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(d.path()))
      if (e.path().filename() != "splitter") fs::remove_all(e.path());
    c.setup();
    const auto before = Listing(d);
    r.messages.clear();
    EXPECT_FALSE(c.run());
    EXPECT_EQ(Listing(d), before);
    ASSERT_FALSE(r.messages.empty());
    const std::string& text = r.messages.front();
    EXPECT_NE(text.find("Cannot write \"" + d.Path(c.first) + "\": it is the same file as \"" +
                        d.Path(c.second) + "\""),
              std::string::npos)
        << text;
    for (const auto& m : r.messages) EXPECT_NE(m, engine::kMsgSuccess);
  }
}

// A set that is not whole: refused, destination and pieces untouched; for a
// plain set and a self-extracting one.
TEST_F(SafeOpsTest, ASetThatIsNotWholeIsRefusedBeforeTheDestinationIsTouched) {
  struct Case {
    const char* what;
    std::function<void(const std::string& base)> damage;
    std::string dest;  // relative to the base name
    std::string complaint;
  };
  const std::vector<Case> cases = {
      {"piece 2 missing, destination piece 3",
       [&](const std::string& b) { fs::remove(d.Path(b + ".002")); }, ".003", ".002\" is missing"},
      {"piece 2 missing, destination an older file",
       [&](const std::string& b) { fs::remove(d.Path(b + ".002")); }, "-joined",
       ".002\" is missing"},
      {"a middle piece one byte short",
       [&](const std::string& b) {
         const std::string p = d.Path(b + ".002");
         fs::resize_file(p, fs::file_size(p) - 1);
       },
       "-joined", ".002\" is 1 byte shorter than the others"},
      {"the last piece longer than a slice",
       [&](const std::string& b) {
         const std::string p = d.Path(b + ".003");
         WriteFile(p, ReadFile(d.Path(b + ".001")) + "x");
       },
       "-joined", ".003\" is 1 byte longer than the others"},
      {"a piece that is a folder",
       [&](const std::string& b) {
         fs::remove(d.Path(b + ".001"));
         fs::create_directory(d.Path(b + ".001"));
       },
       "-joined", ".001\" is not a regular file"},
  };
  for (const bool sfx : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(sfx ? "extract: " : "splice: ") + c.what);
      for (const auto& e : fs::directory_iterator(d.path()))
        if (e.path().filename() != "splitter") fs::remove_all(e.path());
      WriteFile(d.Path("src"), RandomBytes(sfx ? 3 * kS + 5000 : 35000, 3));  // 4 pieces
      ASSERT_TRUE(sfx ? Split("src", "s.exe", true) : Split("src", "s"));
      WriteFile(d.Path("s-joined"), "an older file, to be kept");
      c.damage("s");
      const auto before = Listing(d);
      r.messages.clear();
      const bool ok = sfx ? Extract("s.exe", "s" + c.dest) == ExtractionOutcome::kSuccess
                          : Splice("s.000", "s" + c.dest);
      EXPECT_FALSE(ok);
      EXPECT_EQ(Listing(d), before);
      ASSERT_EQ(r.messages.size(), 1u);
      EXPECT_NE(r.messages[0].find(c.complaint), std::string::npos) << r.messages[0];
      EXPECT_NE(r.messages[0].find("nothing was written"), std::string::npos) << r.messages[0];
    }
  }
}

// A damaged trailer that counts two thousand million pieces: refused at
// once, not walked through.
TEST_F(SafeOpsTest, AnAbsurdPieceCountIsRefusedQuickly) {
  WriteFile(d.Path("s.exe"), "IMGslice" + testutil::TrailerBytes(2000000000u, 3));
  WriteFile(d.Path("s.001"), std::string(18, 'x'));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Extract("s.exe", "out"), ExtractionOutcome::kFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_NE(Last().find("s.002\" is missing"), std::string::npos) << Last();
  EXPECT_FALSE(Exists(d.Path("out")));
}

// A destination that is one of the pieces, missing ones after a gap
// included: refused (the case 3 has the set whole but for the gap
// checked above; here every piece is there and the destination is piece 3).
TEST_F(SafeOpsTest, EveryPieceIsCheckedAgainstTheDestination) {
  WriteFile(d.Path("src"), RandomBytes(35000, 4));
  ASSERT_TRUE(Split("src", "s"));
  ::symlink("s.003", d.Path("to3").c_str());
  ::link(d.Path("s.003").c_str(), d.Path("hard3").c_str());
  // A piece that is a link to the destination is the destination too.
  ::rename(d.Path("s.002").c_str(), d.Path("kept2").c_str());
  ::symlink("kept2", d.Path("s.002").c_str());
  for (const char* dest : {"s.003", "to3", "s.000", "hard3", "kept2"}) {
    const auto before = Listing(d);
    r.messages.clear();
    EXPECT_FALSE(Splice("s.000", dest)) << dest;
    EXPECT_EQ(Listing(d), before) << dest;
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_NE(r.messages[0].find("which joining would destroy"), std::string::npos)
        << r.messages[0];
  }
}

// A reporter that asks to stop after |after| transfers, as Ctrl-C does.
std::unique_ptr<RecordingReporter> StoppingReporter(int after) {
  auto reporter = std::make_unique<RecordingReporter>();
  reporter->stop_after = after;
  return reporter;
}

TEST_F(SafeOpsTest, AStoppedRunLeavesNoPiece0NoTemporaryFileAndTheDestinationAsItWas) {
  const std::string data = RandomBytes(5 * 1024 * 1024 + 7, 5);
  WriteFile(d.Path("src"), data);
  ASSERT_TRUE(Split("src", "p", false));  // a set of 10 KB pieces to join
  for (int after : {0, 1, 7, 300}) {
    SCOPED_TRACE("stop after " + std::to_string(after) + " transfers");
    WriteFile(d.Path("joined"), "the older joined file");
    const auto before = Listing(d);
    auto stop = StoppingReporter(after);
    EXPECT_FALSE(Splice("p.000", "joined", stop.get()));
    EXPECT_EQ(stop->messages, std::vector<std::string>{"Operation Stopped"});
    EXPECT_EQ(Listing(d), before);

    auto stop_split = StoppingReporter(after);
    EXPECT_FALSE(Split("src", "q", false, "splitter", stop_split.get()));
    EXPECT_FALSE(Exists(d.Path("q.000")));
    EXPECT_EQ(stop_split->messages.front(), "Operation Stopped");
    EXPECT_TRUE(testutil::TemporaryFilesIn(d.Path("")).empty());
    for (const auto& entry : fs::directory_iterator(d.path()))
      if (entry.path().filename().string().rfind("q.", 0) == 0) fs::remove(entry.path());
  }
  // A self-extracting split stopped, and an extraction stopped.
  WriteFile(d.Path("big"), RandomBytes(3 * kS, 6));
  auto stop_sfx = StoppingReporter(2);
  EXPECT_FALSE(Split("big", "b.exe", true, "splitter", stop_sfx.get()));
  EXPECT_EQ(stop_sfx->messages,
            (std::vector<std::string>{"Operation Stopped", "Error During Operation"}));
  EXPECT_FALSE(Exists(d.Path("b.exe")));
  ASSERT_TRUE(Split("big", "b.exe", true));
  WriteFile(d.Path("out"), "the older extracted file");
  auto stop_extract = StoppingReporter(1);
  EXPECT_EQ(Extract("b.exe", "out", stop_extract.get()), ExtractionOutcome::kFailed);
  EXPECT_EQ(ReadFile(d.Path("out")), "the older extracted file");
  EXPECT_TRUE(testutil::TemporaryFilesIn(d.Path("")).empty());
}

// Another process holding an OFD lock on |path| (shared or exclusive, as a
// run reading or writing it does), taken with the bare system calls, until
// the object goes.
class OtherProcessHolds {
 public:
  OtherProcessHolds(const std::string& path, bool exclusive) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(path.c_str(), exclusive ? O_WRONLY : O_RDONLY);
      struct flock lock {};
      lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
      lock.l_whence = SEEK_SET;
      const char ok = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 'y' : 'n';
      if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
      char byte;
      while (::read(release[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char ok = 'n';
    locked_ = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
    ::close(ready[0]);
  }
  ~OtherProcessHolds() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

// Two runs at once, the other in another process: the second is refused
// with the sharing-violation text before it writes anything.
TEST_F(SafeOpsTest, FilesLockedByAnotherRunAreRefused) {
  const std::string data = RandomBytes(35000, 7);
  WriteFile(d.Path("film"), data);
  ASSERT_TRUE(Split("film", "film"));
  const std::string violation = "the file is in use by another program (sharing violation)";
  struct Case {
    const char* what;
    const char* held;
    bool exclusive;
    std::function<bool()> run;
  };
  const std::vector<Case> cases = {
      {"a splice into a file another run splits", "film", false,
       [&] { return Splice("film.000", "film"); }},
      {"a split of a file another run writes", "film", true,
       [&] { return Split("film", "other"); }},
      {"a split into pieces another run writes", "film.002", true,
       [&] { return Split("film", "film"); }},
      {"a split into pieces another run joins", "film.002", false,
       [&] { return Split("film", "film"); }},
      {"a splice of pieces another run writes", "film.003", true,
       [&] { return Splice("film.000", "joined"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = Listing(d);
    OtherProcessHolds other_run(d.Path(c.held), c.exclusive);
    ASSERT_TRUE(other_run.locked());
    r.messages.clear();
    EXPECT_FALSE(c.run());
    ASSERT_FALSE(r.messages.empty());
    EXPECT_EQ(r.messages.front(), "Cannot open \"" + d.Path(c.held) + "\": " + violation);
    EXPECT_EQ(Listing(d), before);
  }
}

// The source read to its end: one that grows, shrinks or says length 0 but
// has content fails with the changed-file message, and leaves no piece 0.
// Growth after the last byte the pieces hold was read is seen only by
// reading on past it, once the last piece is written.
TEST_F(SafeOpsTest, ASourceThatChangesWhileItIsSplitFails) {
  enum class When { kFirstRead, kLastPieceWritten };
  struct Case {
    const char* what;
    std::int64_t grow;  // bytes added (or, negative, cut)
    bool sfx;
    When when;
  };
  const std::vector<Case> cases = {
      {"grows within the last piece", 100, false, When::kFirstRead},
      {"grows by a whole piece", 3 * kS_KB10, false, When::kFirstRead},
      {"shrinks", -3000, false, When::kFirstRead},
      {"grows (self-extracting)", 10, true, When::kFirstRead},
      {"shrinks (self-extracting)", -10, true, When::kFirstRead},
      {"grows by a byte once the last piece is written", 1, false, When::kLastPieceWritten},
      {"grows by a byte once the last piece is written (self-extracting)", 1, true,
       When::kLastPieceWritten},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string src = d.Path("src");
    // Three pieces either way: g.002 is the last.
    WriteFile(src, RandomBytes(c.sfx ? 2 * kS : 25000, 8));
    const std::string last_piece = d.Path("g.002");
    bool changed = false;
    platform::SetFileFaultHook([&](platform::FileCall call, const std::string& path) {
      const bool now = c.when == When::kFirstRead
                           ? path == src && (call == platform::FileCall::kRead ||
                                             call == platform::FileCall::kSpliceIn)
                           : path == last_piece && call == platform::FileCall::kClose;
      if (!changed && now) {
        changed = true;
        const auto size = static_cast<std::int64_t>(fs::file_size(src));
        if (c.grow > 0) {
          std::ofstream(src, std::ios::app) << std::string(static_cast<std::size_t>(c.grow), 'g');
        } else {
          fs::resize_file(src, static_cast<std::uintmax_t>(size + c.grow));
        }
      }
      return 0;
    });
    r.messages.clear();
    EXPECT_FALSE(Split("src", c.sfx ? "g.exe" : "g", c.sfx));
    platform::SetFileFaultHook(nullptr);
    EXPECT_TRUE(changed) << "the source was never changed";
    ASSERT_FALSE(r.messages.empty());
    EXPECT_EQ(r.messages.front(),
              "Cannot read \"" + src + "\": the file changed while it was being split");
    EXPECT_FALSE(Exists(d.Path(c.sfx ? "g.exe" : "g.000")));
    EXPECT_TRUE(testutil::TemporaryFilesIn(d.Path("")).empty());
  }
}

// Does |act| once, as the run starts on piece |index|: a change that comes
// after the set was surveyed.
class ChangingReporter final : public testutil::MessageReporter {
 public:
  ChangingReporter(int index, std::function<void()> act) : index_(index), act_(std::move(act)) {}
  void BeginPiece(const Piece& piece) override {
    if (piece.index != index_ || !act_) return;
    act_();
    act_ = nullptr;
    acted = true;
  }

  bool acted = false;

 private:
  int index_;
  std::function<void()> act_;
};

// A piece whose length changes between the survey and its copy is not the
// set that was checked: the join stops with the changed-file message and
// the destination stays as it was. Without a checksum file the length is
// all there is to notice it by.
TEST_F(SafeOpsTest, APieceWhoseLengthChangesDuringAJoinFails) {
  struct Case {
    const char* what;
    bool sfx;
    const char* piece;
    std::int64_t change;  // bytes added (or, negative, cut)
    bool checksum_file;
  };
  const std::vector<Case> cases = {
      {"a middle piece grows", false, ".002", 1, false},
      {"a middle piece shrinks", false, ".001", -1, false},
      {"the last piece shrinks", false, ".003", -100, false},
      {"the last piece grows, with a checksum file", false, ".003", 1, true},
      {"extraction: a middle piece grows", true, ".002", 1, false},
      {"extraction: the last piece shrinks", true, ".003", -100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(d.Path("src"), RandomBytes(c.sfx ? 3 * kS + 5000 : 35000, 6));  // four pieces
    const std::string piece0 = c.sfx ? "j.exe" : "j.000";
    ASSERT_TRUE(Split("src", piece0, c.sfx));
    if (!c.checksum_file) fs::remove(d.Path("j.sha256"));
    WriteFile(d.Path("joined"), "the file as it was");
    const std::string piece = d.Path(std::string("j") + c.piece);
    ASSERT_TRUE(Exists(piece));
    ChangingReporter changing(0, [&] {
      const auto size = static_cast<std::int64_t>(fs::file_size(piece));
      fs::resize_file(piece, static_cast<std::uintmax_t>(size + c.change));
    });

    const bool joined = c.sfx ? Extract(piece0, "joined", &changing) != ExtractionOutcome::kFailed
                              : Splice(piece0, "joined", &changing);
    EXPECT_FALSE(joined);
    EXPECT_TRUE(changing.acted) << "the piece was never changed";
    ASSERT_FALSE(changing.messages.empty());
    EXPECT_EQ(changing.messages.front(), "Cannot read \"" + piece +
                                             "\": the file changed while it was being " +
                                             (c.sfx ? "extracted" : "joined"));
    EXPECT_TRUE(ReadFile(d.Path("joined")) == "the file as it was") << "it was replaced";
    EXPECT_TRUE(testutil::TemporaryFilesIn(d.Path("")).empty());
  }
}

TEST_F(SafeOpsTest, AProcFileWhoseLengthSaysNothingFails) {
  for (const char* proc : {"/proc/kallsyms", "/proc/self/maps"}) {
    if (::access(proc, R_OK) != 0) continue;
    SCOPED_TRACE(proc);
    RunSettings s;
    s.unit = Unit::kKB;
    s.source_path = proc;
    s.destination_path = d.Path("k");
    engine::Splitter ops(r);
    r.messages.clear();
    EXPECT_FALSE(ops.Run(s));
    ASSERT_FALSE(r.messages.empty());
    EXPECT_EQ(r.messages.front(), std::string("Cannot read \"") + proc +
                                      "\": the file changed while it was being split");
    EXPECT_FALSE(Exists(d.Path("k.000")));
  }
}

// New pieces and joined files take the source's read and write bits, less
// the umask; piece 0 of a self-extracting set its execute bits as well.
TEST_F(SafeOpsTest, PiecesAndJoinedFilesTakeTheSourcesPermissions) {
  const mode_t old_mask = ::umask(022);
  const auto mode_of = [](const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
  };
  struct Case {
    mode_t source;
    mode_t piece;
    mode_t sfx_piece0;
  };
  for (const Case& c : {Case{0600, 0600, 0700}, Case{0640, 0640, 0750}, Case{0666, 0644, 0755},
                        Case{0644, 0644, 0755}}) {
    SCOPED_TRACE(std::to_string(c.source));
    WriteFile(d.Path("src"), RandomBytes(2 * kS, 9));
    ::chmod(d.Path("src").c_str(), c.source);
    WriteFile(d.Path("m.001"), "an older piece, 0644");  // emptied and given the bits
    ::chmod(d.Path("m.001").c_str(), 0644);
    ASSERT_TRUE(Split("src", "m"));
    for (const char* piece : {"m.000", "m.001", "m.002"})
      EXPECT_EQ(mode_of(d.Path(piece)), c.piece);
    ASSERT_TRUE(Splice("m.000", "joined"));
    EXPECT_EQ(mode_of(d.Path("joined")), c.piece);
    ASSERT_TRUE(Split("src", "x.exe", true));
    EXPECT_EQ(mode_of(d.Path("x.exe")), c.sfx_piece0);
    EXPECT_EQ(mode_of(d.Path("x.001")), c.piece);
    ASSERT_EQ(Extract("x.exe", "out"), ExtractionOutcome::kSuccess);
    EXPECT_EQ(mode_of(d.Path("out")), c.piece);
  }
  ::umask(old_mask);
}

// Valid UTF-8, by the encoding's rules.
bool IsUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t n = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST_F(SafeOpsTest, LongPathsAreShortenedInTheMiddleKeepingTheCause) {
  const std::string cause = ": No such file or directory";
  for (const char* unit : {"a", "\xC3\xBC", "\xE2\x82\xAC", "\xF0\x9F\x8E\xAC"}) {  // a ü € 🎬
    for (std::size_t extra = 0; extra < 8; ++extra) {
      SCOPED_TRACE(std::string(unit) + " +" + std::to_string(extra));
      std::string folder = "/home/someone";
      while (folder.size() < 400 + extra) folder += std::string("/") + unit + unit + unit;
      const std::string path = folder + "/film.001";
      platform::File f;
      try {
        f.Open(path, platform::OpenMode::kRead);
        FAIL() << "opened";
      } catch (const platform::FileError& e) {
        for (const std::size_t most : {engine::kErrorTextMax, engine::kErrorTextMaxSelfExtract}) {
          const std::string text = e.Text(most);
          EXPECT_LE(text.size(), most);
          EXPECT_TRUE(IsUtf8(text)) << text;
          EXPECT_EQ(text.rfind("Cannot open \"/home/", 0), 0u) << text;
          EXPECT_EQ(text.substr(text.size() - cause.size() - 10), "/film.001\"" + cause) << text;
          EXPECT_NE(text.find("\xE2\x80\xA6"), std::string::npos) << text;  // …
        }
      }
    }
  }
  // A short text is shown whole.
  const platform::FileError shortone =
      platform::FileError::FromErrno("Cannot open", "/a/b", ENOENT);
  EXPECT_EQ(shortone.Text(255), "Cannot open \"/a/b\": No such file or directory");
}

// Bytes of |path| from |offset| replaced by |bytes|; negative offsets count
// from the end.
void Patch(const std::string& path, std::int64_t offset, const std::string& bytes) {
  std::string data = ReadFile(path);
  const auto at = static_cast<std::size_t>(offset < 0 ? static_cast<std::int64_t>(data.size()) + offset
                                                      : offset);
  data.replace(at, bytes.size(), bytes);
  WriteFile(path, data);
}

// One table of damaged headers and trailers, each run through the join of
// its kind and through verify: both refuse it or both take it, the join with
// the one verdict and nothing written, verify naming that verdict. Without a
// checksum file, so nothing but the fields stands between the set and a join.
TEST_F(SafeOpsTest, DamagedHeadersAndTrailersGetOneVerdictFromEveryOperation) {
  struct Case {
    const char* what;
    bool sfx;
    std::function<void(const std::string& piece0)> damage;
    bool refused;
    std::string verify_says;  // in verify's first line
  };
  const std::string kFormat = "s.000: Invalid File Format ! (";
  const std::string kCorrupt = "s.exe: Corrupted Vimbrel File (";
  const std::string kNoSet = "not the first piece of a set";
  const auto header = [](const char* text) {
    return [text](const std::string& p) { Patch(p, 0, text); };
  };
  const auto trailer = [](std::uint32_t count, std::int64_t stub) {
    return [count, stub](const std::string& p) {
      const auto image = stub >= 0 ? static_cast<std::uint32_t>(stub)
                                   : static_cast<std::uint32_t>(testutil::FileSize(p) - 10 - stub);
      Patch(p, -10, testutil::TrailerBytes(count, image));
    };
  };
  const std::vector<Case> cases = {
      {"the set as written", false, header("ZQ0003"), false, ""},
      {"a count one short: the last piece is whole", false, header("ZQ0002"), true,
       kFormat + "its header counts 2 pieces, but the last of them, \"s.001\", is as long as the first"},
      {"a negative count", false, header("ZQ-001"), true, kFormat},
      {"a count of 0", false, header("ZQ0000"), true, kFormat},
      {"a space in the count", false, header("ZQ 003"), true, kFormat},
      {"a sign in the count", false, header("ZQ+003"), true, kFormat},
      {"no tag", false, header("XY0003"), true, kNoSet},
      {"the set as written", true, trailer(3, kE), false, ""},
      {"a count one short: the last piece is whole", true, trailer(2, kE), true,
       kCorrupt + "its trailer counts 2 pieces, but the last of them, \"s.001\", is as long as the first"},
      {"a count of 0", true, trailer(0, kE), true, kCorrupt},
      {"a negative count", true, trailer(0xFFFFFFFFu, kE), true, kCorrupt},
      {"an image longer than piece 0", true, trailer(3, -1), true,
       kCorrupt + "its trailer gives the extractor a length of"},
      {"no tag", true, [](const std::string& p) { Patch(p, -10, "XY"); }, true, kNoSet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sfx ? "self-extracting: " : "plain: ") + c.what);
    Clear();
    WriteFile(d.Path("src"), RandomBytes(c.sfx ? 2 * kS + 5000 : 25000, 5));  // 3 pieces
    ASSERT_TRUE(Split("src", c.sfx ? "s.exe" : "s", c.sfx));
    fs::remove(d.Path("s.sha256"));
    const std::string piece0 = c.sfx ? "s.exe" : "s.000";
    c.damage(d.Path(piece0));
    const auto before = Listing(d);
    r.messages.clear();

    const bool joined = c.sfx ? Extract(piece0, "out") == ExtractionOutcome::kSuccess
                              : Splice(piece0, "out");
    const engine::VerifyReport report = Verify(piece0);
    EXPECT_EQ(joined, !c.refused);
    EXPECT_EQ(report.Good(), !c.refused) << report.Summary();
    if (!c.refused) {
      EXPECT_EQ(ReadFile(d.Path("out")), ReadFile(d.Path("src")));
      continue;
    }
    EXPECT_EQ(r.messages, std::vector<std::string>{c.sfx ? "Corrupted Vimbrel File"
                                                         : "Invalid File Format !"});
    EXPECT_EQ(Listing(d), before) << "something was written";
    ASSERT_FALSE(report.problems.empty());
    EXPECT_NE(report.problems[0].find(c.verify_says), std::string::npos) << report.problems[0];
    EXPECT_EQ(report.Summary(), "1 piece checked, 1 bad");
  }
}

// The extractor's window reads its trailer at start-up and extracts later:
// a last piece made whole meanwhile is caught when it extracts.
TEST_F(SafeOpsTest, AnExtractionLooksAtThePiecesAgainWhenItStarts) {
  WriteFile(d.Path("src"), RandomBytes(2 * kS + 5000, 6));
  ASSERT_TRUE(Split("src", "s.exe", true));
  engine::Extractor extractor(r);
  ASSERT_TRUE(extractor.InitExtractorFor(d.Path("s.exe")));
  WriteFile(d.Path("s.002"), ReadFile(d.Path("s.001")));
  r.messages.clear();
  EXPECT_EQ(extractor.RunExtraction(d.Path("out")), ExtractionOutcome::kFailed);
  EXPECT_EQ(r.messages, std::vector<std::string>{"Corrupted Vimbrel File"});
  EXPECT_FALSE(Exists(d.Path("out")));
}

// The refusal of a self-extracting piece 0 named |path|.
std::string NoExtensionText(const std::string& path) {
  return "Cannot write \"" + path +
         "\": the other pieces are named by replacing the last three characters of this name, "
         "which has no extension for them to replace. Choose a name with an extension, such as \"" +
         path + ".exe\".";
}

// Destinations a join or split is given: the set's own checksum file is
// refused as its pieces are; a trailing '/' names a folder, which must be
// one; a self-extracting piece 0 without an extension for the numbered
// pieces' cut is refused. Each either writes where it should or changes
// nothing at all.
TEST_F(SafeOpsTest, DestinationsAreTakenOnlyWhereTheyCanBeWritten) {
  struct Case {
    const char* what;
    std::function<bool()> run;
    std::string message;  // the one message of a refusal; empty: it succeeds
    std::string written;  // a file that then holds the source
  };
  const std::string src = d.Path("src");
  const auto splice = [this](const char* dest) { return [this, dest] { return Splice("s.000", dest); }; };
  const auto extract = [this](const char* dest) {
    return [this, dest] { return Extract("x.exe", dest) == ExtractionOutcome::kSuccess; };
  };
  const std::vector<Case> cases = {
      {"splice into the checksum file", splice("s.sha256"),
       "Cannot write \"" + d.Path("s.sha256") + "\": it is the checksum file \"" + d.Path("s.sha256") +
           "\" of this set, which joining would destroy. Choose another destination.",
       ""},
      {"extract into the checksum file", extract("x.sha256"),
       "Cannot write \"" + d.Path("x.sha256") + "\": it is the checksum file \"" + d.Path("x.sha256") +
           "\" of this set, which extracting would destroy. Choose another destination.",
       ""},
      {"splice into a file named with a '/'", splice("existing/"),
       "Cannot write \"" + d.Path("existing/") + "\": Not a directory", ""},
      {"splice into a missing folder", splice("newdir/"),
       "Cannot write \"" + d.Path("newdir/") + "\": Not a directory", ""},
      {"extract into a file named with a '/'", extract("existing/"),
       "Cannot write \"" + d.Path("existing/") + "\": Not a directory", ""},
      {"splice into a folder", splice("folder/"), "", "folder/s"},
      {"extract into a folder", extract("folder/"), "", "folder/x"},
      {"split into a folder", [this] { return Split("src", "folder/") && Splice("folder/src.000", "joined"); },
       "", "joined"},
      {"sfx named two characters into a folder", [this] { return Split("src", "folder/ab", true); },
       NoExtensionText(d.Path("folder/ab")), ""},
      {"sfx named without an extension", [this] { return Split("src", "folder/abc", true); },
       NoExtensionText(d.Path("folder/abc")), ""},
      {"sfx whose extension is shorter than the cut",
       [this] { return Split("src", "folder/abc.ex", true); }, NoExtensionText(d.Path("folder/abc.ex")), ""},
      {"sfx named by its extension alone", [this] { return Split("src", "folder/.bin", true); },
       NoExtensionText(d.Path("folder/.bin")), ""},
      {"sfx with a three-character extension: the cut stays inside it",
       [this] { return Split("src", "folder/a.bin", true) && Exists(d.Path("folder/a.001")) &&
                       Extract("folder/a.bin", "joined") == ExtractionOutcome::kSuccess; },
       "", "joined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    WriteFile(src, RandomBytes(2 * kS + 5000, 7));
    ASSERT_TRUE(Split("src", "s"));
    ASSERT_TRUE(Split("src", "x.exe", true));
    WriteFile(d.Path("existing"), "keep me");
    fs::create_directory(d.Path("folder"));
    const auto before = Listing(d);
    r.messages.clear();
    const bool ok = c.run();
    if (c.message.empty()) {
      EXPECT_TRUE(ok) << Last();
      EXPECT_EQ(ReadFile(d.Path(c.written)), ReadFile(src));
      EXPECT_EQ(ReadFile(d.Path("existing")), "keep me");
      continue;
    }
    EXPECT_FALSE(ok);
    ASSERT_FALSE(r.messages.empty());
    EXPECT_EQ(r.messages.front(), c.message);
    EXPECT_EQ(Listing(d), before) << "something was written";
  }
}

// The recovery files beside a set are among its own files: no join writes
// over one, index or volume.
TEST_F(SafeOpsTest, ARecoveryFileIsNoJoinsDestination) {
  WriteFile(d.Path("src"), RandomBytes(25000, 12));
  RunSettings s;
  s.unit = Unit::kKB;
  s.source_path = d.Path("src");
  s.destination_path = d.Path("s");
  s.recovery_blocks = 2;
  engine::Splitter ops(r);
  ASSERT_TRUE(ops.Run(s)) << Last();
  std::vector<std::string> recovery;
  for (const auto& e : fs::directory_iterator(d.path()))
    if (e.path().extension() == ".par2") recovery.push_back(e.path().filename().string());
  ASSERT_GE(recovery.size(), 2u) << "the index and a volume at least";
  for (const std::string& name : recovery) {
    SCOPED_TRACE(name);
    const auto before = Listing(d);
    r.messages.clear();
    EXPECT_FALSE(Splice("s.000", name));
    EXPECT_EQ(r.messages, std::vector<std::string>{
                              "Cannot write \"" + d.Path(name) +
                              "\": it is a recovery file of this set, which joining would "
                              "destroy. Choose another destination."});
    EXPECT_EQ(Listing(d), before);
  }
}

// Eight bytes rewritten in place, at the start and near the end, while the
// source is split: the length is the same, the times are not. The run
// fails and leaves no piece 0.
TEST_F(SafeOpsTest, ASourceRewrittenInPlaceWhileItIsSplitFails) {
  for (const bool sfx : {false, true}) {
    for (const std::int64_t at : {std::int64_t{1000}, std::int64_t{-100}}) {
      SCOPED_TRACE(std::string(sfx ? "self-extracting" : "plain") + ", at " + std::to_string(at));
      Clear();
      const std::string src = d.Path("src");
      WriteFile(src, RandomBytes(sfx ? 2 * kS : 3 * kS_KB10, 8));
      // Older times than any the rewrite can give, whatever the clock's grain.
      fs::last_write_time(src, fs::last_write_time(src) - std::chrono::hours(1));
      bool rewritten = false;
      platform::SetFileFaultHook([&](platform::FileCall call, const std::string& path) {
        if (!rewritten && path == src &&
            (call == platform::FileCall::kRead || call == platform::FileCall::kSpliceIn)) {
          rewritten = true;
          const int fd = ::open(src.c_str(), O_WRONLY);
          const off_t offset = at >= 0 ? at : static_cast<off_t>(fs::file_size(src)) + at;
          EXPECT_EQ(::pwrite(fd, "REWRITE!", 8, offset), 8);
          ::close(fd);
        }
        return 0;
      });
      const std::int64_t length = testutil::FileSize(src);
      EXPECT_FALSE(Split("src", sfx ? "g.exe" : "g", sfx));
      platform::SetFileFaultHook(nullptr);
      EXPECT_TRUE(rewritten);
      EXPECT_EQ(testutil::FileSize(src), length);
      ASSERT_FALSE(r.messages.empty());
      EXPECT_EQ(r.messages.front(),
                "Cannot read \"" + src + "\": the file changed while it was being split");
      EXPECT_FALSE(Exists(d.Path(sfx ? "g.exe" : "g.000")));
      EXPECT_TRUE(testutil::TemporaryFilesIn(d.Path("")).empty());
    }
  }
}

// What each fault of a checksum file is called, by the joins and verify
// alike: CR LF line ends are no fault (the common tool reads them); an empty
// file, a piece it does not list, and two lines that disagree are.
TEST_F(SafeOpsTest, ChecksumFileFaultsAreCalledWhatTheyAre) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& sums)> edit;
    std::string says;  // empty: the set joins and verifies
  };
  // The file's lines, each with its newline: s.000, s.001, s.002, then s.
  const auto lines = [](const std::string& sums) {
    std::vector<std::string> all;
    for (std::size_t at = 0; at < sums.size();) {
      const std::size_t end = sums.find('\n', at) + 1;
      all.push_back(sums.substr(at, end - at));
      at = end;
    }
    return all;
  };
  const std::vector<Case> cases = {
      {"CR LF line ends",
       [](const std::string& sums) {
         std::string crlf;
         for (char ch : sums) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
         return crlf;
       },
       ""},
      {"a line given twice alike", [&](const std::string& sums) { return sums + lines(sums)[1]; },
       ""},
      {"empty", [](const std::string&) { return std::string(); },
       "The checksum file \"" + d.Path("s.sha256") + "\" is empty: it lists no file."},
      {"a piece not listed",
       [&](const std::string& sums) {
         const std::vector<std::string> all = lines(sums);
         return all[0] + all[2] + all[3];
       },
       "s.001 is not listed in s.sha256"},
      {"two lines disagree",
       [&](const std::string& sums) {
         std::string other = lines(sums)[2];
         other.replace(0, 1, other[0] == '0' ? "1" : "0");
         return sums + other;
       },
       "The checksum file \"" + d.Path("s.sha256") +
           "\" is damaged: line 5 gives a file listed before another digest."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    WriteFile(d.Path("src"), RandomBytes(25000, 9));  // 3 pieces, 4 lines
    ASSERT_TRUE(Split("src", "s"));
    WriteFile(d.Path("s.sha256"), c.edit(ReadFile(d.Path("s.sha256"))));
    r.messages.clear();
    const bool joined = Splice("s.000", "out");
    const engine::VerifyReport report = Verify("s.000");
    if (c.says.empty()) {
      EXPECT_TRUE(joined) << Last();
      EXPECT_TRUE(report.Good()) << report.Summary();
      EXPECT_EQ(report.Summary(), "3 pieces checked, all good");
      continue;
    }
    EXPECT_FALSE(joined);
    EXPECT_EQ(r.messages.front().find(c.says), 0u) << r.messages.front();
    EXPECT_FALSE(Exists(d.Path("out")));
    ASSERT_FALSE(report.problems.empty());
    EXPECT_EQ(report.problems[0].find(c.says), 0u) << report.problems[0];
  }
}

// A damaged count far beyond the pieces: verify counts what it looked at.
TEST_F(SafeOpsTest, VerifyCountsThePiecesItLookedAt) {
  WriteFile(d.Path("src"), RandomBytes(25000, 10));
  ASSERT_TRUE(Split("src", "s", false));
  fs::remove(d.Path("s.sha256"));
  Patch(d.Path("s.000"), 0, "ZQ9999");
  const engine::VerifyReport report = Verify("s.000");
  // Pieces 0 to 2 (the last now a short middle piece), then 64 missing in
  // a row end the walk.
  EXPECT_EQ(report.Summary(), "67 pieces checked, 65 bad");
}

// The checksum file of a 0600 source is as private as its pieces.
TEST_F(SafeOpsTest, TheChecksumFileTakesTheSourcesPermissions) {
  const mode_t old_mask = ::umask(022);
  WriteFile(d.Path("src"), RandomBytes(25000, 11));
  fs::permissions(d.Path("src"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(Split("src", "s"));
  EXPECT_TRUE(Split("src", "x.exe", true));
  ::umask(old_mask);
  for (const char* name : {"s.000", "s.002", "s.sha256", "x.sha256"}) {
    struct stat st {};
    ASSERT_EQ(::stat(d.Path(name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

}  // namespace

namespace {

// A split, a self-extracting split, a failed splice and an extraction into
// a folder on tmpfs: the place of a name decides nothing; a regular file or
// a free name there goes through a temporary file like anywhere, so the
// split leaves its piece 0 and the failed join leaves the old file as it was.
TEST_F(SafeOpsTest, DestinationsOnTmpfsAreWrittenLikeAnyOther) {
  ScopedTempDir shm("/dev/shm");
  ASSERT_FALSE(shm.path().empty()) << "this test needs a writable /dev/shm";
  const std::string data = RandomBytes(3 * kS + 5000, 31);
  WriteFile(d.Path("src"), data);
  ASSERT_TRUE(Split("src", shm.Path("g.000"))) << Last();
  EXPECT_TRUE(Exists(shm.Path("g.000")));
  ASSERT_TRUE(Split("src", shm.Path("g.exe"), true)) << Last();
  EXPECT_TRUE(Exists(shm.Path("g.exe")));
  ASSERT_EQ(Extract(shm.Path("g.exe"), shm.Path("joined")), ExtractionOutcome::kSuccess);
  EXPECT_TRUE(ReadFile(shm.Path("joined")) == data);

  // A damaged piece: the join fails at it, after writing what came before.
  ASSERT_TRUE(Split("src", shm.Path("h.000"))) << Last();
  std::string piece = ReadFile(shm.Path("h.002"));
  piece[100] ^= 1;
  WriteFile(shm.Path("h.002"), piece);
  WriteFile(shm.Path("out"), "the older file");
  std::map<std::string, std::string> before;
  for (const auto& e : fs::directory_iterator(shm.path()))
    before[e.path().filename().string()] = ReadFile(e.path().string());
  EXPECT_FALSE(Splice(shm.Path("h.000"), shm.Path("out")));
  std::map<std::string, std::string> after;
  for (const auto& e : fs::directory_iterator(shm.path()))
    after[e.path().filename().string()] = ReadFile(e.path().string());
  EXPECT_TRUE(after == before) << "the folder changed";
}

// A re-split over an intact set checks every name it will write (the
// pieces, piece 0 and the checksum file, and their folder) before it
// changes anything: a failure known up front leaves the old set whole.
TEST_F(SafeOpsTest, AReSplitChecksEveryNameBeforeChangingAnything) {
  const bool root = ::geteuid() == 0;  // permission bits do not stop root
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string complaint;
    bool needs_permissions;
  };
  const std::vector<Case> cases = {
      {"a numbered piece this user may not write",
       [&] { ::chmod(d.Path("sub/x.001").c_str(), 0444); }, "x.001\": Permission denied", true},
      {"a numbered piece the new set adds is a folder",
       [&] { fs::create_directory(d.Path("sub/x.004")); }, "x.004\": Is a directory", false},
      {"the checksum file's name is a folder",
       [&] {
         fs::remove(d.Path("sub/x.sha256"));
         fs::create_directory(d.Path("sub/x.sha256"));
       },
       "x.sha256\": Is a directory", false},
      {"a folder this user may not write",
       [&] { ::chmod(d.Path("sub").c_str(), 0555); }, "x.000\": Permission denied", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_permissions && root) continue;
    ::chmod(d.Path("sub").c_str(), 0755);
    fs::remove_all(d.Path("sub"));
    fs::create_directory(d.Path("sub"));
    WriteFile(d.Path("src"), RandomBytes(35000, 8));  // 4 pieces of 10 KB
    ASSERT_TRUE(Split("src", "sub/x.000")) << Last();
    WriteFile(d.Path("src"), RandomBytes(45000, 9));  // 5 pieces
    c.make();
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(d.Path("sub")))
      before[e.path().filename().string()] =
          e.is_regular_file() ? ReadFile(e.path().string()) : "folder";
    r.messages.clear();
    EXPECT_FALSE(Split("src", "sub/x.000"));
    ASSERT_EQ(r.messages.size(), 1u) << Last();
    EXPECT_NE(r.messages[0].find(c.complaint), std::string::npos) << r.messages[0];
    std::map<std::string, std::string> after;
    for (const auto& e : fs::directory_iterator(d.Path("sub")))
      after[e.path().filename().string()] =
          e.is_regular_file() ? ReadFile(e.path().string()) : "folder";
    EXPECT_TRUE(after == before) << "the old set changed";
    ::chmod(d.Path("sub").c_str(), 0755);
  }
}

// A plain set and a self-extracting set of one source share their numbered
// pieces and checksum file. The second split removes the first set's piece
// 0 and says so; a file of that name that is no piece 0 stays. A failed
// split says what it removed as well.
TEST_F(SafeOpsTest, ASplitRemovesThePiece0OfAnotherSetWhosePiecesItOverwrites) {
  const std::string data = RandomBytes(3 * kS + 5000, 32);
  WriteFile(d.Path("f"), data);
  const auto split_mb = [&](bool sfx) {
    RunSettings s;
    s.self_extracting = sfx;
    s.unit = Unit::kMB;
    s.source_path = d.Path("f");
    s.destination_path = d.Path(sfx ? "f.exe" : "f.000");
    engine::Splitter ops(r);
    ops.SetSelfPath(d.Path("splitter"));
    r.messages.clear();
    return ops.Run(s);
  };
  const auto removed = [&](const std::string& name) {
    return "Removed \"" + d.Path(name) +
           "\", piece 0 of an earlier set whose pieces or checksum file this split overwrote.";
  };
  ASSERT_TRUE(split_mb(false));
  ASSERT_TRUE(split_mb(true)) << Last();
  EXPECT_FALSE(Exists(d.Path("f.000")));
  EXPECT_EQ(r.messages, (std::vector<std::string>{removed("f.000"), "Operation Completed Successfully"}));
  EXPECT_EQ(Extract("f.exe", "out"), ExtractionOutcome::kSuccess);
  EXPECT_TRUE(ReadFile(d.Path("out")) == data);

  ASSERT_TRUE(split_mb(false));
  EXPECT_FALSE(Exists(d.Path("f.exe")));
  EXPECT_EQ(r.messages, (std::vector<std::string>{"Operation Completed Successfully", removed("f.exe")}));

  // A program that merely shares the name is no piece 0 and is kept.
  WriteFile(d.Path("f.exe"), RandomBytes(5000, 33));
  ASSERT_TRUE(split_mb(false));
  EXPECT_EQ(r.messages, std::vector<std::string>{"Operation Completed Successfully"});
  EXPECT_TRUE(Exists(d.Path("f.exe")));

  // A split that fails after it removed the other set's piece 0 says so.
  ASSERT_TRUE(split_mb(true));
  platform::SetFileFaultHook([&](platform::FileCall call, const std::string& path) {
    return call == platform::FileCall::kOpen && path == d.Path("f.002") ? EACCES : 0;
  });
  EXPECT_FALSE(split_mb(false));
  platform::SetFileFaultHook(nullptr);
  EXPECT_FALSE(Exists(d.Path("f.exe")));
  EXPECT_FALSE(Exists(d.Path("f.000")));
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_NE(r.messages[1].find(removed("f.exe")), std::string::npos) << r.messages[1];

  // A checksum file written for the other set (it lists "f.exe", not
  // "f.000"): verify counts none of the pieces good by it.
  ASSERT_TRUE(split_mb(false));
  WriteFile(d.Path("f.sha256"), std::string(64, '0') + "  f.exe\n");
  const engine::VerifyReport report = engine::VerifySet(d.Path("f.000"), r);
  EXPECT_EQ(report.bad, 4);  // every piece of the four
  for (const std::string& problem : report.problems)
    EXPECT_NE(problem.find("belongs to another set"), std::string::npos) << problem;
}

// The checksum file is written under a temporary name and put in place just
// before piece 0: a failure there leaves no piece 0 and says so truthfully.
TEST_F(SafeOpsTest, AChecksumFileThatCannotBeWrittenLeavesNoPiece0) {
  WriteFile(d.Path("src"), RandomBytes(25000, 34));  // 3 pieces of 10 KB
  platform::SetFileFaultHook([&](platform::FileCall call, const std::string& path) {
    return call == platform::FileCall::kWrite && path == d.Path("x.sha256") ? ENOSPC : 0;
  });
  EXPECT_FALSE(Split("src", "x"));
  platform::SetFileFaultHook(nullptr);
  EXPECT_EQ(r.messages,
            (std::vector<std::string>{
                "Cannot write \"" + d.Path("x.sha256") + "\": No space left on device",
                "The set was not written: \"" + d.Path("x.000") +
                    "\" was not created, and the pieces \"" + d.Path("x.001") + "\" to \"" +
                    d.Path("x.002") + "\" it had written were removed."}));
  EXPECT_FALSE(Exists(d.Path("x.000")));
  EXPECT_FALSE(Exists(d.Path("x.001")));
  EXPECT_FALSE(Exists(d.Path("x.002")));
  EXPECT_FALSE(Exists(d.Path("x.sha256")));
  EXPECT_TRUE(testutil::TemporaryFilesIn(d.Path("")).empty());
}

// fdatasync and the folder's fsync come exactly with the renames that
// replace a file: a join over an older file, a split over an older piece 0
// and checksum file; a run that replaces nothing makes none.
TEST_F(SafeOpsTest, OnlyRenamesOverExistingFilesAreSynced) {
  WriteFile(d.Path("src"), RandomBytes(25000, 35));
  int data_syncs = 0;
  int syncs = 0;
  platform::SetFileFaultHook([&](platform::FileCall call, const std::string&) {
    data_syncs += call == platform::FileCall::kDataSync;
    syncs += call == platform::FileCall::kSync;
    return 0;
  });
  struct Case {
    const char* what;
    std::function<bool()> run;
    int calls;
  };
  for (const Case& c : std::vector<Case>{
           {"a new set", [&] { return Split("src", "x"); }, 0},
           {"a join to a new name", [&] { return Splice("x.000", "joined"); }, 0},
           {"a join over that file", [&] { return Splice("x.000", "joined"); }, 1},
           {"a split over that set", [&] { return Split("src", "x"); }, 2}}) {
    SCOPED_TRACE(c.what);
    data_syncs = syncs = 0;
    EXPECT_TRUE(c.run()) << Last();
    EXPECT_EQ(data_syncs, c.calls);
    EXPECT_EQ(syncs, c.calls);
  }
}

}  // namespace
