// Runs the real lumora binary in a scratch work directory and checks what it
// prints and how it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include "support/privatexserver.h"
#include "support/x11query.h"

namespace fs = std::filesystem;

namespace {

const std::string Binary = LUMORA_BINARY;
const fs::path BundledWorkDir = LUMORA_WORK_DIR;

const std::string UsageBody =
    " [options]\n"
    "\n"
    "General options:\n"
    "  --help, -h, /?              Show this help message and exit\n"
    "  --user-dir=<path>           Use <path> for configs/profiles instead of the default user dir\n"
    "  --encrypt <password>        Encrypt assets (requires ENABLE_ENCRYPTION == 1 && ENABLE_ENCRYPTION_BUILDER == 1 "
    "build)\n"
    "\n"
    "DAT debugging:\n"
    "  --dump-dat-to-json=<path|ver> Dump the specified Veldor DAT file or version as JSON (requires FRAMEWORK_EDITOR "
    "build)\n"
    "    --dump-dat-output=<path>    Write JSON to file instead of stdout\n"
    "    --dump-dat-compact          Emit compact (single-line) JSON\n";

// The lines of a log that mention an error or a fatal error.
std::vector<std::string> errorLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find("error") != std::string::npos || line.find("fatal") != std::string::npos) lines.push_back(line);
    return lines;
}

struct Outcome
{
    bool exited{false};
    int status{-1};
    bool timedOut{false};
    // The text of the fatal-error window, which the run closed as a user would,
    // or with a signal.
    std::string fatalWindowText;
    // The fatal-error window's height when it showed.
    int fatalWindowHeight{0};
    // The text of the crash box, closed as a user would, and the crash report as it stood then.
    std::string crashWindowText;
    std::string reportWhenCrashBoxShowed;
    // The signal that ended the process; 0 when it exited.
    int signal{0};
    std::string out;
    std::string err;
    std::string all() const { return out + err; }
};

std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The crash box is shown by a helper process that the crashing thread starts and waits for.
Window crashBoxOf(Display* display, pid_t crashed)
{
    std::error_code ignored;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(crashed) + "/task", ignored)) {
        std::istringstream children(readFile(task.path() / "children"));
        for (long child = 0; children >> child;)
            if (const Window box = x11query::findWindowNamed(display, "Application crashed", child)) return box;
    }
    return 0;
}

