# Shared compile settings and helpers for every target of the project.

function(qor_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# qor_pch(<target> <headers...>): precompiled headers for a target with many
# files. With clang and ccache the header is made in each folder and its users
# stay in the compiler cache of every clone of the tree (cmake/qor-pch-launcher).
function(qor_pch target)
  target_precompile_headers(${target} PRIVATE ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  if(CCACHE_PROGRAM)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "${PROJECT_SOURCE_DIR}/cmake/qor-pch-launcher;${CMAKE_SOURCE_DIR};${CCACHE_PROGRAM}")
  endif()
endfunction()

# qor_library_headers(<target>): a library of libs/ shows its headers to its
# users under its folder's name ("settings/unit_Settings.h"), so an include
# says which library it comes from, and only targets that link the library
# find them. The library's own sources include one another bare.
function(qor_library_headers target)
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  set(root "${PROJECT_BINARY_DIR}/library-headers/${target}")
  if(NOT IS_SYMLINK "${root}/${folder}")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${root}/${folder}" SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC "${root}" PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt, in
# name order (directory order is not stable on Linux).
function(qor_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# A viewer package: a shared library in the programs' Plugins folder, which
# finds the plug-in contract library one folder up.
function(qor_add_viewer_plugin target)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES
    PREFIX "lib"
    LIBRARY_OUTPUT_DIRECTORY "${QOR_PLUGIN_DIR}"
    INSTALL_RPATH "$ORIGIN/..")
  qor_set_warnings(${target})
  qor_runtime_target(${target})
  install(TARGETS ${target} LIBRARY DESTINATION "${QOR_INSTALL_LIBDIR}/Plugins")
endfunction()

# qor_viewer_library(<target> SOURCES <files...> [LIBS <libs...>] [INCLUDE <dir>])
# A static library of a viewer package (its reader in core/, a writer of test
# files, or the plug-in with its frame): its folder (or INCLUDE) is public to
# whoever links it, and so are its LIBS.
function(qor_viewer_library target)
  cmake_parse_arguments(A "" "INCLUDE" "SOURCES;LIBS" ${ARGN})
  if(NOT A_INCLUDE)
    set(A_INCLUDE "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_library(${target} STATIC ${A_SOURCES})
  target_include_directories(${target} PUBLIC "${A_INCLUDE}")
  target_link_libraries(${target} PUBLIC ${A_LIBS})
  qor_set_warnings(${target})
endfunction()

# qor_viewer_package(<Package> SOURCES <plug-in and frame files...> LIBS <libs...>
#                    [LIBRARY <name>] [ENTRY <files...>])
# A viewer package in two parts: a static library with the plug-in class and
# its frame (named <Package>Lib unless LIBRARY names it), which tests drive
# without loading the package, and the package module <Package> in the Plugins
# folder whose only sources are its entry points (<Package>Entry.h/.cpp unless
# ENTRY names them). Skipped when the build has no plug-in contract.
function(qor_viewer_package package)
  if(NOT TARGET QORPluginCore)
    return()
  endif()
  cmake_parse_arguments(A "" "LIBRARY" "SOURCES;LIBS;ENTRY" ${ARGN})
  if(NOT A_LIBRARY)
    set(A_LIBRARY ${package}Lib)
  endif()
  if(NOT A_ENTRY)
    set(A_ENTRY ${package}Entry.h ${package}Entry.cpp)
  endif()
  qor_viewer_library(${A_LIBRARY} SOURCES ${A_SOURCES} LIBS ${A_LIBS} QORPluginCore Qt6::Widgets)
  set_target_properties(${A_LIBRARY} PROPERTIES AUTOMOC ON)

  qor_add_viewer_plugin(${package} ${A_ENTRY})
  set_target_properties(${package} PROPERTIES AUTOMOC ON)
  target_link_libraries(${package} PRIVATE ${A_LIBRARY})
endfunction()

# Copies a folder of shipped data into the programs' data folder at build time
# (QOR_DATA_DIR/<name>); the install takes the data folder as it is.
function(qor_ship_data name source_dir)
  add_custom_target(ship_${name} ALL
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${source_dir}" "${QOR_DATA_DIR}/${name}"
    COMMENT "Copying ${name} into the data folder")
  qor_runtime_target(ship_${name})
endfunction()
