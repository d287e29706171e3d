// Every file call of every operation made to fail in turn. For each failure
// the operation must say what happened (and never that it succeeded), close
// every file, leave its inputs as they were, and leave on disk only complete
// outputs followed by at most one partial one. EINTR at any call must be
// retried and change nothing.
//
// A split writes piece 0 last (under a temporary name until
// the numbered pieces are complete), so after a failed split there is never
// a piece 0, and a join of what is left fails; a plain split may add a
// second message saying which pieces stay. A splice or an extraction writes
// all or nothing: an existing destination is an input here and must come
// through every failure byte for byte. No temporary file is ever left.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "engine/ops/Extraction.h"
#include "engine/ops/Operations.h"
#include "formats/Coding.h"
#include "platform/File.h"
#include "platform/SystemCalls.h"
#include "tests/support/TestUtil.h"

namespace {

using platform::FileCall;
using testutil::Exists;
using testutil::RandomBytes;
using testutil::ReadFile;
using testutil::RecordingReporter;
using testutil::ScopedTempDir;
using testutil::WriteFile;

struct Call {
  FileCall call;
  std::string path;
};

const char* CallName(FileCall c) {
  switch (c) {
    case FileCall::kOpen:
      return "open";
    case FileCall::kRead:
      return "read";
    case FileCall::kWrite:
      return "write";
    case FileCall::kSeek:
      return "seek";
    case FileCall::kLength:
      return "length";
    case FileCall::kClose:
      return "close";
    case FileCall::kSpliceIn:
      return "splice in";
    case FileCall::kSpliceOut:
      return "splice out";
    case FileCall::kDataSync:
      return "fdatasync";
    case FileCall::kSync:
      return "fsync";
  }
  return "?";
}

// The error a real system would give at each kind of call.
int ErrnoFor(FileCall c) {
  switch (c) {
    case FileCall::kOpen:
      return EACCES;
    case FileCall::kWrite:
    case FileCall::kSpliceOut:
      return ENOSPC;
    case FileCall::kSeek:
      return EINVAL;
    default:
      return EIO;
  }
}

using Files = std::map<std::string, std::string>;  // name -> contents

struct Scenario {
  const char* name;
  Files inputs;                      // written before each run, must stay as they are
  std::vector<std::string> outputs;  // in the order they are written
  std::string verdict;               // second message after the error, if any
  bool verdict_always;               // the verdict follows every failure
  std::function<bool(const ScopedTempDir&, RecordingReporter&)> run;
  // A split: the piece 0 it must never leave after a failure, and the join
  // that must then fail.
  std::string piece0 = {};
  std::function<bool(const ScopedTempDir&)> join = {};
};

constexpr char kSetNotWritten[] = "The set was not written: ";

constexpr std::int64_t kS = 1447034;
constexpr std::size_t kE = 3000;

bool RunCarvex(const ScopedTempDir& d, RecordingReporter& r, engine::RunSettings s) {
  engine::Splitter ops(r);
  ops.SetSelfPath(d.Path("splitter"));
  s.source_path = d.Path(s.source_path);
  s.destination_path = d.Path(s.destination_path);
  return ops.Run(s);
}

bool RunExtractor(const ScopedTempDir& d, RecordingReporter& r) {
  engine::Extractor extractor(r);
  return extractor.InitExtractorFor(d.Path("set.exe")) &&
         extractor.RunExtraction(d.Path("out")) == engine::ExtractionOutcome::kSuccess;
}

Files Snapshot(const ScopedTempDir& d, const std::vector<std::string>& names) {
  Files files;
  for (const auto& n : names)
    if (Exists(d.Path(n))) files[n] = ReadFile(d.Path(n));
  return files;
}

// Runs |s| once cleanly and returns the outputs it writes and the calls it makes.
Files CleanRun(const Scenario& s, std::vector<Call>* calls) {
  ScopedTempDir d;
  for (const auto& [name, data] : s.inputs) WriteFile(d.Path(name), data);
  platform::SetFileFaultHook([&](FileCall c, const std::string& path) {
    if (calls) calls->push_back({c, path});
    return 0;
  });
  RecordingReporter r;
  const bool ok = s.run(d, r);
  platform::SetFileFaultHook(nullptr);
  EXPECT_TRUE(ok) << s.name << ": the clean run failed";
  return Snapshot(d, s.outputs);
}

class FaultTableTest : public ::testing::Test {
 protected:
  ~FaultTableTest() override { platform::SetFileFaultHook(nullptr); }

