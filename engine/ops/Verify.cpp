#include "engine/ops/Verify.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "engine/set/Checksums.h"
#include "engine/Failure.h"
#include "engine/Lanes.h"
#include "engine/Messages.h"
#include "engine/set/VerifyReport.h"
#include "engine/set/SetCheck.h"
#include "engine/digest/Sha256.h"
#include "formats/ChecksumFile.h"
#include "formats/NumberText.h"
#include "formats/PieceName.h"
#include "formats/SetFormat.h"
#include "platform/File.h"
#include "platform/TransferBlock.h"

namespace engine {
namespace {

// What hashing one piece came to: its digest, or why it could not be read.
struct PieceDigest {
  formats::Sha256Digest digest{};
  std::string error;
};

// The pieces' digests, one worker per core, each piece read once by the
// worker that takes it, the pieces taken in order. Only the calling thread
// reports: the workers count what they read, and the caller passes that on
// and asks whether to stop. The file layer's table of open files is one
// for the process, so the workers open and close under one lock; their
// reads run side by side.
class ParallelDigests {
 public:
  ParallelDigests(const std::vector<const PieceState*>& pieces, Reporter& reporter)
      : pieces_(pieces), results_(pieces.size()), reporter_(reporter) {}
  ~ParallelDigests() { Stop(); }
  ParallelDigests(const ParallelDigests&) = delete;
  ParallelDigests& operator=(const ParallelDigests&) = delete;

  // Hashes every piece; throws OperationError(kMsgNoMemory) when no worker
  // can be had and OperationStopped when the reporter asks to stop.
  const std::vector<PieceDigest>& Run(int count) {
    if (pieces_.empty()) return results_;
    const int workers = LaneCount(pieces_.size());
    for (int i = 0; i < workers; ++i) {
      platform::Block block = platform::AllocateBlock(platform::kTransferBlockSize);
      if (block == nullptr) break;
      blocks_.push_back(std::move(block));
    }
    // Fewer workers than cores when not every one starts: those started do
    // the work.
    const auto work = [this](int lane) { Work(blocks_[lane].get()); };
    if (threads_.Start(static_cast<int>(blocks_.size()), work) == 0)
      throw OperationError(kMsgNoMemory);
    Report(count);
    Stop();
    return results_;
  }

 private:
  void Work(char* block) {
    for (;;) {
      std::size_t index;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || next_ == pieces_.size()) return;
        index = next_++;
      }
      PieceDigest result;
      try {
        result.digest = DigestOf(pieces_[index]->name, block);
      } catch (const platform::FileError& e) {
        result.error = e.Text(kErrorTextMax);
      } catch (const OperationStopped&) {
        return;
      }
      const std::lock_guard<std::mutex> lock(mutex_);
      results_[index] = std::move(result);
      ++finished_;
      changed_.notify_one();
    }
  }

  formats::Sha256Digest DigestOf(const std::string& path, char* block) {
    platform::File file;
    {
      const std::lock_guard<std::mutex> lock(files_);
      file.Open(path, platform::OpenMode::kReadShared);
    }
    try {
      Sha256 hash;
      while (const std::size_t got = file.Read(block, platform::kTransferBlockSize)) {
        hash.Update(block, got);
        const std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) throw OperationStopped();
        bytes_ += static_cast<std::int64_t>(got);
        ++blocks_read_;
        changed_.notify_one();
      }
      const std::lock_guard<std::mutex> lock(files_);
      file.Close();
      return hash.Finish();
    } catch (...) {
      const std::lock_guard<std::mutex> lock(files_);
      try {
        file.Close();
      } catch (const platform::FileError&) {
        // The piece has failed already.
      }
      throw;
    }
  }

  // On the calling thread until every piece is hashed: each piece as a
  // worker starts it, the bytes and blocks read, and the question whether
  // to stop.
  void Report(int count) {
    std::size_t announced = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (finished_ < pieces_.size()) {
      // By the system clock: a wait by the steady one needs a C library
      // newer than the extractor may ask for.
      changed_.wait_until(lock, std::chrono::system_clock::now() + std::chrono::milliseconds(100));
      const std::size_t started = next_;
      const std::int64_t bytes = std::exchange(bytes_, 0);
      const std::int64_t blocks = std::exchange(blocks_read_, 0);
      lock.unlock();
      for (; announced < started; ++announced) {
        const PieceState& piece = *pieces_[announced];
        reporter_.BeginPiece({piece.index, count, piece.name, piece.length});
      }
      if (bytes > 0) reporter_.Transferred(bytes);
      for (std::int64_t i = 0; i < blocks; ++i) reporter_.StepProgress();
      if (reporter_.StopRequested()) {
        Stop();
        throw OperationStopped();
      }
      lock.lock();
    }
  }

  void Stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    threads_.Join();
  }

  const std::vector<const PieceState*>& pieces_;
  std::vector<PieceDigest> results_;
  Reporter& reporter_;
  std::vector<platform::Block> blocks_;
  LaneThreads threads_;
  std::mutex files_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;
  std::size_t finished_ = 0;
  std::int64_t bytes_ = 0;
  std::int64_t blocks_read_ = 0;
  bool stopping_ = false;
};

}  // namespace

