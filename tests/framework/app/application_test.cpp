/*
 * Checks the rules that pace frames and the life cycle of an application object. The frame cap and
 * frame plan are static functions tested with tables of cases, and the frame counter runs on a
 * clock that the test moves, so none of these wait for real time. The fixture tests start a
 * windowless application over the process-wide resources, dispatcher, platform and Lua state, and
 * count script callbacks in Lua globals such as "closes". Because those globals outlive a test,
 * set-up puts the platform back and the tests undo what they change in g_app and g_resources.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/platform/platform.h"
#include "framework/platform/tempdir.h"

#include "framework/luaengine/luainterface.h"

namespace {

TEST(LogicFrameCap, FollowsTheMainLoopWithinItsBounds)
{
    struct Case
    {
        const char* name;
        uint16_t maxFps, targetFps;
        bool vsync;
        uint16_t measured;
        uint16_t cap;
    };
    // The rows fix the order of choice: a non-zero maximum wins, then a non-zero target, then the
    // measured rate under vsync, and 120 when none applies. The result stays within 30 to 144, so
    // a maximum of 200 gives 144 and a target of 10 gives 30. Vsync has its own floor: a measured
    // 50 gives 60, not 50.
    const Case cases[] = {
        {"default target", 0, 60, false, 58, 60},        {"maximum wins over target", 100, 60, false, 0, 100},
        {"no limits, no vsync", 0, 0, false, 300, 120},  {"vsync follows the measured rate", 0, 0, true, 75, 75},
        {"vsync keeps at least 60", 0, 0, true, 50, 60}, {"vsync ignored once a target is set", 0, 90, true, 50, 90},
        {"high maximum clamped", 200, 0, false, 0, 144}, {"low maximum clamped", 20, 0, false, 0, 30},
        {"low target clamped", 0, 10, false, 0, 30},     {"fast vsync clamped", 0, 0, true, 240, 144},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GraphicalApplication::logicFrameCap(c.maxFps, c.targetFps, c.vsync, c.measured), c.cap) << c.name;
}

TEST(FramePlan, FollowsTheSessionThePoolsAndTheClient)
{
    using State = GraphicalApplication::FrameState;
    using Plan = GraphicalApplication::FramePlan;
    // online, draw events, UI needs paint, map drawable, undrawn frame, light, foreground map
    struct Case
    {
        const char* name;
        State state;
        Plan plan;
    };
    // The expected plans list their flags in the order the failure message prints them, and flags
    // left out at the end keep their default. So {true} is a plan that only preloads, {false,
    // true} only paints the UI alone, and {} does nothing in that frame.
    const Case cases[] = {
        {"offline UI repaint runs alone", {false, true, true, true, false, true, true}, {false, true}},
        {"offline without client paints the UI", {false, false, true, false, false, false, false}, {false, true}},
        {"offline, UI painted, map prepared with light",
         {false, true, false, true, false, true, false},
         {false, false, true, false, true, false}},
        {"online UI repaint goes beside the map",
         {true, true, true, true, false, true, true},
         {true, false, true, true, true, true}},
        {"an undrawn frame holds everything back", {true, true, true, true, true, true, true}, {true}},
        {"an undrawn frame offline", {false, true, false, true, true, true, true}, {}},
        {"map not drawable", {true, true, false, false, false, true, true}, {true}},
        {"online without client", {true, false, true, true, false, true, true}, {}},
    };
    for (const Case& c : cases) {
        const Plan plan = GraphicalApplication::planFrame(c.state);
        // The plans are compared as one bool, which would only print "false" on failure, so the
        // message spells out each flag of the computed plan.
        EXPECT_TRUE(plan == c.plan) << c.name << ": preload " << plan.preload << " uiAlone " << plan.uiAlone << " map "
                                    << plan.map << " ui " << plan.uiTask << " light " << plan.lightTask
                                    << " foregroundMap " << plan.foregroundMapTask;
    }
}

// A clock the test drives: sleeping moves it on at once.
int64_t fakeMicros = 5'000'000;
int64_t readFakeClock()
{
    return fakeMicros;
}
void sleepFakeClock(int64_t micros)
{
    fakeMicros += micros;
}
// The counter reads the time and sleeps only through this pair. Both tests below share fakeMicros
// and nobody resets it, so each notes its own start value and checks differences.
const FrameCounter::TimeSource FakeClock{readFakeClock, sleepFakeClock};

TEST(FrameCounter, CapsToItsTargetAndReportsEachSecondOnce)
{
    FrameCounter counter(FakeClock);
    ASSERT_EQ(counter.getTargetFps(), 60);
    const int64_t start = fakeMicros;
    int seconds = 0;
    // The run covers 3.5 fake seconds, so three full seconds are reported and the fourth stays
    // open. The half second to spare keeps the count at 3 even though the last wait may overshoot
    // the end a little.
    while (fakeMicros - start < 3'500'000) {
        fakeMicros += 1000; // the turn's own work
        if (counter.update()) ++seconds;
    }
    EXPECT_EQ(seconds, 3);
    // Each wait ends 1 ms early, taken by the rest of a turn: a frame every
    // 15.666 ms, whatever the turn's own work.
    EXPECT_NEAR(counter.getFps(), 64, 1);
}

TEST(FrameCounter, RunsFreeWithoutTargetOrMaximum)
{
    FrameCounter counter(FakeClock);
    // A new counter starts with a target of 60, which has to be cleared before it can run without
    // a cap.
    counter.resetTargetFps();
    const int64_t before = fakeMicros;
    for (int i = 0; i < 100; ++i) counter.update();
    // Only the test and the sleep function move the clock, so an unchanged value proves that none
    // of the 100 updates waited.
    EXPECT_EQ(fakeMicros, before) << "an uncapped counter slept";

    counter.setMaxFps(100);
    // A maximum of 100 makes a frame due every 10 ms. These 10 ms make the first update due at
    // once, so it does not wait, and the second sleeps 9 ms: 19,000 microseconds in all.
    fakeMicros += 10'000;
    counter.update();
    counter.update();
    // Due 10 ms after the previous frame, woken 1 ms early.
    EXPECT_EQ(fakeMicros - before, 10'000 + 9'000);
}

class ApplicationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The application's init reads config.ini through the file layer; its terminate shuts it down.
        g_resources.init("test_app");
        g_dispatcher.init();
        // The platform object outlives each test and the "-mobile" arguments below turn it to
        // Android. Without this reset the desktop test would depend on which test ran before it.
        g_platform.setDevice({Platform::Desktop, Platform::Linux});
    }
};

// Application::init without the window: the base class of g_app.
class PlainApplication : public Application
{
public:
    // No test here enters a loop. They call init, close, restart and terminate themselves, and
    // handleExitSignal is made public below for the same reason.
    void run() override {}
    using Application::handleExitSignal;
};

TEST_F(ApplicationTest, InitKeepsTheArgumentsAndSwitchesToMobile)
{
    PlainApplication app;
    // "x-mobile-y" shows that "-mobile" inside a longer argument is enough to switch the device;
    // the bare word "mobile" in the next test is not.
    std::vector<std::string> args{"/bin/lumora", "--encrypt", "secret", "x-mobile-y"};
    app.init(args, nullptr);
    // The options string leaves out the program path, puts a space before each argument and shows
    // "***" in place of the value after "--encrypt".
    EXPECT_EQ(app.getStartupOptions(), " --encrypt *** x-mobile-y");
    EXPECT_EQ(app.getStartupArgs(), args);
    EXPECT_EQ(g_platform.getDevice(), (Platform::Device{Platform::Mobile, Platform::Android}));
    app.terminate();
}

TEST_F(ApplicationTest, StaysOnTheDesktopWithoutMobileOption)
{
    PlainApplication app;
    std::vector<std::string> args{"/bin/lumora", "mobile"};
    app.init(args, nullptr);
    EXPECT_EQ(g_platform.getDevice(), (Platform::Device{Platform::Desktop, Platform::Linux}));
    app.terminate();
}

void runLua(const std::string& code)
{
    g_lua.loadBuffer(code, "test");
    g_lua.safeCall(0, 0);
}

// Asks the call for exactly one result and pops it, so the Lua stack is as high afterwards as
// before.
int64_t luaInteger(const std::string& expression)
{
    g_lua.loadBuffer("return " + expression, "test");
    g_lua.safeCall(0, 1);
    return g_lua.popInteger();
}

// A script keeps the window open by returning true from "onClose"; anything else closes.
TEST_F(ApplicationTest, OnCloseReturningTrueVetoesTheClose)
{
    struct Case
    {
        const char* name;
        const char* onClose;
        bool exits;
    };
    const Case cases[] = {
        {"returns true", "return true", false},
        {"returns false", "return false", true},
        {"returns nothing", "", true},
        {"raises", "error('broken handler')", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != cases) g_resources.init("test_app"); // the previous turn's terminate shut it down
        PlainApplication app;
        std::vector<std::string> args{"/bin/lumora"};
        app.init(args, nullptr);
        // The counter is raised before the case's own code, so the call is counted even when the
        // handler raises an error. Setting "closes" to 0 here starts each turn afresh.
        runLua(std::string("closes = 0 function g_app.onClose() closes = closes + 1 ") + c.onClose + " end");
        app.close();
        EXPECT_EQ(luaInteger("closes"), 1);
        EXPECT_EQ(app.isStopping(), c.exits);
        app.terminate();
    }
}

TEST_F(ApplicationTest, FirstExitSignalBecomesOneCloseRequest)
{
    PlainApplication app;
    std::vector<std::string> args{"/bin/lumora"};
    app.init(args, nullptr);
    // The scripts veto the close, so a second request would reach them again.
    runLua("closes = 0 function g_app.onClose() closes = closes + 1 return true end");

    // raise returns only after the handler has run in this thread, so the count read next shows
    // what the handler itself did. It must not enter Lua, which could be in the middle of a call
    // when a signal arrives.
    raise(SIGTERM);
    ASSERT_EQ(luaInteger("closes"), 0) << "the handler did more than note the signal";
    app.handleExitSignal();
    g_dispatcher.poll();
    EXPECT_EQ(luaInteger("closes"), 1) << "the close request did not reach g_app";
    // The close request goes to the global g_app and not to the local app, so g_app is the one
    // asked whether it is stopping.
    EXPECT_FALSE(g_app.isStopping());

    // Later signals are noted and dropped: the process goes on.
    raise(SIGINT);
    raise(SIGTERM);
    app.handleExitSignal();
    g_dispatcher.poll();
    EXPECT_EQ(luaInteger("closes"), 1) << "a later signal asked the scripts again";
    EXPECT_FALSE(g_app.isStopping());
    app.terminate();
}

// The new process is the recorded executable with the whole argument list, path included.
TEST_F(ApplicationTest, RestartStartsTheExecutableWithEveryArgumentThenExits)
{
    const testing_fs::TempDir dir;
    const std::filesystem::path script = dir.path() / "lumora-restarted";
    const std::filesystem::path record = dir.path() / "arguments.txt";
    // The script prints one argument per line, so "/tmp/a b" on a single line proves that the
    // space did not split it. It writes to a temporary name and then renames it within the same
    // folder, so the wait below never sees a half-written record.
    testing_fs::writeText(script, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" '" +
                                      record.string() + "'\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);

    PlainApplication app;
    std::vector<std::string> args{"/opt/lumora/lumora", "--user-dir=/tmp/a b", "-mobile"};
    app.init(args, nullptr);
    runLua("restarts = 0 function g_app.onRestart() restarts = restarts + 1 end");
    const std::string executable = g_resources.getExecutablePath();
    // The path is process-wide, so it is replaced just for the restart call and put back right
    // after it.
    g_resources.setExecutablePath(script.string());
    app.restart();
    g_resources.setExecutablePath(executable);

    EXPECT_EQ(luaInteger("restarts"), 1);
    EXPECT_TRUE(app.isStopping());
    // The new process runs on its own, so its record is awaited for up to five seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream file(record);
    std::vector<std::string> received;
    for (std::string line; std::getline(file, line);) received.push_back(line);
    // The first line is the script's own path. The old program path follows as an ordinary
    // argument, ahead of the others.
    EXPECT_EQ(received,
              (std::vector<std::string>{script.string(), "/opt/lumora/lumora", "--user-dir=/tmp/a b", "-mobile"}));
    app.terminate();
}

// A new process that cannot be started does not keep the old one running.
TEST_F(ApplicationTest, RestartExitsAlsoWhenTheNewProcessCannotStart)
{
    const testing_fs::TempDir dir;
    PlainApplication app;
    std::vector<std::string> args{"/opt/lumora/lumora"};
    app.init(args, nullptr);
    runLua("restarts = 0 function g_app.onRestart() restarts = restarts + 1 end");
    const std::string executable = g_resources.getExecutablePath();
    // Nothing creates this name in the fresh folder, so starting it has to fail.
    g_resources.setExecutablePath((dir.path() / "missing").string());
    app.restart();
    g_resources.setExecutablePath(executable);

    EXPECT_EQ(luaInteger("restarts"), 1);
    EXPECT_TRUE(app.isStopping());
    app.terminate();
}

TEST_F(ApplicationTest, GraphicSecondSetsTheLogicCapAndRaisesOnFps)
{
    g_lua.init();
    // A plain table takes the place of the scripts' g_app and collects each rate passed to onFps.
    g_lua.loadBuffer("g_app = { fps = {} }; function g_app.onFps(fps) table.insert(g_app.fps, fps) end", "test");
    g_lua.safeCall(0, 0);
    g_app.setMaxFps(200);
    g_app.onGraphicSecond(false);
    EXPECT_EQ(g_app.getLogicTargetFps(), 144);
    g_app.setMaxFps(0);
    g_app.setTargetFps(0);
    g_app.onGraphicSecond(false);
    EXPECT_EQ(g_app.getLogicTargetFps(), 120);
    // onFps is raised through the dispatcher, so the queue must run before the entries are
    // counted: two graphic seconds, two entries.
    g_dispatcher.poll();
    g_lua.loadBuffer("return #g_app.fps", "test");
    g_lua.safeCall(0, 1);
    EXPECT_EQ(g_lua.popInteger(), 2);
    g_lua.terminate();
    // Later tests share g_app, so its target goes back to 60; the maximum is already 0.
    g_app.setTargetFps(60);
}

} // namespace
