# The portable bundle (scripts/bundle.sh). Each archive holds its executables at the top and,
# beside them, updater-lib/ with every shared library they need that a player's machine
# cannot be assumed to have, and under updater-lib/plugins the Qt plugins the window loads.
#
# Run path: $ORIGIN/updater-lib, written when the executables are linked. Editing it later
# (patchelf) rewrites the ELF layout and loses the resource archive appended after the
# image. DT_RPATH (not DT_RUNPATH) on purpose: it also applies to the dependencies of the
# bundled libraries and of plugins, so the libraries keep their own files untouched, and
# LD_LIBRARY_PATH cannot override it. The folder's name is our own because the updater
# lives in the game's folder, where a game's own lib/ may well be.
set(UPDATER_BUNDLE_LIB updater-lib)
option(UPDATER_BUNDLE "Build for the portable bundle: stripped, Qt plugins only from ${UPDATER_BUNDLE_LIB}/" OFF)

set(updater_bundle_player updater updater-cli)
set(updater_bundle_studio packwright pngpack publish)

foreach(program IN LISTS updater_bundle_player updater_bundle_studio)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES
      BUILD_WITH_INSTALL_RPATH ON
      INSTALL_RPATH "\$ORIGIN/${UPDATER_BUNDLE_LIB}")
    target_link_options(${program} PRIVATE LINKER:--disable-new-dtags)
    if(UPDATER_BUNDLE)
      # Stripped when linked: strip(1) afterwards would drop the appended resources.
      target_link_options(${program} PRIVATE -s)
    endif()
  endif()
endforeach()

if(UPDATER_BUNDLE AND TARGET updater)
  qt_add_resources(updater bundle_qt_conf
    PREFIX /qt/etc
    BASE ${CMAKE_CURRENT_LIST_DIR}/bundle
    FILES ${CMAKE_CURRENT_LIST_DIR}/bundle/qt.conf)
endif()

# What every player's machine has, by soname; everything else the executables and plugins
# need is shipped, and the search does not descend into these:
# - glibc (the floor is the highest symbol version anything in the bundle needs);
# - the C++ runtime, whose ABI only grows: the system's is at least as new as ours;
# - the core X client libraries and the GL dispatch libraries: the X session and the
#   graphics driver come with them, and they must match the driver;
# - fontconfig and FreeType with zlib: they read the system's font configuration and
#   caches, whose format follows the system's own version.
set(UPDATER_BUNDLE_SYSTEM_LIBRARIES
  "^ld-linux" "^libc\\.so" "^libm\\.so" "^libdl\\.so" "^libpthread\\.so" "^librt\\.so" "^libresolv\\.so"
  "^libstdc\\+\\+\\.so" "^libgcc_s\\.so"
  "^libX11\\.so" "^libX11-xcb\\.so" "^libxcb\\.so" "^libXau\\.so" "^libXdmcp\\.so"
  "^libGL\\.so" "^libGLX\\.so" "^libEGL\\.so" "^libOpenGL\\.so" "^libGLdispatch\\.so"
  "^libfontconfig\\.so" "^libfreetype\\.so" "^libz\\.so")

# updater_bundle_install(<component> PROGRAMS <target>... [PLUGINS <path under Qt's plugin folder>...])
function(updater_bundle_install component)
  cmake_parse_arguments(ARG "" "" "PROGRAMS;PLUGINS" ${ARGN})
  set(executables "")
  foreach(program IN LISTS ARG_PROGRAMS)
    if(TARGET ${program})
      install(TARGETS ${program} RUNTIME DESTINATION . COMPONENT ${component})
      list(APPEND executables "$<TARGET_FILE:${program}>")
    endif()
  endforeach()
  set(modules "")
  foreach(plugin IN LISTS ARG_PLUGINS)
    set(file "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}/${plugin}")
    get_filename_component(folder "${plugin}" DIRECTORY)
    install(FILES "${file}" DESTINATION ${UPDATER_BUNDLE_LIB}/plugins/${folder} COMPONENT ${component})
    list(APPEND modules "${file}")
  endforeach()
  install(CODE "
    set(system [=[${UPDATER_BUNDLE_SYSTEM_LIBRARIES}]=])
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

# The window needs the X platform plugin only: no platform theme (the skin draws everything),
# no image format plugins (PNG is built into Qt), no input methods (it takes no text).
set(updater_bundle_plugins "")
if(TARGET updater)
  set(updater_bundle_plugins platforms/libqxcb.so)
endif()
updater_bundle_install(player PROGRAMS ${updater_bundle_player} PLUGINS ${updater_bundle_plugins})
updater_bundle_install(studio PROGRAMS ${updater_bundle_studio})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/Server DESTINATION . COMPONENT studio)
