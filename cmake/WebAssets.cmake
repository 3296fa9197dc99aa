# Builds the web interface (npm / Vite) and compiles its files into the executable,
# Brotli-compressed, with the SHA-256 hashes of its scripts. Nothing of dist/ is read at run time.
set(ZEL_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${ZEL_GENERATED_DIR})

add_executable(embed_assets ${PROJECT_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)
zel_warnings(embed_assets)

set(ZEL_WEB_DIST ${PROJECT_BINARY_DIR}/web-dist)
find_program(NPM_PROGRAM npm)
if(ZEL_WEB AND NPM_PROGRAM AND EXISTS ${PROJECT_SOURCE_DIR}/web/package.json)
  file(GLOB_RECURSE ZEL_WEB_INPUTS CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/web/src/*
    ${PROJECT_SOURCE_DIR}/web/public/*)
  list(APPEND ZEL_WEB_INPUTS
    ${PROJECT_SOURCE_DIR}/web/index.html ${PROJECT_SOURCE_DIR}/web/package.json
    ${PROJECT_SOURCE_DIR}/web/vite.config.ts ${PROJECT_SOURCE_DIR}/web/whiteboardAssets.ts
    ${PROJECT_SOURCE_DIR}/web/tsconfig.json)
  set(ZEL_WEB_STAMP ${PROJECT_BINARY_DIR}/web-dist.stamp)
  add_custom_command(
    OUTPUT ${ZEL_WEB_STAMP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZEL_WEB_DIST}
    COMMAND ${CMAKE_COMMAND} -E env VITE_ZEL_EMAIL_DOMAIN=${ZEL_ALLOWED_EMAIL_DOMAIN}
            ${NPM_PROGRAM} run --silent build -- --outDir ${ZEL_WEB_DIST} --emptyOutDir
    COMMAND ${CMAKE_COMMAND} -E touch ${ZEL_WEB_STAMP}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/web
    DEPENDS ${ZEL_WEB_INPUTS}
    COMMENT "Building the web interface"
    VERBATIM)
else()
  # Without npm the program embeds a one-page stand-in, so the core still builds and runs.
  set(ZEL_WEB_STAMP ${PROJECT_BINARY_DIR}/web-dist.stamp)
  add_custom_command(
    OUTPUT ${ZEL_WEB_STAMP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZEL_WEB_DIST}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/config/standin ${ZEL_WEB_DIST}
    COMMAND ${CMAKE_COMMAND} -E touch ${ZEL_WEB_STAMP}
    DEPENDS ${PROJECT_SOURCE_DIR}/config/standin/index.html
    VERBATIM)
endif()

set(ZEL_ASSET_SOURCES ${ZEL_GENERATED_DIR}/interface_assets.cpp ${ZEL_GENERATED_DIR}/interface_assets_blob.S)
add_custom_command(
  OUTPUT ${ZEL_ASSET_SOURCES} ${ZEL_GENERATED_DIR}/interface_assets.bin
  COMMAND embed_assets ${ZEL_WEB_DIST} ${ZEL_GENERATED_DIR}
  DEPENDS embed_assets ${ZEL_WEB_STAMP}
  COMMENT "Embedding the web interface"
  VERBATIM)
set_source_files_properties(${ZEL_GENERATED_DIR}/interface_assets_blob.S PROPERTIES
  OBJECT_DEPENDS ${ZEL_GENERATED_DIR}/interface_assets.bin)
enable_language(ASM)
add_custom_target(zel_interface_assets DEPENDS ${ZEL_ASSET_SOURCES})
set(ZEL_ASSET_DEPENDS zel_interface_assets)
