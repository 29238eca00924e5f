# Test helpers. Every test carries a CTest label naming its area:
# model, mariadb, webdav, plugins, viewers, mcp, desktop, gui, webengine.

# qor_shared_test_source(<file> [LIBS <libs...>] [INCLUDE <dirs...>])
# A fixture or main() source that several suites list among their SOURCES:
# compiled once (an object library that links LIBS and shows INCLUDE, both
# relative to the current folder), and qor_add_gtest links that library in
# place of the source wherever a suite lists it.
function(qor_shared_test_source file)
  cmake_parse_arguments(A "" "" "LIBS;INCLUDE" ${ARGN})
  get_filename_component(abs "${file}" ABSOLUTE)
  string(MAKE_C_IDENTIFIER "qortestobj_${file}" lib)
  add_library(${lib} OBJECT "${abs}")
  target_link_libraries(${lib} PUBLIC ${A_LIBS})
  set(dirs)
  foreach(dir IN LISTS A_INCLUDE)
    list(APPEND dirs "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
  endforeach()
  target_include_directories(${lib} PUBLIC ${dirs})
  qor_set_warnings(${lib})
  set_property(GLOBAL APPEND PROPERTY QOR_SHARED_TEST_SOURCES "${abs}|${lib}")
endfunction()

# The sources of a suite with the shared ones (qor_shared_test_source) taken
# out: <out_sources> keeps the rest, <out_libs> gets their libraries.
function(qor_split_shared_sources out_sources out_libs)
  get_property(shared GLOBAL PROPERTY QOR_SHARED_TEST_SOURCES)
  set(sources)
  set(libs)
  foreach(src IN LISTS ARGN)
    get_filename_component(abs "${src}" ABSOLUTE)
    set(lib)
    foreach(entry IN LISTS shared)
      string(REPLACE "|" ";" pair "${entry}")
      list(GET pair 0 file)
      if(file STREQUAL abs)
        list(GET pair 1 lib)
        break()
      endif()
    endforeach()
    if(lib)
      list(APPEND libs ${lib})
    else()
      list(APPEND sources "${src}")
    endif()
  endforeach()
  set(${out_sources} ${sources} PARENT_SCOPE)
  set(${out_libs} ${libs} PARENT_SCOPE)
endfunction()

# qor_add_gtest(<name> LABELS <labels...> SOURCES <files...> [LIBS <libs...>]
#               [ENV <VAR=value...>] [FILTER <gtest filter>] [OWN_MAIN])
# One GoogleTest executable; its tests are discovered individually. FILTER
# registers only the matching tests (use it to give tests that need a service
# their own label: register the same sources twice with complementary filters,
# naming the shared executable with TARGET). OWN_MAIN: the sources define main()
# (for example to create a QApplication); otherwise gtest_main is linked.
# WEBENGINE: the tests use Qt WebEngine; they run (and are listed) on a
# virtual X display of their own (cmake/qor-xvfb-run) on the xcb platform, and
# carry the label webengine.
# RESOURCE_LOCK: tests holding the same lock never run at the same time (a
# test that stops a shared service).
function(qor_add_gtest name)
  cmake_parse_arguments(A "OWN_MAIN;WEBENGINE" "FILTER;TARGET;RESOURCE_LOCK" "LABELS;SOURCES;LIBS;ENV" ${ARGN})
  if(NOT A_LABELS)
    message(FATAL_ERROR "qor_add_gtest(${name}): every test needs a LABEL naming its area")
  endif()
  set(exe ${name})
  if(A_TARGET)
    set(exe ${A_TARGET})
  endif()
  if(NOT TARGET ${exe})
    qor_split_shared_sources(sources shared_libs ${A_SOURCES})
    add_executable(${exe} ${sources})
    target_link_libraries(${exe} PRIVATE ${shared_libs} qortestsupport GTest::gtest GTest::gmock ${A_LIBS})
    if(NOT A_OWN_MAIN)
      target_link_libraries(${exe} PRIVATE GTest::gtest_main)
    endif()
    qor_set_warnings(${exe})
    # Suites of several files share one precompiled header of what they all
    # include; two or three files would not earn it back.
    # Batched files (unity build) parse their headers once anyway.
    list(LENGTH sources count)
    if(count GREATER_EQUAL 4 AND NOT CMAKE_UNITY_BUILD)
      set(pch <gtest/gtest.h> <QString> <QStringList> <memory> <string> <vector> <functional>)
      if("${A_LIBS};${shared_libs}" MATCHES "qormodel|qordesktop|qormcp|mcpnotebook|ModelTestSupport")
        list(APPEND pch <unit_DataModel.h>)
      endif()
      qor_pch(${exe} ${pch})
    endif()
    if(A_WEBENGINE)
      set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/cmake/qor-xvfb-run")
    endif()
  endif()
  if(A_WEBENGINE)
    list(APPEND A_LABELS webengine)
    # Chromium refuses its sandbox as root.
    list(APPEND A_ENV QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1)
  endif()
  set(extra)
  if(A_FILTER)
    list(APPEND extra TEST_FILTER "${A_FILTER}")
  endif()
  string(MAKE_C_IDENTIFIER "${name}" id)
  gtest_discover_tests(${exe}
    TEST_PREFIX "${name}."
    TEST_LIST ${id}_TESTS
    ${extra}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
  # Labels and environment are set by a file CTest reads after the discovered
  # tests: passed through gtest_discover_tests' PROPERTIES, a list loses its
  # separators and its second element is taken for a property name.
  set(props_file "${CMAKE_CURRENT_BINARY_DIR}/${id}_properties.cmake")
  set(content "if(${id}_TESTS)\n  set_tests_properties(\${${id}_TESTS} PROPERTIES LABELS \"${A_LABELS}\")\n")
  if(A_ENV)
    string(APPEND content "  set_tests_properties(\${${id}_TESTS} PROPERTIES ENVIRONMENT \"${A_ENV}\")\n")
  endif()
  if(A_RESOURCE_LOCK)
    string(APPEND content "  set_tests_properties(\${${id}_TESTS} PROPERTIES RESOURCE_LOCK \"${A_RESOURCE_LOCK}\")\n")
  endif()
  string(APPEND content "endif()\n")
  file(WRITE "${props_file}" "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props_file}")
endfunction()

# qor_add_gtest_on_backends(<name> LABELS <labels...> [MARIADB_LABELS <labels...>]
#                           <the other arguments of qor_add_gtest, without FILTER>)
# One suite on both database backends (tests/CMakeLists.txt): its tests whose
# name holds "MariaDB" are registered as <name>_mariadb with MARIADB_LABELS
# (mariadb unless given) and need the MariaDB test service; the others as
# <name> with LABELS.
function(qor_add_gtest_on_backends name)
  cmake_parse_arguments(A "OWN_MAIN;WEBENGINE" "TARGET;RESOURCE_LOCK" "LABELS;MARIADB_LABELS;SOURCES;LIBS;ENV" ${ARGN})
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qor_add_gtest_on_backends(${name}): unknown arguments ${A_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT A_MARIADB_LABELS)
    set(A_MARIADB_LABELS mariadb)
  endif()
  set(common SOURCES ${A_SOURCES})
  foreach(flag OWN_MAIN WEBENGINE)
    if(A_${flag})
      list(APPEND common ${flag})
    endif()
  endforeach()
  foreach(key TARGET RESOURCE_LOCK)
    if(A_${key})
      list(APPEND common ${key} ${A_${key}})
    endif()
  endforeach()
  if(A_LIBS)
    list(APPEND common LIBS ${A_LIBS})
  endif()
  if(A_ENV)
    list(APPEND common ENV ${A_ENV})
  endif()
  qor_add_gtest(${name} LABELS ${A_LABELS} ${common} FILTER "-*MariaDB*")
  qor_add_gtest(${name}_mariadb LABELS ${A_MARIADB_LABELS} ${common} FILTER "*MariaDB*")
endfunction()

# qor_test_paths(<target> <NAME> <path> [<NAME> <path>...]): defines each NAME
# as its path relative to the programs' folder (tests and programs are built
# there), for qortest::TreePath() of tests/support/TreePath.h. A path may end
# in a generator expression of a file name ($<TARGET_FILE_NAME:...>). Absolute
# paths in definitions would make every object differ per clone of the tree.
function(qor_test_paths target)
  set(defs)
  while(ARGN)
    list(POP_FRONT ARGN name path)
    file(RELATIVE_PATH rel "${QOR_BIN_DIR}" "${path}")
    list(APPEND defs "${name}=\"${rel}\"")
  endwhile()
  target_compile_definitions(${target} PRIVATE ${defs})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support")
endfunction()

# qor_add_fuzz_test(<name> LABELS <labels...> SOURCES <files...> [LIBS <libs...>]
#                   [CORPUS <dir>...] [SECONDS <n>] [ARGS <libFuzzer flags...>]
#                   [ASAN <AddressSanitizer options...>])
# A libFuzzer target, built only with clang; the test runs it for a short
# bounded time so every test run also fuzzes a little.
# A longer campaign is configured with cache variables:
#   QOR_FUZZ_SECONDS  overrides SECONDS for every target;
#   QOR_FUZZ_RUNS     stops each target after this many inputs instead;
#   QOR_FUZZ_WORKERS  fuzzes with this many processes per target (-fork), whose
#                     inputs libFuzzer adds up in its "#<runs>" lines.
function(qor_add_fuzz_test name)
  cmake_parse_arguments(A "" "SECONDS" "CORPUS;LABELS;SOURCES;LIBS;ARGS;ASAN" ${ARGN})
  if(NOT QOR_BUILD_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  if(NOT A_SECONDS)
    set(A_SECONDS 15)
  endif()
  if(QOR_FUZZ_SECONDS)
    set(A_SECONDS ${QOR_FUZZ_SECONDS})
  endif()
  set(limit_args -max_total_time=${A_SECONDS})
  math(EXPR test_timeout "${A_SECONDS} + 300")
  if(QOR_FUZZ_RUNS)
    # Bounded by the count; a time given as well still caps it.
    set(limit_args -runs=${QOR_FUZZ_RUNS})
    set(test_timeout 604800)
    if(QOR_FUZZ_SECONDS)
      list(APPEND limit_args -max_total_time=${QOR_FUZZ_SECONDS})
      math(EXPR test_timeout "${QOR_FUZZ_SECONDS} + 300")
    endif()
  endif()
  if(QOR_FUZZ_WORKERS AND QOR_FUZZ_WORKERS GREATER 1)
    list(APPEND limit_args -fork=${QOR_FUZZ_WORKERS})
  endif()
  add_executable(${name} ${A_SOURCES})
  # One file per unit: the library files they compile again clash when batched.
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  # -O1 with line tables: what the sanitizers' reports need, at a third less build time.
  target_compile_options(${name} PRIVATE -O1 -gline-tables-only
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  # New inputs go to a corpus folder in the build tree; the seed folder in the
  # source tree is only read.
  set(work "${CMAKE_CURRENT_BINARY_DIR}/${name}-work")
  file(MAKE_DIRECTORY "${work}/corpus")
  set(corpus_args "${work}/corpus")
  list(APPEND corpus_args ${A_CORPUS})
  add_test(NAME fuzz.${name}
    COMMAND ${name} ${limit_args} -rss_limit_mb=2048 -timeout=10 ${A_ARGS} ${corpus_args}
    WORKING_DIRECTORY "${work}")
  set_tests_properties(fuzz.${name} PROPERTIES LABELS "${A_LABELS};fuzz" TIMEOUT ${test_timeout})
  # Freed memory is reused sooner (a use after free within the last 16 MB of
  # frees is still caught) and new blocks are not pre-filled: fresh pages are
  # most of an input's cost under the sanitizer, more so with several running.
  list(PREPEND A_ASAN quarantine_size_mb=16 max_malloc_fill_size=0)
  list(JOIN A_ASAN ":" asan)
  set_property(TEST fuzz.${name} PROPERTY ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=set:${asan}")
endfunction()

# Qt Test names each target's source and build folders in two macros for
# QFINDTESTDATA, which no test here uses; absolute paths on the command line
# would keep the compiler cache from serving a clone of the tree in another folder.
find_package(Qt6 REQUIRED COMPONENTS Test)
get_target_property(qor_qttest_defs Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
list(FILTER qor_qttest_defs EXCLUDE REGEX "^QT_TESTCASE_")
set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS ${qor_qttest_defs})
