# Default resources carried by every updater executable, in the archive appended after
# the ELF image (see Platform/ResourceArchive.h). Resources/CMakeLists.txt registers them;
# updater_embed_resources() appends them to an executable after it is linked.

# updater_add_resource(RAW <id-or-name> <file> [DEPENDS <target>...])
# updater_add_resource(STRINGS <base> <file> [DEPENDS <target>...])  one line per identifier
function(updater_add_resource kind key file)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  if(kind STREQUAL "RAW")
    set_property(GLOBAL APPEND PROPERTY UPDATER_RESOURCE_ARGS --raw ${key} ${file})
  elseif(kind STREQUAL "STRINGS")
    set_property(GLOBAL APPEND PROPERTY UPDATER_RESOURCE_ARGS --strings ${key} ${file})
  else()
    message(FATAL_ERROR "updater_add_resource: unknown kind ${kind}")
  endif()
  set_property(GLOBAL APPEND PROPERTY UPDATER_RESOURCE_FILES ${file})
  if(ARG_DEPENDS)
    set_property(GLOBAL APPEND PROPERTY UPDATER_RESOURCE_TARGETS ${ARG_DEPENDS})
  endif()
endfunction()

# Appends every registered resource to the target's executable after each link.
function(updater_embed_resources target)
  get_property(args GLOBAL PROPERTY UPDATER_RESOURCE_ARGS)
  get_property(deps GLOBAL PROPERTY UPDATER_RESOURCE_TARGETS)
  if(NOT args)
    return()
  endif()
  add_dependencies(${target} resedit ${deps})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:resedit> $<TARGET_FILE:${target}> ${args}
    COMMENT "Embedding resources into ${target}"
    VERBATIM)
endfunction()
