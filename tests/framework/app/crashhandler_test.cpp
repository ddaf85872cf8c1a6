/*
 * Lets child processes crash and checks the report they leave in crashreport.log and what they
 * print on stderr. Each child changes to the fixture's folder, gets the crash handler either
 * directly or through Application::init, and dies of SIGSEGV; the parent then reads the file. The
 * children run the test program again from its start, so the folder's path is passed to them in
 * the environment variable LUMORA_CRASH_DIR, and only the process that made the folder removes it.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "framework/core/application.h"
#include "framework/core/globals.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/platform/crashhandler.h"

namespace fs = std::filesystem;

namespace {

// Fixed values, so that the lines of the report can be compared word for word.
const CrashHandler::BuildInfo Build{"4.x", "gcc 12.2.0", "x64", "Dec 15 2026", "RelWithDebInfo", "0.000", "desenv"};

[[noreturn]] void crashIn(const fs::path& dir, bool fault)
{
    // The report is later looked for in dir, so the child must be there before it crashes. The
    // exit codes 3 and 4 mark a failed change of folder and a crash that did not end the process;
    // neither counts as death by signal, so EXPECT_EXIT fails on both.
    if (chdir(dir.c_str()) != 0) _exit(3);
    CrashHandler::install("Lumora - Solvane", Build);
    if (fault) {
        // An unmapped address the compiler cannot see through; not null, which
        // the undefined-behaviour checker would catch before the fault.
        volatile uintptr_t address = 16;
        *reinterpret_cast<volatile int*>(address) = 1;
    } else {
        raise(SIGSEGV);
    }
    _exit(4);
}

class NoWindowApplication : public Application
{
public:
    void run() override {}
};

// Deep enough to pass any stack; the volatile frame keeps the compiler from looping instead.
int recurse(std::size_t depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == SIZE_MAX) return frame[0];
    // Adding frame[0] after the call returns means the call is not the last step, so this frame
    // cannot be reused for the next level. At over 1 KiB per level, 8 MiB of stack is gone within
    // about 8,000 calls.
    return recurse(depth + 1) + frame[0];
}

// The pool's threads exist before the application starts: its init must reach them.
[[noreturn]] void overflowWorkerStackIn(const fs::path& dir)
{
    if (chdir(dir.c_str()) != 0) _exit(3);
    g_resources.init("test_app");
    NoWindowApplication app;
    std::vector<std::string> args{"/bin/lumora"};
    app.init(args, nullptr);
    // The worker has no stack left on which a handler could run, so the report depends on a
    // separate signal stack for that very thread. wait keeps the main thread from reaching _exit
    // first.
    submitToThreadPool([] { return recurse(0); }).wait();
    _exit(4);
}

// Gives an empty text when the file is missing, so the checks on the content fail and no exception
// is thrown.
std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::size_t countOf(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// Every line after "  backtrace:" up to the empty one: "    N: module(symbol+0xoff) [0x%016X]"
// or "    N: module [0x%016X]", counted from 0.
void expectFixedFrameLines(const std::string& report)
{
    static const std::regex Frame(R"(    (\d+): (Unknown|/[^\n]*?)(\([^\n]+\+0x[0-9a-f]+\))? \[0x[0-9A-F]{16}\])");
    const std::string start = "\n  backtrace:\n";
    std::istringstream lines(report.substr(report.find(start) + start.size()));
    std::string line;
    int index = 0;
    // Reading stops at the first empty line, so in a file with several reports only the first
    // backtrace is checked.
    while (std::getline(lines, line) && !line.empty()) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, Frame)) << "frame line '" << line << "'";
        EXPECT_EQ(std::stoi(match[1]), index++) << line;
    }
    EXPECT_GT(index, 1) << report;
    // The child runs the same executable, so this process's own path is the one to expect. The
    // search matches only the frame form without a symbol, where the address follows the path
    // directly.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    EXPECT_NE(report.find(": " + self + " [0x"), std::string::npos) << "no frame names the executable by its path";
}

class CrashHandlerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The pool's threads exist already: the child is a fresh process.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The child re-runs this set-up; it must find the parent's folder, not empty it.
        if (const char* inherited = std::getenv("LUMORA_CRASH_DIR")) {
            m_dir = inherited;
            return;
        }
        // The process id keeps test runs at the same time apart. A child has another id and could
        // not work out this name by itself.
        m_dir = fs::temp_directory_path() / ("lumora-crash-" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        setenv("LUMORA_CRASH_DIR", m_dir.c_str(), 1);
        m_owner = true;
    }
    void TearDown() override
    {
        if (!m_owner) return;
        // The next test in this process would otherwise take the folder removed here for an
        // inherited one.
        unsetenv("LUMORA_CRASH_DIR");
        // Owner rights are given back first, as remove_all cannot empty a folder it may not write
        // to.
        fs::permissions(m_dir, fs::perms::owner_all);
        fs::remove_all(m_dir);
    }

    fs::path m_dir;
    bool m_owner{false};
};

TEST_F(CrashHandlerTest, EachCrashAppendsAReport)
{
    EXPECT_EXIT(crashIn(m_dir, true), testing::KilledBySignal(SIGSEGV), "Crash report saved to file");
    EXPECT_EXIT(crashIn(m_dir, false), testing::KilledBySignal(SIGSEGV), "Crash report saved to file");

    const std::string report = readFile(m_dir / "crashreport.log");
    EXPECT_EQ(countOf(report, "== application crashed\n"), 2u) << report;
    EXPECT_EQ(report.rfind("== application crashed\n", 0), 0u) << "a report does not start the file";
    for (const std::string line :
         {"\napp name: Lumora - Solvane\n", "\napp version: 4.x\n", "\nbuild compiler: gcc 12.2.0 - x64\n",
          "\nbuild date: Dec 15 2026\n", "\nbuild type: RelWithDebInfo\n", "\nbuild revision: 0.000 (desenv)\n",
          "\nexception: Segmentation fault (0x0000000B)\n", "\nexception address: 0x", "\n  backtrace:\n",
          "\n    0: "}) {
        // Two crashes, so each line must occur exactly twice. The leading line break ties a match
        // to the start of a line, and 0x0000000B is signal 11, SIGSEGV.
        EXPECT_EQ(countOf(report, line), 2u) << "line " << line << " in\n" << report;
    }
    EXPECT_TRUE(report.ends_with("]\n\n")) << "the last frame line and the empty line are missing";
    expectFixedFrameLines(report);

    // "crash date: Mmm dd yyyy hh:mm:ss"
    const auto date = report.find("\ncrash date: ");
    ASSERT_NE(date, std::string::npos);
    // The searched text is 13 characters long, its line break included, so the value starts at
    // date + 13. The end is searched from date + 1 because the match itself begins with a line
    // break. The format has 3+1+2+1+4+1+8 = 20 characters.
    const std::string value = report.substr(date + 13, report.find('\n', date + 1) - date - 13);
    EXPECT_EQ(value.size(), 20u) << value;
}

TEST_F(CrashHandlerTest, StackOverflowOnAWorkerThreadIsReported)
{
    EXPECT_EXIT(overflowWorkerStackIn(m_dir), testing::KilledBySignal(SIGSEGV), "Crash report saved to file");
    const std::string report = readFile(m_dir / "crashreport.log");
    EXPECT_EQ(countOf(report, "== application crashed\n"), 1u) << report;
    EXPECT_NE(report.find("\nexception: Segmentation fault (0x0000000B)\n"), std::string::npos) << report;
    expectFixedFrameLines(report);
}

// A directory in the report's place: no one, root included, can open it for writing.
TEST_F(CrashHandlerTest, AReportThatCannotBeOpenedIsReportedOnStderr)
{
    fs::create_directory(m_dir / "crashreport.log");
    // The expected text is a regular expression, in which the dots of the path match any
    // character. The path is resolved first, so a temporary folder reached through a link still
    // compares equal.
    EXPECT_EXIT(crashIn(m_dir, false), testing::KilledBySignal(SIGSEGV),
                "Failed to save crash report to " + fs::canonical(m_dir / "crashreport.log").string() + "\n");
}

} // namespace
