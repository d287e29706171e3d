// A set checked without writing anything: its first piece read as a plain
// set's header or an extractor's trailer, every piece present and of the
// right length, and every piece's digest when the checksum file lies beside
// the set.
#pragma once

#include <string>
#include <vector>

#include "engine/Reporter.h"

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

// |piece0| is a plain set's NAME.000 or a self-extracting piece 0. The
// reporter sees the bytes as they are read, and may stop the check. The
// pieces in |known_good| (paths as in VerifyReport::vouched, from a check of
// this set a moment ago) are taken as vouched for without reading them.
VerifyReport VerifySet(const std::string& piece0, Reporter& reporter,
                       const std::vector<std::string>& known_good = {});

}  // namespace engine