class MainTest : public testing::Test
{
protected:
    // The server may be resetting after another test program, hence the retries.
    static void SetUpTestSuite()
    {
        for (int attempt = 0; attempt < 50 && !s_x; ++attempt) {
            s_x = XOpenDisplay(nullptr);
            if (!s_x) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    static void TearDownTestSuite()
    {
        if (s_x) XCloseDisplay(s_x);
        s_x = nullptr;
    }

    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("lumora-main-" + std::to_string(getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "work");
        fs::create_directories(m_dir / "home");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    void writeInitLua(const std::string& text) { std::ofstream(m_dir / "work" / "init.lua") << text; }
    fs::path workDir() const { return m_dir / "work"; }

    // Starts lumora in `dir`; `onOutput` may act on the running process (once
    // it returns true it is not called again). The process is killed after the limit.
    Outcome run(const fs::path& dir, const std::vector<std::string>& args,
                const std::function<bool(const std::string&, pid_t)>& onOutput = {},
                std::chrono::seconds limit = std::chrono::seconds(30))
    {
        const fs::path outPath = m_dir / "stdout.txt";
        const fs::path errPath = m_dir / "stderr.txt";
        const pid_t pid = fork();
        if (pid == 0) {
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            // The user directory stays inside the scratch folder.
            setenv("HOME", (m_dir / "home").c_str(), 1);
            setenv("XDG_DATA_HOME", (m_dir / "home").c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(m_program.c_str())};
            for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(m_program.c_str(), argv.data());
            _exit(127);
        }

        Outcome outcome;
        bool acted = !onOutput;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (true) {
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                outcome.timedOut = true;
                break;
            }
            if (!acted) acted = onOutput(readFile(outPath) + readFile(errPath), pid);
            if (const Window fatal = s_x ? x11query::findWindowNamed(s_x, "FATAL ERROR", pid) : 0;
                fatal && outcome.fatalWindowText.empty()) {
                outcome.fatalWindowText = x11query::textProperty(s_x, fatal, "_LUMORA_MESSAGE");
                const x11query::IgnoreErrors ignore(s_x);
                if (XWindowAttributes attributes{}; XGetWindowAttributes(s_x, fatal, &attributes))
                    outcome.fatalWindowHeight = attributes.height;
                if (m_fatalWindowSignal != 0)
                    kill(pid, m_fatalWindowSignal);
                else
                    x11query::sendDeleteWindow(s_x, fatal);
            }
            if (const Window crash = s_x ? crashBoxOf(s_x, pid) : 0; crash && outcome.crashWindowText.empty()) {
                outcome.crashWindowText = x11query::textProperty(s_x, crash, "_LUMORA_MESSAGE");
                outcome.reportWhenCrashBoxShowed = readFile(dir / "crashreport.log");
                x11query::sendDeleteWindow(s_x, crash);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        outcome.exited = WIFEXITED(status);
        outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        outcome.status = outcome.exited ? WEXITSTATUS(status) : -1;
        outcome.out = readFile(outPath);
        outcome.err = readFile(errPath);
        return outcome;
    }

    fs::path m_dir;
    // What run starts: the built program, or a copy of it.
    std::string m_program{Binary};
    // Sent to the process once its fatal-error window shows; 0 closes the window instead.
    int m_fatalWindowSignal{0};
    static inline Display* s_x{nullptr};
};

TEST_F(MainTest, HelpWithWorkDirPrintsUsageAndOpensNoWindow)
{
    writeInitLua("io.write('init.lua ran\\n')\n");
    for (const std::string option : {"--help", "-h", "/?"}) {
        SCOPED_TRACE(option);
        const Outcome outcome = run(workDir(), {"first", option});
        ASSERT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.status, 0);
        const std::string usage = "Usage: " + Binary + UsageBody;
        ASSERT_GE(outcome.out.size(), usage.size()) << outcome.all();
        EXPECT_EQ(outcome.out.substr(outcome.out.size() - usage.size()), usage);
        EXPECT_NE(outcome.out.find("Application started at "), std::string::npos);
        EXPECT_EQ(outcome.all().find("EGL initialized"), std::string::npos) << "a window was created";
        EXPECT_EQ(outcome.all().find("init.lua ran"), std::string::npos);
        EXPECT_EQ(outcome.all().find("Startup options"), std::string::npos);
    }
}

TEST_F(MainTest, MissingWorkDirIsFatalEvenWhenHelpIsAsked)
{
    const Outcome outcome = run(m_dir / "home", {"-h"});
    ASSERT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.status, 255);
    // Before the program's window exists, a player still sees the error.
    EXPECT_EQ(outcome.fatalWindowText, "Unable to find work directory, the application cannot be initialized.");
    EXPECT_NE(outcome.all().find("Unable to find work directory, the application cannot be initialized."),
              std::string::npos)
        << outcome.all();
    EXPECT_EQ(outcome.out.find("Usage: "), std::string::npos);
}

// "-mobile" anywhere in the arguments makes the device a mobile/android one.
TEST_F(MainTest, MobileOptionSwitchesTheDevice)
{
    writeInitLua(R"(
local device = g_platform.getDevice()
io.write('device ', g_platform.getDeviceShortName(0), ' ', g_platform.getOsShortName(0), '\n') io.flush()
error('stop here')
)");
    const Outcome mobile = run(workDir(), {"x-mobile-y"});
    EXPECT_NE(mobile.out.find("device mobile android"), std::string::npos) << mobile.all();
    const Outcome desktop = run(workDir(), {"plain"});
    EXPECT_NE(desktop.out.find("device desktop linux"), std::string::npos) << desktop.all();
}

TEST_F(MainTest, StartupOptionsAreLoggedWithThePasswordMasked)
{
    writeInitLua("error('stop here')\n");
    struct Case
    {
        std::vector<std::string> args;
        std::string logged;
    };
    const std::vector<Case> cases{
        {{"a", "b"}, "Startup options:  a b\n"},
        // UTF-8 reaches the options as it is.
        {{"caf\xc3\xa9", "--dump-dat-compact"}, "Startup options:  caf\xc3\xa9 --dump-dat-compact\n"},
        {{"--encrypt", "hunter2", "x"}, "Startup options:  --encrypt *** x\n"},
        {{"--encrypt=hunter2"}, "Startup options:  --encrypt=***\n"},
    };
    for (const auto& [args, logged] : cases) {
        SCOPED_TRACE(logged);
        const Outcome outcome = run(workDir(), args);
        ASSERT_TRUE(outcome.exited);
        EXPECT_NE(outcome.all().find(logged), std::string::npos) << outcome.all();
        EXPECT_EQ(outcome.all().find("hunter2"), std::string::npos) << "the password was logged";
    }
}

TEST_F(MainTest, NoArgumentsLogNoStartupOptions)
{
    writeInitLua("error('stop here')\n");
    const Outcome outcome = run(workDir(), {});
    EXPECT_EQ(outcome.all().find("Startup options"), std::string::npos);
}

// The script's own error, with its file and line, is logged first; the fatal line and its box
// say only that init.lua could not run.
TEST_F(MainTest, ScriptErrorInInitLuaIsFatal)
{
    writeInitLua("error('broken start script')\n");
    const Outcome outcome = run(workDir(), {});
    ASSERT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.status, 255);
    const auto scriptError = outcome.all().find("init.lua:1: broken start script");
    const auto fatal = outcome.all().find("Unable to run script init.lua!");
    ASSERT_NE(scriptError, std::string::npos) << outcome.all();
    ASSERT_NE(fatal, std::string::npos) << outcome.all();
    EXPECT_LT(scriptError, fatal);
    EXPECT_EQ(outcome.all().find("broken start script", fatal), std::string::npos)
        << "the fatal line repeats the error";
    EXPECT_EQ(outcome.fatalWindowText, "Unable to run script init.lua!");
}

// Under a launcher or CI nobody answers the box: a stop signal ends the program
// with its fatal status, and the box showed the script's error.
TEST_F(MainTest, AStopSignalEndsTheFatalBox)
{
    writeInitLua("local broken = nil\nbroken.field = 1\n");
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        m_fatalWindowSignal = signal;
        const Outcome outcome = run(workDir(), {}, {}, std::chrono::seconds(15));
        ASSERT_FALSE(outcome.timedOut) << "the box ignored the signal\n" << outcome.all();
        ASSERT_TRUE(outcome.exited) << outcome.all();
        EXPECT_EQ(outcome.status, 255);
        EXPECT_EQ(outcome.fatalWindowText, "Unable to run script init.lua!");
        EXPECT_NE(outcome.all().find("init.lua:2: attempt to index local 'broken'"), std::string::npos)
            << outcome.all();
    }
}

