/*
 * Turns the arguments into a ParseResult: a command to run, a request for help or the version, or
 * a usage error with its text. ParseCommandLine finds the subcommand in the first argument, has
 * the terminal option parser read the rest against the table OptionsFor cuts down for it, then
 * checks the values in turn and returns at the first fault. Option values are looked up by
 * position, so the Choice enum and the AllOptions table must stay in step. Size parsing, help and
 * error texts draw on the same label arrays, so the sizes accepted and the sizes listed agree.
 */
#include "cli/CommandLine.h"

#include <array>

#include "engine/recovery/RecoveryWrite.h"
#include "terminal/Options.h"

namespace cli {
namespace {

// --for's default, named in the help as it is on this system (kOwnSystem).
#ifdef _WIN32
#define CARVEX_FOR_CHOICES "linux or windows (the\n                  default)"
#else
// A string literal, so that it joins its neighbours in UsageText; the line break and the 18 spaces
// after it keep the continuation in the column of the option descriptions.
#define CARVEX_FOR_CHOICES "linux (the default) or\n                  windows"
#endif

constexpr char kSuffixMB[] = "MB";
constexpr char kSuffixKB[] = "KB";

struct SubcommandName {
  const char* name;
  Subcommand subcommand;
};

// The count must match the rows: a smaller one fails to compile, a larger one leaves a null name
// for ParseCommandLine to compare with.
constexpr std::array<SubcommandName, 6> kSubcommands = {{
    {"split", Subcommand::kSplit},
    {"sfx", Subcommand::kSfx},
    {"splice", Subcommand::kSplice},
    {"extract", Subcommand::kExtract},
    {"verify", Subcommand::kVerify},
    {"repair", Subcommand::kRepair},
}};

// The subcommands that write a set. ParseCommandLine also goes by this to call the operand SOURCE
// rather than PIECE0 and to apply the rules for standard input.
bool TakesSize(Subcommand s) { return s == Subcommand::kSplit || s == Subcommand::kSfx; }
bool Joins(Subcommand s) { return s == Subcommand::kSplice || s == Subcommand::kExtract; }

ParseResult UsageError(std::string text) {
  ParseResult r;
  r.kind = ParseResult::Kind::kUsageError;
  r.error = std::move(text);
  return r;
}

// carvex-cli's options. Each subcommand reads the ones it takes; the
// hidden --self-path is read for all of them and refused after the
// operands for all but sfx, as it always was.
enum Choice {
  // The order is that of the rows in AllOptions: each value is an index there and in
  // parsed.values, and the number Takes switches on. A new option goes in at the same place in
  // both.
  kSize, kDest, kRecovery, kSelfPath, kFor, kNoChecksum, kNoVerify, kForce, kQuiet, kHelp, kVersion
};

const std::vector<terminal::Option>& AllOptions() {
  static const std::vector<terminal::Option> options = {
      {"size", 0, true},      {"dest", 0, true}, {"recovery", 0, true},
      {"self-path", 0, true, true}, {"for", 0, true},  {"no-checksum"},
      {"no-verify"},          {"force"},         {"quiet", 'q'},
      {"help", 'h'},          {"version", 'V'}};
  return options;
}

bool Takes(Subcommand s, int option) {
  switch (option) {
    case kSize:
    case kRecovery:
    case kNoChecksum:
      return TakesSize(s);
    case kDest:
      return s != Subcommand::kVerify && s != Subcommand::kRepair;
    case kFor:
      return s == Subcommand::kSfx;
    case kNoVerify:
    case kForce:
      return Joins(s);
    // An option added to Choice without a case above lands here and is offered to every
    // subcommand.
    default:
      return true;
  }
}

// The options |subcommand| takes, each at its place in AllOptions(); the
// others are left out, so that they are unknown and no abbreviation can
// stand for them. Without a subcommand: --help and --version alone.
std::vector<terminal::Option> OptionsFor(const Subcommand* subcommand) {
  // A copy, since rows are blanked in it. For repair, places 0 to 2 and 4 to 7 are blanked, while
  // --quiet keeps place 8, so the parsed values can still be read by Choice.
  std::vector<terminal::Option> options = AllOptions();
  for (int i = 0; i < static_cast<int>(options.size()); ++i) {
    const bool taken = subcommand ? Takes(*subcommand, i) : i == kHelp || i == kVersion;
    // An empty name matches no argument: a place kept, not an option.
    if (!taken) options[i] = {""};
  }
  return options;
}

// A count of recovery blocks: decimal digits, 0 to the most a set takes.
std::optional<int> ParseRecovery(const std::string& text) {
  // Four digits at most keep the value within 9999, so the sum below cannot overflow. Leading
  // zeros count as digits: "0010" gives 10, "00010" is refused. A sign or a space is refused as a
  // non-digit.
  if (text.empty() || text.size() > 4) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > engine::kMaxRecoveryBlocks) return std::nullopt;
  return value;
}

}  // namespace

