# The carried extractor: the stripped extractor program followed by its
# 4-byte little-endian length word. An executable that writes
# self-extracting sets carries it at its very end, where it reads the image
# back at run time.
#
#   vimbrel.stripped      the extractor image, byte for byte what goes into piece 0
#   vimbrel.carried       the image and its length word
#   vimbrel-windows.exe   the extractor for Windows (windows/, a build of its
#                         own with the MinGW-w64 cross compiler)
#   vimbrel-windows.carried  that image and its length word
#   win64/<name>.exe      a Windows program of the splitter, carrying both
#                         images (carvex_carry_windows_program)
#
# carvex_append_extractor(<target>) strips <target> after every link and
# appends vimbrel-windows.carried, then vimbrel.carried: the Linux image and
# its word stay at the very end, where every reader of the one-image layout
# finds them, and the Windows image ends where the Linux image begins. A
# rebuilt extractor relinks the target. Nothing may strip the target
# afterwards (install rules included): stripping would cut the images off.

if(CARVEX_SANITIZE)
  # An instrumented extractor is twice the size a carried image may have, and
  # a piece 0 made from it would need the sanitizers' runtime to start: the
  # sanitizer build carries none. Its tests use stand-in images; the real
  # programs are checked under Valgrind in the ordinary build.
  set(CARVEX_EXTRACTOR_IMAGE "" CACHE INTERNAL "No extractor is carried in this build")
  set(CARVEX_WINDOWS_EXTRACTOR_IMAGE "" CACHE INTERNAL "No extractor is carried in this build")
  function(carvex_append_extractor target)
  endfunction()
  # Nor does it build the Windows programs.
  function(carvex_carry_windows_program name built)
  endfunction()
  return()
endif()

add_executable(carry_extractor ${CMAKE_CURRENT_LIST_DIR}/CarryExtractor.cpp)
target_link_libraries(carry_extractor PRIVATE formats)

set(CARVEX_EXTRACTOR_IMAGE ${CMAKE_BINARY_DIR}/vimbrel.stripped
    CACHE INTERNAL "The stripped extractor program")
set(CARVEX_CARRIED_EXTRACTOR ${CMAKE_BINARY_DIR}/vimbrel.carried
    CACHE INTERNAL "The extractor image followed by its length word")

add_custom_command(
  OUTPUT ${CARVEX_EXTRACTOR_IMAGE} ${CARVEX_CARRIED_EXTRACTOR}
  COMMAND ${CMAKE_STRIP} --strip-all -o ${CARVEX_EXTRACTOR_IMAGE} $<TARGET_FILE:vimbrel>
  COMMAND carry_extractor image ${CARVEX_EXTRACTOR_IMAGE} ${CARVEX_CARRIED_EXTRACTOR}
  DEPENDS vimbrel carry_extractor
  COMMENT "Building the carried extractor"
  VERBATIM)

