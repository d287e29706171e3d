#include "vimbrel/WindowLibraries.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
// Written by the generated table; one slot for each function, in its order.
extern void* carvex_window_slots[];
[[noreturn]] void carvex_window_function_missing(int slot);
}

namespace vimbrel {
namespace {

// The n-th string of a run of NUL-terminated strings.
const char* NthName(const char* run, int n) {
  for (; n > 0; --n) run += std::strlen(run) + 1;
  return run;
}

bool loaded = false;

}  // namespace

std::string LoadWindowLibraries() {
  using namespace window_table;
  if (loaded) return {};
  std::vector<void*> handles;
  const char* library = kLibraries;
  for (int i = 0; i < kLibraryCount; ++i, library += std::strlen(library) + 1) {
    // Global, so that what these libraries open later themselves binds to
    // the same copies.
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
      const char* why = ::dlerror();
      return std::string("cannot open a window: ") + (why ? why : library);
    }
    handles.push_back(handle);
  }
  // A function an older library lacks stays unbound: the toolkit may never
  // call it, and if it does, its entry point says which one is missing.
  const char* name = kFunctions;
  for (int i = 0; i < kFunctionCount; ++i, name += std::strlen(name) + 1)
    carvex_window_slots[i] = ::dlsym(handles[kOwners[i]], name);
  loaded = true;
  return {};
}

}  // namespace vimbrel

// Reached from an entry point whose slot is empty. Exits at once: the window
// is half made, and the toolkit's exit handlers would call further into it.
extern "C" void carvex_window_function_missing(int slot) {
  const char* name = vimbrel::NthName(vimbrel::window_table::kFunctions, slot);
  std::fprintf(stderr, "cannot go on with the window: %s is %s\n", name,
               vimbrel::loaded ? "missing from this system's X libraries"
                               : "called before the X libraries were opened");
  std::fflush(stderr);
  ::_exit(1);
}
