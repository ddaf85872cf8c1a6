/*
 * Starts and tracks child processes, answers file and path queries, and reads facts about the
 * machine from /proc, os-release, sysconf and uname. spawnProcess records each started child in
 * m_children under m_childrenMutex; isProcessRunning and killProcess drop finished children
 * through reapChildren before they search that list. openUrl and openDir check their target and
 * pass it to openWithDesktop, which hands it to xdg-open through spawnProcess, at once or after a
 * delay.
 */
#include "framework/platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

extern char** environ;

namespace {

// Scripts written for Windows pass backslash separators.
std::string nativePath(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool hasControlCharacter(std::string_view text)
{
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be -61 there and pass
    // for a control character.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Value of "key<blanks>: value" lines (/proc/cpuinfo).
std::string procValue(const char* file, std::string_view key)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        // Only the first colon splits the line, so a value may hold more of them. The first
        // matching line wins, which with several processors is the first one's.
        if (colon != std::string::npos && trimmed(std::string_view(line).substr(0, colon)) == key)
            return trimmed(std::string_view(line).substr(colon + 1));
    }
    return {};
}

// Value of KEY="value" lines (/etc/os-release).
std::string osReleaseValue(std::string_view key)
{
    // The second file is read only when the first cannot be opened; one that opens but lacks the
    // key ends the search.
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        if (!in) continue;
        std::string line;
        while (std::getline(in, line)) {
            const auto eq = line.find('=');
            if (eq == std::string::npos || std::string_view(line).substr(0, eq) != key) continue;
            std::string value = trimmed(std::string_view(line).substr(eq + 1));
            // Strips one matching pair of quotes: "Foo 1" is 7 characters with them, and substr(1,
            // 5) leaves Foo 1. The size check keeps a lone quote from counting as both ends.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return value;
        }
        break;
    }
    return {};
}

} // namespace

bool Platform::spawnProcess(std::string process, const std::vector<std::string>& args)
{
    process = nativePath(std::move(process));
    // A NUL would silently cut an argument short.
    if (process.empty() || process.find('\0') != std::string::npos) return false;
    for (const auto& arg : args)
        if (arg.find('\0') != std::string::npos) return false;

    // argv points into process and args without copying, so neither may change until posix_spawnp
    // returns. The two extra slots are the program name in front and the null that ends the list.
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(process.data());
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // The child must not inherit a mask or handlers the program's threads set up.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attr, &signals);
    // The same set now lists the signals to put back to default. An exec resets caught signals by
    // itself, but an ignored one would stay ignored in the child.
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD, SIGHUP}) sigaddset(&signals, sig);
    posix_spawnattr_setsigdefault(&attr, &signals);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    // Searches PATH when the name has no slash, as with xdg-open, and returns an error number, 0
    // for success.
    const int result = posix_spawnp(&pid, process.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (result != 0) return false;

    // reapChildren takes m_childrenMutex itself, so it must finish before the lock below.
    reapChildren();
    std::lock_guard lock(m_childrenMutex);
    m_children.push_back({pid, process, std::filesystem::path(process).filename().string()});
    return true;
}

void Platform::reapChildren()
{
    std::lock_guard lock(m_childrenMutex);
    std::erase_if(m_children, [](const ChildProcess& child) {
        int status = 0;
        // WNOHANG yields 0 for a child still running, which stays listed. The pid means it has
        // ended and is now reaped; ECHILD means there is nothing left to wait for, so the entry
        // goes too.
        const pid_t result = waitpid(child.pid, &status, WNOHANG);
        return result == child.pid || (result < 0 && errno == ECHILD);
    });
}

int Platform::getProcessId()
{
    return static_cast<int>(getpid());
}

bool Platform::isProcessRunning(std::string_view name)
{
    reapChildren();
    std::lock_guard lock(m_childrenMutex);
    return std::any_of(m_children.begin(), m_children.end(),
                       [&](const ChildProcess& child) { return child.name == name || child.path == name; });
}

