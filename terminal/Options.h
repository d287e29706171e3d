// The command line of carvex-cli, the extractor's terminal mode and the
// window program, read against a table of options with getopt_long: long
// options as "--name VALUE" or "--name=VALUE" and by any unambiguous
// abbreviation, short letters, "--" to end the options, and operands ("-"
// among them) anywhere in between, kept in their order.
//
// Nothing is printed and nothing ends the process: a usage error comes back
// as a value, worded for the program to put after its own name.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace terminal {

struct Option {
  // The long name, without "--". An empty one keeps a place in the table
  // for an option a program does not offer this time: it matches nothing.
  const char* name;
  char letter = 0;           // the short option, or 0
  bool takes_value = false;  // a value option may not be given twice
  // An option for tests and tools, left out of the help: it is read only
  // when spelled in full, so no abbreviation stands for it and none that
  // users type is made ambiguous by it.
  bool hidden = false;
};

struct ParsedOptions {
  enum class Fault { kNone, kUnknown, kAmbiguous, kMissingValue, kGivenTwice };

  // Per option of the table, in its order: the value when given ("" for an
  // option without one), and when in the run of the command line it came.
  std::vector<std::optional<std::string>> values;
  std::vector<int> given_at;  // -1 when not given
  std::vector<std::string> operands;
  // The first usage error, in the order of the command line.
  Fault fault = Fault::kNone;
  std::string error;
  int error_at = -1;

  bool Given(int option) const { return values[option].has_value(); }
  // Of |options|, the one given first, if any was.
  std::optional<int> FirstGiven(std::initializer_list<int> options) const;
  // The first of |options| given before any usage error: an option that
  // answers at once (--help) where the program stops reading at the first
  // thing it can act on.
  std::optional<int> FirstBeforeError(std::initializer_list<int> options) const;
};

// Reads |args| (without the program's name) against |table|. The table's
// options are named by their place in it. Reading goes on past a usage
// error, so that an option like --help given after one is still seen.
ParsedOptions ParseOptions(const std::vector<std::string>& args, const std::vector<Option>& table);

}  // namespace terminal
