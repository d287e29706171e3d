#include "cli/ErrorLine.h"

#include <utility>

#include "engine/Messages.h"
#include "engine/set/PieceSet.h"

namespace cli {
namespace {

constexpr char kProgram[] = "carvex-cli";

bool EndsInThreeDigits(const std::string& name) {
  if (name.size() < 3) return false;
  for (std::size_t i = name.size() - 3; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

// What a piece 0 candidate would be named from |name|: a numbered piece's
// name with its number cut, or the name and a point.
std::string SetStem(const std::string& name) {
  return EndsInThreeDigits(name) ? name.substr(0, name.size() - 3) : name + ".";
}

struct FoundSet {
  std::string piece0;  // empty when none was found
  engine::SetKind kind = engine::SetKind::kPlain;
};

// The set |input| belongs to: its own when it is a piece 0, else the one
// whose piece 0 its name leads to, NAME.000 or NAME.exe beside NAME.001
// (or beside NAME itself).
FoundSet SetOf(const std::string& input) {
  if (const engine::Piece0Facts facts = engine::ReadPiece0Facts(input); facts.count > 0)
    return {input, facts.kind};
  const std::pair<const char*, engine::SetKind> endings[] = {
      {"000", engine::SetKind::kPlain}, {"exe", engine::SetKind::kSelfExtracting}};
  for (const auto& [ending, kind] : endings) {
    const std::string piece0 = SetStem(input) + ending;
    const engine::Piece0Facts facts = engine::ReadPiece0Facts(piece0);
    if (facts.count > 0 && facts.kind == kind) return {piece0, kind};
  }
  return {};
}

// Where a join refused as not a set should have started, or empty when
// nothing better can be said.
std::string JoinHint(Subcommand subcommand, const std::string& input, const std::string& text) {
  const bool splice = subcommand == Subcommand::kSplice &&
                      (text == engine::kMsgInvalidExtension || text == engine::kMsgInvalidFormat);
  const bool extract = subcommand == Subcommand::kExtract && text == engine::kMsgCorrupted;
  if (!splice && !extract) return {};
  const FoundSet set = SetOf(input);
  if (set.piece0.empty()) {
    // A numbered piece whose piece 0 is not there: still the name to give.
    if (splice && text == engine::kMsgInvalidExtension && EndsInThreeDigits(input))
      return "join a set from its piece 0, " + SetStem(input) + "000";
    return {};
  }
  const engine::SetKind wanted = splice ? engine::SetKind::kPlain : engine::SetKind::kSelfExtracting;
  if (set.kind == wanted) {
    if (set.piece0 == input) return {};
    return std::string(splice ? "join" : "extract") + " a set from its piece 0, " + set.piece0;
  }
  const std::string other = set.kind == engine::SetKind::kPlain
                                ? "a plain set: use splice"
                                : "a self-extracting set: use extract";
  if (set.piece0 == input) return "it is " + other;
  return "its piece 0, " + set.piece0 + ", is " + other;
}

}  // namespace

std::string ErrorLine(Subcommand subcommand, const std::string& input, const std::string& text) {
  std::string line = std::string(kProgram) + ": ";
  // A split's "-" is no file's name: the data came on standard input.
  const bool stream = subcommand == Subcommand::kSplit && input == kStandardInputName;
  const std::string named = stream ? "standard input" : input;
  if (text.find('"') == std::string::npos && text.find(named) == std::string::npos &&
      !named.empty())
    line += named + ": ";
  line += text;
  const std::string hint = JoinHint(subcommand, input, text);
  if (!hint.empty()) line += " (" + hint + ")";
  return line;
}

}  // namespace cli
