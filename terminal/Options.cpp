#include "terminal/Options.h"

#include <getopt.h>

namespace terminal {
namespace {

using Fault = ParsedOptions::Fault;

// getopt_long's answer for an operand, with "-" leading the letters: the
// operands come back in their place, and argv is never reordered.
constexpr int kOperand = 1;
// The long options answer with their place in the table above this, clear
// of every letter.
constexpr int kFirstLong = 256;

std::string LongName(const Option& option) { return std::string("--") + option.name; }

// Whether |args| spell hidden option |option| in full before "--".
bool SpelledInFull(const Option& option, const std::vector<std::string>& args) {
  const std::string name = LongName(option);
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == name || arg.compare(0, name.size() + 1, name + "=") == 0) return true;
  }
  return false;
}

// The options of the table that this command line may name: every one with
// a long name, a hidden one only when it is spelled in full.
std::vector<bool> Offered(const std::vector<Option>& table, const std::vector<std::string>& args) {
  std::vector<bool> offered(table.size());
  for (std::size_t i = 0; i < table.size(); ++i)
    offered[i] = table[i].name[0] != '\0' && (!table[i].hidden || SpelledInFull(table[i], args));
  return offered;
}

// The options whose long name |text| ("--name" or "--name=VALUE") names:
// the one named in full, or every one it abbreviates.
std::vector<int> Named(const std::string& text, const std::vector<Option>& table,
                       const std::vector<bool>& offered) {
  const std::string name = text.substr(2, text.find('=') - 2);
  std::vector<int> found;
  for (int i = 0; i < static_cast<int>(table.size()); ++i) {
    const std::string full = table[i].name;
    if (!offered[i] || name.empty()) continue;
    if (full == name) return {i};
    if (full.compare(0, name.size(), name) == 0) found.push_back(i);
  }
  return found;
}

int ByLetter(int letter, const std::vector<Option>& table) {
  for (int i = 0; i < static_cast<int>(table.size()); ++i) {
    if (table[i].letter != 0 && table[i].letter == letter) return i;
  }
  return -1;
}

}  // namespace

std::optional<int> ParsedOptions::FirstGiven(std::initializer_list<int> options) const {
  std::optional<int> first;
  for (int option : options) {
    if (given_at[option] >= 0 && (!first || given_at[option] < given_at[*first])) first = option;
  }
  return first;
}

std::optional<int> ParsedOptions::FirstBeforeError(std::initializer_list<int> options) const {
  const std::optional<int> first = FirstGiven(options);
  if (first && error_at >= 0 && error_at < given_at[*first]) return std::nullopt;
  return first;
}

ParsedOptions ParseOptions(const std::vector<std::string>& args, const std::vector<Option>& table) {
  ParsedOptions parsed;
  parsed.values.resize(table.size());
  parsed.given_at.assign(table.size(), -1);

  // ':' after the '-': a missing value answers ':' rather than '?'.
  std::string letters = "-:";
  std::vector<option> longs(table.size() + 1);  // ends with a null entry
  const std::vector<bool> offered = Offered(table, args);
  std::size_t listed = 0;
  for (int i = 0; i < static_cast<int>(table.size()); ++i) {
    const Option& o = table[i];
    if (offered[i])
      longs[listed++] = {o.name, o.takes_value ? required_argument : no_argument, nullptr,
                          kFirstLong + i};
    if (o.letter != 0) {
      letters += o.letter;
      if (o.takes_value) letters += ':';
    }
  }

  // getopt_long reads the strings and never writes them; with "-" leading
  // the letters it does not reorder the pointers either.
  std::vector<char*> argv(args.size() + 2, nullptr);
  char program[] = "";
  argv[0] = program;
  for (std::size_t i = 0; i < args.size(); ++i) argv[i + 1] = const_cast<char*>(args[i].c_str());
  const int argc = static_cast<int>(args.size()) + 1;

  int step = 0;
  // The first usage error is the one told: |before| 'what' |after|.
  auto fail = [&](Fault fault, const char* before, const std::string& what,
                  const std::string& after) {
    if (parsed.fault != Fault::kNone) return;
    parsed.fault = fault;
    parsed.error = before + ("'" + what + "'") + after;
    parsed.error_at = step;
  };

  // getopt_long keeps its place in globals, and prints its own complaints
  // unless told not to. optind 0 starts a new reading with the GNU library
  // and with MinGW-w64's (which takes it as its optreset), so the parser can
  // run any number of times in one process.
  opterr = 0;
  optind = 0;
  for (;; ++step) {
    // No reordering: the element being read is the one optind points at
    // (1 before the first call).
    const int at = optind == 0 ? 1 : optind;
    const std::string element = at < argc ? argv[at] : "";
    const int answer = getopt_long(argc, argv.data(), letters.c_str(), longs.data(), nullptr);
    if (answer == -1) break;
    if (answer == kOperand) {
      parsed.operands.push_back(optarg);
      continue;
    }
    const bool is_long = element.compare(0, 2, "--") == 0;
    const int code = answer == ':' ? optopt : answer;
    const int index = code >= kFirstLong ? code - kFirstLong : ByLetter(code, table);
    // A value given to an option that takes none reads as an unknown
    // option: the GNU library answers '?' for it, MinGW-w64's ':'.
    if (answer == '?' || index < 0 || (answer == ':' && !table[index].takes_value)) {
      // An unknown or ambiguous name, an unknown letter, or that value.
      const std::vector<int> named =
          is_long ? Named(element, table, offered) : std::vector<int>{};
      if (named.size() > 1) {
        std::string choices;
        for (int i : named) choices += " " + LongName(table[i]);
        fail(Fault::kAmbiguous, "option ", element.substr(0, element.find('=')),
             " is ambiguous; possibilities:" + choices);
      } else {
        fail(Fault::kUnknown, "unknown option ", element, "");
      }
      continue;
    }
    const Option& option = table[index];
    const std::string name =
        is_long || option.letter == 0 ? LongName(option) : std::string("-") + option.letter;
    if (answer == ':') {
      fail(Fault::kMissingValue, "option ", name, " needs a value");
    } else if (parsed.given_at[index] < 0) {
      parsed.given_at[index] = step;
      parsed.values[index] = option.takes_value ? optarg : "";
    } else if (option.takes_value) {
      // Which of two values was meant cannot be guessed.
      fail(Fault::kGivenTwice, "option ", name, " given twice");
    }
  }
  for (int i = optind; i < argc; ++i) parsed.operands.push_back(argv[i]);
  return parsed;
}

}  // namespace terminal
