# Everything that makes the installed programs at home on a desktop: menu
# entry, the set type, icons, AppStream metadata, manual pages and shell
# completion, and the CPack settings for a Debian package.
#
# Included from the top-level list after the programs' own install rule, so
# GNUInstallDirs and the targets carvex and carvex-cli exist. Nothing here
# strips the programs: they carry the extractor at their very end.

set(CARVEX_APP_ID io.github.carvex.Carvex)
set(carvex_pkg_src ${CMAKE_CURRENT_LIST_DIR})
set(carvex_pkg_out ${CMAKE_BINARY_DIR}/packaging)
set(carvex_datadir ${CMAKE_INSTALL_DATAROOTDIR})
file(MAKE_DIRECTORY ${carvex_pkg_out})

# --- desktop entry, set type, AppStream metadata
install(FILES ${carvex_pkg_src}/${CARVEX_APP_ID}.desktop
        DESTINATION ${carvex_datadir}/applications)
install(FILES ${carvex_pkg_src}/carvex-set.xml
        DESTINATION ${carvex_datadir}/mime/packages RENAME ${CARVEX_APP_ID}.xml)
install(FILES ${carvex_pkg_src}/${CARVEX_APP_ID}.metainfo.xml
        DESTINATION ${carvex_datadir}/metainfo)

# --- icons: every size is rendered from the one drawing
set(CARVEX_ICON_SIZES 16 32 48 64 128 256)
set(carvex_icon_svg ${carvex_pkg_src}/icons/carvex.svg)
find_program(RSVG_CONVERT rsvg-convert)
find_program(IMAGEMAGICK_CONVERT NAMES magick convert)
set(carvex_icon_pngs "")
foreach(size IN LISTS CARVEX_ICON_SIZES)
  set(png ${carvex_pkg_out}/icons/${size}/carvex.png)
  if(RSVG_CONVERT)
    set(render ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${carvex_icon_svg})
  elseif(IMAGEMAGICK_CONVERT)
    set(render ${IMAGEMAGICK_CONVERT} -background none -density 384 ${carvex_icon_svg}
               -resize ${size}x${size} ${png})
  else()
    message(WARNING "Neither rsvg-convert nor ImageMagick was found: no bitmap icons will be installed")
    break()
  endif()
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${carvex_pkg_out}/icons/${size}
    COMMAND ${render}
    DEPENDS ${carvex_icon_svg}
    COMMENT "Rendering the ${size}x${size} icon"
    VERBATIM)
  list(APPEND carvex_icon_pngs ${png})
  # The set type shows the same picture as the program.
  install(FILES ${png} DESTINATION ${carvex_datadir}/icons/hicolor/${size}x${size}/apps
          RENAME ${CARVEX_APP_ID}.png)
  install(FILES ${png} DESTINATION ${carvex_datadir}/icons/hicolor/${size}x${size}/mimetypes
          RENAME application-x-carvex-set.png)
endforeach()
install(FILES ${carvex_icon_svg} DESTINATION ${carvex_datadir}/icons/hicolor/scalable/apps
        RENAME ${CARVEX_APP_ID}.svg)
install(FILES ${carvex_icon_svg} DESTINATION ${carvex_datadir}/icons/hicolor/scalable/mimetypes
        RENAME application-x-carvex-set.svg)

# --- manual pages: carvex's is written by hand (the window has no --help);
# carvex-cli's comes from its own --help and --version, so it cannot drift.
set(carvex_man_pages ${carvex_pkg_out}/man/carvex.1.gz)
add_custom_command(OUTPUT ${carvex_pkg_out}/man/carvex.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${carvex_pkg_out}/man
  COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh ${carvex_pkg_src}/man/carvex.1
          ${carvex_pkg_out}/man/carvex.1.gz
  DEPENDS ${carvex_pkg_src}/man/carvex.1
  COMMENT "Compressing the carvex manual page"
  VERBATIM)
find_program(HELP2MAN help2man)
if(HELP2MAN)
  add_custom_command(OUTPUT ${carvex_pkg_out}/man/carvex-cli.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${carvex_pkg_out}/man
    COMMAND ${HELP2MAN} --no-info --section=1 --include=${carvex_pkg_src}/man/carvex-cli.h2m
            --output=${carvex_pkg_out}/man/carvex-cli.1
            "sh ${carvex_pkg_src}/man/help-for-man.sh $<TARGET_FILE:carvex-cli>"
    COMMAND gzip -9 -n -f ${carvex_pkg_out}/man/carvex-cli.1
    DEPENDS carvex-cli ${carvex_pkg_src}/man/carvex-cli.h2m ${carvex_pkg_src}/man/help-for-man.sh
    COMMENT "Writing the carvex-cli manual page from its --help"
    VERBATIM)
  list(APPEND carvex_man_pages ${carvex_pkg_out}/man/carvex-cli.1.gz)
else()
  message(WARNING "help2man was not found: carvex-cli will have no manual page")
endif()
install(FILES ${carvex_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

add_custom_target(carvex_packaging_files ALL DEPENDS ${carvex_icon_pngs} ${carvex_man_pages})

# --- shell completion
install(FILES ${carvex_pkg_src}/completion/carvex-cli.bash
        DESTINATION ${carvex_datadir}/bash-completion/completions RENAME carvex-cli)
# Debian's zsh looks for packaged functions in /usr/share/zsh/vendor-completions
# (and for local ones in /usr/local/share/zsh/site-functions, zsh's own default).
set(CARVEX_ZSH_COMPLETION_DIR ${carvex_datadir}/zsh/vendor-completions
    CACHE STRING "Where the zsh completion is installed, relative to the prefix")
install(FILES ${carvex_pkg_src}/completion/_carvex-cli DESTINATION ${CARVEX_ZSH_COMPLETION_DIR})

# --- the package's own documents (Debian wants them under the package's name)
set(carvex_changelog_gz ${carvex_pkg_out}/changelog.gz)
add_custom_command(OUTPUT ${carvex_changelog_gz}
  COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh ${carvex_pkg_src}/debian/changelog
          ${carvex_changelog_gz}
  DEPENDS ${carvex_pkg_src}/debian/changelog
  VERBATIM)
add_custom_target(carvex_changelog ALL DEPENDS ${carvex_changelog_gz})
install(FILES ${carvex_pkg_src}/debian/copyright ${carvex_changelog_gz}
        DESTINATION ${carvex_datadir}/doc/carvex)

# --- Debian package: `cpack -G DEB` in the build folder
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME carvex)
set(CPACK_PACKAGE_VENDOR "The Carvex developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cut a file into pieces and join them again")
set(CPACK_PACKAGE_DESCRIPTION
"Carvex cuts a large file into a numbered set of pieces of a chosen size,
from 10 KB to 650 MB, and joins such a set back into the original file.
It can also write a self-extracting set, whose first piece is a small
program that rebuilds the file where Carvex is not installed.

The package holds the window program, carvex, and the command-line tool,
carvex-cli.")
set(CPACK_PACKAGE_CONTACT "The Carvex developers <carvex@users.noreply.github.com>"
    CACHE STRING "Maintainer of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://carvex.github.io/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${carvex_pkg_src}/debian/postinst ${carvex_pkg_src}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# CPACK_STRIP_FILES stays unset: stripping would cut the carried extractor off.
include(CPack)

# --- the Windows setup program and zip, where the build makes the Windows
# programs (the sanitizer build does not)
if(CARVEX_WINDOWS_EXTRACTOR_IMAGE)
  include(${carvex_pkg_src}/windows/Windows.cmake)
endif()
