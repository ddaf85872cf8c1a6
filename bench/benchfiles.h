#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <physfs.h>

#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"

#include "../tests/support/spriteassets.h"

// The written files of a benchmark: a fresh temporary directory per call, mounted at the
// virtual root. The resource manager is started when needed; benchmarks log errors only.
inline std::filesystem::path makeBenchDirectory(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
}

// Mounted again on each call: another benchmark may have stopped the resource manager.
inline void mountBenchDirectory(const std::filesystem::path& dir)
{
    g_logger.setLevel(Fw::LogError);
    if (!PHYSFS_isInit()) g_resources.init("lumora_bench");
    g_resources.addSearchPath(dir.string(), true);
}

inline void writeBenchFile(const std::filesystem::path& path, const assets::Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