// A long message shows its start, within the screen, and the box still ends at once on a
// stop signal; the log keeps the whole text. Without blanks (one word cut into lines) and
// as thousands of short lines.
TEST_F(MainTest, ALongFatalMessageIsCutAndItsBoxEndsOnASignal)
{
    const struct
    {
        const char* name;
        const char* lua;
        std::string logged;
    } cases[] = {
        {"no blanks", "g_logger.fatal(string.rep('x', 100000))", std::string(100000, 'x')},
        {"short lines", "g_logger.fatal(string.rep('line\\n', 20000))",
         [] {
             std::string text;
             for (int i = 0; i < 20000; ++i) text += "line\n";
             return text;
         }()},
    };
    m_fatalWindowSignal = SIGTERM;
    const int screenHeight = DisplayHeight(s_x, DefaultScreen(s_x));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeInitLua(std::string(c.lua) + "\n");
        // The box comes up within about a second of the start; a wrap slow enough to hold it
        // up for seconds fails here.
        const Outcome outcome = run(workDir(), {}, {}, std::chrono::seconds(5));
        ASSERT_FALSE(outcome.timedOut) << "the box did not come up and end on the signal in time";
        ASSERT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.status, 255);
        EXPECT_TRUE(outcome.fatalWindowText.starts_with(c.logged.substr(0, 1000)))
            << outcome.fatalWindowText.substr(0, 200);
        EXPECT_LE(outcome.fatalWindowText.size(), 8192u);
        EXPECT_GT(outcome.fatalWindowHeight, 0);
        EXPECT_LE(outcome.fatalWindowHeight, screenHeight);
        EXPECT_NE(outcome.all().find(c.logged), std::string::npos) << "the log lost the message's end";
    }
}

