# Shared compile settings and helpers for every target of the project.

function(qor_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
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

# A viewer package: a shared library placed in the Plugins folder beside the programs.
function(qor_add_viewer_plugin target)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES
    PREFIX "lib"
    LIBRARY_OUTPUT_DIRECTORY "${QOR_PLUGIN_DIR}")
  qor_set_warnings(${target})
endfunction()

# Copies a folder of shipped data beside the programs at build time.
function(qor_ship_data name source_dir)
  add_custom_target(ship_${name} ALL
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${source_dir}" "${QOR_RUNTIME_DIR}/${name}"
    COMMENT "Copying ${name} beside the programs")
endfunction()
