# The portable bundle (scripts/bundle.sh). Each archive holds its executables at the top and,
# beside them, ${UPDATER_BUNDLE_LIB}/ with every shared library they need that a player's
# machine cannot be assumed to have, and under ${UPDATER_BUNDLE_LIB}/plugins the Qt plugins
# the window loads. The root CMakeLists.txt names the programs and calls these functions
# after every target is defined.

# updater_bundle_link(<target>...): the bundle's run path, written when the executables are
# linked: $ORIGIN/${UPDATER_BUNDLE_LIB}. Editing it later (patchelf) rewrites the ELF layout
# and loses the resource archive appended after the image. DT_RPATH (not DT_RUNPATH) on
# purpose: it also applies to the dependencies of the bundled libraries and of plugins, so the
# libraries keep their own files untouched, and LD_LIBRARY_PATH cannot override it. With
# UPDATER_BUNDLE the executables are also stripped when linked: strip(1) afterwards would drop
# the appended resources.
function(updater_bundle_link)
  foreach(program IN LISTS ARGN)
    set_target_properties(${program} PROPERTIES
      BUILD_WITH_INSTALL_RPATH ON
      INSTALL_RPATH "\$ORIGIN/${UPDATER_BUNDLE_LIB}")
    target_link_options(${program} PRIVATE LINKER:--disable-new-dtags)
    if(UPDATER_BUNDLE)
      target_link_options(${program} PRIVATE -s)
    endif()
  endforeach()
endfunction()

# updater_bundle_qt_conf(<target>): with UPDATER_BUNDLE, the window's Qt finds its plugins only
# in the bundle (the qt.conf beside this file, compiled in as a resource).
function(updater_bundle_qt_conf target)
  if(UPDATER_BUNDLE)
    qt_add_resources(${target} bundle_qt_conf
      PREFIX /qt/etc
      BASE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/bundle
      FILES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/bundle/qt.conf)
  endif()
endfunction()

# updater_bundle_install(<component> PROGRAMS <target>... [PLUGINS <path under Qt's plugin folder>...]):
# installs the programs and plugins, and with them every shared library they need except what
# every player's machine has, by soname (the search does not descend into these):
# - glibc (the floor is the highest symbol version anything in the bundle needs);
# - the C++ runtime, whose ABI only grows: the system's is at least as new as ours;
# - the core X client libraries and the GL dispatch libraries: the X session and the
#   graphics driver come with them, and they must match the driver;
# - fontconfig and FreeType with zlib: they read the system's font configuration and
#   caches, whose format follows the system's own version.
function(updater_bundle_install component)
  cmake_parse_arguments(ARG "" "" "PROGRAMS;PLUGINS" ${ARGN})
  set(system_libraries
    "^ld-linux" "^libc\\.so" "^libm\\.so" "^libdl\\.so" "^libpthread\\.so" "^librt\\.so" "^libresolv\\.so"
    "^libstdc\\+\\+\\.so" "^libgcc_s\\.so"
    "^libX11\\.so" "^libX11-xcb\\.so" "^libxcb\\.so" "^libXau\\.so" "^libXdmcp\\.so"
    "^libGL\\.so" "^libGLX\\.so" "^libEGL\\.so" "^libOpenGL\\.so" "^libGLdispatch\\.so"
    "^libfontconfig\\.so" "^libfreetype\\.so" "^libz\\.so")
  set(executables "")
  foreach(program IN LISTS ARG_PROGRAMS)
    install(TARGETS ${program} RUNTIME DESTINATION . COMPONENT ${component})
    list(APPEND executables "$<TARGET_FILE:${program}>")
  endforeach()
  set(modules "")
  foreach(plugin IN LISTS ARG_PLUGINS)
    set(file "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}/${plugin}")
    get_filename_component(folder "${plugin}" DIRECTORY)
    install(FILES "${file}" DESTINATION ${UPDATER_BUNDLE_LIB}/plugins/${folder} COMPONENT ${component})
    list(APPEND modules "${file}")
  endforeach()
  install(CODE "
    set(system [=[${system_libraries}]=])
    file(GET_RUNTIME_DEPENDENCIES
      EXECUTABLES ${executables}
      MODULES ${modules}
      PRE_EXCLUDE_REGEXES \${system}
      RESOLVED_DEPENDENCIES_VAR libraries
      UNRESOLVED_DEPENDENCIES_VAR missing)
    if(missing)
      message(FATAL_ERROR \"Libraries not found: \${missing}\")
    endif()
    # Each library under its soname, as a plain file: one copy, no symbolic links.
    file(MAKE_DIRECTORY \"\${CMAKE_INSTALL_PREFIX}/${UPDATER_BUNDLE_LIB}\")
    foreach(library IN LISTS libraries)
      get_filename_component(name \"\${library}\" NAME)
      file(REAL_PATH \"\${library}\" file)
      message(STATUS \"Bundling: \${name}\")
      file(COPY_FILE \"\${file}\" \"\${CMAKE_INSTALL_PREFIX}/${UPDATER_BUNDLE_LIB}/\${name}\" ONLY_IF_DIFFERENT)
    endforeach()
  " COMPONENT ${component})
endfunction()