// A module that puts a widget under itself or its descendant gets a warning;
// the client runs on and ends normally.
TEST_F(MainTest, AParentCycleFromAScriptIsRefusedAndTheClientRunsOn)
{
    writeInitLua(R"(
local outer = UIWidget.create() outer:setId('outer') g_ui.getRootWidget():addChild(outer)
local inner = UIWidget.create() inner:setId('inner') outer:addChild(inner)
outer:addChild(outer) inner:addChild(outer) outer:setParent(inner)
g_dispatcher.scheduleEvent(function() io.write('still running\n') io.flush() g_app.exit() end, 200)
)");
    const Outcome outcome = run(workDir(), {}, {}, std::chrono::seconds(20));
    ASSERT_FALSE(outcome.timedOut) << outcome.all();
    ASSERT_TRUE(outcome.exited) << outcome.all();
    EXPECT_EQ(outcome.status, 0) << outcome.all();
    EXPECT_NE(outcome.out.find("still running"), std::string::npos) << outcome.all();
    EXPECT_NE(outcome.all().find("attempt to add the UIWidget 'outer' into itself"), std::string::npos);
    EXPECT_NE(outcome.all().find("attempt to add the UIWidget 'outer' into 'inner', which lies inside it"),
              std::string::npos)
        << outcome.all();
}

// g_app's script API: exit from a scheduled event ends the run loop and the
// shutdown raises onTerminate before the program returns 0.
TEST_F(MainTest, ExitFromAScheduledEventShutsDownInOrder)
{
    writeInitLua(R"(
if type(g_app) ~= 'table' or type(g_app.exit) ~= 'function' or type(g_dispatcher) ~= 'table' then
    io.write('no script api\n') io.flush()
    error('no script api')
end
function g_app.onTerminate() io.write('onTerminate raised\n') io.flush() end
g_dispatcher.scheduleEvent(function() io.write('exiting\n') io.flush() g_app.exit() end, 200)
)");
    const Outcome outcome = run(workDir(), {});
    ASSERT_EQ(outcome.out.find("no script api"), std::string::npos) << "g_app.exit or g_dispatcher is missing";
    ASSERT_TRUE(outcome.exited) << outcome.all();
    EXPECT_EQ(outcome.status, 0) << outcome.all();
    const auto exiting = outcome.out.find("exiting");
    const auto terminated = outcome.out.find("onTerminate raised");
    ASSERT_NE(exiting, std::string::npos);
    ASSERT_NE(terminated, std::string::npos);
    EXPECT_LT(exiting, terminated);
}

// A SIGTERM in the run loop closes the application the way the window's close
// button does: onClose, then the ordered shutdown with exit status 0.
TEST_F(MainTest, SigtermShutsDownInOrder)
{
    writeInitLua(R"(
g_app = g_app or {}
function g_app.onRun() io.write('running\n') io.flush() end
function g_app.onClose() io.write('onClose raised\n') io.flush() end
function g_app.onTerminate() io.write('onTerminate raised\n') io.flush() end
)");
    const Outcome outcome = run(workDir(), {}, [](const std::string& output, pid_t pid) {
        if (output.find("running") == std::string::npos) return false;
        kill(pid, SIGTERM);
        return true;
    });
    ASSERT_FALSE(outcome.timedOut) << outcome.all();
    ASSERT_TRUE(outcome.exited) << outcome.all();
    EXPECT_EQ(outcome.status, 0) << outcome.all();
    const auto closed = outcome.out.find("onClose raised");
    const auto terminated = outcome.out.find("onTerminate raised");
    ASSERT_NE(closed, std::string::npos) << outcome.all();
    ASSERT_NE(terminated, std::string::npos) << outcome.all();
    EXPECT_LT(closed, terminated);
}

