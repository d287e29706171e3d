#include "engine/Verify.h"

#include <optional>
#include <set>

#include "engine/Checksums.h"
#include "engine/Failure.h"
#include "engine/Operations.h"
#include "engine/SetCheck.h"
#include "engine/Sha256.h"
#include "formats/ChecksumFile.h"
#include "formats/NumberText.h"
#include "formats/PieceName.h"
#include "formats/SetFormat.h"
#include "platform/File.h"
#include "platform/TransferBlock.h"

namespace engine {
namespace {

struct SetShape {
  int count = 0;
  std::string base;  // the name the other pieces are built from
};

// The set's shape from piece 0's own bytes: a plain set's header, else an
// extractor's trailer.
std::optional<SetShape> ReadShape(const std::string& piece0) {
  platform::File file;
  file.Open(piece0, platform::OpenMode::kReadShared);
  char header[formats::kSetHeaderSize] = {};
  const std::size_t got = file.Read(header, sizeof header);
  const formats::SetHeader plain = formats::ReadSetHeader(std::string_view(header, got));
  if (plain.valid && formats::EndsWith(piece0, "000")) return SetShape{plain.count, piece0};
  const std::int64_t length = file.Length();
  if (length < static_cast<std::int64_t>(formats::kTrailerSize)) return std::nullopt;
  formats::Trailer trailer{};
  file.Seek(-static_cast<std::int64_t>(formats::kTrailerSize), platform::SeekFrom::kEnd);
  if (file.Read(trailer.data(), trailer.size()) != trailer.size()) return std::nullopt;
  const formats::TrailerFields fields = formats::DecodeTrailer(trailer);
  if (!fields.valid) return std::nullopt;
  return SetShape{fields.num_pieces, formats::SelfExtractingBaseName(piece0)};
}

formats::Sha256Digest DigestOfFile(const std::string& path, char* block, Reporter& reporter) {
  platform::File file;
  file.Open(path, platform::OpenMode::kReadShared);
  Sha256 hash;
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
  if (bad == 0) return text + "digests not checked";
  formats::FormatNumber(bad, text);
  return text + " bad";
}

VerifyReport VerifySet(const std::string& piece0, Reporter& reporter) {
  VerifyReport report;
  std::optional<SetShape> shape;
  try {
    shape = ReadShape(piece0);
  } catch (const platform::FileError& e) {
    report.problems.push_back(e.Text(kErrorTextMax));
    return report;
  }
  if (!shape || shape->count < 1) {
    report.problems.push_back(std::string(formats::BaseName(piece0)) +
                              ": not the first piece of a set (no set header, no extractor trailer)");
    return report;
  }
  report.pieces = shape->count;

  const SetSurvey survey = SurveySet(piece0, shape->base, shape->count);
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
    reporter.BeginRun(total);
    const platform::Block block = platform::AllocateBlock(platform::kTransferBlockSize);
    if (block == nullptr) throw OperationError(kMsgNoMemory);
    for (const PieceState& piece : survey.pieces) {
      if (piece.problem == PieceProblem::kMissing || piece.problem == PieceProblem::kNotRegular)
        continue;
      reporter.BeginPiece({piece.index, shape->count, piece.name, piece.length});
      try {
        CheckPieceDigest(*list, piece0, piece.name, DigestOfFile(piece.name, block.get(), reporter));
      } catch (const platform::FileError& e) {
        report.problems.push_back(e.Text(kErrorTextMax));
        bad.insert(piece.index);
      } catch (const OperationStopped&) {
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
