# Where the build puts what the programs load at run time. The build tree has
# the layout of an installed prefix, and the programs find their files from
# their own folder (libs/folders/QorProgramFolders.h), so a build tree
# and an installed copy behave alike:
#   bin/                 the programs (and, in the build tree only, tests and benchmarks)
#   lib/orvelta3/        the plug-in contract library; Plugins/: the viewer packages
#   share/orvelta3/      icons, page templates, help and shipped data
string(TOLOWER "${PROJECT_NAME}" QOR_PACKAGE_NAME)
set(QOR_INSTALL_BINDIR bin)
set(QOR_INSTALL_LIBDIR "lib/${QOR_PACKAGE_NAME}")
set(QOR_INSTALL_DATADIR "share/${QOR_PACKAGE_NAME}")

set(QOR_BIN_DIR "${CMAKE_BINARY_DIR}/${QOR_INSTALL_BINDIR}")
set(QOR_LIB_DIR "${CMAKE_BINARY_DIR}/${QOR_INSTALL_LIBDIR}")
set(QOR_PLUGIN_DIR "${QOR_LIB_DIR}/Plugins")
set(QOR_DATA_DIR "${CMAKE_BINARY_DIR}/${QOR_INSTALL_DATADIR}")

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${QOR_BIN_DIR}")
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY "${QOR_LIB_DIR}")
set(CMAKE_BUILD_RPATH "${QOR_LIB_DIR}")
file(RELATIVE_PATH QOR_LIB_FROM_BIN "/${QOR_INSTALL_BINDIR}" "/${QOR_INSTALL_LIBDIR}")
file(RELATIVE_PATH QOR_DATA_FROM_BIN "/${QOR_INSTALL_BINDIR}" "/${QOR_INSTALL_DATADIR}")
set(CMAKE_INSTALL_RPATH "$ORIGIN/${QOR_LIB_FROM_BIN}")

# The former single program folder is gone; say so where a script still uses it.
function(qor_runtime_dir_gone variable access)
  if(access MATCHES "READ_ACCESS")
    message(FATAL_ERROR "QOR_RUNTIME_DIR is gone: programs are in QOR_BIN_DIR, viewer packages in "
                        "QOR_PLUGIN_DIR, icons, page templates, help and shipped data in QOR_DATA_DIR")
  endif()
endfunction()
variable_watch(QOR_RUNTIME_DIR qor_runtime_dir_gone)

# `runtime`: everything the programs need at run time and nothing else (no
# tests, benchmarks or fuzz targets); tools/run builds only this.
add_custom_target(runtime)
function(qor_runtime_target)
  add_dependencies(runtime ${ARGN})
endfunction()
