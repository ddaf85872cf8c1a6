#pragma once

#include <filesystem>

// The wave file the library writes for this test program.
const std::filesystem::path& waveOutput();
