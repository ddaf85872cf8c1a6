#pragma once

// Set-up shared by the targets that hand their input to loaders as a file: a fresh temporary
// directory mounted as the work directory, quiet logging, and the Lua state the load events need.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sanitizer/lsan_interface.h>

#include "framework/core/logger.h"
#include "framework/core/resourcemanager.h"
#include "framework/core/stats.h"
#include "framework/luaengine/luainterface.h"

inline std::filesystem::path mountFuzzWorkDirectory(const std::string& name, const char* argv0)
{
    // Every refused file logs an error; the log would cost more than the reading.
    g_logger.setLevel(Fw::LogFatal);
    // Statistics time the script calls by the wall clock: what they record would make
    // the coverage, and so the run, depend on the machine's speed.
    g_stats.pause();
    std::string pattern = (std::filesystem::temp_directory_path() / ("lumora-" + name + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    g_resources.init(argv0);
    g_resources.addSearchPath(pattern, true);
    // LuaJIT keeps its heap outside malloc, where the leak check cannot see the native objects
    // it points to.
    __lsan_disable();
    g_lua.init();
    __lsan_enable();
    return pattern;
}
