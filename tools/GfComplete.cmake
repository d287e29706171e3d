# The Galois-field library of the recovery files, built here as a static
# library from the distribution's source package: the extractors carry it
# (the distribution ships it as a shared library only), and the Windows
# extractor needs it cross-built. scripts/setup.sh fetches and unpacks the
# source package into the folder named in scripts/source-cache.
#
# Include this file at file scope (it enables C), then call
#   carvex_gf_complete(<target>)
# to get a static library <target> whose users find <gf_complete.h>. It works
# with any C compiler CMake has been given: the host's, or MinGW-w64's in the
# Windows extractor's build.
enable_language(C)

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../scripts/source-cache carvex_source_cache LIMIT_COUNT 1)
set(CARVEX_GF_COMPLETE_SOURCE ${carvex_source_cache}/gf-complete CACHE PATH
    "The unpacked source package of the Galois-field library")
if(NOT EXISTS ${CARVEX_GF_COMPLETE_SOURCE}/src/gf_w16.c)
  message(FATAL_ERROR "The source package of the Galois-field library (gf-complete) is "
          "missing from ${CARVEX_GF_COMPLETE_SOURCE}: the extractors carry it for repairing "
          "sets. Run scripts/setup.sh (it adds a deb-src entry and runs apt-get source), or "
          "set CARVEX_GF_COMPLETE_SOURCE to an unpacked copy of it.")
endif()

function(carvex_gf_complete target)
  set(src ${CARVEX_GF_COMPLETE_SOURCE}/src)
  # The files its own build compiles with the vector flags, and the one it
  # keeps apart from them (it calls strcmp, which the compiler would
  # otherwise vectorise too).
  # Only the 16-bit words the recovery files use: GfCompleteWord16.c stands
  # in for the other word sizes.
  set(vector_sources gf.c gf_w16.c gf_rand.c gf_general.c gf_cpu.c)
  list(TRANSFORM vector_sources PREPEND ${src}/)
  add_library(${target} STATIC ${vector_sources} ${src}/gf_method.c
              ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/GfCompleteWord16.c)
  target_include_directories(${target} SYSTEM PUBLIC ${CARVEX_GF_COMPLETE_SOURCE}/include)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 99
                        C_EXTENSIONS ON)
  # The distribution's optimisation level (it builds the library at -O1): at
  # that level the compiler vectorises no loops of its own, so the vector
  # instructions stay in the library's own paths, which run only where
  # gf_cpu.c finds the processor able.
  # Set, not added to: the options of our own code (warnings, sanitizers,
  # the fuzzer's instrumentation for clang) are not this library's, which
  # may be compiled by another compiler than ours.
  # Each function and table in a section of its own, so a program linked
  # with --gc-sections leaves out what it never calls. No unwind tables: the
  # library is C and calls nothing of ours, so no exception ever passes
  # through it (a debugger still finds its frames in the debug information).
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS -O1 -w -ffunction-sections
               -fdata-sections -fno-asynchronous-unwind-tables -fno-unwind-tables)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    # Every x86 variant its configure script enables for a compiler that
    # has them; gf_cpu.c chooses among them at run time.
    set(vector_flags -msse -DINTEL_SSE -msse2 -DINTEL_SSE2 -msse3 -DINTEL_SSE3
        -mssse3 -DINTEL_SSSE3 -mpclmul -DINTEL_SSE4_PCLMUL -msse4.1 -DINTEL_SSE4
        -msse4.2 -DINTEL_SSE4)
    set_property(SOURCE ${vector_sources} TARGET_DIRECTORY ${target}
                 APPEND PROPERTY COMPILE_OPTIONS ${vector_flags})
  endif()
  if(WIN32)
    target_compile_options(${target} PRIVATE
      -include ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/GfCompleteWindows.h)
  endif()
endfunction()
