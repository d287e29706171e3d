# Writes the extractor's table of late-bound window functions: one small
# entry point for every function of the X and font libraries that the
# toolkit and the extractor's own code call. Each entry point jumps through a
# slot that vimbrel/WindowLibraries.cpp fills with dlsym once the libraries
# are opened, so the image names none of them as needed and starts where
# they are not installed.
#
#   cmake -DNM=nm -DREADELF=readelf -DOUTPUT=file.cpp
#         -DARCHIVES="a.a;b.a" -DLIBRARIES="libX11.so;libXft.so;..." -P this
#
# The calls are taken from the undefined symbols of ARCHIVES that one of
# LIBRARIES defines; a library is opened by its SONAME, as the loader would.
# A variable of those libraries cannot be bound late, so one used directly
# stops the build.

foreach(input NM READELF OUTPUT ARCHIVES LIBRARIES)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "WindowLibraryShim: ${input} is not set")
  endif()
endforeach()

function(run_tool out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text ERROR_VARIABLE errors
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "WindowLibraryShim: `${ARGN}` failed: ${errors}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Every symbol a library exports, remembered as lib_of_<name> = index.
set(sonames)
set(index 0)
foreach(library IN LISTS LIBRARIES)
  run_tool(dynamic ${READELF} --dynamic ${library})
  if(NOT dynamic MATCHES "\\(SONAME\\)[^[]*\\[([^]]+)\\]")
    message(FATAL_ERROR "WindowLibraryShim: ${library} has no SONAME")
  endif()
  list(APPEND sonames ${CMAKE_MATCH_1})
  run_tool(exports ${NM} --dynamic --defined-only --format=posix ${library})
  string(REGEX MATCHALL "[^\n]+" lines "${exports}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*) ([A-Za-z])")
      if(NOT DEFINED lib_of_${CMAKE_MATCH_1})
        set(lib_of_${CMAKE_MATCH_1} ${index})
        set(kind_of_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
      endif()
    endif()
  endforeach()
  math(EXPR index "${index} + 1")
endforeach()

# The calls into those libraries, each once, in a stable order.
run_tool(undefined ${NM} --undefined-only --format=posix ${ARCHIVES})
string(REGEX MATCHALL "[^\n]+" lines "${undefined}")
set(functions)
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*) [Uw]")
    if(DEFINED lib_of_${CMAKE_MATCH_1})
      list(APPEND functions ${CMAKE_MATCH_1})
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES functions)
list(SORT functions)

set(names "")
set(owners "")
set(entries "")
set(slot 0)
foreach(name IN LISTS functions)
  if(NOT kind_of_${name} MATCHES "^[TtWwi]$")
    message(FATAL_ERROR "WindowLibraryShim: ${name} is a variable of a window library "
                        "(kind ${kind_of_${name}}); only functions can be bound late")
  endif()
  string(APPEND names "\n    \"${name}\\0\"")
  string(APPEND owners "${lib_of_${name}}, ")
  math(EXPR offset "${slot} * 8")
  string(APPEND entries
    "    \".globl ${name}\\n.type ${name}, @function\\n${name}:\\n\"\n"
    "    \"  movq carvex_window_slots+${offset}(%rip), %r11\\n\"\n"
    "    \"  testq %r11, %r11\\n  jz 1f\\n  jmp *%r11\\n\"\n"
    "    \"1: movl $${slot}, %edi\\n  jmp carvex_window_function_missing\\n\"\n")
  math(EXPR slot "${slot} + 1")
endforeach()

set(libraries "")
foreach(soname IN LISTS sonames)
  string(APPEND libraries "\n    \"${soname}\\0\"")
endforeach()
list(LENGTH sonames library_count)

file(WRITE ${OUTPUT}.new "\
// Generated at build time by tools/WindowLibraryShim.cmake: do not edit.
#include \"vimbrel/WindowLibraries.h\"

namespace vimbrel::window_table {

const int kLibraryCount = ${library_count};
const char kLibraries[] =${libraries};
const int kFunctionCount = ${slot};
const char kFunctions[] =${names};
const unsigned char kOwners[] = {${owners}};

}  // namespace vimbrel::window_table

extern \"C\" {
void* carvex_window_slots[${slot}];
}

__asm__(
    \".text\\n\"
${entries}\
    \".previous\\n\");
")
# Written only when it changes, so a rebuilt toolkit archive with the same
# calls does not recompile it.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
