find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(spdlog REQUIRED)
find_package(CURL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(LibArchive REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(POPPLER REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0)
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(NOTIFY REQUIRED IMPORTED_TARGET libnotify)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)

# What the records layer needs.
add_library(zel_deps_base INTERFACE)
target_link_libraries(zel_deps_base INTERFACE Boost::headers nlohmann_json::nlohmann_json
  spdlog::spdlog Threads::Threads)
target_compile_definitions(zel_deps_base INTERFACE
  BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_DISABLE_CONCEPTS)

# Every thread keeps up to eight freed blocks of each kind asio recycles (coroutine frames,
# handler memory) instead of two, so the audio lane's steps (the mixer's tick, the pump's wait,
# the socket's write), whose frames nest deeper than two, reuse them and allocate nothing once
# warm. Set for every target alike: it shapes asio's per-thread state.
add_compile_definitions(BOOST_ASIO_RECYCLING_ALLOCATOR_CACHE_SIZE=8)

# Each module links the system libraries it uses itself (its folder's CMakeLists.txt).

if(ZEL_SANITIZE)
  # Clang 14 cannot emit the "function" check's prologue data for coroutines.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
    $<$<CXX_COMPILER_ID:Clang>:-fno-sanitize=function>)
  add_link_options(-fsanitize=address,undefined)
endif()

# Deployment settings. The defaults name the maker's hosts; packagers override them.
set(ZEL_VERSION "${PROJECT_VERSION}" CACHE STRING "The version this program is built as (semantic version)")
set(ZEL_BACKEND_URL "https://api.zel.app" CACHE STRING "Backend base URL (https origin)")
set(ZEL_UPDATE_ENDPOINT "https://releases.zel.app/releases/latest.json" CACHE STRING "Release manifest endpoint")
set(ZEL_UPDATE_PUBKEY "" CACHE STRING "Base64 of the minisign public key file that signs releases")
set(ZEL_PLUGIN_ENGINE_PUBKEY "" CACHE STRING "Base64 of the minisign public key file that signs plug-in engine packages")
set(ZEL_FRAME_HOST_WEB "app.zel.app" CACHE STRING "Hosted web front (frames from https://*.<host>)")
set(ZEL_FRAME_HOST_DOMAIN "zel.app" CACHE STRING "Web domain (frames from https://*.<host>)")
set(ZEL_ALLOWED_EMAIL_DOMAIN "zel.app" CACHE STRING "The organisation's e-mail domain admitted at sign-in")
set(ZEL_STT_PROVIDER "zel" CACHE STRING "Streaming provider of recordings: zel (the room socket) or assemblyai")
set_property(CACHE ZEL_STT_PROVIDER PROPERTY STRINGS zel assemblyai)
