# updater_add_tests(TESTS <name>... [SERIAL] LIBRARIES <library>...): each <name>.cpp in the calling
# folder becomes a test program linked with GoogleTest, the test support library and the
# given libraries; its cases are listed at test time, labelled with the folder's name
# (ctest -L engine runs the engine's). Their main function is tests/support/TestMain.cpp.
function(updater_add_tests)
  cmake_parse_arguments(ARG "SERIAL" "" "TESTS;LIBRARIES" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  # SERIAL: tests that time a window manager's answers run while no other test loads the machine.
  set(serial "")
  if(ARG_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  foreach(name ${ARG_TESTS})
    add_executable(${name} ${name}.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} test_support test_main GTest::gtest)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${folder} ${serial})
  endforeach()
endfunction()
