#pragma once

// Set-up shared by the targets that hand their input to loaders as a file: a fresh temporary
// directory mounted as the work directory, quiet logging, and the Lua state the load events need.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <sanitizer/lsan_interface.h>

#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/core/stats.h"
#include "framework/luaengine/luainterface.h"
#include "framework/stdext/random.h"

inline std::filesystem::path mountFuzzWorkDirectory(const std::string& name, const char* argv0)
{
    // Every refused file logs an error; the log would cost more than the reading.
    g_logger.setLevel(Fw::LogFatal);
    // Statistics time the script calls by the wall clock: what they record would make
    // the coverage, and so the run, depend on the machine's speed.
    g_stats.pause();
    // The thread's generator seeds itself from the random device on first use, and that
    // seeding branches on the entropy drawn: done here, before the first input, it counts
    // for none of them.
    stdext::random_generator();
    std::string pattern = (std::filesystem::temp_directory_path() / ("lumora-" + name + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    // Gone with the run; a run that crashes leaves it for the input's reproduction.
    static std::string directory;
    directory = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    });
    g_resources.init(argv0);
    g_resources.addSearchPath(pattern, true);
    // LuaJIT keeps its heap outside malloc, where the leak check cannot see the native objects
    // it points to.
    __lsan_disable();
    g_lua.init();
    __lsan_enable();
    return pattern;
}

// A file of the work directory, its path joined once: joined per input, the length of the
// temporary directory's path would decide how often the strings grow, and so the coverage.
class FuzzFile
{
public:
    FuzzFile() = default;
    FuzzFile(const std::filesystem::path& dir, const std::string& name) : m_path((dir / name).string()) {}

    void write(const void* bytes, std::size_t size) const
    {
        std::ofstream(m_path, std::ios::binary)
            .write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    }
    void remove() const { std::remove(m_path.c_str()); }

private:
    std::string m_path;
};
