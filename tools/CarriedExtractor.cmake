# The carried extractor: the stripped extractor program followed by its
# 4-byte little-endian length word. An executable that writes
# self-extracting sets carries it at its very end, where it reads the image
# back at run time.
#
#   vimbrel.stripped  the extractor image, byte for byte what goes into piece 0
#   vimbrel.carried   the image and its length word
#
# carvex_append_extractor(<target>) strips <target> after every link and
# appends vimbrel.carried; a rebuilt extractor relinks the target. Nothing may
# strip the target afterwards (install rules included): stripping would cut
# the image off.

if(CARVEX_SANITIZE)
  # An instrumented extractor is twice the size a carried image may have, and
  # a piece 0 made from it would need the sanitizers' runtime to start: the
  # sanitizer build carries none. Its tests use stand-in images; the real
  # programs are checked under Valgrind in the ordinary build.
  set(CARVEX_EXTRACTOR_IMAGE "" CACHE INTERNAL "No extractor is carried in this build")
  function(carvex_append_extractor target)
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
add_custom_target(vimbrel_carried ALL
  DEPENDS ${CARVEX_EXTRACTOR_IMAGE} ${CARVEX_CARRIED_EXTRACTOR})

# Call in the directory that defines <target> (post-build steps belong there).
function(carvex_append_extractor target)
  add_dependencies(${target} vimbrel_carried)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CARVEX_CARRIED_EXTRACTOR})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_STRIP} --strip-all $<TARGET_FILE:${target}>
    COMMAND carry_extractor append $<TARGET_FILE:${target}> ${CARVEX_CARRIED_EXTRACTOR}
    COMMENT "Appending the carried extractor to ${target}"
    VERBATIM)
endfunction()
