# One static library per folder of the core. A folder's CMakeLists.txt names its sources and the
# libraries it uses; a library sees only the headers of itself and of what it uses publicly, so an
# include that points the wrong way (up a floor, or to a module it does not depend on) does not
# resolve and the build fails.
#
#   zel_module(grupos
#     SOURCES commands.cpp grupos.cpp
#     PUBLIC zel_backend zel_domain zel_lib zel_storage   # named in its headers
#     PRIVATE zel_meetings_base)                          # named only in its sources
#
# Each library gets an include root <build>/include-roots/<name> holding one link, <name>, to
# the folder, so "grupos/grupos.hpp" resolves exactly for the libraries that use zel_grupos.
#
# A folder holds one namespace. Where a module spans two floors, its lower floor is the folder
# `base` inside it, a library of its own in the same namespace: zel_module(meetings/base ...)
# builds zel_meetings_base, whose headers are "meetings/base/...". The upper floor sees the lower
# one's headers through its own folder as well, and uses it like any other library.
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
endfunction()