// Matches the whole text against each label with its suffix, so case and spacing count: where 5 is
// an MB label, "5MB" is found but "5mb" and "5 MB" are not. The index returned is the label's
// place in its unit's array, not a number of bytes.
std::optional<SizeChoice> ParseSize(const std::string& text) {
  struct List {
    const std::array<const char*, engine::kNumSizes>& labels;
    const char* suffix;
    engine::Unit unit;
  };
  const List lists[] = {{engine::kSizeLabelsMB, kSuffixMB, engine::Unit::kMB},
                        {engine::kSizeLabelsKB, kSuffixKB, engine::Unit::kKB}};
  for (const List& list : lists) {
    for (int i = 0; i < engine::kNumSizes; ++i) {
      if (text == std::string(list.labels[i]) + list.suffix) return SizeChoice{list.unit, i};
    }
  }
  return std::nullopt;
}

// The MB sizes come first, then the KB ones unless |mb_only|; UsageText relies on that order to
// split the list in two.
std::string AcceptedSizes(bool mb_only) {
  std::string text;
  for (const char* label : engine::kSizeLabelsMB) text += std::string(label) + kSuffixMB + " ";
  if (!mb_only) {
    for (const char* label : engine::kSizeLabelsKB) text += std::string(label) + kSuffixKB + " ";
  }
  // Each label leaves a space behind it, and the last one goes here. The text must not be empty at
  // this point, so there has to be at least one MB label.
  text.pop_back();
  return text;
}

