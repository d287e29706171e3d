// How carvex-cli words a failure: after the program's name, naming the
// file it concerns, and where the engine's fixed text would leave a user
// lost (a numbered piece given to a join, a set of the other kind), with a
// hint at what to do. The window shows the fixed texts as they stand.
#pragma once

#include <string>

#include "cli/CommandLine.h"

namespace cli {

// "carvex-cli: " then |text|, which a run of |subcommand| on |input| showed
// as its failure. A text that names no file itself (the engine quotes
// every name it gives) is put after |input|; a fixed text may gain a hint
// in parentheses. No newline.
std::string ErrorLine(Subcommand subcommand, const std::string& input, const std::string& text);

}  // namespace cli
