# Which top-level folder's targets may use which: each folder links and
# includes only from the folders below it, so the layers stay apart.
#   libs/         shared libraries: other libraries and outside packages only
#   Model/        the data layer: libs
#   plugin-core/  the plug-in contract: libs
#   plugins/      viewer packages: plugin-core, libs
#   mcp-server/   the MCP server: Model, plugin-core, libs
#   Desktop/      the desktop program: the above and the viewer packages it shows
# Tests, benchmarks and the other folders are not checked. Within Desktop/ the
# widgets' own rule applies on top (qor_forbid_includes, Desktop/CMakeLists.txt).
set(QOR_LAYER_RULES
  "libs:libs"
  "Model:Model,libs"
  "plugin-core:plugin-core,libs"
  "plugins:plugins,plugin-core,libs"
  "mcp-server:mcp-server,Model,plugin-core,libs"
  "Desktop:Desktop,plugins,Model,plugin-core,libs")
# Layers that never see a widget.
set(QOR_LAYERS_WITHOUT_WIDGETS libs Model)

# The layer (top-level folder) a path lies in; empty outside the checked ones.
function(qor_layer_of path out)
  set(${out} "" PARENT_SCOPE)
  file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${path}")
  if(rel MATCHES "^\\.\\.")
    return()
  endif()
  string(REGEX MATCH "^[^/]+" top "${rel}")
  foreach(rule IN LISTS QOR_LAYER_RULES)
    string(REGEX MATCH "^[^:]+" name "${rule}")
    if(name STREQUAL top)
      set(${out} "${top}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

function(qor_layer_allows layer other out)
  foreach(rule IN LISTS QOR_LAYER_RULES)
    string(REGEX MATCH "^[^:]+" name "${rule}")
    if(name STREQUAL layer)
      string(REGEX REPLACE "^[^:]+:" "" allowed "${rule}")
      string(REPLACE "," ";" allowed "${allowed}")
      if(other IN_LIST allowed)
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(qor_collect_targets dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qor_collect_targets("${sub}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once every folder is configured: a target that links a target of a
# layer above its own, or names an include folder there, stops the configure.
function(qor_check_layers)
  qor_collect_targets("${PROJECT_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(dir ${target} SOURCE_DIR)
    qor_layer_of("${dir}" layer)
    if(NOT layer)
      continue()
    endif()
    set(links)
    foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(value ${target} ${prop})
      if(value)
        list(APPEND links ${value})
      endif()
    endforeach()
    foreach(lib IN LISTS links)
      # $<LINK_ONLY:x> and the like name a target inside.
      string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" lib "${lib}")
      if(lib MATCHES "^Qt6::(Widgets|WebEngineWidgets)$" AND layer IN_LIST QOR_LAYERS_WITHOUT_WIDGETS)
        message(FATAL_ERROR "${target} (${layer}/) links ${lib}: ${layer}/ never shows a widget")
      endif()
      if(NOT TARGET ${lib})
        continue()
      endif()
      get_target_property(imported ${lib} IMPORTED)
      if(imported)
        continue()
      endif()
      get_target_property(lib_dir ${lib} SOURCE_DIR)
      qor_layer_of("${lib_dir}" lib_layer)
      if(NOT lib_layer)
        message(FATAL_ERROR "${target} (${layer}/) links ${lib}, which is no part of the programs")
      endif()
      qor_layer_allows(${layer} ${lib_layer} ok)
      if(NOT ok)
        message(FATAL_ERROR "${target} (${layer}/) links ${lib} (${lib_layer}/): ${layer}/ may not use ${lib_layer}/")
      endif()
    endforeach()
    foreach(prop INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
      get_target_property(incs ${target} ${prop})
      if(NOT incs)
        continue()
      endif()
      foreach(inc IN LISTS incs)
        string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" inc "${inc}")
        if(inc MATCHES "^\\$<" OR NOT IS_ABSOLUTE "${inc}")
          continue()
        endif()
        file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${inc}")
        file(RELATIVE_PATH in_build "${PROJECT_BINARY_DIR}" "${inc}")
        if(rel MATCHES "^\\.\\." OR NOT in_build MATCHES "^\\.\\.")
          continue()
        endif()
        qor_layer_of("${inc}" inc_layer)
        if(NOT inc_layer)
          message(FATAL_ERROR "${target} (${layer}/) includes from ${rel}, which is no part of the programs")
        endif()
        qor_layer_allows(${layer} ${inc_layer} ok)
        if(NOT ok)
          message(FATAL_ERROR "${target} (${layer}/) includes from ${rel}: ${layer}/ may not use ${inc_layer}/")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
