# The window's units (Qt): main window, skin pack, desktop shortcut.
# The skin pack is a library of its own so that its tests need no engine.
file(GLOB skinpack_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Pngpack*.cpp)
if(skinpack_sources)
  add_library(skinpack STATIC ${skinpack_sources})
  target_link_libraries(skinpack PUBLIC platform_qt OpenSSL::Crypto)
endif()

file(GLOB window_sources CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/MainWnd*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Misc*.cpp)
if(window_sources)
  add_library(window_units STATIC ${window_sources})
  set_target_properties(window_units PROPERTIES AUTOMOC ON)
  target_link_libraries(window_units PUBLIC engine platform_qt components skinpack Qt6::Widgets OpenSSL::Crypto)
endif()