// The work directory shipped with the program: its init.lua starts its modules, and a
// SIGTERM ends the run through the whole teardown without an error and with status 0.
TEST_F(MainTest, TheBundledWorkDirectoryStartsAndShutsDownCleanly)
{
    const fs::path work = m_dir / "bundled";
    fs::copy(BundledWorkDir, work, fs::copy_options::recursive);
    // A module loaded after the bundled ones says which of them init.lua has loaded by then.
    std::ofstream(work / "modules" / "zz_probe.klmod")
        << "Module\n  name: zz_probe\n  autoload: true\n  autoload-priority: 9000\n"
           "  @onLoad: |\n    local names = {}\n"
           "    for _, name in ipairs({'entry_panel', 'recordings', 'game_screen'}) do\n"
           "      local m = g_modules.getModule(name)\n"
           "      if m and m:isLoaded() then names[#names + 1] = name end\n"
           "    end\n"
           "    g_logger.info('probe: loaded ' .. table.concat(names, ' '))\n";
    // Sound goes to a wave file, so the run needs no audio device.
    std::ofstream(m_dir / "alsoft.conf") << "[general]\ndrivers = wave\n[wave]\nfile = "
                                         << (m_dir / "sound.wav").string() << "\n";
    setenv("ALSOFT_CONF", (m_dir / "alsoft.conf").c_str(), 1);
    bool signalled = false;
    const Outcome outcome = run(work, {}, [&](const std::string& output, pid_t pid) {
        if (output.find("init.lua: starting") == std::string::npos) return false;
        signalled = kill(pid, SIGTERM) == 0;
        return true;
    });
    unsetenv("ALSOFT_CONF");

    ASSERT_FALSE(outcome.timedOut) << outcome.all();
    ASSERT_TRUE(signalled) << outcome.all();
    ASSERT_TRUE(outcome.exited) << outcome.all();
    EXPECT_EQ(outcome.status, 0) << outcome.all();
    const auto started = outcome.out.find("init.lua: starting ");
    const auto module = outcome.out.find("probe: loaded entry_panel recordings game_screen");
    ASSERT_NE(started, std::string::npos) << outcome.all();
    EXPECT_NE(module, std::string::npos) << "init.lua did not load its modules\n" << outcome.all();
    EXPECT_LT(started, module);
    EXPECT_EQ(errorLines(outcome.all()), std::vector<std::string>{}) << outcome.all();
    EXPECT_EQ(outcome.fatalWindowText, "");
    // The sound device closes in the application's own teardown, after the client's: only
    // then does the wave writer fill in the file's RIFF size.
    const std::string wave = readFile(m_dir / "sound.wav");
    ASSERT_GE(wave.size(), 8u) << "the sound device never opened";
    const auto byte = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(wave[i])); };
    EXPECT_EQ(byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24, wave.size() - 8)
        << "the run did not reach the application's teardown";
}

// The window's close requests: the first asks "onClose", and though the script keeps the
// window open every later request exits without asking, with "onExit" once and then
// "onTerminate": a module that always vetoes cannot trap the player.
TEST_F(MainTest, OnlyTheFirstCloseRequestAsksTheScripts)
{
    writeInitLua(R"(
g_app = g_app or {}
local asked = 0
function g_app.onRun() g_window.setTitle('close requests') io.write('running\n') io.flush() end
function g_app.onClose() asked = asked + 1 io.write('onClose ' .. asked .. '\n') io.flush() return true end
function g_app.onExit() io.write('onExit\n') io.flush() end
function g_app.onTerminate() io.write('onTerminate\n') io.flush() end
)");
    // Each step waits for its output, then closes the window once: the second request comes
    // after the scripts kept the window open, not while the first still waits.
    const char* const steps[] = {"running", "onClose 1"};
    std::size_t step = 0;
    const Outcome outcome = run(
        workDir(), {},
        [&](const std::string& output, pid_t) {
            if (output.find(steps[step]) == std::string::npos) return false;
            // The main window carries no process id (only the fatal-error window does): the
            // title this script gives it names it, and no other process uses that title.
            const Window window = x11query::findWindowNamed(s_x, "close requests", 0);
            if (!window) return false;
            x11query::sendDeleteWindow(s_x, window);
            return ++step == std::size(steps);
        },
        std::chrono::seconds(15));
    ASSERT_FALSE(outcome.timedOut) << outcome.all();
    ASSERT_TRUE(outcome.exited) << outcome.all();
    EXPECT_EQ(outcome.status, 0) << outcome.all();
    std::string events;
    std::istringstream lines(outcome.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("on", 0) == 0) events += line + "; ";
    EXPECT_EQ(events, "onClose 1; onExit; onTerminate; ") << outcome.all();
}

