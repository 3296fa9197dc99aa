# One static library per folder of the core. A folder's CMakeLists.txt names its sources and the
# libraries it uses; a library sees only the headers of itself and of what it uses publicly, so an
# include that points the wrong way (up a floor, or to a module it does not depend on) does not
# resolve and the build fails.
#
#   zel_module(groups
#     SOURCES commands.cpp groups.cpp
#     PUBLIC zel_backend zel_domain zel_lib zel_storage   # named in its headers
#     PRIVATE zel_meetings_base)                          # named only in its sources
#
# Each library gets an include root <build>/include-roots/<name> holding one link, <name>, to
# the folder, so "groups/groups.hpp" resolves exactly for the libraries that use zel_groups.
#
# A folder holds one namespace. Where a module spans two floors, its lower floor is the folder
# `base` inside it, a library of its own in the same namespace: zel_module(meetings/base ...)
# builds zel_meetings_base, whose headers are "meetings/base/...". The upper floor sees the lower
# one's headers through its own folder as well, and uses it like any other library.
#
# The modules' order in ZEL_MODULES (CMakeLists.txt) is the layer order: each library uses only
# libraries listed before it, so the list reads from the ground floor up and the libraries form no
# cycle. zel_module refuses, at configure time, a module named in PUBLIC or PRIVATE that the list
# puts after the one being defined (it does not exist yet).
#
# With ZEL_UNITY (the default) a module is compiled as one translation unit: its headers (Asio,
# Beast, the JSON layer) are parsed once per module instead of once per file. Names private to a
# file (anonymous namespaces, file-level usings) must therefore not clash within a module.
set(ZEL_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include-roots)

# One translation unit for all of `target`'s sources (see above).
function(zel_unity target)
  if(ZEL_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE 0)
    # GCC takes a file's anonymous-namespace types as a header's once the file is included in
    # the unity source, and warns about every coroutine frame that holds one.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

function(zel_module folder)
  cmake_parse_arguments(M "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  string(REPLACE "/" "_" name ${folder})
  set(root ${ZEL_INCLUDE_ROOTS}/${name})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  endif()
  zel_check_layer(${folder} ${M_PUBLIC} ${M_PRIVATE})
  set(sources)
  foreach(source ${M_SOURCES})
    if(IS_ABSOLUTE ${source})
      list(APPEND sources ${source})
    else()
      list(APPEND sources ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    endif()
  endforeach()
  add_library(zel_${name} STATIC ${sources})
  target_include_directories(zel_${name} PUBLIC ${root})
  target_link_libraries(zel_${name} PUBLIC ${M_PUBLIC} zel_deps_base PRIVATE ${M_PRIVATE})
  target_compile_definitions(zel_${name} PUBLIC $<$<BOOL:${ZEL_DEV}>:ZEL_DEV_BUILD=1>)
  zel_warnings(zel_${name})
  zel_unity(zel_${name})
  # A module that declares commands takes the command glue's precompiled header (see below).
  foreach(source ${sources})
    if(NOT source MATCHES "\\.cpp$" OR NOT EXISTS ${source})
      continue()
    endif()
    file(STRINGS ${source} glue REGEX "^#include \"lib/command.hpp\"")
    if(glue)
      set_property(GLOBAL APPEND PROPERTY ZEL_COMMAND_GLUE_MODULES zel_${name})
      break()
    endif()
  endforeach()
endfunction()

# Fails unless every module of ZEL_MODULES among `ARGN` (library names) is already defined, that
# is listed before `folder`.
function(zel_check_layer folder)
  foreach(library ${ARGN})
    if(NOT library MATCHES "^zel_" OR TARGET ${library})
      continue()
    endif()
    foreach(module ${ZEL_MODULES})
      string(REPLACE "/" "_" name ${module})
      if(library STREQUAL "zel_${name}")
        message(FATAL_ERROR "src/${folder} uses ${module}, which ZEL_MODULES (CMakeLists.txt) lists "
          "after it: a module uses only the layers below it, so ${module} moves before ${folder} "
          "(or the use goes)")
      endif()
    endforeach()
  endforeach()
endfunction()

# The command glue (lib/command.hpp: the strict JSON layer, Asio's coroutines and the templates
# that read a row's arguments and write its result) is what every module with commands parses
# first, and most of what it parses. With ZEL_PCH it is compiled once, into the precompiled header
# of `zel_command_glue`, which those modules reuse; their flags are the same (the same warnings,
# definitions and global options), as reuse requires. Called once every module exists.
function(zel_command_glue_pch)
  if(NOT ZEL_PCH)
    return()
  endif()
  add_library(zel_command_glue STATIC ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(zel_command_glue PRIVATE zel_lib zel_deps_base)
  target_compile_definitions(zel_command_glue PRIVATE $<$<BOOL:${ZEL_DEV}>:ZEL_DEV_BUILD=1>)
  zel_warnings(zel_command_glue)
  zel_unity(zel_command_glue)
  target_precompile_headers(zel_command_glue PRIVATE
    <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp> <boost/asio/io_context.hpp>
    <boost/asio/thread_pool.hpp> <boost/asio/use_awaitable.hpp> <nlohmann/json.hpp>
    [["lib/command.hpp"]] [["lib/runtime.hpp"]] [["lib/log.hpp"]])
  get_property(modules GLOBAL PROPERTY ZEL_COMMAND_GLUE_MODULES)
  foreach(module ${modules})
    # A module whose system libraries compile it threaded (-pthread, -D_REENTRANT) cannot take
    # the header: the C library's headers in it test _REENTRANT.
    zel_threaded_flags(${module} LINK_LIBRARIES threaded)
    if(NOT threaded)
      target_precompile_headers(${module} REUSE_FROM zel_command_glue)
    endif()
  endforeach()
endfunction()

# Whether `target`'s libraries (`property`: its own LINK_LIBRARIES, then what they pass on) bring
# threaded compile flags; the answer in `out`.
function(zel_threaded_flags target property out)
  get_target_property(libraries ${target} ${property})
  foreach(library ${libraries})
    if(NOT TARGET ${library})
      continue()
    endif()
    get_target_property(options ${library} INTERFACE_COMPILE_OPTIONS)
    get_target_property(definitions ${library} INTERFACE_COMPILE_DEFINITIONS)
    if("${options};${definitions}" MATCHES "pthread|_REENTRANT")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(imported ${library} IMPORTED)
    if(NOT imported)
      zel_threaded_flags(${library} INTERFACE_LINK_LIBRARIES found)
      if(found)
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()
