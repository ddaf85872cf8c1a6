/*
 * Exercises the logger from level filtering and formatting through its bounded history to
 * callbacks, tracebacks, log files and the fatal exit. While no event thread is named in
 * g_eventThreadId, a line enters the history on the thread that logs it; once one is named, lines
 * from other threads wait for the next poll of g_dispatcher. The log callback is also deferred to
 * a poll, except during a replay of old messages. The tests therefore poll by hand, and the fatal
 * cases run in child processes because they end the program.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/position.h"
#include "framework/stdext/thread.h"

namespace fs = std::filesystem;

namespace {

// Copies the texts out, so the result does not depend on entries that later logging may push out
// of the history.
std::vector<std::string> messages(const Logger& logger)
{
    std::vector<std::string> out;
    for (const LogMessage& entry : logger.history()) out.push_back(entry.message);
    return out;
}

// Reads the file while the logger may still have it open, so it sees just what has been flushed so
// far. A file that cannot be opened gives an empty list.
std::vector<std::string> readLines(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Splits "[YYYY-MM-DD HH:MM:SS.mmm] [level] text", checking the time stamp's shape.
bool parseFileLine(const std::string& line, std::string& level, std::string& text)
{
    // A d stands for a digit; other characters must match as they are. The pattern is 27
    // characters long and ends with the bracket that opens the level, so the level begins at index
    // 27.
    constexpr std::string_view stamp = "[dddd-dd-dd dd:dd:dd.ddd] [";
    // The loop reads the line at every index of the pattern, so a shorter line has to be turned
    // away first.
    if (line.size() < stamp.size()) return false;
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        // The cast matters for bytes above 127: isdigit is undefined for negative values, which a
        // plain char may hold.
        const bool ok = stamp[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == stamp[i];
        if (!ok) return false;
    }
    // The time stamp itself contains a bracket followed by a blank, so the search starts behind
    // it. In "[info] before file" it finds the end of info, and the text begins two characters
    // later.
    const auto close = line.find("] ", stamp.size());
    if (close == std::string::npos) return false;
    level = line.substr(stamp.size(), close - stamp.size());
    text = line.substr(close + 2);
    return true;
}

class LoggerTest : public ::testing::Test
{
protected:
    // The dispatcher refuses posts until it is initialised, and then neither callbacks nor lines
    // from other threads would arrive.
    void SetUp() override { g_dispatcher.init(2); }
    void TearDown() override
    {
        // Without an event thread, the next test's lines are recorded at once again. The poll then
        // empties the queue while the logger, which queued work may refer to, still exists.
        g_eventThreadId = -1;
        g_dispatcher.poll();
    }

    Logger logger;
};

TEST_F(LoggerTest, LevelsBelowInfoAreNeverEmitted)
{
    // The level is set down to fine on purpose: the messages must be held back even when the
    // configured level would let them through.
    logger.setLevel(Fw::LogFine);
    logger.fine("fine");
    logger.debug("debug");
    logger.debug("debug {}", 1);
    logger.traceDebug("trace");
    logger.log(Fw::LogDebug, "direct");
    EXPECT_TRUE(logger.history().empty());
}

TEST_F(LoggerTest, ConfiguredLevelFiltersLowerMessages)
{
    logger.setLevel(Fw::LogError);
    EXPECT_EQ(logger.getLevel(), Fw::LogError);
    logger.info("info");
    logger.warning("warning {}", "fmt");
    logger.error("error {} {}", 4, std::string_view("kept"));
    // front() on an empty history is undefined, so the size is asserted before the entry is looked
    // at.
    ASSERT_EQ(logger.history().size(), 1u);
    EXPECT_EQ(logger.history().front().level, Fw::LogError);
    EXPECT_EQ(logger.history().front().message, "error 4 kept");
    EXPECT_GT(logger.history().front().when, 1600000000) << "wall-clock seconds since the epoch";
}

TEST_F(LoggerTest, FormattingFormsTakeTheArgumentTypesCallersUse)
{
    const std::string text = "str";
    // The 8-bit integers are character types underneath and have to come out as numbers. 1 << 40
    // is 1099511627776, which does not fit in 32 bits.
    logger.info("{} {} {} {} {} {} {} {}", text, std::string_view("view"), "cstr", int8_t{-8}, uint16_t{16},
                int32_t{-32}, int64_t{1} << 40, Position(100, 200, 7));
    EXPECT_EQ(logger.history().back().message, "str view cstr -8 16 -32 1099511627776 100,200,7");
    logger.warning("{}", uint8_t{255});
    EXPECT_EQ(logger.history().back().message, "255");
    // Without further arguments the text is taken as it stands, so braces in a message cannot be
    // mistaken for placeholders.
    logger.error("plain text with {braces} is not a format string");
    EXPECT_EQ(logger.history().back().message, "plain text with {braces} is not a format string");
}

TEST_F(LoggerTest, HistoryKeepsTheLastThousandAndReplaysThem)
{
    // The loop logs 1001 messages, 0 to 1000, one more than the history holds. Message 0 is pushed
    // out and message 1 becomes the oldest.
    for (int i = 0; i <= 1000; ++i) logger.info("message {}", i);
    ASSERT_EQ(logger.history().size(), 1000u);
    EXPECT_EQ(logger.history().front().message, "message 1");
    EXPECT_EQ(logger.history().back().message, "message 1000");

    std::vector<std::string> replayed;
    logger.setOnLog([&](Fw::LogLevel, std::string_view text, int64_t) { replayed.emplace_back(text); });
    // The replay calls the callback directly, so the result is there without a poll.
    logger.fireOldMessages();
    ASSERT_EQ(replayed.size(), 1000u);
    EXPECT_EQ(replayed.front(), "message 1");
}

// Before the event thread exists every thread records its own lines, as workers do while the
// application starts: none may be lost or torn.
TEST_F(LoggerTest, ThreadsLoggingBeforeTheEventThreadKeepEveryLine)
{
    constexpr int Threads = 4;
    constexpr int Lines = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < Lines; ++i) logger.info("thread {} line {}", t, i);
        });
    for (auto& thread : threads) thread.join();

    // The set drops duplicates, so the two sizes together show that no line is lost and none is
    // recorded twice in its place. 4 x 250 lines make exactly 1000, the limit of the history, so
    // nothing is pushed out either.
    std::set<std::string> lines;
    for (const auto& entry : logger.history()) lines.insert(entry.message);
    EXPECT_EQ(logger.history().size(), std::size_t(Threads * Lines));
    EXPECT_EQ(lines.size(), std::size_t(Threads * Lines));
    EXPECT_EQ(lines.count("thread 3 line 249"), 1u);
}

TEST_F(LoggerTest, ReplayedCallbackThatLogsDoesNotDisturbTheReplay)
{
    // The history is now full, so each warning from the callback pushes out an old entry in the
    // middle of the replay. The replay must still visit the 1000 entries that were there when it
    // began.
    for (int i = 0; i < 1000; ++i) logger.info("old {}", i);
    int calls = 0;
    logger.setOnLog([&](Fw::LogLevel, std::string_view, int64_t) {
        ++calls;
        logger.warning("logged from the callback");
    });
    logger.fireOldMessages();
    EXPECT_EQ(calls, 1000);
    // Had the warnings been queued for the callback, this poll would deliver them and raise the
    // count.
    g_dispatcher.poll();
    EXPECT_EQ(calls, 1000) << "what the callback logs is not handed back to it";
}

TEST_F(LoggerTest, OnLogRunsDeferredOnTheNextPoll)
{
    std::vector<std::tuple<Fw::LogLevel, std::string, int64_t>> seen;
    logger.setOnLog([&](Fw::LogLevel level, std::string_view text, int64_t when) {
        seen.emplace_back(level, std::string(text), when);
    });
    logger.warning("first");
    EXPECT_TRUE(seen.empty()) << "the callback never runs inside log()";
    g_dispatcher.poll();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(std::get<0>(seen[0]), Fw::LogWarning);
    EXPECT_EQ(std::get<1>(seen[0]), "first");
    // The callback gets the time stored with the entry, not the time of its delivery.
    EXPECT_EQ(std::get<2>(seen[0]), logger.history().back().when);

    logger.info("second");
    // The callback is cleared while "second" is still queued, so the logger has to look for a
    // callback at delivery and not just when the line is logged.
    logger.setOnLog(nullptr);
    g_dispatcher.poll();
    EXPECT_EQ(seen.size(), 1u) << "a cleared callback is not called for messages already queued";
}

TEST_F(LoggerTest, FailingCallbackDoesNotFeedOnItsOwnErrors)
{
    struct Case
    {
        const char* name;
        std::function<void(Logger&)> fail;
    };
    // Both kinds of failure end as an error line in the same logger. Handing that line to the
    // callback again would make it fail again, once per poll, without end.
    const std::vector<Case> cases = {
        {"throws", [](Logger&) { throw std::runtime_error("callback gone"); }},
        {"logs its failure", [](Logger& l) { l.error("Protected lua call failed: attempt to call a nil value"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Logger local;
        int calls = 0;
        local.setOnLog([&](Fw::LogLevel, std::string_view, int64_t) {
            ++calls;
            c.fail(local);
        });
        local.info("trigger");
        // Five polls give such a loop room to show itself: every further round would add a call
        // and a history entry.
        for (int i = 0; i < 5; ++i) g_dispatcher.poll();
        EXPECT_EQ(calls, 1);
        // The two entries are the trigger and the one report of the failure.
        EXPECT_EQ(local.history().size(), 2u) << "the failure is written once";

        // The suppression must end with the failed call, or the callback would stay silent for
        // good.
        local.info("next message");
        g_dispatcher.poll();
        EXPECT_EQ(calls, 2) << "later messages still reach the callback";
    }
}

TEST_F(LoggerTest, WorkerThreadLineIsWrittenOnlyAtTheNextDispatcherPoll)
{
    // Naming this thread as the event thread makes the worker a foreign one, so its lines are
    // posted and not written at once.
    g_eventThreadId = stdext::getThreadId();
    std::thread([this] {
        logger.warning("from worker {}", 1);
        logger.traceError("traced from worker");
    }).join();
    EXPECT_TRUE(logger.history().empty());

    g_dispatcher.poll();
    const auto lines = messages(logger);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "from worker 1");
    // rfind from position 0 tests for a prefix; the function name that follows is left open.
    EXPECT_EQ(lines[1].rfind("traced from worker\nat:\n\t[C++]: ", 0), 0u) << lines[1];
}

TEST_F(LoggerTest, LogFuncAppendsTheBareQualifiedName)
{
    struct Case
    {
        const char* function;
        const char* expected;
    };
    // The name is what remains once the parameter list and everything before the last blank in
    // front of it are removed, so return types and static disappear. "(lambda)" has nothing before
    // its bracket; the name is empty and the message gets no frame.
    const Case cases[] = {
        {"void ProtocolGame::parseMessage(const InputMessagePtr&)",
         "slot not found\nat:\n\t[C++]: ProtocolGame::parseMessage"},
        {"static const std::string& Foo::name()", "slot not found\nat:\n\t[C++]: Foo::name"},
        {"plainName", "slot not found\nat:\n\t[C++]: plainName"},
        {"", "slot not found"},
        {"(lambda)", "slot not found"},
    };
    for (const Case& c : cases) {
        logger.logFunc(Fw::LogError, "slot not found", c.function);
        EXPECT_EQ(logger.history().back().message, c.expected) << "function text: " << c.function;
    }

    // The frame names the logging method itself, not the test that called it.
    logger.traceWarning("traced {}", 7);
    const std::string traced = logger.history().back().message;
    EXPECT_TRUE(traced.ends_with("traced 7\nat:\n\t[C++]: Logger::traceWarning")) << traced;
}

TEST_F(LoggerTest, TracebackProviderIsInsertedBeforeTheNativeFrame)
{
    // The provider's text brings its own leading line break, since it is joined straight to the
    // message.
    logger.setTracebackProvider([] { return std::string("\nstack traceback:\n\tinit.lua:3"); });
    logger.logFunc(Fw::LogWarning, "bad call", "int Klass::method(int)");
    EXPECT_EQ(logger.history().back().message, "bad call\nstack traceback:\n\tinit.lua:3\nat:\n\t[C++]: Klass::method");
}

class LogFileTest : public LoggerTest
{
protected:
    void SetUp() override
    {
        LoggerTest::SetUp();
        // The process id keeps test programs running at the same time apart. Removing the
        // directory first clears what an earlier process with the same id may have left.
        dir = fs::temp_directory_path() / ("lumora_logger_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // The logger member is destroyed later and may still have its file open here; on POSIX
        // systems an open file can be removed.
        fs::remove_all(dir);
        LoggerTest::TearDown();
    }
    fs::path dir;
};

TEST_F(LogFileTest, SetLogFileTruncatesReplaysAndReplacesThePreviousFile)
{
    const fs::path first = dir / "first.log";
    const fs::path second = dir / "second.log";
    // The temporary stream closes at the end of the statement, so the line is in the file before
    // the logger opens it.
    std::ofstream(first) << "stale line from an earlier run\n";

    logger.info("before file");
    logger.warning("careful");
    logger.setLogFile(first.string());

    // Both lines were logged before there was a file, so they come from the replayed history. Two
    // lines and not three show that the stale one is gone.
    auto lines = readLines(first);
    ASSERT_EQ(lines.size(), 2u);
    std::string level, text;
    ASSERT_TRUE(parseFileLine(lines[0], level, text)) << lines[0];
    EXPECT_EQ(level, "info");
    EXPECT_EQ(text, "before file");
    ASSERT_TRUE(parseFileLine(lines[1], level, text)) << lines[1];
    EXPECT_EQ(level, "warning");
    EXPECT_EQ(text, "careful");

    logger.error("into the first file");
    lines = readLines(first);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find("[error] into the first file"), std::string::npos) << lines[2];

    logger.setLogFile(second.string());
    logger.error("only in the second file");
    EXPECT_EQ(readLines(first).size(), 3u) << "the first file is left alone";
    const auto secondLines = readLines(second);
    // Three lines come from the history, among them the error already written to the first file,
    // and the fourth is the new one.
    ASSERT_EQ(secondLines.size(), 4u);
    EXPECT_NE(secondLines[0].find("] [info] before file"), std::string::npos);
    EXPECT_NE(secondLines[3].find("] [error] only in the second file"), std::string::npos);
}

TEST_F(LogFileTest, UnwritablePathIsReportedAndLoggingGoesOn)
{
    // A regular file where a directory should be: neither spdlog nor the plain stream can open it.
    std::ofstream(dir / "plain") << "not a directory";
    // A path below a regular file fails for every user, whereas missing permissions would not stop
    // root.
    const fs::path missing = dir / "plain" / "x.log";
    logger.setLogFile(missing.string());
    const auto lines = messages(logger);
    ASSERT_EQ(lines.size(), 2u);
    // The reason after the colon comes from the library, so the check stops before it.
    EXPECT_EQ(lines[0].rfind("Unable to save log to '" + missing.string() + "' using spdlog: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "Unable to save log to '" + missing.string() + "'");
    logger.info("still logging");
    EXPECT_EQ(logger.history().back().message, "still logging");
}

TEST_F(LogFileTest, SetLogFileFromAWorkerRunsOnTheEventThread)
{
    const fs::path file = dir / "posted.log";
    logger.info("history line");
    g_eventThreadId = stdext::getThreadId();
    std::thread([&] { logger.setLogFile(file.string()); }).join();
    // The worker has merely posted the request. The file appears with the poll, holding the one
    // line replayed from the history.
    EXPECT_FALSE(fs::exists(file));
    g_dispatcher.poll();
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(readLines(file).size(), 1u);
}

class LoggerDeathTest : public ::testing::Test
{
protected:
    // In this style the child process starts the test program anew rather than continuing from a
    // bare fork, which is unreliable once other threads exist.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Exit code -1 reaches the parent as 255.
TEST_F(LoggerDeathTest, FatalWritesToStderrWithoutWindowAndExitsMinusOne)
{
    EXPECT_EXIT(
        {
            Logger logger;
            logger.fatal("cannot go on: {}", 42);
        },
        ::testing::ExitedWithCode(255), "FATAL ERROR: cannot go on: 42");
}

// The handler just shows the text and returns; ending the process with 255 remains the logger's
// task.
TEST_F(LoggerDeathTest, FatalGoesThroughTheWindowHandlerWhenInstalled)
{
    EXPECT_EXIT(
        {
            Logger logger;
            logger.setFatalErrorHandler([](std::string_view message) {
                // A string_view need not end with a zero byte, so the length is passed along;
                // printf wants it as an int.
                std::fprintf(stderr, "box shows <%.*s>\n", static_cast<int>(message.size()), message.data());
            });
            logger.log(Fw::LogFatal, "no work directory");
        },
        ::testing::ExitedWithCode(255), "box shows <no work directory>");
}

// A worker's line would normally wait for a poll, but none ever comes in this child process. A
// fatal line must therefore skip the queue, or the process would go on and exit with 0.
TEST_F(LoggerDeathTest, FatalFromAnotherThreadEndsTheProcessAtOnce)
{
    EXPECT_EXIT(
        {
            g_dispatcher.init(2);
            g_eventThreadId = stdext::getThreadId();
            Logger logger;
            std::thread([&] { logger.log(Fw::LogFatal, "worker gave up"); }).join();
            // Only reached if the fatal line was merely re-posted.
            std::exit(0);
        },
        ::testing::ExitedWithCode(255), "FATAL ERROR: worker gave up");
}

} // namespace
