# qor_viewer_package(<Package> SOURCES <plug-in and frame files...> LIBS <libs...>)
# A viewer package in two parts: <Package>Lib, a static library with the
# plug-in class and its frame (tests drive it without loading the package),
# and the package module <Package> whose only source, <Package>Entry.h/.cpp in
# the package folder, holds the entry points.
include_guard(GLOBAL)

function(qor_viewer_package package)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${package}Lib STATIC ${A_SOURCES})
  set_target_properties(${package}Lib PROPERTIES AUTOMOC ON)
  target_include_directories(${package}Lib PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${package}Lib PUBLIC ${A_LIBS} QORPluginCore Qt6::Widgets)
  qor_set_warnings(${package}Lib)

  qor_add_viewer_plugin(${package} ${package}Entry.h ${package}Entry.cpp)
  set_target_properties(${package} PROPERTIES AUTOMOC ON)
  target_link_libraries(${package} PRIVATE ${package}Lib)
endfunction()
