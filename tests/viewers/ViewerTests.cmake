# qor_viewer_widget_test(<name> PACKAGE <Package> SOURCES <files...> [WEBENGINE])
# Widget tests of a viewer package on the offscreen platform: they link the
# package's library, know where the built package file is (PACKAGE_FILE) and
# where the demo files are (DEMO_DIR). WEBENGINE: the tests show web views
# (see qor_add_gtest's WEBENGINE).
include_guard(GLOBAL)

function(qor_viewer_widget_test name)
  cmake_parse_arguments(A "WEBENGINE" "PACKAGE" "SOURCES" ${ARGN})
  if(NOT TARGET ${A_PACKAGE})
    return()
  endif()
  set(env QT_QPA_PLATFORM=offscreen)
  set(webengine)
  if(A_WEBENGINE)
    set(env)
    set(webengine WEBENGINE)
  endif()
  qor_add_gtest(${name} ${webengine} LABELS viewers SOURCES ${A_SOURCES} ${PROJECT_SOURCE_DIR}/tests/viewers/ViewerTestMain.cpp
    LIBS ${A_PACKAGE}Lib ENV ${env} OWN_MAIN)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/viewers)
  qor_test_paths(${name} PACKAGE_FILE "${QOR_PLUGIN_DIR}/$<TARGET_FILE_NAME:${A_PACKAGE}>"
    DEMO_DIR "${PROJECT_SOURCE_DIR}/DemoFiles")
  add_dependencies(${name} ${A_PACKAGE})
endfunction()

# qor_viewer_fuzz_test(<name> SOURCES <fuzz entry and parser sources...> INCLUDES <dirs...>)
# The parser sources are compiled into the target so they are instrumented.
function(qor_viewer_fuzz_test name)
  cmake_parse_arguments(A "" "" "SOURCES;INCLUDES" ${ARGN})
  qor_add_fuzz_test(${name} LABELS viewers SOURCES ${A_SOURCES}
    ${PROJECT_SOURCE_DIR}/plugins/ViewerSupport/text/ViewerText.cpp
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus SECONDS 15)
  if(TARGET ${name})
    target_include_directories(${name} PRIVATE ${A_INCLUDES} ${PROJECT_SOURCE_DIR}/plugins/ViewerSupport/text)
  endif()
endfunction()
