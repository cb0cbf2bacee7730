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

# Appends every registered resource to the target's executable after each link. With
# RUNS_ONLY, each string table is cut to its languages' runs (its first eleven lines), as a
# studio may write its tables: the project's own texts then come from the built-in English.
function(updater_embed_resources target)
  cmake_parse_arguments(ARG "RUNS_ONLY" "" "" ${ARGN})
  get_property(args GLOBAL PROPERTY UPDATER_RESOURCE_ARGS)
  get_property(deps GLOBAL PROPERTY UPDATER_RESOURCE_TARGETS)
  if(NOT args)
    return()
  endif()
  if(ARG_RUNS_ONLY)
    set(cut)
    set(after_strings 0)
    foreach(arg IN LISTS args)
      if(after_strings EQUAL 2)
        file(READ ${arg} table)
        set(run "")
        foreach(line RANGE 1 11)
          string(REGEX MATCH "^[^\n]*\n" first "${table}")
          string(LENGTH "${first}" length)
          string(SUBSTRING "${table}" ${length} -1 table)
          string(APPEND run "${first}")
        endforeach()
        get_filename_component(name ${arg} NAME)
        set(arg ${CMAKE_CURRENT_BINARY_DIR}/${target}-runs-${name})
        file(WRITE ${arg} "${run}")
        set(after_strings 0)
      elseif(after_strings EQUAL 1)
        set(after_strings 2)
      elseif(arg STREQUAL "--strings")
        set(after_strings 1)
      endif()
      list(APPEND cut ${arg})
    endforeach()
    set(args ${cut})
  endif()
  add_dependencies(${target} resedit ${deps})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:resedit> $<TARGET_FILE:${target}> ${args}
    COMMENT "Embedding resources into ${target}"
    VERBATIM)
endfunction()
