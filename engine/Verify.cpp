/*
 * Checks a set by reading alone. VerifySet has the first piece's header or trailer read, surveys
 * the pieces it describes, then hashes them against the checksum list if one loads. Trouble with
 * one piece becomes a line in the report and the check moves on to the next, while a stop request
 * or a failed block allocation leaves as an exception. Summary puts the finished report into one
 * line.
 */
#include "engine/Verify.h"

#include <optional>
#include <set>

#include "engine/Checksums.h"
#include "engine/Failure.h"
#include "engine/Operations.h"
#include "engine/SetCheck.h"
#include "engine/Sha256.h"
#include "formats/NumberText.h"
#include "formats/PieceName.h"
#include "formats/SetFormat.h"
#include "platform/File.h"
#include "platform/TransferBlock.h"

namespace engine {
namespace {

formats::Sha256Digest DigestOfFile(const std::string& path, char* block, Reporter& reporter) {
  platform::File file;
  file.Open(path, platform::OpenMode::kReadShared);
  Sha256 hash;
  // A read of 0 bytes ends the loop, so an empty file yields the digest of no bytes. The stop
  // request is looked at after each block.
  while (const std::size_t got = file.Read(block, platform::kTransferBlockSize)) {
    hash.Update(block, got);
    reporter.Transferred(static_cast<std::int64_t>(got));
    reporter.StepProgress();
    if (reporter.StopRequested()) throw OperationStopped();
  }
  file.Close();
  return hash.Finish();
}

}  // namespace

std::string VerifyReport::Summary() const {
  std::string text;
  formats::FormatNumber(pieces, text);
  text += pieces == 1 ? " piece checked, " : " pieces checked, ";
  if (Good()) return text + "all good";
  // Problems without a bad piece are what VerifySet leaves when the checksum list alone failed to
  // load.
  if (bad == 0) return text + "digests not checked";
  formats::FormatNumber(bad, text);
  return text + " bad";
}

VerifyReport VerifySet(const std::string& piece0, Reporter& reporter) {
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
  // A first piece that describes no set is the only one counted: "1 piece checked, 1 bad".
  if (!reading.Describes()) {
    report.pieces = 1;
    report.bad = 1;
    return report;
  }
  const SetSurvey& survey = reading.survey;
  // The walk may have ended early (many pieces missing in a row): the count
  // is of the pieces looked at, not of what the header or trailer claims.
  report.pieces = static_cast<int>(survey.pieces.size());

  // Indexes, not a counter: a piece with both a survey problem and a failed digest adds two
  // problem lines but counts once.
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
    // A list that fails to load is a problem of its own and marks no piece bad. With no list the
    // digest pass is skipped and the survey alone decides.
    list = LoadChecksums(piece0);
  } catch (const OperationError& e) {
    report.problems.push_back(e.what());
  }
  if (list) {
    report.digests_checked = true;
    reporter.BeginRun(total);
    const platform::Block block = platform::AllocateBlock(platform::kTransferBlockSize);
    if (block == nullptr) throw OperationError(kMsgNoMemory);
    for (const PieceState& piece : survey.pieces) {
      // These have no bytes to hash and are in |bad| already; a piece with another problem is
      // still read.
      if (piece.problem == PieceProblem::kMissing || piece.problem == PieceProblem::kNotRegular)
        continue;
      reporter.BeginPiece({piece.index, reading.count, piece.name, piece.length});
      try {
        CheckPieceDigest(*list, piece0, piece.name, DigestOfFile(piece.name, block.get(), reporter));
      } catch (const platform::FileError& e) {
        report.problems.push_back(e.Text(kErrorTextMax));
        bad.insert(piece.index);
      } catch (const OperationStopped&) {
        // Caught ahead of OperationError so that a stop ends the whole check and is not listed as
        // this piece's problem.
        throw;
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
