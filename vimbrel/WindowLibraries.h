// The X and font libraries that the extractor's window needs are opened only
// when a window is to be shown, so the image starts on servers and in
// containers that have none of them installed. The toolkit's calls into them
// reach small entry points generated at build time from the symbols it uses
// (tools/WindowLibraryShim.cmake); each jumps through a slot filled here.
#pragma once

#include <string>

namespace vimbrel {

// Opens every window library and binds the toolkit's calls to it. Returns an
// empty string on success, else one line naming the library that could not
// be opened and why. Opening them again after success does nothing.
std::string LoadWindowLibraries();

// The table the build writes: library names and function names, each a run
// of NUL-terminated strings, and for each function the index of its library.
namespace window_table {
extern const int kLibraryCount;
extern const char kLibraries[];
extern const int kFunctionCount;
extern const char kFunctions[];
extern const unsigned char kOwners[];
}  // namespace window_table

}  // namespace vimbrel
