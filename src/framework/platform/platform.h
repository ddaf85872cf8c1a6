#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Operating-system services outside the window: processes, the desktop's
// opener, native file operations, folders, system figures and the device.
class Platform
{
public:
    enum DeviceType : int32_t
    {
        DeviceUnknown = 0,
        Desktop = 1,
        Mobile = 2,
        Browser = 3,
        Console = 4
    };

    enum OperatingSystem : int32_t
    {
        OsUnknown = 0,
        Windows = 1,
        Linux = 2,
        macOS = 3,
        Android = 4,
        iOS = 5
    };

    struct Device
    {
        DeviceType type{DeviceUnknown};
        OperatingSystem os{OsUnknown};
        bool operator==(const Device&) const = default;
    };

    // Runs a callable after a delay in milliseconds; the application installs
    // one that schedules on g_dispatcher.
    using DelayedRunner = std::function<void(std::function<void()>, int)>;

    static constexpr int OpenDelayMs = 50;

    // Starts the program with an argument vector; no shell sees the arguments.
    bool spawnProcess(std::string process, const std::vector<std::string>& args);
    int getProcessId();
    // Only processes this program started are seen and killed, matched by
    // the program's file name or by the path it was started with.
    bool isProcessRunning(std::string_view name);
    bool killProcess(std::string_view name);

    std::string getTempPath();
    std::string getCurrentDir();
    bool fileExists(std::string file);
    bool copyFile(std::string from, std::string to);
    bool removeFile(std::string file);
    // Seconds since the epoch; 0 when the file cannot be read.
    int64_t getFileModificationTime(std::string file);

    bool openUrl(std::string url, bool now = false);
    bool openDir(std::string path, bool now = false);

    std::string getCPUName();
    double getTotalSystemMemory();
    double getMemoryUsage();
    std::string getOSName();

    Device getDevice() const { return m_device; }
    void setDevice(Device device) { m_device = device; }
    bool isDevice(DeviceType type) const { return m_device.type == type; }
    bool isDesktop() const { return isDevice(Desktop); }
    bool isMobile() const { return isDevice(Mobile); }
    bool isBrowser() const { return isDevice(Browser); }
    bool isConsole() const { return isDevice(Console); }

    std::string getDeviceShortName(DeviceType type = DeviceUnknown) const;
    std::string getOsShortName(OperatingSystem os = OsUnknown) const;
    static DeviceType getDeviceTypeByName(std::string_view shortName);
    static OperatingSystem getOsByName(std::string_view shortName);

    void setDelayedRunner(DelayedRunner runner) { m_delayedRunner = std::move(runner); }

private:
    struct ChildProcess
    {
        int pid;
        std::string path;
        std::string name;
    };

    void reapChildren();
    bool openWithDesktop(std::string target, bool now);

    Device m_device{Desktop, Linux};
    DelayedRunner m_delayedRunner;
    std::mutex m_childrenMutex;
    std::vector<ChildProcess> m_children;
};

extern Platform g_platform;
