// What a check of a set found: the pieces looked at, the problems, and the
// pieces a checksum file vouched for. Verify fills it; a join's repair adds
// the recovery files' findings to it.
#pragma once

#include <string>
#include <vector>

namespace engine {

struct VerifyReport {
  int pieces = 0;                     // pieces looked at (piece 0 alone when it is no set's)
  int bad = 0;                        // pieces with a problem
  std::vector<std::string> problems;  // one line each, naming the piece or file
  bool digests_checked = false;       // a checksum file was there and read
  // The pieces (paths as the set names them) whose digest the checksum file
  // vouched for: what a check against the recovery files can take as read.
  std::vector<std::string> vouched;
  // Lines that are no problem of the set but worth saying (recovery files
  // that disagree with the checksum file).
  std::vector<std::string> notes;

  bool Good() const { return problems.empty(); }
  // "7 pieces checked, all good" or "7 pieces checked, 2 bad"; "7 pieces
  // checked, digests not checked" when only the checksum file was at fault.
  std::string Summary() const;
};

}  // namespace engine
