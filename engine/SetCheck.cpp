/*
 * Measures a set's pieces on disk and words what is wrong with them. SurveySet takes piece 0 as
 * the yardstick, measures the numbered pieces after it and marks those whose length does not fit;
 * the SetSurvey methods then read the result without touching the disk again. A problem found
 * while measuring is kept, since lengths are compared only for pieces that have none.
 */
#include "engine/SetCheck.h"

#include "formats/NumberText.h"
#include "formats/Par2.h"
#include "platform/Names.h"
#include "formats/PieceName.h"
#include "platform/File.h"

namespace engine {
namespace {

// Without a locator the name itself is the path. The length stays -1 unless the piece is a regular
// file.
PieceState Measure(int index, const std::string& name, const PieceLocator& locate) {
  PieceState state;
  state.index = index;
  state.name = name;
  const std::string path = locate ? locate(name) : name;
  std::int64_t length = -1;
  const platform::PathKind kind = platform::KindOf(path, &length);
  if (kind == platform::PathKind::kMissing) {
    state.problem = PieceProblem::kMissing;
  } else if (kind != platform::PathKind::kRegular) {
    state.problem = PieceProblem::kNotRegular;
  } else {
    state.length = length;
  }
  return state;
}

}  // namespace

std::string GroupDigits(std::int64_t value) {
  std::string digits;
  formats::FormatNumber(value < 0 ? -value : value, digits);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 gets one before index
    // 1 (six left) and index 4 (three left). The sign is added last, so it is not counted as a
    // digit.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return value < 0 ? "-" + grouped : grouped;
}

std::string PieceState::Describe() const {
  const std::string bytes = GroupDigits(difference) + (difference == 1 ? " byte" : " bytes");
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
  // Starts at 1 to leave out piece 0; the test above zero keeps the -1 of an unmeasured piece from
  // lowering the sum.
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
  return std::string("Cannot ") + verb + " \"" + piece0 + "\": the piece \"" + bad->name +
         "\" is " + bad->Describe() + ". The set is not whole; nothing was written.";
}

bool IsRecoveryFileOf(const std::string& piece0, const std::string& path) {
  const std::string index = platform::ResolvedPath(formats::Par2IndexName(piece0));
  const std::string resolved = platform::ResolvedPath(path);
  const std::size_t slash = index.rfind('/');
  // Compares the folder part with its slash, so both files must lie under the same folder.
  if (resolved.compare(0, slash + 1, index, 0, slash + 1) != 0) return false;
  const std::string name = resolved.substr(slash + 1);
  // A slash left in the name means a subfolder, which does not count as beside the set.
  return name.find('/') == std::string::npos &&
         formats::IsPar2NameOf(index.substr(slash + 1), name);
}

SetSurvey SurveySet(const std::string& piece0, const std::string& base, int count,
                    const PieceLocator& locate) {
  SetSurvey survey;
  survey.count = count;
  survey.pieces.push_back(Measure(0, piece0, locate));
  survey.slice = survey.pieces[0].length;
  int missing_in_a_row = 0;
  for (int i = 1; i < count && missing_in_a_row < kMissingInARow; ++i) {
    PieceState state = Measure(i, formats::PieceName(base, i), locate);
    // Any piece that is found, even one that is not a regular file, starts the run of missing
    // pieces afresh.
    missing_in_a_row = state.problem == PieceProblem::kMissing ? missing_in_a_row + 1 : 0;
    // When piece 0 could not be measured, slice is -1 and there is nothing to compare with.
    if (state.problem == PieceProblem::kNone && survey.slice >= 0) {
      const bool last = i == count - 1;
      if (state.length > survey.slice) {
        state.problem = PieceProblem::kLong;
        state.difference = state.length - survey.slice;
      } else if (!last && state.length < survey.slice) {
        // Only the last piece may be short: with a slice of 1,000 and a count of 4, 900 bytes are
        // 100 too few for piece 2 but fine for piece 3.
        state.problem = PieceProblem::kShort;
        state.difference = survey.slice - state.length;
      }
    }
    survey.pieces.push_back(std::move(state));
  }
  return survey;
}

}  // namespace engine
