/*
 * Gives tests a scratch directory on the real file system, with helpers that write, read, date and
 * wait for files. A TempDir owns its directory, so paths built from it are good only while it
 * lives.
 */
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

namespace testing_fs {

// A fresh directory under the system's temporary folder, removed with its contents.
class TempDir
{
public:
    TempDir()
    {
        // mkdtemp writes the chosen name over the six X characters, so the pattern must be a
        // writable string and afterwards holds the real path.
        std::string pattern = (std::filesystem::temp_directory_path() / "lumora-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        // Resolves symbolic links, so path() can differ from the temporary folder's usual
        // spelling.
        m_path = std::filesystem::canonical(pattern);
    }
    ~TempDir()
    {
        // With an error code, remove_all reports failure there instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& relative) const { return m_path / relative; }

private:
    std::filesystem::path m_path;
};

inline void writeText(const std::filesystem::path& file, const std::string& text, mode_t mode = 0644)
{
    std::filesystem::create_directories(file.parent_path());
    // The unnamed stream closes at the end of this statement, so the text is written before chmod
    // sets the mode regardless of umask.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    chmod(file.c_str(), mode);
}

inline std::string readText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits for what a child process produces; children run on their own clock.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The clock is read only after done() fails, so even a zero limit tests the condition
        // once.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Waits until a child's output file is complete (the child renames it into place).
inline std::string waitForFile(const std::filesystem::path& file)
{
    waitFor([&] { return std::filesystem::exists(file); });
    return readText(file);
}

inline void setMtime(const std::filesystem::path& file, time_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace testing_fs