bool Platform::killProcess(std::string_view name)
{
    reapChildren();
    std::lock_guard lock(m_childrenMutex);
    // An unreaped child keeps its pid, so the signal cannot reach a stranger.
    const auto it = std::find_if(m_children.begin(), m_children.end(),
                                 [&](const ChildProcess& child) { return child.name == name || child.path == name; });
    // Only the first match is killed, and true means that the signal was sent; the entry stays
    // until a later reapChildren collects it.
    return it != m_children.end() && kill(it->pid, SIGKILL) == 0;
}

std::string Platform::getTempPath()
{
    const char* env = std::getenv("TMPDIR");
    std::string path = (env && *env) ? env : "/tmp";
    if (path.back() != '/') path += '/';
    return path;
}

std::string Platform::getCurrentDir()
{
    std::error_code ec;
    std::string dir = std::filesystem::current_path(ec).string();
    if (ec) return {};
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

bool Platform::fileExists(std::string file)
{
    struct stat st = {};
    return stat(nativePath(std::move(file)).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool Platform::copyFile(std::string from, std::string to)
{
    std::error_code ec;
    return std::filesystem::copy_file(nativePath(std::move(from)), nativePath(std::move(to)),
                                      std::filesystem::copy_options::overwrite_existing, ec) &&
           !ec;
}

bool Platform::removeFile(std::string file)
{
    return unlink(nativePath(std::move(file)).c_str()) == 0;
}

int64_t Platform::getFileModificationTime(std::string file)
{
    struct stat st = {};
    if (stat(nativePath(std::move(file)).c_str(), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_mtime);
}

bool Platform::openUrl(std::string url, bool now)
{
    if (!url.starts_with("http://") && !url.starts_with("https://")) url.insert(0, "http://");
    if (hasControlCharacter(url)) return false;
    return openWithDesktop(std::move(url), now);
}

bool Platform::openDir(std::string path, bool now)
{
    if (path.empty() || hasControlCharacter(path)) return false;
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) return false;
    // Absolute, so that a name beginning with "-" is never read as an option.
    const auto absolute = std::filesystem::absolute(path, ec);
    if (ec) return false;
    return openWithDesktop(absolute.string(), now);
}

bool Platform::openWithDesktop(std::string target, bool now)
{
    if (now) return spawnProcess("xdg-open", {target});
    // Without a dispatcher to wait on, open at once; the delayed form reports no outcome.
    if (!m_delayedRunner) {
        spawnProcess("xdg-open", {target});
        return true;
    }
    // The lambda owns target because it may run after this call has returned; it also holds this,
    // so the object must outlive the delay.
    m_delayedRunner([this, target = std::move(target)] { spawnProcess("xdg-open", {target}); }, OpenDelayMs);
    return true;
}

std::string Platform::getCPUName()
{
    std::string name = procValue("/proc/cpuinfo", "model name");
    if (name.empty()) name = procValue("/proc/cpuinfo", "Hardware");
    return name;
}

double Platform::getTotalSystemMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<double>(pages) * static_cast<double>(pageSize);
}

double Platform::getMemoryUsage()
{
    std::ifstream statm("/proc/self/statm");
    long total = 0;
    long resident = 0;
    // The first two fields of statm are the total and resident sizes in pages; 2560 resident pages
    // of 4096 give 10485760 bytes.
    if (!(statm >> total >> resident)) return 0;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

std::string Platform::getOSName()
{
    std::string name = osReleaseValue("PRETTY_NAME");
    if (name.empty()) name = osReleaseValue("NAME");
    if (name.empty()) name = "Linux";

    struct utsname uts = {};
    if (uname(&uts) != 0) return name;
    name += fmt::format(" (build {})", uts.release);
    const std::string_view machine = uts.machine;
    // Foo 1 with release 6.1.0 on x86_64 becomes "Foo 1 (build 6.1.0), 64-bit"; aarch64 also
    // contains 64, i686 does not.
    if (machine.find("64") != std::string_view::npos)
        name += ", 64-bit";
    else if (!machine.empty())
        name += ", 32-bit";
    return name;
}