// "--user-dir=": only the first argument with the prefix counts, and an empty path after it
// leaves the user directory unset. The write directory shows which one the program took.
TEST_F(MainTest, OnlyTheFirstUserDirOptionCountsAndAnEmptyOneIsIgnored)
{
    writeInitLua(R"(
g_resources.setupUserWriteDir('profile')
io.write('write dir ', g_resources.getWriteDir(), '\n') io.flush()
error('stop here')
)");
    const std::string first = (m_dir / "first").string();
    const std::string second = (m_dir / "second").string();
    // Without the option the profile lives below the user's own data folder.
    const std::string ownDefault = (m_dir / "home").string();
    const struct
    {
        std::vector<std::string> args;
        std::string writeDir;
        bool exact;
    } cases[] = {
        {{"--user-dir=" + first, "--user-dir=" + second}, first, true},
        {{"plain", "--user-dir=" + second}, second, true},
        {{"--user-dir=", "--user-dir=" + second}, ownDefault, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Outcome outcome = run(workDir(), c.args);
        const auto line = outcome.out.find("write dir ");
        ASSERT_NE(line, std::string::npos) << outcome.all();
        const std::string writeDir = outcome.out.substr(line + 10, outcome.out.find('\n', line) - line - 10);
        if (c.exact)
            EXPECT_EQ(writeDir, c.writeDir);
        else
            EXPECT_TRUE(writeDir.starts_with(c.writeDir + "/") && writeDir.ends_with("/profile")) << writeDir;
    }
}

// A newer copy beside the executable ("lumora-<digits>") takes over: the running one starts it
// with the arguments after its own path and returns 0 at once, having logged only its start.
TEST_F(MainTest, ANewerExecutableBesideItTakesOverAtOnce)
{
    writeInitLua("io.write('init.lua ran\\n') io.flush()\n");
    const fs::path bin = m_dir / "bin";
    fs::create_directories(bin);
    std::error_code linked;
    fs::create_hard_link(Binary, bin / "lumora", linked);
    if (linked) fs::copy_file(Binary, bin / "lumora");
    const fs::path record = m_dir / "newer-arguments.txt";
    std::ofstream(bin / "lumora-900") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << ".part' && mv '"
                                      << record.string() << ".part' '" << record.string() << "'\n";
    fs::permissions(bin / "lumora-900", fs::perms::owner_all);
    fs::last_write_time(bin / "lumora-900", fs::file_time_type::clock::now() + std::chrono::hours(1));
    m_program = (bin / "lumora").string();

    const Outcome outcome = run(workDir(), {"--user-dir=/a b", "x"});
    ASSERT_TRUE(outcome.exited) << outcome.all();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("Application started at "), std::string::npos) << outcome.all();
    EXPECT_EQ(outcome.all().find("EGL initialized"), std::string::npos) << "a window was created";
    EXPECT_EQ(outcome.all().find("init.lua ran"), std::string::npos);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(readFile(record), "--user-dir=/a b\nx\n");
}

