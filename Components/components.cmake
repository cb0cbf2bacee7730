# The two skinned controls (Qt).
file(GLOB component_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
if(component_sources)
  add_library(components STATIC ${component_sources})
  set_target_properties(components PROPERTIES AUTOMOC ON)
  target_link_libraries(components PUBLIC platform_qt Qt6::Widgets)
endif()
