# The update engine: no Qt. Every unit in Units/ except the window's ones.
file(GLOB engine_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
list(FILTER engine_sources EXCLUDE REGEX "/(MainWnd|Pngpack|Misc)[^/]*\\.cpp$")
add_library(engine STATIC ${engine_sources})
target_link_libraries(engine PUBLIC platform_core CURL::libcurl BZip2::BZip2 OpenSSL::Crypto pugixml::pugixml)
