/*
 * Exercises the platform layer against the real system: child processes, folders, files, opening
 * of addresses and folders, system figures and device names. Children run on their own, so a child
 * or a fake opener records its arguments in a file and the test waits for that file before
 * comparing. Working directory, environment variables and the global platform object are shared by
 * the whole test process. Tests that change them put them back, and leave a temporary directory
 * before it is removed.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "framework/platform/platform.h"
#include "framework/platform/tempdir.h"

using namespace testing_fs;
namespace fs = std::filesystem;

namespace {

// Splits text in which each part is closed by a NUL, as the recorders write it. The NUL ends a
// part rather than separating two, so "a", NUL, NUL gives "a" and an empty string, and empty
// arguments survive. Empty text gives no parts.
std::vector<std::string> splitNul(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\0', start);
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A child that records its arguments, NUL-separated, and moves the record into place when done.
const std::string RecordArgs = "printf '%s\\0' \"$@\" > \"$0.part\" && mv \"$0.part\" \"$0\"";

// A script that records its own arguments into a file.
std::string recorderScript(const fs::path& out)
{
    // The record is written under another name and then renamed, so a waiting test cannot read
    // half of it. The path stands in single quotes and must not contain one itself.
    return "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + out.string() + ".part' && mv '" + out.string() + ".part' '" +
           out.string() + "'\n";
}

// Puts a fake xdg-open first on PATH that records what it was asked to open.
class FakeDesktop
{
public:
    FakeDesktop()
    {
        // Mode 0755 makes the script executable, without which it could not be started as
        // xdg-open.
        writeText(m_dir / "bin/xdg-open", recorderScript(m_dir / "opened"), 0755);
        const char* path = std::getenv("PATH");
        // Copied into a string because the pointer from getenv may go stale once setenv changes
        // the variable.
        m_oldPath = path ? path : "";
        setenv("PATH", ((m_dir / "bin").string() + ":" + m_oldPath).c_str(), 1);
    }
    // Clears the runner as well as restoring PATH: a runner set by a test may refer to that test's
    // local variables and must not outlive them.
    ~FakeDesktop()
    {
        setenv("PATH", m_oldPath.c_str(), 1);
        g_platform.setDelayedRunner(nullptr);
    }

    // Waits for the record, since the opener runs in a process of its own.
    std::vector<std::string> opened() { return splitNul(waitForFile(m_dir / "opened")); }
    // Looks at once and does not wait, which suits checks that nothing has been opened.
    bool openedAnything() { return fs::exists(m_dir / "opened"); }

private:
    TempDir m_dir;
    std::string m_oldPath;
};

} // namespace

TEST(PlatformSpawn, ArgumentsReachTheChildUnchanged)
{
    // Covers what a shell or a joined command line would alter: spaces, both kinds of quotes,
    // trailing backslashes, an empty argument, substitutions, wildcards and line breaks.
    const std::vector<std::vector<std::string>> cases{
        {"plain"},
        {"a b", "c d"},
        {"double \"quoted\" text", "single 'quoted' text"},
        {"back\\slash\\", "\\\"", ""},
        {"$HOME", "$(touch pwned)", "`touch pwned`", "; touch pwned", "*", "a|b&c>d"},
        {"line\nbreak", "tab\there", "--option=value with spaces"},
    };
    for (const auto& args : cases) {
        TempDir dir;
        const fs::path out = dir / "argv";
        // For sh -c, the first argument after the script becomes $0 and the rest become "$@". The
        // output path therefore goes before the arguments under test and is not recorded itself.
        std::vector<std::string> spawnArgs{"-c", RecordArgs, out.string()};
        spawnArgs.insert(spawnArgs.end(), args.begin(), args.end());

        // If a shell expanded one of the touch commands, the file would appear in this directory,
        // where the check below looks for it.
        ASSERT_EQ(0, chdir(dir.path().c_str()));
        ASSERT_TRUE(g_platform.spawnProcess("/bin/sh", spawnArgs));
        EXPECT_EQ(args, splitNul(waitForFile(out))) << "first argument: " << args.front();
        EXPECT_FALSE(fs::exists(dir / "pwned")) << "an argument was run by a shell";
        ASSERT_EQ(0, chdir("/"));
    }
}

TEST(PlatformSpawn, FindsProgramsOnPathAndRefusesBadRequests)
{
    TempDir dir;
    const fs::path out = dir / "argv";
    // A name without a slash is looked up on PATH.
    EXPECT_TRUE(g_platform.spawnProcess("sh", {"-c", RecordArgs, out.string(), "x"}));
    EXPECT_EQ(std::vector<std::string>{"x"}, splitNul(waitForFile(out)));

    // A program that cannot be started is reported to the caller, not just lost in the child.
    EXPECT_FALSE(g_platform.spawnProcess((dir / "missing-program").string(), {}));
    EXPECT_FALSE(g_platform.spawnProcess("", {}));
    // The explicit length of 7 keeps the NUL and the text behind it in the string; a plain literal
    // would end at "true".
    EXPECT_FALSE(g_platform.spawnProcess("/bin/sh", {"-c", std::string("true\0rm", 7)}))
        << "an argument with a NUL would be cut short";
}

TEST(PlatformSpawn, ScriptPathsWithBackslashesAreNativePaths)
{
    TempDir dir;
    const fs::path out = dir / "argv";
    writeText(dir / "tools/record", recorderScript(out), 0755);
    std::string program = (dir / "tools/record").string();
    // Turns just the last slash into a backslash, as in "tools\record", which must still find the
    // script.
    program.replace(program.rfind('/'), 1, "\\");
    ASSERT_TRUE(g_platform.spawnProcess(program, {"one arg"}));
    EXPECT_EQ(std::vector<std::string>{"one arg"}, splitNul(waitForFile(out)));
}

TEST(PlatformProcesses, OnlyOwnChildrenAreSeenAndKilled)
{
    // init is not a child of this test, so it must be neither reported nor killed, even where such
    // a process exists.
    EXPECT_FALSE(g_platform.isProcessRunning("init"));
    EXPECT_FALSE(g_platform.killProcess("init"));
    EXPECT_FALSE(g_platform.killProcess("systemd"));
    EXPECT_EQ(getpid(), g_platform.getProcessId());

    ASSERT_TRUE(g_platform.spawnProcess("sleep", {"30"}));
    EXPECT_TRUE(g_platform.isProcessRunning("sleep"));
    EXPECT_TRUE(g_platform.killProcess("sleep"));
    // The killed child may take a moment to disappear, so the test polls instead of checking once.
    EXPECT_TRUE(waitFor([] { return !g_platform.isProcessRunning("sleep"); }));
    // With no matching child left there is nothing to kill, which counts as failure.
    EXPECT_FALSE(g_platform.killProcess("sleep"));

    // The same round with a full path, which must be found under the text it was started with.
    ASSERT_TRUE(g_platform.spawnProcess("/bin/sleep", {"30"}));
    EXPECT_TRUE(g_platform.isProcessRunning("/bin/sleep"));
    EXPECT_TRUE(g_platform.killProcess("/bin/sleep"));
    EXPECT_TRUE(waitFor([] { return !g_platform.isProcessRunning("sleep"); }));
}

TEST(PlatformFolders, TempAndCurrentDirectoriesEndWithSlash)
{
    const char* old = std::getenv("TMPDIR");
    // Copied before the setenv calls below, which may invalidate the old pointer.
    const std::string saved = old ? old : "";

    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ("/var/tmp/", g_platform.getTempPath());
    // A slash that is already there is not doubled.
    setenv("TMPDIR", "/var/tmp/", 1);
    EXPECT_EQ("/var/tmp/", g_platform.getTempPath());
    unsetenv("TMPDIR");
    EXPECT_EQ("/tmp/", g_platform.getTempPath());
    // An empty variable counts the same as an unset one.
    setenv("TMPDIR", "", 1);
    EXPECT_EQ("/tmp/", g_platform.getTempPath());
    // A variable that was unset before is removed again, not left behind as an empty one.
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");

    TempDir dir;
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    EXPECT_EQ(dir.path().string() + "/", g_platform.getCurrentDir());
    ASSERT_EQ(0, chdir("/"));
    // The root already ends with its slash, so the result must not become "//".
    EXPECT_EQ("/", g_platform.getCurrentDir());
}

TEST(PlatformFiles, ExistsCopyRemoveAndTimes)
{
    TempDir dir;
    const fs::path a = dir / "a.txt";
    const fs::path b = dir / "b.txt";
    writeText(a, "new contents");
    // Longer than the source on purpose: a copy that overwrote without shortening the file would
    // leave the old tail behind.
    writeText(b, "old contents that are longer");
    setMtime(a, 1700000000);

    EXPECT_TRUE(g_platform.fileExists(a.string()));
    EXPECT_FALSE(g_platform.fileExists(dir.path().string())) << "a directory is not a file";
    EXPECT_FALSE(g_platform.fileExists((dir / "missing").string()));

    EXPECT_EQ(1700000000, g_platform.getFileModificationTime(a.string()));
    // 0 stands for a file whose time cannot be read.
    EXPECT_EQ(0, g_platform.getFileModificationTime((dir / "missing").string()));

    EXPECT_TRUE(g_platform.copyFile(a.string(), b.string())) << "an existing target is replaced";
    EXPECT_EQ("new contents", readText(b));
    EXPECT_FALSE(g_platform.copyFile((dir / "missing").string(), b.string()));

    // File functions must accept backslashes too, as the spawn function does for programs.
    std::string windowsForm = b.string();
    windowsForm.replace(windowsForm.rfind('/'), 1, "\\");
    EXPECT_TRUE(g_platform.fileExists(windowsForm));
    EXPECT_TRUE(g_platform.removeFile(windowsForm));
    EXPECT_FALSE(fs::exists(b));
    // The file is already gone, so a second removal reports failure.
    EXPECT_FALSE(g_platform.removeFile(b.string()));
    EXPECT_FALSE(g_platform.removeFile(dir.path().string())) << "directories are not removed";
}

TEST(PlatformDesktop, OpenUrlPassesOnlyWebAddresses)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"example.org/page?a=1&b=2", "http://example.org/page?a=1&b=2"},
        {"https://example.org", "https://example.org"},
        {"http://example.org", "http://example.org"},
        {"file:///etc/passwd", "http://file:///etc/passwd"},
        {"javascript:alert(1)", "http://javascript:alert(1)"},
        {"-h", "http://-h"},
        {"see http://example.org", "http://see http://example.org"},
        {"HTTPS://example.org", "http://HTTPS://example.org"},
    };
    for (const auto& [address, expected] : cases) {
        // A new fake for each address, so that no record from the case before can be read by
        // mistake.
        FakeDesktop desktop;
        ASSERT_TRUE(g_platform.openUrl(address, true)) << address;
        EXPECT_EQ(std::vector<std::string>{expected}, desktop.opened()) << address;
    }

    FakeDesktop desktop;
    EXPECT_FALSE(g_platform.openUrl("https://example.org/\nsecond", true));
    // The length of 11 takes in the NUL and the "b" after it, so the address really holds a NUL.
    EXPECT_FALSE(g_platform.openUrl(std::string("https://a\0b", 11), true));
}

TEST(PlatformDesktop, DelayedOpeningGoesThroughTheRunner)
{
    FakeDesktop desktop;
    std::function<void()> pending;
    int delay = 0;
    // This runner only stores the task and its delay, which lets the test run the task by hand
    // without waiting.
    g_platform.setDelayedRunner([&](std::function<void()> task, int ms) {
        pending = std::move(task);
        delay = ms;
    });

    EXPECT_TRUE(g_platform.openUrl("example.org", false));
    // The platform picks the delay itself, in milliseconds, and hands it to the runner.
    EXPECT_EQ(50, delay);
    ASSERT_TRUE(pending);
    EXPECT_FALSE(desktop.openedAnything()) << "nothing opens before the delay";
    pending();
    EXPECT_EQ(std::vector<std::string>{"http://example.org"}, desktop.opened());
}

TEST(PlatformDesktop, OpenDirOnlyOpensExistingDirectories)
{
    TempDir dir;
    // A folder whose name would read as options if it were passed on unchanged.
    fs::create_directories(dir / "-rf");
    writeText(dir / "file.txt", "x");
    ASSERT_EQ(0, chdir(dir.path().c_str()));

    {
        FakeDesktop desktop;
        ASSERT_TRUE(g_platform.openDir("-rf", true));
        EXPECT_EQ(std::vector<std::string>{(dir / "-rf").string()}, desktop.opened())
            << "relative folders are made absolute so they never look like options";
    }
    {
        FakeDesktop desktop;
        // A file, a missing folder and an empty name are all refused at once. The delayed form
        // also reports failure straight away instead of after the delay.
        EXPECT_FALSE(g_platform.openDir("file.txt", true));
        EXPECT_FALSE(g_platform.openDir("missing", true));
        EXPECT_FALSE(g_platform.openDir("missing", false));
        EXPECT_FALSE(g_platform.openDir("", true));
        EXPECT_FALSE(desktop.openedAnything());
    }
    ASSERT_EQ(0, chdir("/"));
}

TEST(PlatformSystem, FiguresComeFromTheSystem)
{
    const std::string cpuinfo = readText("/proc/cpuinfo");
    // Some processor architectures have no such line in /proc/cpuinfo, so the name is checked only
    // where one exists.
    if (cpuinfo.find("model name") != std::string::npos) {
        const std::string name = g_platform.getCPUName();
        EXPECT_FALSE(name.empty());
        // The name must occur in the file as it stands, with the padding around it trimmed off.
        EXPECT_NE(std::string::npos, cpuinfo.find(name));
        EXPECT_NE(' ', name.front());
        EXPECT_NE(' ', name.back());
    }

    const double total = g_platform.getTotalSystemMemory();
    const double used = g_platform.getMemoryUsage();
    // Figures are in bytes, and a running test process uses more than 1 MiB.
    EXPECT_GT(used, 1024.0 * 1024.0);
    EXPECT_GT(total, used);

    utsname uts{};
    ASSERT_EQ(0, uname(&uts));
    const std::string os = g_platform.getOSName();
    // The kernel release from uname must appear word for word inside the system name.
    EXPECT_THAT(os, testing::HasSubstr(std::string(" (build ") + uts.release + ")"));
    EXPECT_THAT(os, testing::EndsWith("-bit"));
    EXPECT_NE('"', os.front());
}

TEST(PlatformDevice, NameTables)
{
    EXPECT_EQ((Platform::Device{Platform::Desktop, Platform::Linux}), g_platform.getDevice());
    EXPECT_TRUE(g_platform.isDesktop());
    EXPECT_EQ("desktop", g_platform.getDeviceShortName());
    EXPECT_EQ("linux", g_platform.getOsShortName());
    // Browser is a known device type without a short name, so the result is empty; likewise
    // "browser" maps back to unknown below.
    EXPECT_EQ("", g_platform.getDeviceShortName(Platform::Browser));
    EXPECT_EQ("console", g_platform.getDeviceShortName(Platform::Console));
    EXPECT_EQ("ios", g_platform.getOsShortName(Platform::iOS));

    EXPECT_EQ(Platform::macOS, Platform::getOsByName("macos"));
    // Names are matched with regard to case.
    EXPECT_EQ(Platform::OsUnknown, Platform::getOsByName("Macos"));
    EXPECT_EQ(Platform::Mobile, Platform::getDeviceTypeByName("mobile"));
    EXPECT_EQ(Platform::DeviceUnknown, Platform::getDeviceTypeByName("browser"));
    EXPECT_EQ(Platform::DeviceUnknown, Platform::getDeviceTypeByName(""));

    g_platform.setDevice({Platform::Mobile, Platform::Android});
    // DeviceUnknown as an argument asks for the current device, which has just been set to mobile.
    EXPECT_EQ("mobile", g_platform.getDeviceShortName(Platform::DeviceUnknown));
    EXPECT_EQ("android", g_platform.getOsShortName());
    EXPECT_TRUE(g_platform.isMobile());
    EXPECT_FALSE(g_platform.isDesktop());
    // The platform object is shared with the other tests, so the real device is put back.
    g_platform.setDevice({Platform::Desktop, Platform::Linux});
}