# --- the extractor for Windows: a second configure of vimbrel/windows with
# the MinGW-w64 toolchain, built whenever this build is (its own build
# decides what is out of date).
find_program(CARVEX_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(CARVEX_MINGW_WINDRES x86_64-w64-mingw32-windres)
if(NOT CARVEX_MINGW_CXX OR NOT CARVEX_MINGW_WINDRES)
  message(FATAL_ERROR "The extractor for Windows needs the MinGW-w64 cross compiler "
          "(x86_64-w64-mingw32-g++-posix and x86_64-w64-mingw32-windres): install the "
          "Debian package g++-mingw-w64-x86-64 (scripts/setup.sh does).")
endif()
include(ExternalProject)
set(windows_build ${CMAKE_BINARY_DIR}/windows)
set(CARVEX_WINDOWS_EXTRACTOR_IMAGE ${CMAKE_BINARY_DIR}/vimbrel-windows.exe
    CACHE INTERNAL "The extractor program for Windows")
set(CARVEX_WINDOWS_CARRIED_EXTRACTOR ${CMAKE_BINARY_DIR}/vimbrel-windows.carried
    CACHE INTERNAL "The extractor image for Windows followed by its length word")
set(windows_launcher)
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(windows_launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
      -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
endif()
ExternalProject_Add(vimbrel_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/vimbrel/windows
  BINARY_DIR ${windows_build}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/vimbrel/windows/Toolchain.cmake
    -DCMAKE_BUILD_TYPE=MinSizeRel
    -DCARVEX_VERSION=${PROJECT_VERSION}
    ${windows_launcher}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${windows_build}/vimbrel.exe ${windows_build}/dialog_probe.exe
                   ${windows_build}/cli/carvex-cli.exe ${windows_build}/carvex/carvex.exe)
set(CARVEX_WINDOWS_DIALOG_PROBE ${windows_build}/dialog_probe.exe
    CACHE INTERNAL "The Windows test driver of the extractor's dialog")

add_custom_command(
  OUTPUT ${CARVEX_WINDOWS_EXTRACTOR_IMAGE} ${CARVEX_WINDOWS_CARRIED_EXTRACTOR}
  COMMAND ${CMAKE_COMMAND} -E copy ${windows_build}/vimbrel.exe ${CARVEX_WINDOWS_EXTRACTOR_IMAGE}
  COMMAND carry_extractor image ${CARVEX_WINDOWS_EXTRACTOR_IMAGE}
          ${CARVEX_WINDOWS_CARRIED_EXTRACTOR}
  DEPENDS vimbrel_windows ${windows_build}/vimbrel.exe carry_extractor
  COMMENT "Building the carried extractor for Windows"
  VERBATIM)

add_custom_target(vimbrel_carried ALL
  DEPENDS ${CARVEX_EXTRACTOR_IMAGE} ${CARVEX_CARRIED_EXTRACTOR}
          ${CARVEX_WINDOWS_EXTRACTOR_IMAGE} ${CARVEX_WINDOWS_CARRIED_EXTRACTOR})

# carvex_carry_windows_program(<name> <built exe>) makes build/win64/<name>.exe
# from <built exe>, a program of the Windows project: stripped, then
# vimbrel-windows.carried and vimbrel.carried appended, the layout of the
# Linux programs. Remade whenever the program or either image changes.
find_program(CARVEX_MINGW_STRIP x86_64-w64-mingw32-strip REQUIRED)
set(CARVEX_WINDOWS_PROGRAMS_DIR ${CMAKE_BINARY_DIR}/win64
    CACHE INTERNAL "The Windows programs, stripped, the carried extractors appended")
function(carvex_carry_windows_program name built)
  set(program ${CARVEX_WINDOWS_PROGRAMS_DIR}/${name}.exe)
  add_custom_command(
    OUTPUT ${program}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CARVEX_WINDOWS_PROGRAMS_DIR}
    COMMAND ${CARVEX_MINGW_STRIP} --strip-all -o ${program} ${built}
    COMMAND carry_extractor append ${program} ${CARVEX_WINDOWS_CARRIED_EXTRACTOR}
            ${CARVEX_CARRIED_EXTRACTOR}
    DEPENDS vimbrel_windows ${built} carry_extractor
            ${CARVEX_WINDOWS_CARRIED_EXTRACTOR} ${CARVEX_CARRIED_EXTRACTOR}
    COMMENT "Appending the carried extractors to ${name}.exe"
    VERBATIM)
  add_custom_target(${name}_win64 ALL DEPENDS ${program})
endfunction()
carvex_carry_windows_program(carvex-cli ${windows_build}/cli/carvex-cli.exe)

# Call in the directory that defines <target> (post-build steps belong there).
function(carvex_append_extractor target)
  add_dependencies(${target} vimbrel_carried)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
               ${CARVEX_CARRIED_EXTRACTOR} ${CARVEX_WINDOWS_CARRIED_EXTRACTOR})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_STRIP} --strip-all $<TARGET_FILE:${target}>
    COMMAND carry_extractor append $<TARGET_FILE:${target}> ${CARVEX_WINDOWS_CARRIED_EXTRACTOR}
            ${CARVEX_CARRIED_EXTRACTOR}
    COMMENT "Appending the carried extractor to ${target}"
    VERBATIM)
endfunction()
