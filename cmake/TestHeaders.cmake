# What every test program's sources compile with (lumora_add_test):
# - the headers nearly all of them include (GoogleTest and GoogleMock, the standard library, fmt),
#   precompiled once in lumora_test_headers and reused by every test program: parsing them was
#   a third of a test source's compile time. Only outside headers: a change to one of ours
#   rebuilds just the sources that include it.
# - -Og for the tests' own code (gtest's expanded macros mostly), which compiles in about a fifth
#   less time than at -O1 (about half of -O2's); the layers under test keep the build
#   type's optimisation.
# - with LUMORA_TEST_DEBUG_INFO=OFF (CI), no debug information in the tests' own code: a failed
#   check reports its file and line itself, a crash's backtrace still names the functions, and
#   the layers keep theirs.
set(LUMORA_TEST_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og>)
option(LUMORA_TEST_DEBUG_INFO "Debug information in the tests' own code" ON)
if(NOT LUMORA_TEST_DEBUG_INFO)
  list(APPEND LUMORA_TEST_COMPILE_OPTIONS -g0)
endif()

set(test_headers_source ${CMAKE_BINARY_DIR}/generated/lumora_test_headers.cpp)
file(CONFIGURE OUTPUT ${test_headers_source} CONTENT "// The precompiled test headers' own unit.\n")
add_library(lumora_test_headers OBJECT ${test_headers_source})
# The same usage requirements as a test program, so that the precompiled header suits them all.
target_link_libraries(lumora_test_headers PRIVATE lumora_framework_shared GTest::gtest GTest::gmock)
target_compile_options(lumora_test_headers PRIVATE ${LUMORA_TEST_COMPILE_OPTIONS})
target_precompile_headers(lumora_test_headers PRIVATE
  <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <deque> <filesystem> <fstream>
  <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view>
  <thread> <unordered_map> <utility> <vector>
  <fmt/format.h>)