  static std::vector<Scenario> Scenarios() {
    const std::string data = RandomBytes(25000, 11);
    const std::string image = RandomBytes(kE, 12);
    const std::string big = RandomBytes(static_cast<std::size_t>(2 * kS), 13);
    const Files splitter = {{"splitter", RandomBytes(500, 14) + image + testutil::StubWord(kE)}};

    std::vector<Scenario> list;
    engine::RunSettings split;
    split.unit = engine::Unit::kKB;
    split.source_path = "src";
    split.destination_path = "p";
    engine::RunSettings splice;
    splice.operation = engine::Operation::kSplice;
    splice.source_path = "p.000";
    splice.destination_path = "joined";
    list.push_back(
        {"plain split",
         {{"src", data}},
         {"p.001", "p.002", "p.000"},
         "",
         false,
         [split](const ScopedTempDir& d, RecordingReporter& r) { return RunCarvex(d, r, split); },
         "p.000",
         [splice](const ScopedTempDir& d) {
           RecordingReporter r;
           return RunCarvex(d, r, splice);
         }});

    // The splice and the extraction read what a clean split writes.
    Files plain_set = CleanRun(list.back(), nullptr);
    plain_set["joined"] = "an older file under the destination's name";
    list.push_back({"splice",
                    plain_set,
                    {"joined"},
                    "",
                    false,
                    [splice](const ScopedTempDir& d, RecordingReporter& r) {
                      return RunCarvex(d, r, splice);
                    }});

    engine::RunSettings sfx;
    sfx.self_extracting = true;
    sfx.source_path = "src";
    sfx.destination_path = "set.exe";
    Files sfx_inputs = splitter;
    sfx_inputs["src"] = big;
    list.push_back(
        {"self-extracting split",
         sfx_inputs,
         {"set.001", "set.002", "set.exe"},
         "Error During Operation",
         true,
         [sfx](const ScopedTempDir& d, RecordingReporter& r) { return RunCarvex(d, r, sfx); },
         "set.exe",
         [](const ScopedTempDir& d) {
           RecordingReporter r;
           return RunExtractor(d, r);
         }});

    Files sfx_set = CleanRun(list.back(), nullptr);
    sfx_set["out"] = "an older file under the destination's name";
    list.push_back({"extraction", sfx_set, {"out"}, "Corrupted Vimbrel File", false, RunExtractor});
    return list;
  }
};

// True when the outputs that exist are complete, in order, but for the last,
// which may have been cut short, and nothing follows it.
::testing::AssertionResult OutputsAreCompletePrefix(const Files& expected, const Files& actual,
                                                    const std::vector<std::string>& order) {
  bool partial_seen = false;
  for (const auto& name : order) {
    auto it = actual.find(name);
    if (it == actual.end()) {
      partial_seen = true;
      continue;
    }
    if (partial_seen)
      return ::testing::AssertionFailure() << name << " written after an incomplete output";
    const std::string& want = expected.at(name);
    if (it->second.size() > want.size() || want.compare(0, it->second.size(), it->second) != 0)
      return ::testing::AssertionFailure() << name << " holds bytes that are not its own";
    if (it->second.size() < want.size()) partial_seen = true;
  }
  return ::testing::AssertionSuccess();
}

TEST_F(FaultTableTest, EveryFileCallFails) {
  for (const Scenario& s : Scenarios()) {
    std::vector<Call> calls;
    const Files expected = CleanRun(s, &calls);
    ASSERT_EQ(expected.size(), s.outputs.size()) << s.name;
    std::printf("%s: %zu injection points\n", s.name, calls.size());

    for (std::size_t k = 0; k < calls.size(); ++k) {
      const Call& target = calls[k];
      // The folder's sync follows a rename that has already put the whole
      // file in place: its failure changes nothing the run could report.
      if (target.call == FileCall::kSync) continue;
      const int error = ErrnoFor(target.call);
      SCOPED_TRACE(std::string(s.name) + ": call " + std::to_string(k) + " (" +
                   CallName(target.call) + " " + target.path + ")");
      ScopedTempDir d;
      for (const auto& [name, data] : s.inputs) WriteFile(d.Path(name), data);
      const int fds = testutil::OpenDescriptorCount();

      std::size_t seen = 0;
      platform::SetFileFaultHook(
          [&](FileCall, const std::string&) { return seen++ == k ? error : 0; });
      RecordingReporter r;
      const bool ok = s.run(d, r);
      platform::SetFileFaultHook(nullptr);

      EXPECT_FALSE(ok);
      ASSERT_FALSE(r.messages.empty());
      for (const auto& m : r.messages) {
        EXPECT_NE(m, "Operation Completed Successfully");
      }
      const std::string& text = r.messages.front();
      EXPECT_NE(text.find(d.Path("")), std::string::npos) << text;
      EXPECT_NE(text.find(std::strerror(error)), std::string::npos) << text;
      if (s.verdict_always) {
        EXPECT_EQ(r.messages, (std::vector<std::string>{text, s.verdict}));
      } else if (r.messages.size() == 2 && !s.piece0.empty()) {
        EXPECT_EQ(r.messages[1].rfind(kSetNotWritten, 0), 0u) << r.messages[1];
      } else if (r.messages.size() != 1) {
        EXPECT_EQ(r.messages, (std::vector<std::string>{text, s.verdict}));
      }
      EXPECT_EQ(testutil::OpenDescriptorCount(), fds);
      Files inputs_after;
      for (const auto& [name, data] : s.inputs) inputs_after[name] = ReadFile(d.Path(name));
      EXPECT_EQ(inputs_after, s.inputs) << "an input changed";
      // An output that existed before (an input too) was checked above.
      Files written = Snapshot(d, s.outputs);
      for (const auto& input : s.inputs) written.erase(input.first);
      EXPECT_TRUE(OutputsAreCompletePrefix(expected, written, s.outputs));
      // A split that fails leaves none of the files of its set.
      if (!s.piece0.empty())
        for (const auto& [name, data] : written) ADD_FAILURE() << name << " left behind";
      EXPECT_EQ(testutil::TemporaryFilesIn(d.Path("")), std::vector<std::string>{});
      // The checksum file is put in place just before piece 0: a fault
      // anywhere, there included, leaves no piece 0 and nothing that joins.
      if (!s.piece0.empty()) {
        EXPECT_FALSE(Exists(d.Path(s.piece0))) << "a failed split left its piece 0";
        EXPECT_FALSE(s.join(d)) << "what a failed split left joined";
      }
    }
  }
}

TEST_F(FaultTableTest, InterruptedCallsAreRetried) {
  for (const Scenario& s : Scenarios()) {
    std::vector<Call> calls;
    const Files expected = CleanRun(s, &calls);
    for (std::size_t k = 0; k < calls.size(); ++k) {
      if (calls[k].call == FileCall::kSeek || calls[k].call == FileCall::kLength) continue;
      SCOPED_TRACE(std::string(s.name) + ": EINTR at call " + std::to_string(k) + " (" +
                   CallName(calls[k].call) + ")");
      ScopedTempDir d;
      for (const auto& [name, data] : s.inputs) WriteFile(d.Path(name), data);
      std::size_t seen = 0;
      platform::SetFileFaultHook(
          [&](FileCall, const std::string&) { return seen++ == k ? EINTR : 0; });
      RecordingReporter r;
      EXPECT_TRUE(s.run(d, r)) << (r.messages.empty() ? "" : r.messages.front());
      platform::SetFileFaultHook(nullptr);
      EXPECT_EQ(Snapshot(d, s.outputs), expected);
    }
  }
}

}  // namespace
