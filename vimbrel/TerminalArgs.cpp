/*
 * Turns the argument strings into one TerminalArgs whose kind tells the caller what to do next.
 * The shared option parser does the splitting; its result is then judged in a fixed order: an
 * early help or version request, then a parse fault, then the rules on the destination. The
 * options count only when the kind stays kRun.
 */
#include "vimbrel/TerminalArgs.h"

#include "terminal/Options.h"

namespace vimbrel {
namespace {

// Positions in kOptions: the parse results are asked for by these values, so both lists must keep
// the same order.
enum Choice { kForce, kInfo, kCheck, kHelp, kVersion };

const std::vector<terminal::Option> kOptions = {
    {"force"}, {"info"}, {"check"}, {"help"}, {"version", 'V'}};

TerminalArgs UsageError(std::string text) {
  TerminalArgs result;
  result.kind = TerminalArgs::Kind::kUsageError;
  result.error = std::move(text);
  return result;
}

}  // namespace

TerminalArgs ParseTerminalArgs(const std::vector<std::string>& args) {
  const terminal::ParsedOptions parsed = terminal::ParseOptions(args, kOptions);
  TerminalArgs result;
  // --help and --version answer at once, unless a usage error came first.
  if (const std::optional<int> answer = parsed.FirstBeforeError({kHelp, kVersion})) {
    result.kind = *answer == kHelp ? TerminalArgs::Kind::kHelp : TerminalArgs::Kind::kVersion;
    return result;
  }
  if (parsed.fault != terminal::ParsedOptions::Fault::kNone) return UsageError(parsed.error);
  result.options.force = parsed.Given(kForce);
  result.options.info = parsed.Given(kInfo);
  result.options.check = parsed.Given(kCheck);
  const std::vector<std::string>& operands = parsed.operands;
  // Operands "a b" give the message for 'b', the first one too many.
  if (operands.size() > 1) return UsageError("unexpected argument '" + operands[1] + "'");
  if (!operands.empty()) {
    if (operands[0].empty()) return UsageError("the destination is an empty name");
    // Only a destination beside --info or --check is refused; the two options may be given
    // together.
    if (result.options.info || result.options.check)
      return UsageError("--info and --check write nothing and take no destination");
    // "-" is a file of that name here, as it always was; the file layer
    // would take the bare name for standard output.
    result.options.destination = operands[0] == "-" ? "./-" : operands[0];
  }
  return result;
}

// The program name appears in both usage lines, and the second is indented to line up after
// "Usage: ".
std::string TerminalUsage(const std::string& program) {
  return "Usage: " + program + " [DEST] [--force]\n"
         "       " + program + " --info | --check\n"
         "Rebuilds the file this set holds, from this piece and the numbered pieces\n"
         "beside it, into DEST: by default this piece's name less its extension (a\n"
         "DEST that is a folder gets the file under that name). Missing or damaged\n"
         "pieces are rebuilt from recovery files (.par2) beside the set, if any;\n"
         "the set is left as it was.\n"
         "\n"
         "  --force    replace DEST if it exists\n"
         "  --info     describe the set and whether it is whole; writes nothing\n"
         "  --check    check that every piece is there, of the right length and,\n"
         "             if the checksum file (.sha256) is beside the set, of the right\n"
         "             digest; say what recovery files could rebuild; writes nothing\n"
         "  --help     show this help and exit\n"
         "  --version  show the version and exit\n"
         "\n"
         "Started without arguments where a display opens, it shows its window.\n"
         "Exit status: 0 on success, 1 on failure, 2 on a usage error.\n";
}

}  // namespace vimbrel
