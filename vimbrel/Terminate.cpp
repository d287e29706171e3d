// What ends an extractor when an exception escapes. The library's own
// handler names the exception's type, and to do so carries a whole C++ name
// demangler (some 50 KB of an image); the extractors catch what they
// report, so an escape is a fault with no one to read the type name, and
// they stop at once. Linked into the program itself (not a library), so
// this definition is the one the runtime's default handler calls.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