VerifyReport VerifySet(const std::string& piece0, Reporter& reporter,
                       const std::vector<std::string>& known_good) {
  VerifyReport report;
  SetReading reading;
  try {
    platform::File file;
    file.Open(piece0, platform::OpenMode::kReadShared);
    reading = ReadEitherSet(file);
    file.Close();
  } catch (const platform::FileError& e) {
    report.problems.push_back(e.Text(kErrorTextMax));
    return report;
  }
  SurveyPieces(reading);
  const std::string name(formats::BaseName(piece0));
  if (!reading.tagged) {
    report.problems.push_back(name +
                              ": not the first piece of a set (no set header, no extractor trailer)");
  } else if (!reading.Describes()) {
    // The joins refuse this set with the same verdict.
    report.problems.push_back(name + ": " + reading.Verdict() + " (" + reading.flaw + ")");
  }
  if (!reading.Describes()) {
    report.pieces = 1;
    report.bad = 1;
    return report;
  }
  const SetSurvey& survey = reading.survey;
  // The walk may have ended early (many pieces missing in a row): the count
  // is of the pieces looked at, not of what the header or trailer claims.
  report.pieces = static_cast<int>(survey.pieces.size());

  std::set<int> bad;
  std::int64_t total = 0;
  for (const PieceState& piece : survey.pieces) {
    if (piece.problem != PieceProblem::kNone) {
      report.problems.push_back(std::string(formats::BaseName(piece.name)) + ": " + piece.Describe());
      bad.insert(piece.index);
    } else {
      total += piece.length;
    }
  }

  std::optional<formats::ChecksumList> list;
  try {
    list = LoadChecksums(piece0);
  } catch (const OperationError& e) {
    report.problems.push_back(e.what());
  }
  // A checksum file that does not list this piece 0 was written for another
  // set of these names: no piece here is counted good by its digests.
  if (list && !list->Find(formats::BaseName(piece0))) {
    const std::string checksum_name(formats::BaseName(formats::ChecksumFileName(piece0)));
    for (const PieceState& piece : survey.pieces) {
      if (bad.count(piece.index) != 0) continue;
      report.problems.push_back(std::string(formats::BaseName(piece.name)) + ": " +
                                checksum_name + " belongs to another set (it does not list " +
                                std::string(formats::BaseName(piece0)) + ")");
      bad.insert(piece.index);
    }
    report.digests_checked = true;
    list.reset();
  }
  if (list) {
    report.digests_checked = true;
    const std::set<std::string> known(known_good.begin(), known_good.end());
    std::vector<const PieceState*> readable;
    for (const PieceState& piece : survey.pieces) {
      if (piece.problem == PieceProblem::kMissing || piece.problem == PieceProblem::kNotRegular)
        continue;
      if (piece.problem == PieceProblem::kNone && known.count(piece.name) != 0) {
        report.vouched.push_back(piece.name);
        total -= piece.length;
        continue;
      }
      readable.push_back(&piece);
    }
    reporter.BeginRun(total);
    ParallelDigests digests(readable, reporter);
    const std::vector<PieceDigest>& results = digests.Run(reading.count);
    for (std::size_t i = 0; i < readable.size(); ++i) {
      const PieceState& piece = *readable[i];
      try {
        if (!results[i].error.empty()) throw OperationError(results[i].error);
        CheckPieceDigest(*list, piece0, piece.name, results[i].digest);
        if (piece.problem == PieceProblem::kNone) report.vouched.push_back(piece.name);
      } catch (const OperationError& e) {
        report.problems.push_back(e.what());
        bad.insert(piece.index);
      }
    }
  }
  report.bad = static_cast<int>(bad.size());
  return report;
}

}  // namespace engine
