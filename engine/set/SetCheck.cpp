/*
 * Reads what piece 0 says of its set and compares it with the files on disk. ReadPlainSet or
 * ReadSelfExtractingSet fills a SetReading and writes a flaw text when the fields cannot be right;
 * SurveyPieces comes next, sends the reading's count and names through SurveySet, and may add a
 * flaw found only from the lengths. Faults of single pieces stay in the survey as PieceProblem
 * values, apart from the flaw, so a caller has to look at both.
 */
#include "engine/set/SetCheck.h"

#include "engine/Messages.h"
#include "engine/Wording.h"
#include "formats/ChecksumFile.h"
#include "formats/NumberText.h"
#include "formats/Par2.h"
#include "platform/Names.h"
#include "formats/PieceName.h"
#include "formats/SetFormat.h"
#include "platform/File.h"

namespace engine {
namespace {

// Judges only presence and file type; SurveySet judges the length, which needs piece 0's. The
// length stays -1 for anything but a regular file.
PieceState Measure(int index, const std::string& name, const PieceLocator& locate) {
  PieceState state;
  state.index = index;
  state.name = name;
  const std::string path = locate ? locate(name) : name;
  std::int64_t length = -1;
  platform::FileStamp stamp;
  const platform::PathKind kind = platform::KindOf(path, &length, &stamp);
  // The device and inode below belong to the path looked at, so they identify the piece's own name
  // only when this is true; PieceIdentity tests it before using them.
  state.seen_at_name = path == name;
  state.device = stamp.device;
  state.inode = stamp.inode;
  if (kind == platform::PathKind::kMissing) {
    state.problem = PieceProblem::kMissing;
  } else if (kind != platform::PathKind::kRegular) {
    state.problem = PieceProblem::kNotRegular;
  } else {
    state.length = length;
  }
  return state;
}

std::string CountText(std::int64_t count) {
  return Counted(count, "piece", "pieces");
}

}  // namespace

std::string PieceState::Describe() const {
  const std::string bytes = Counted(difference, "byte", "bytes");
  switch (problem) {
    case PieceProblem::kNone:
      return {};
    case PieceProblem::kMissing:
      return "missing";
    case PieceProblem::kNotRegular:
      return "not a regular file";
    case PieceProblem::kShort:
      return bytes + " shorter than the others";
    case PieceProblem::kLong:
      return bytes + " longer than the others";
  }
  return {};
}

std::int64_t SetSurvey::NumberedLength() const {
  std::int64_t total = 0;
  // Starts at 1 because piece 0 is not a numbered piece. Lengths of 100, 100, -1 (missing) and 40
  // give 140.
  for (std::size_t i = 1; i < pieces.size(); ++i)
    if (pieces[i].length > 0) total += pieces[i].length;
  return total;
}

bool SetSurvey::Whole() const { return FirstProblem() == nullptr; }

const PieceState* SetSurvey::FirstProblem() const {
  for (const PieceState& piece : pieces)
    if (piece.problem != PieceProblem::kNone) return &piece;
  return nullptr;
}

std::string SetSurvey::RefusalText(const std::string& piece0, const char* verb) const {
  const PieceState* bad = FirstProblem();
  if (bad == nullptr) return {};
  // The verb lands right after "Cannot ", so it must be the bare form, such as "join".
  return std::string("Cannot ") + verb + " \"" + piece0 + "\": the piece \"" + bad->name +
         "\" is " + bad->Describe() + ". The set is not whole; nothing was written.";
}

SetSurvey SurveySet(const std::string& piece0, const std::string& base, int count,
                    const PieceLocator& locate) {
  SetSurvey survey;
  survey.count = count;
  survey.pieces.push_back(Measure(0, piece0, locate));
  // This is -1 when piece 0 is missing or not a regular file; no other piece is then judged by
  // length.
  survey.slice = survey.pieces[0].length;
  int missing_in_a_row = 0;
  // With a count of 9999 and only piece 0 present, pieces 1 to 64 are looked at and the survey
  // holds 65 entries. Any piece found, even a bad one, restarts the run.
  for (int i = 1; i < count && missing_in_a_row < kMissingInARow; ++i) {
    PieceState state = Measure(i, formats::PieceName(base, i), locate);
    missing_in_a_row = state.problem == PieceProblem::kMissing ? missing_in_a_row + 1 : 0;
    if (state.problem == PieceProblem::kNone && survey.slice >= 0) {
      // With a slice of 1000 and a count of 4, a piece 2 of 900 bytes is 100 short, a piece 3 of
      // 900 is fine, and a piece 3 of 1100 is 100 too long.
      const bool last = i == count - 1;
      if (state.length > survey.slice) {
        state.problem = PieceProblem::kLong;
        state.difference = state.length - survey.slice;
      } else if (!last && state.length < survey.slice) {
        state.problem = PieceProblem::kShort;
        state.difference = survey.slice - state.length;
      }
    }
    survey.pieces.push_back(std::move(state));
  }
  return survey;
}

const char* SetReading::Verdict() const {
  return kind == SetKind::kPlain ? kMsgInvalidFormat : kMsgCorrupted;
}

SetReading ReadPlainSet(platform::File& piece0) {
  SetReading reading;
  reading.kind = SetKind::kPlain;
  reading.piece0 = piece0.path();
  reading.base = piece0.path();
  reading.piece0_length = piece0.Length();
  piece0.Seek(0, platform::SeekFrom::kBegin);
  reading.header.resize(formats::kSetHeaderSize);
  // Cut to the bytes really read, so that in a very short file data_start does not count header
  // bytes that are not there.
  reading.header.resize(piece0.Read(reading.header.data(), reading.header.size()));
  const formats::SetHeader header = formats::ReadSetHeader(reading.header);
  reading.tagged = header.tagged;
  reading.count = header.count;
  reading.data_start = static_cast<std::int64_t>(reading.header.size());
  reading.data_end = reading.piece0_length;
  if (!header.tagged)
    reading.flaw = "it does not start with a set header";
  else if (!header.Describes())
    reading.flaw = "the piece count in its header is not four digits from 0001 to 9999";
  return reading;
}

SetReading ReadSelfExtractingSet(platform::File& piece0) {
  SetReading reading;
  reading.kind = SetKind::kSelfExtracting;
  reading.piece0 = piece0.path();
  reading.base = formats::SelfExtractingBaseName(piece0.path());
  reading.piece0_length = piece0.Length();
  const auto trailer_size = static_cast<std::int64_t>(formats::kTrailerSize);
  formats::Trailer bytes{};
  if (reading.piece0_length >= trailer_size) {
    piece0.Seek(-trailer_size, platform::SeekFrom::kEnd);
    // A partial read is thrown away whole, so a trailer is never decoded from a mix of file bytes
    // and zeros.
    if (piece0.Read(bytes.data(), bytes.size()) != bytes.size()) bytes = {};
  }
  const formats::TrailerFields fields = formats::DecodeTrailer(bytes);
  reading.tagged = bytes[0] == formats::kSetTag[0] && bytes[1] == formats::kSetTag[1];
  reading.count = fields.num_pieces;
  reading.data_start = fields.stub_length;
  // Negative when the file is shorter than a trailer; use the range only once Describes() holds.
  reading.data_end = reading.piece0_length - trailer_size;
  if (!reading.tagged) {
    reading.flaw = "it does not end with an extractor trailer";
  } else if (!fields.valid) {
    reading.flaw = "its trailer counts no pieces or gives a negative length";
  } else if (reading.data_start > reading.data_end) {
    reading.flaw = "its trailer gives the extractor a length of " +
                   GroupDigits(reading.data_start) + " bytes, more than the piece holds";
  }
  return reading;
}

SetReading ReadEitherSet(platform::File& piece0) {
  SetReading plain = ReadPlainSet(piece0);
  // A tagged "000" file with a bad count still returns here, so its flaw is told as a plain set's.
  if (plain.tagged && formats::EndsWith(piece0.path(), "000")) return plain;
  return ReadSelfExtractingSet(piece0);
}

void SurveyPieces(SetReading& reading, const PieceLocator& locate) {
  if (!reading.Describes()) return;
  reading.survey = SurveySet(reading.piece0, reading.base, reading.count, locate);
  // Only the pieces before a set's last one fill a slice: a count that
  // ends on a full piece has lost pieces from its end.
  const PieceState& last = reading.survey.pieces.back();
  // With a count of 1 the last piece is piece 0, which always equals the slice, hence the 2. The
  // index test skips a walk that ended early. For a slice of 1000 and a count of 3, a piece 2 of
  // 1000 bytes is a flaw and one of 999 is not.
  if (reading.count >= 2 && last.index == reading.count - 1 &&
      last.problem == PieceProblem::kNone && last.length == reading.survey.slice) {
    reading.flaw = std::string(reading.kind == SetKind::kPlain ? "its header" : "its trailer") +
                   " counts " + CountText(reading.count) + ", but the last of them, \"" +
                   std::string(formats::BaseName(last.name)) +
                   "\", is as long as the first; a set's last piece is always shorter";
  }
}

}  // namespace engine