// Laid out for help2man too, which makes the manual page from it: "or:"
// lines are the synopsis, "Commands:" a subsection, "Options:" its own
// section, and every option's description starts in one column, its
// continuation lines under it. "Exit status:" becomes a section of its own
// (packaging/man/help-for-man.sh).
std::string UsageText() {
  const std::string mb = AcceptedSizes(true);
  // The full list begins with the MB list and one space. With "5MB" and "5MB 10KB", cutting 3 + 1
  // characters leaves "10KB".
  const std::string kb = AcceptedSizes(false).substr(mb.size() + 1);
  // The text repeats rules that are coded elsewhere: which subcommand has which option follows
  // Takes, and "MB sizes only" follows the mb_only test in ParseCommandLine. A change there needs
  // one here.
  return "Usage: carvex-cli split SOURCE --size SIZE [OPTION]...\n"
         "  or:  carvex-cli sfx SOURCE --size SIZE [OPTION]...\n"
         "  or:  carvex-cli splice PIECE0 [OPTION]...\n"
         "  or:  carvex-cli extract PIECE0 [OPTION]...\n"
         "  or:  carvex-cli verify PIECE0 [-q]\n"
         "  or:  carvex-cli repair PIECE0 [-q]\n"
         "\n"
         "Cuts a file into a numbered set of pieces and joins such a set again.\n"
         "Every split writes the checksum file NAME.sha256 beside the set, which\n"
         "sha256sum -c checks too; splice, extract and verify check each piece\n"
         "against it. Messages, and a progress bar when standard error is a\n"
         "terminal, go to standard error; the report of verify goes to standard\n"
         "output.\n"
         "\n"
         "Commands:\n"
         "  split    write a plain set NAME.000 (with the set header), NAME.001, ...;\n"
         "           NAME.000 defaults to SOURCE.000. SOURCE - reads standard input,\n"
         "           and --dest is then needed\n"
         "  sfx      write a self-extracting set: NAME.exe (the extractor, the first\n"
         "           slice and a trailer), then NAME.001, NAME.002, ... (the last\n"
         "           three characters of the name replaced, so it needs an\n"
         "           extension); NAME.exe defaults to SOURCE.exe; MB sizes only\n"
         "  splice   join the plain set whose piece 0 is PIECE0 (NAME.000) into NAME\n"
         "  extract  rebuild the file from the self-extracting set whose piece 0 is\n"
         "           PIECE0 (NAME.exe) into NAME, without running it\n"
         "  verify   check the set whose piece 0 is PIECE0 without writing anything:\n"
         "           every piece there and of the right length, and every digest\n"
         "           when the checksum file NAME.sha256 lies beside it; with recovery\n"
         "           files, whether the missing and damaged pieces can be rebuilt\n"
         "  repair   rebuild the missing and damaged pieces of the set whose piece 0\n"
         "           is PIECE0 from its recovery files NAME.par2, NAME.vol*.par2\n"
         "\n"
         "A split that fails or is stopped removes the pieces it wrote; one that\n"
         "replaces an earlier set removes the pieces and recovery files of that\n"
         "set that the new one does not have, naming them. splice and extract\n"
         "rebuild missing or damaged pieces from the recovery files when there\n"
         "are any, and never replace an existing file without --force.\n"
         "\n"
         "Options:\n"
         "  --size SIZE     split, sfx: the piece size, one of\n"
         "                  " + mb + "\n"
         "                  " + kb + "\n"
         "                  (binary units: 5MB is 5,242,880 bytes, 10KB 10,240)\n"
         "  --dest NAME     where to write: piece 0, or the joined file; a NAME\n"
         "                  ending in / is a folder the default name goes into;\n"
         "                  for splice and extract, - is standard output when it\n"
         "                  is not a terminal\n"
         "  --recovery R    split, sfx: also write the PAR 2.0 recovery files\n"
         "                  NAME.par2 and NAME.volXX+YY.par2, which can rebuild any\n"
         "                  R missing or damaged pieces (at most as many as the set\n"
         "                  has pieces); 0, the default, writes none\n"
         "  --for SYSTEM    sfx: the system piece 0 runs on, " CARVEX_FOR_CHOICES "\n"
         "  --no-checksum   split, sfx: write no checksum file\n"
         "  --no-verify     splice, extract: join without checking the checksum file\n"
         "  --force         splice, extract: replace NAME if it exists\n"
         "  -q, --quiet     show no progress bar and no success line; errors and\n"
         "                  warnings are still shown, and verify shows nothing for a\n"
         "                  good set\n"
         "  -h, --help      show this text and exit\n"
         "  -V, --version   show the version and exit\n"
         "Long options may be shortened to any beginning that names one option\n"
         "alone (--rec 2); -- ends the options.\n"
         "\n"
         "Exit status:\n"
         "  0         success\n"
         "  1         the operation failed\n"
         "  2         a usage error\n"
         "  130, 143  stopped by Ctrl-C or SIGTERM, after removing what it had\n"
         "            half written\n";
}

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
  const SubcommandName* found = nullptr;
  for (const SubcommandName& s : kSubcommands) {
    // Only the first argument can be the subcommand, spelled in full. With "--quiet split" nothing
    // is found, and the error names '--quiet' as the unknown subcommand.
    if (!args.empty() && args[0] == s.name) found = &s;
  }
  // Without a subcommand nothing is skipped, so a lone --help still reaches the option parser.
  const std::vector<std::string> rest(args.begin() + (found ? 1 : 0), args.end());
  // Parsed before the subcommand is known to be valid, because help and version must be answered
  // even without one; a fault found here waits in |parsed| until then.
  const terminal::ParsedOptions parsed =
      terminal::ParseOptions(rest, OptionsFor(found ? &found->subcommand : nullptr));
  // --help and --version answer wherever they stand before "--", whatever
  // else is wrong.
  if (const std::optional<int> answer = parsed.FirstGiven({kHelp, kVersion}))
    return ParseResult{
        *answer == kHelp ? ParseResult::Kind::kHelp : ParseResult::Kind::kVersion, {}, {}};
  // This has to come before the next check, which reads args[0].
  if (args.empty())
    return UsageError("missing subcommand (split, sfx, splice, extract, verify or repair)");
  if (found == nullptr) return UsageError("unknown subcommand '" + args[0] + "'");

  // From here |found| is not null. A usage error is returned as a fresh ParseResult, so a
  // half-filled command never leaves with it.
  ParseResult result;
  result.kind = ParseResult::Kind::kRun;
  Command& command = result.command;
  command.subcommand = found->subcommand;
  const std::string verb = found->name;
  // An option that belongs to another subcommand was blanked in the table and so counts as
  // unknown; the verb is added because the same option may be right elsewhere, as --force is for
  // splice but not for verify.
  if (parsed.fault == terminal::ParsedOptions::Fault::kUnknown)
    return UsageError(parsed.error + " for " + verb);
  if (parsed.fault != terminal::ParsedOptions::Fault::kNone) return UsageError(parsed.error);

  // Options the subcommand does not take read as not given here, since their blanked rows match no
  // argument.
  command.no_checksum = parsed.Given(kNoChecksum);
  command.no_verify = parsed.Given(kNoVerify);
  command.force = parsed.Given(kForce);
  command.quiet = parsed.Given(kQuiet);
  command.destination = parsed.values[kDest];
  command.selfPath = parsed.values[kSelfPath];
  const std::optional<std::string>& size_text = parsed.values[kSize];
  const std::optional<std::string>& recovery_text = parsed.values[kRecovery];
  const std::optional<std::string>& system_text = parsed.values[kFor];
  const std::vector<std::string>& operands = parsed.operands;
  if (operands.empty()) {
    const bool takes_source = TakesSize(command.subcommand);
    return UsageError("missing " + std::string(takes_source ? "SOURCE" : "PIECE0") + " for " +
                      verb);
  }
  if (operands.size() > 1) return UsageError("unexpected argument '" + operands[1] + "'");
  command.input = operands[0];
  // Also what lets the check for standard input below call back() on the destination, which needs
  // a non-empty string.
  if (command.destination && command.destination->empty())
    return UsageError("option '--dest' needs a non-empty NAME");
  if (command.selfPath && command.subcommand != Subcommand::kSfx)
    return UsageError("unknown option '--self-path' for " + verb);

  // Without the option, command.recovery keeps the value Command starts with; the same goes for
  // extractor_system below.
  if (recovery_text) {
    const std::optional<int> recovery = ParseRecovery(*recovery_text);
    if (!recovery)
      return UsageError("option '--recovery' needs a count from 0 to " +
                        std::to_string(engine::kMaxRecoveryBlocks) + ", not '" + *recovery_text + "'");
    command.recovery = *recovery;
  }
  if (system_text) {
    if (*system_text == "windows")
      command.extractor_system = engine::ExtractorSystem::kWindows;
    else if (*system_text == "linux")
      command.extractor_system = engine::ExtractorSystem::kLinux;
    else
      return UsageError("unknown system '" + *system_text +
                        "' for --for; accepted: linux windows");
  }

  // Standard input has no name for the pieces to be named after; a
  // self-extracting set's count, at the end of its piece 0, is not written
  // for a stream.
  if (TakesSize(command.subcommand) && command.input == kStandardInputName) {
    if (command.subcommand == Subcommand::kSfx)
      return UsageError("sfx cannot read standard input ('-'): give a file as SOURCE");
    // A destination ending in '/' is only a folder, and the default name to put in it would come
    // from SOURCE: "out/" is refused, "out/a.000" passes.
    if (!command.destination || command.destination->back() == '/')
      return UsageError("a split of standard input ('-') needs --dest NAME for the pieces");
  }
  if (TakesSize(command.subcommand)) {
    if (!size_text) return UsageError("missing --size for " + verb);
    const bool mb_only = command.subcommand == Subcommand::kSfx;
    command.size = ParseSize(*size_text);
    // The order matters: the unit may be read only once the size is known to be there. For sfx a
    // valid KB size such as "10KB" parses but fails on its unit, and the message then lists the MB
    // sizes alone.
    if (!command.size || (mb_only && command.size->unit != engine::Unit::kMB)) {
      return UsageError("unknown size '" + *size_text + "' for " + verb +
                        "; accepted sizes: " + AcceptedSizes(mb_only));
    }
  }
  return result;
}

}  // namespace cli
