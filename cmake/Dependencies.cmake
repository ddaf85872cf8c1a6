# Every library the program links, as imported targets. The packages come from
# scripts/install-deps.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(LuaJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xcursor xrandr)
pkg_check_modules(XTest REQUIRED IMPORTED_TARGET xtst)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl glesv2)
pkg_check_modules(OpenAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(Vorbis REQUIRED IMPORTED_TARGET vorbisfile vorbis ogg)
pkg_check_modules(VorbisEnc REQUIRED IMPORTED_TARGET vorbisenc)
pkg_check_modules(FreeType REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(PhysFS REQUIRED IMPORTED_TARGET physfs)
pkg_check_modules(LibArchive REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(INIH REQUIRED IMPORTED_TARGET inih)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

find_package(OpenSSL 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(absl REQUIRED)
# Static: one large shared library fewer to load and relocate before the first frame.
set(Protobuf_USE_STATIC_LIBS ON)
find_package(Protobuf REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(utf8cpp REQUIRED)
find_package(Boost REQUIRED)

# Header-only or plain libraries without a config package.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(lumora_asio INTERFACE)
target_include_directories(lumora_asio INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(lumora_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)

find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
add_library(lumora_stb INTERFACE)
target_include_directories(lumora_stb INTERFACE ${STB_INCLUDE_DIR})

pkg_check_modules(QRCODEGEN REQUIRED IMPORTED_TARGET qrcodegencpp)

if(LUMORA_TESTS)
  find_package(GTest REQUIRED)
endif()
if(LUMORA_BENCH)
  find_package(benchmark REQUIRED)
endif()
