# The Windows programs' icon (resource 128 of each): every size a desktop
# asks for, rendered from the icons' source into the project's build folder,
# where each program's resource script finds it as "carvex.ico".
find_program(CARVEX_RSVG_CONVERT rsvg-convert)
find_program(CARVEX_MAGICK NAMES magick convert)
if(NOT CARVEX_MAGICK)
  message(FATAL_ERROR "The Windows programs' pictures are made with ImageMagick: install the Debian "
          "package imagemagick (scripts/setup.sh does).")
endif()

set(CARVEX_WINDOWS_ICON ${CMAKE_BINARY_DIR}/carvex.ico)
set(icon_svg ${root}/packaging/icons/carvex.svg)
set(icon_pngs)
foreach(size 16 24 32 48 64 256)
  set(png ${CMAKE_BINARY_DIR}/icon-${size}.png)
  if(CARVEX_RSVG_CONVERT)
    set(render ${CARVEX_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${icon_svg})
  else()
    set(render ${CARVEX_MAGICK} -background none -density 384 ${icon_svg} -resize ${size}x${size}
        ${png})
  endif()
  add_custom_command(OUTPUT ${png} COMMAND ${render} DEPENDS ${icon_svg} VERBATIM)
  list(APPEND icon_pngs ${png})
endforeach()
add_custom_command(OUTPUT ${CARVEX_WINDOWS_ICON}
  COMMAND ${CARVEX_MAGICK} ${icon_pngs} ${CARVEX_WINDOWS_ICON}
  DEPENDS ${icon_pngs}
  COMMENT "Making the Windows programs' icon"
  VERBATIM)

add_custom_target(carvex_icon DEPENDS ${CARVEX_WINDOWS_ICON})
