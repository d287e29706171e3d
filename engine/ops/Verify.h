// A set checked without writing anything: its first piece read as a plain
// set's header or an extractor's trailer, every piece present and of the
// right length, and every piece's digest when the checksum file lies beside
// the set.
#pragma once

#include <string>
#include <vector>

#include "engine/Reporter.h"
#include "engine/set/VerifyReport.h"

namespace engine {

// |piece0| is a plain set's NAME.000 or a self-extracting piece 0. The
// reporter sees the bytes as they are read, and may stop the check. The
// pieces in |known_good| (paths as in VerifyReport::vouched, from a check of
// this set a moment ago) are taken as vouched for without reading them.
VerifyReport VerifySet(const std::string& piece0, Reporter& reporter,
                       const std::vector<std::string>& known_good = {});

}  // namespace engine
