# The Windows programs as people get them: a setup program (Carvex.nsi,
# built by makensis) and a plain zip, both in build/win64/ beside the two
# programs they hold.
#
#   carvex-<version>-setup.exe  installs carvex.exe and carvex-cli.exe
#   carvex-<version>-win64.zip  carvex.exe, carvex-cli.exe, README.txt and
#                               copyright.txt, flat: Explorer's "Extract All"
#                               makes the zip's own folder already
#
# Included from packaging/Packaging.cmake in the builds that make the Windows
# programs (not the sanitizer build). The programs go in as they are: they
# end with the extractors they carry.

# Packed only where the build makes both programs.
foreach(program carvex carvex-cli)
  if(NOT TARGET ${program}_win64)
    message(STATUS "No Windows setup program or zip: this build makes no ${program}.exe")
    return()
  endif()
endforeach()

set(carvex_win_pkg_out ${carvex_pkg_out}/windows)
set(carvex_win_programs ${CARVEX_WINDOWS_PROGRAMS_DIR}/carvex.exe
    ${CARVEX_WINDOWS_PROGRAMS_DIR}/carvex-cli.exe)
set(carvex_win_setup ${CARVEX_WINDOWS_PROGRAMS_DIR}/carvex-${PROJECT_VERSION}-setup.exe)
set(carvex_win_zip ${CARVEX_WINDOWS_PROGRAMS_DIR}/carvex-${PROJECT_VERSION}-win64.zip)

find_program(CARVEX_MAKENSIS makensis)
if(NOT CARVEX_MAKENSIS)
  message(FATAL_ERROR "The Windows setup program needs makensis: install the Debian "
          "package nsis (scripts/setup.sh does).")
endif()
find_program(CARVEX_ZIP zip)
if(NOT CARVEX_ZIP)
  message(FATAL_ERROR "The zip of the Windows programs needs zip: install the Debian "
          "package zip (scripts/setup.sh does).")
endif()

# A version resource takes four numbers: 1.2 is 1.2.0.0.
string(REGEX MATCHALL "[0-9]+" carvex_version_quad ${PROJECT_VERSION})
list(LENGTH carvex_version_quad count)
while(count LESS 4)
  list(APPEND carvex_version_quad 0)
  math(EXPR count "${count} + 1")
endwhile()
list(JOIN carvex_version_quad . carvex_version_quad)

# --- the texts, with Windows line ends so that any editor there shows them
file(MAKE_DIRECTORY ${carvex_win_pkg_out})
configure_file(${carvex_pkg_src}/windows/README.txt ${carvex_win_pkg_out}/README.txt
               @ONLY NEWLINE_STYLE CRLF)
configure_file(${carvex_pkg_src}/debian/copyright ${carvex_win_pkg_out}/copyright.txt
               @ONLY NEWLINE_STYLE CRLF)

# --- the setup program's icon: the bitmaps rendered above, in one .ico
set(carvex_nsis_icon)
set(carvex_setup_icon ${carvex_win_pkg_out}/carvex-setup.ico)
if(IMAGEMAGICK_CONVERT AND carvex_icon_pngs)
  add_custom_command(OUTPUT ${carvex_setup_icon}
    COMMAND ${IMAGEMAGICK_CONVERT} ${carvex_icon_pngs} ${carvex_setup_icon}
    DEPENDS ${carvex_icon_pngs}
    COMMENT "Making the setup program's icon"
    VERBATIM)
  set(carvex_nsis_icon -DICON=${carvex_setup_icon})
else()
  set(carvex_setup_icon)
  message(WARNING "ImageMagick was not found: the Windows setup program gets NSIS's own icon")
endif()

# --- the setup program and the zip
add_custom_command(OUTPUT ${carvex_win_setup}
  COMMAND ${CARVEX_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION}
          -DVERSION_QUAD=${carvex_version_quad} -DPROGRAMS=${CARVEX_WINDOWS_PROGRAMS_DIR}
          -DOUTFILE=${carvex_win_setup} ${carvex_nsis_icon}
          ${carvex_pkg_src}/windows/Carvex.nsi
  DEPENDS ${carvex_pkg_src}/windows/Carvex.nsi ${carvex_win_programs} ${carvex_setup_icon}
  COMMENT "Building the Windows setup program"
  VERBATIM)
add_custom_command(OUTPUT ${carvex_win_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${carvex_win_zip}
  COMMAND ${CARVEX_ZIP} -q -X -j -9 ${carvex_win_zip} ${carvex_win_programs}
          ${carvex_win_pkg_out}/README.txt ${carvex_win_pkg_out}/copyright.txt
  DEPENDS ${carvex_win_programs} ${carvex_win_pkg_out}/README.txt
          ${carvex_win_pkg_out}/copyright.txt
  COMMENT "Zipping the Windows programs"
  VERBATIM)
add_custom_target(carvex_windows_packages ALL
  DEPENDS ${carvex_win_setup} ${carvex_win_zip})
add_dependencies(carvex_windows_packages carvex_win64 carvex-cli_win64)