// The interface root is the window's size times 1 / the HUD scale, each truncated: the
// 600 x 480 window gives 300 x 240 at 2, and 500 x 400 at 1.2.
TEST_F(MainTest, TheHudScaleSizesTheInterfaceRoot)
{
    writeInitLua(R"(
local size = g_window.getSize()
io.write('window ', size.width, 'x', size.height, '\n')
for _, scale in ipairs({2, 1.2}) do
    g_app.setHUDScale(scale)
    local root = g_ui.getRootWidget()
    io.write('root ', scale, ' ', root:getWidth(), 'x', root:getHeight(), '\n')
end
io.flush()
error('stop here')
)");
    const Outcome outcome = run(workDir(), {});
    ASSERT_NE(outcome.out.find("window 600x480\n"), std::string::npos) << outcome.all();
    EXPECT_NE(outcome.out.find("root 2 300x240\n"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("root 1.2 500x400\n"), std::string::npos) << outcome.out;
}

// The X server goes away while the client runs and logs: the client says which display it
// lost and shuts down as on exit, with no crash and no crash report.
TEST_F(MainTest, LosingTheDisplayEndsTheRunInOrder)
{
    auto server = std::make_unique<xserver::PrivateXServer>();
    const std::string display = server->display();
    ASSERT_FALSE(display.empty()) << "no X server of the test's own";
    writeInitLua(R"(
function g_app.onRun() io.write('running\n') io.flush() end
function g_app.onTerminate() io.write('onTerminate raised\n') io.flush() end
g_dispatcher.cycleEvent(function() g_logger.warning('still here') end, 10)
)");
    const Outcome outcome = run(workDir(), {}, [&](const std::string& output, pid_t) {
        if (output.find("running") == std::string::npos) return false;
        server.reset();
        return true;
    });
    server.reset();
    ASSERT_FALSE(outcome.timedOut) << outcome.all();
    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal << "\n" << outcome.all();
    EXPECT_EQ(outcome.status, 0) << outcome.all();
    EXPECT_NE(outcome.all().find("Lost the connection to the X display " + display + "\n"), std::string::npos)
        << outcome.all();
    EXPECT_NE(outcome.out.find("onTerminate raised"), std::string::npos) << outcome.all();
    EXPECT_FALSE(fs::exists(workDir() / "crashreport.log"));
}

// A fault in a script's native call: the report goes into the working directory, then a box
// names that file, and the process ends by its signal once the box is closed. A report that
// cannot be written is said on stderr and shows no box.
TEST_F(MainTest, ACrashWritesItsReportThenShowsTheCrashBox)
{
    writeInitLua("local ffi = require('ffi')\nffi.cast('volatile int *', 16)[0] = 1\n");
    const fs::path report = fs::canonical(workDir()) / "crashreport.log";

    Outcome outcome = run(workDir(), {}, {}, std::chrono::seconds(20));
    ASSERT_FALSE(outcome.timedOut) << "the crash did not end the process\n" << outcome.all();
    EXPECT_EQ(outcome.signal, SIGSEGV) << outcome.all();
    EXPECT_EQ(outcome.crashWindowText,
              "The application has crashed.\n\nA crash report has been written to:\n" + report.string())
        << outcome.all();
    EXPECT_TRUE(outcome.reportWhenCrashBoxShowed.starts_with("== application crashed\napp name: Lumora - Solvane\n"))
        << "the box showed before the report was written: '" << outcome.reportWhenCrashBoxShowed << "'";
    EXPECT_TRUE(outcome.reportWhenCrashBoxShowed.ends_with("]\n\n")) << outcome.reportWhenCrashBoxShowed;
    EXPECT_NE(outcome.err.find("Crash report saved to file " + report.string() + "\n"), std::string::npos)
        << outcome.all();

    // Not even root may open a directory for writing.
    fs::remove(report);
    fs::create_directory(report);
    outcome = run(workDir(), {}, {}, std::chrono::seconds(20));
    ASSERT_FALSE(outcome.timedOut) << "the crash did not end the process\n" << outcome.all();
    EXPECT_EQ(outcome.signal, SIGSEGV) << outcome.all();
    EXPECT_EQ(outcome.crashWindowText, "") << "a box showed for a report that was not written";
    EXPECT_NE(outcome.err.find("Failed to save crash report to " + report.string() + "\n"), std::string::npos)
        << outcome.all();
}

} // namespace
