// Splice: a plain set joined back into one file, the piece count taken from
// piece 0's header and the other names built from piece 0's name. The set is
// checked whole before the destination is touched, and the joined file
// replaces the destination only once it is complete.
#include <algorithm>
#include <climits>
#include <string>

#include "engine/ops/CopyLoop.h"
#include "engine/ops/Operations.h"
#include "engine/set/Destination.h"
#include "engine/set/PieceSet.h"
#include "engine/ops/Repair.h"
#include "engine/recovery/RecoveryFiles.h"
#include "engine/set/SetCheck.h"
#include "formats/PieceName.h"
#include "formats/SetFormat.h"

namespace engine {

void Splitter::SplicePieces() {
  const std::string& piece0_name = settings_.source_path;
  if (!formats::EndsWith(piece0_name, "000")) throw OperationError(kMsgInvalidExtension);
  PlaceDestination();
  const std::string& destination = settings_.destination_path;
  if (settings_.keep_existing_destination && ReplacesExistingFile(destination))
    throw OperationError(ExistingFileText(destination));

  // A set found not whole (a piece missing, short, damaged, piece 0 among
  // them) is rebuilt from its recovery files where it has some, and joined
  // again from the rebuilt pieces.
  JoinRepair repair;
  if (settings_.ask_before_rebuilding) repair.AskFirst();
  if (platform::KindOf(piece0_name) == platform::PathKind::kMissing && repair.Worth(piece0_name))
    repair.Rebuild(piece0_name, "join", reporter_);
  try {
    JoinPieces(repair);
  } catch (const OperationStopped&) {
    throw;
  } catch (const OperationError&) {
    if (!repair.Worth(piece0_name)) throw;
    claims_.Release();
    if (!repair.Rebuild(piece0_name, "join", reporter_)) throw;
    JoinPieces(repair);
  }
}

void Splitter::JoinPieces(JoinRepair& repair) {
  const std::string& piece0_name = settings_.source_path;
  platform::File piece0;
  piece0.Open(repair.PathOf(piece0_name), platform::OpenMode::kRead);

  // The header and the pieces, judged before the destination is looked at;
  // piece 0 may be read from its rebuilt copy, its name stays its own.
  SetReading reading = ReadPlainSet(piece0);
  reading.piece0 = reading.base = piece0_name;
  SurveyPieces(reading, repair.Locator());
  if (!reading.Describes()) throw OperationError(kMsgInvalidFormat);
  const SetSurvey& survey = reading.survey;
  if (!survey.Whole()) throw OperationError(survey.RefusalText(piece0_name, "join"));
  const int count = reading.count;
  const std::int64_t piece0_length = reading.piece0_length;
  std::int64_t piece0_remaining = piece0_length - reading.data_start;
  const std::optional<formats::ChecksumList> sums = ChecksumsToVerify(settings_.verify_checksum, piece0_name, reporter_, "Join the set");
  // A set without a checksum file is checked against its recovery files.
  PieceChecker checker(sums, piece0_name, kMsgNoMemory,
                       sums || !settings_.verify_checksum
                           ? std::nullopt
                           : RecoveryDigestsOf(piece0_name, reporter_));
  checker.Add(reading.header.data(), reading.header.size());

  const auto bar_upper =
      static_cast<int>(std::min<std::int64_t>(BlocksPerPiece(piece0_length), INT32_MAX));
  reporter_.SetProgressRange(1, bar_upper);
  reporter_.SetProgressPos(1);
  reporter_.SetProgressStep(1);
  reporter_.SetStatus(piece0_name);

  const std::string& destination_name = settings_.destination_path;
  if (IsRecoveryFileOf(piece0_name, destination_name))
    throw OperationError("Cannot write \"" + destination_name +
                         "\": it is a recovery file of this set, which joining would destroy. "
                         "Choose another destination.");
  // Joining into one of the set's own files would destroy it, missing
  // pieces included.
  const std::string clash = SetFileAt(piece0_name, piece0_name, count, destination_name, &survey);
  if (!clash.empty()) {
    throw OperationError("Cannot write \"" + destination_name + "\": it is " + clash +
                         " of this set, which joining would destroy. Choose another destination.");
  }
  // The pieces are read one after another; no other run may write any of
  // them meanwhile.
  for (int i = 1; i < count; ++i)
    claims_.ClaimExisting(repair.PathOf(formats::PieceName(piece0_name, i)), false);

  platform::File destination;
  destination.Open(destination_name, platform::OpenMode::kReplace, piece0.Permissions() & 0666);
  const std::int64_t piece0_data = std::max<std::int64_t>(piece0_remaining, 0);
  reporter_.BeginRun(piece0_data + survey.NumberedLength());
  reporter_.BeginPiece({0, count, piece0_name, piece0_length});

  const platform::Block block = AllocateTransferBlock(kMsgNoMemory);
  {
    CopyLoop loop(reporter_, piece0, piece0_remaining, CopyLoop::AtEnd::kStop);
    loop.HashInto(checker.ring(), checker.lanes());
    loop.Copy(destination, block.get(), piece0_data);
    piece0.Close();
    checker.EndPiece(piece0_name);
    repair.Release(piece0_name);
  }

  for (int i = 1; i < count; ++i) {
    const std::string name = formats::PieceName(piece0_name, i);
    reporter_.SetStatus(name);
    reporter_.SetProgressPos(1);
    platform::File piece;
    claims_.OpenForReading(piece, repair.PathOf(name));
    const std::int64_t length = piece.Length();
    // Measured whole before the start: a piece that changed since is not
    // the set that was checked.
    if (length != survey.pieces[static_cast<std::size_t>(i)].length)
      throw platform::FileError::Changed(name, "joined");
    reporter_.BeginPiece({i, count, name, length});
    CopyLoop loop(reporter_, piece, length, CopyLoop::AtEnd::kStop);
    loop.HashInto(checker.ring(), checker.lanes());
    loop.Copy(destination, block.get(), length);
    piece.Close();
    checker.EndPiece(name);
    repair.Release(name);
    reporter_.SetProgressPos(bar_upper);
  }

  checker.Finish();
  FinishRun(destination);
}

}  // namespace engine
