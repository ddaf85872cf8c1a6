#pragma once

// Where a test program finds the files of the source tree it was built from, so that it runs
// the same from ctest and by hand from its build folder. LUMORA_FIXTURES and LUMORA_SUPPORT,
// when set, point elsewhere.
#include <filesystem>
#include <string>

namespace testpaths {

std::filesystem::path sourceRoot();
std::filesystem::path fixtures();
// A file of tests/support; throws, naming the path, when it is not there.
std::string supportFile(const std::string& name);

} // namespace testpaths
