/*
 * Runs the framework's Lua registration against a fresh state and checks, from Lua scripts, that
 * the bound tables, classes and helpers exist and behave as scripts expect. Most tests pass a
 * chunk to expectOk, whose asserts do the checking, and use errorOf where a call has to fail. Work
 * that is deferred, such as events and log callbacks, runs only when the test calls
 * g_dispatcher.poll(), so those tests alternate chunks and polls. The dispatcher, logger,
 * resources and application are process-wide, hence the careful teardown and restored settings.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "framework/core/application.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/logger.h"
#include "framework/core/modules/modulemanager.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/luaengine/luaexception.h"
#include "framework/luaengine/luatestfixture.h"
#include "framework/platform/tempdir.h"

namespace {

using testing_fs::TempDir;
using testing_fs::writeText;

// Gives the test a concrete application: run() does nothing, and the using declaration makes
// registerLuaFunctions callable from outside. A temporary object is enough, because the
// registration lives in g_lua.
class Harness : public Application
{
public:
    void run() override {}
    using Application::registerLuaFunctions;
};

// A temporary work directory mounted at the virtual root, a fresh Lua state
// and the framework's registration, as the application runs it.
class LuaFunctionsTest : public LuaTest
{
protected:
    static void SetUpTestSuite()
    {
        g_resources.init(nullptr);
        g_dispatcher.init(2);
    }
    static void TearDownTestSuite()
    {
        // Shut down in the reverse order of their start, the dispatcher before the resources.
        g_dispatcher.shutdown();
        g_resources.terminate();
    }

    void SetUp() override
    {
        LuaTest::SetUp();
        ASSERT_TRUE(g_resources.addSearchPath(m_root.path().string(), true));
        // Comes after the base SetUp because it writes into the new Lua state; whatever an earlier
        // test changed in the bound tables is gone with the old state.
        Harness().registerLuaFunctions();
    }
    void TearDown() override
    {
        // Runs events the test left behind while their Lua state still exists; otherwise they
        // would fire during the next test.
        g_dispatcher.poll();
        // Drops the log callback before the state that owns its function is closed.
        g_logger.setOnLog(nullptr);
        g_modules.unloadModules();
        g_modules.clear();
        g_resources.removeSearchPath(m_root.path().string());
        LuaTest::TearDown();
    }

    // The message a chunk raises, without the engine's frame and traceback;
    // empty when it runs through.
    std::string errorOf(const std::string& code)
    {
        try {
            run(code, 0);
        } catch (const LuaException& e) {
            std::string text = e.what();
            // Removes the 11 characters of the prefix, line break included. An error without this
            // prefix is left as it is.
            if (text.rfind("LUA ERROR:\n", 0) == 0) text.erase(0, 11);
            // Without a traceback find() gives npos, and substr then keeps the whole text.
            return text.substr(0, text.find("\nstack traceback:"));
        }
        return {};
    }
    // A failure shows the Lua message and the chunk, and the test carries on because EXPECT_EQ is
    // not fatal.
    void expectOk(const std::string& code) { EXPECT_EQ(errorOf(code), "") << code; }

    TempDir m_root;
};

// Counts the functions stored in a global table itself; iteration does not follow metatables, so
// functions inherited from a base class are not included. A global that is no table counts as 0.
int countFunctions(const std::string& table)
{
    g_lua.getGlobal(table);
    int count = 0;
    if (g_lua.isTable()) {
        g_lua.pushNil();
        // next() replaces the key on top with the following key and its value. Popping just the
        // value leaves the key for the next round, and at the end nothing but the table remains.
        while (g_lua.next(-2)) {
            count += g_lua.isFunction();
            g_lua.pop();
        }
    }
    g_lua.pop();
    return count;
}

// The counts are exact, so binding or removing a function means updating its row here.
TEST_F(LuaFunctionsTest, RegistersEveryTableAndClassWithItsCount)
{
    const std::vector<std::pair<std::string, int>> expected = {
        {"g_platform", 22}, {"g_app", 41},     {"g_window", 40},  {"g_mouse", 9},      {"g_graphics", 4},
        {"g_atlas", 1},     {"g_textures", 3}, {"g_shaders", 12}, {"g_crypt", 10},     {"g_clock", 5},
        {"g_configs", 7},   {"g_logger", 11},  {"g_modules", 11}, {"g_dispatcher", 8}, {"g_resources", 41},
        {"g_stats", 11},    {"Config", 14},    {"Module", 16},    {"Event", 4},        {"ScheduledEvent", 6},
    };
    for (const auto& [table, count] : expected) EXPECT_EQ(countFunctions(table), count) << table;

    for (const char* helper :
         {"torect", "topoint", "tocolor", "tosize", "recttostring", "pointtostring", "colortostring", "sizetostring",
          "iptostring", "stringtoip", "listSubnetAddresses", "ucwords", "regexMatch"}) {
        g_lua.getGlobal(helper);
        EXPECT_TRUE(g_lua.isFunction()) << helper;
        g_lua.pop();
    }
    for (const char* cls : {"Config", "Module", "Event", "ScheduledEvent"}) {
        // Registering a class also makes two companion tables, for example Config_fieldmethods and
        // Config_mt.
        for (const std::string suffix : {"_fieldmethods", "_mt"}) {
            g_lua.getGlobal(cls + suffix);
            EXPECT_TRUE(g_lua.isTable()) << cls << suffix;
            g_lua.pop();
        }
    }
}

// Every table and class of the registration with its own functions, and what
// each class reaches through its bases.
TEST_F(LuaFunctionsTest, EveryClassHoldsItsOwnFunctionsAndReachesItsBases)
{
    // These are own functions only: UITextEdit has 47 although it also reaches the 351 of
    // UIWidget. A count of 0 would also fit a missing table, so the chunk below checks the
    // companion tables of the classes separately.
    const std::vector<std::pair<std::string, int>> expected = {
        {"LoginHttp", 2},
        {"g_http", 10},
        {"g_proxy", 7},
        {"g_ui", 17},
        {"g_html", 5},
        {"g_fonts", 4},
        {"g_particles", 3},
        {"UIWidget", 351},
        {"UILayout", 16},
        {"UIBoxLayout", 2},
        {"UIVerticalLayout", 3},
        {"UIHorizontalLayout", 2},
        {"UIGridLayout", 13},
        {"UIAnchorLayout", 4},
        {"UITextEdit", 47},
        {"UIQrCode", 5},
        {"ShaderProgram", 0},
        {"PainterShaderProgram", 1},
        {"ParticleEffectType", 3},
        {"UIParticles", 4},
        {"Server", 4},
        {"Connection", 1},
        {"Protocol", 15},
        {"InputMessage", 18},
        {"OutputMessage", 16},
        {"g_sounds", 22},
        {"SoundSource", 14},
        {"CombinedSoundSource", 0},
        {"StreamSoundSource", 0},
        {"SoundEffect", 1},
        {"SoundChannel", 10},
    };
    for (const auto& [table, count] : expected) EXPECT_EQ(countFunctions(table), count) << table;

    // Comparing with == proves that a derived class reaches the very function of its base, and
    // rawget proves that it holds no copy. The zzProbe function is put into ShaderProgram to show
    // that PainterShaderProgram does not look there, and is then removed. Clearing torect at the
    // end prepares the next check.
    expectOk(R"(
        for _, name in ipairs({'LoginHttp', 'Config', 'Module', 'Event', 'ScheduledEvent', 'UIWidget', 'UILayout',
                               'UIBoxLayout', 'UIVerticalLayout', 'UIHorizontalLayout', 'UIGridLayout',
                               'UIAnchorLayout', 'UITextEdit', 'UIQrCode', 'ShaderProgram', 'PainterShaderProgram',
                               'ParticleEffectType', 'UIParticles', 'Server', 'Connection', 'Protocol',
                               'InputMessage', 'OutputMessage', 'SoundSource', 'CombinedSoundSource',
                               'StreamSoundSource', 'SoundEffect', 'SoundChannel'}) do
            assert(type(_G[name .. '_fieldmethods']) == 'table' and type(_G[name .. '_mt']) == 'table', name)
            assert(_G[name].getClassName == LuaObject.getClassName, name)
            assert(_G[name].getFieldsTable == LuaObject.getFieldsTable, name)
        end
        for _, name in ipairs({'UILayout', 'UIBoxLayout', 'Config', 'Module', 'Event', 'ScheduledEvent',
                               'ShaderProgram', 'PainterShaderProgram', 'Connection', 'SoundEffect',
                               'SoundChannel'}) do
            assert(_G[name].create == nil, name)
        end
        assert(rawget(UIWidget, 'create') ~= nil)
        assert(rawget(CombinedSoundSource, 'create') == nil and CombinedSoundSource.create == SoundSource.create)
        assert(StreamSoundSource.play == SoundSource.play and CombinedSoundSource.play == SoundSource.play)
        assert(ScheduledEvent.cancel == Event.cancel and rawget(ScheduledEvent, 'cancel') == nil)
        assert(UITextEdit.setText == UIWidget.setText and UIVerticalLayout.update == UILayout.update)
        ShaderProgram.zzProbe = function() end
        assert(PainterShaderProgram.zzProbe == nil)
        ShaderProgram.zzProbe = nil
        torect = nil
    )");
    // Both chunks run in the same state, so a global cleared by one stays cleared for the next;
    // the following test gets it back from a new registration.
    expectOk("assert(torect == nil)");
}

TEST_F(LuaFunctionsTest, PlatformAndApplicationTables)
{
    // Numbers from the platform are checked only by type or sign, since they differ between
    // machines, while the names require Linux. A device number without a name gives an empty text
    // and no error.
    expectOk(R"(
        assert(g_platform.spawnProcess('/bin/true', {}) == true)
        assert(g_platform.getProcessId() > 0)
        local device = g_platform.getDevice()
        assert(type(device.type) == 'number' and type(device.os) == 'number')
        assert(g_platform.getOsShortName(2) == 'linux' and g_platform.getDeviceShortName(1) == 'desktop')
        assert(g_platform.getDeviceShortName(3) == '')
        assert(g_platform.fileExists('/no/such/file') == false)
        assert(g_platform.getTempPath():sub(-1) == '/')
        assert(g_app.getOs() == 'linux')
        assert(g_app.getCompactName() == 'lumora')
        g_app.setName('Renamed')
        assert(g_app.getName() == 'Renamed')
        assert(g_app.isRunning() == false and g_app.isStopping() == false)
        local viewport = g_graphics.getViewportSize()
        assert(type(viewport.width) == 'number' and type(viewport.height) == 'number')
        assert(type(g_graphics.getVendor()) == 'string')
        -- no draw pools exist in this program, so neither atlas does
        assert(g_atlas.getStats() == 'map=disabled | fg=disabled')
    )");
    // The rename from Lua reached the native object, so it would outlast the Lua state.
    g_app.setName("Lumora - Solvane"); // the test shares the process-wide application
}

// The text helpers do not raise on malformed text but return a fallback: a zero rect or point, a
// size of -1 by -1, or white. The reverse helpers accept tables, texts and nil, and fill missing
// fields with 0.
TEST_F(LuaFunctionsTest, HelpersConvertTextForms)
{
    // torect wants exactly four numbers, so a trailing blank already gives the zero rect, while
    // topoint skips leading blanks. '#ff000080' ends in hex 80, which is alpha 128. A channel of
    // 256 keeps its low byte and becomes 0. nil as a colour is white, but an empty table is zero
    // in all four channels. ucwords raises only the first character of a word, so 'wORLD' becomes
    // 'WORLD', and a word that starts with an apostrophe or digit stays as it is.
    expectOk(R"(
        local function same(a, b) return a.x == b.x and a.y == b.y and a.width == b.width and a.height == b.height end
        assert(same(torect('10 20 30 40'), {x = 10, y = 20, width = 30, height = 40}))
        for _, bad in ipairs({'10 20 30 40 ', '10 20 30', '', {}}) do
            assert(same(torect(bad), {x = 0, y = 0, width = 0, height = 0}))
        end
        assert(same(torect(nil), {x = 0, y = 0, width = 0, height = 0}))
        local p = topoint('  5 -7') assert(p.x == 5 and p.y == -7)
        p = topoint('5,-7') assert(p.x == 0 and p.y == 0)
        p = topoint('5') assert(p.x == 0 and p.y == 0)
        local s = tosize('no') assert(s.width == -1 and s.height == -1)
        s = tosize('a b') assert(s.width == -1 and s.height == -1)
        local c = tocolor('#ff0000') assert(c.r == 255 and c.g == 0 and c.b == 0 and c.a == 255)
        c = tocolor('#ff000080') assert(c.r == 255 and c.g == 0 and c.b == 0 and c.a == 128)
        c = tocolor('nocolour') assert(c.r == 255 and c.g == 255 and c.b == 255 and c.a == 255)
        assert(recttostring({x = 1, y = 2, width = 3, height = 4}) == '1 2 3 4')
        assert(recttostring('1 2 3 4') == '1 2 3 4')
        assert(recttostring({x = 1}) == '1 0 0 0')
        assert(pointtostring({x = 3}) == '3 0')
        assert(sizetostring(nil) == '0 0')
        assert(colortostring({r = 255, g = 128, b = 0, a = 255}) == '#ff8000ff')
        assert(colortostring(nil) == '#ffffffff')
        assert(colortostring({}) == '#00000000')
        assert(colortostring({r = 256}) == '#00000000', colortostring({r = 256}))
        assert(torect(12).x == 0 and topoint(12).x == 0)
        -- the texts end at their first zero byte
        assert(same(torect('1 2 3 4\0 junk'), {x = 1, y = 2, width = 3, height = 4}))
        p = topoint('5 6\0x') assert(p.x == 5 and p.y == 6)
        s = tosize('7 8\0 9') assert(s.width == 7 and s.height == 8)
        c = tocolor('#00ff00\0#') assert(c.r == 0 and c.g == 255 and c.b == 0 and c.a == 255)
        for v = 0, 255 do
            assert(colortostring({r = v, g = v, b = v, a = v}) == '#' .. string.rep(string.format('%02x', v), 4))
        end
        assert(colortostring(tocolor('#ff0080')) == '#ff0080ff')
        assert(ucwords('hello wORLD  foo') == 'Hello WORLD  Foo')
        assert(ucwords('3rd place') == '3rd Place')
        assert(ucwords("'tis\tx\ny") == "'tis\tX\nY")
    )");
}

TEST_F(LuaFunctionsTest, HelpersConvertAddresses)
{
    expectOk(R"(
        assert(iptostring(16777343) == '127.0.0.1')
        assert(iptostring(0) == '0.0.0.0')
        assert(iptostring(4294967295) == '255.255.255.255')
        assert(iptostring(-1) == '255.255.255.255')
        assert(stringtoip('127.0.0.1') == 16777343)
        assert(stringtoip('1.2.3.4') == 67305985)
        assert(stringtoip('255.255.255.255') == 4294967295)
        assert(iptostring(stringtoip('10.20.30.40')) == '10.20.30.40')

        local list = listSubnetAddresses(stringtoip('192.168.1.0'), 24)
        assert(#list == 254)
        for i = 1, 254 do assert(iptostring(list[i]) == '192.168.1.' .. i) end
        list = listSubnetAddresses(stringtoip('10.0.0.5'), 30)
        assert(#list == 4 and iptostring(list[1]) == '10.0.0.4' and iptostring(list[4]) == '10.0.0.7')
        list = listSubnetAddresses(stringtoip('10.0.0.254'), 31)
        assert(#list == 1 and iptostring(list[1]) == '10.0.0.254')
        list = listSubnetAddresses(stringtoip('10.0.0.255'), 32)
        assert(#list == 1 and iptostring(list[1]) == '10.0.0.255')
        assert(#listSubnetAddresses(stringtoip('10.1.0.0'), 16) == 65024)
    )");
    // A /15 covers 512 blocks of 256 addresses, each giving 254: 512 * 254 = 130048.
    expectOk("assert(#listSubnetAddresses(stringtoip('10.0.0.0'), 15) == 130048)");
    // A prefix that spans too many addresses is refused with an error instead of building the
    // list. A /4 spans 2^28 = 268435456 addresses, twice the limit.
    EXPECT_EQ(errorOf("listSubnetAddresses(0, 0)"),
              "C++ call failed: listSubnetAddresses: prefix /0 lists more than 134217728 addresses");
    EXPECT_EQ(errorOf("listSubnetAddresses(0, 4)"),
              "C++ call failed: listSubnetAddresses: prefix /4 lists more than 134217728 addresses");
    // Only the prefix is compared, because the rest of the message is the exception's own text.
    EXPECT_NE(errorOf("stringtoip('')").find("C++ std::exception: "), std::string::npos);
    EXPECT_NE(errorOf("stringtoip('1.2.3.400')").find("C++ std::exception: "), std::string::npos);
    // Shows that the helper still answers after the failed calls.
    expectOk("assert(stringtoip('8.8.8.8') == 134744072)");
}

// Covers the result layout and the limits. Each match is a table with the whole match first and
// its groups after it, and an optional group that took no part gives an empty text, so the indices
// do not shift.
TEST_F(LuaFunctionsTest, RegexMatchIsBounded)
{
    // An invalid pattern such as '(' gives an empty list and no error. Each search starts on the
    // rest of the text as if it were new, so '^a' matches three times in 'aaa'. The list stops at
    // 10000 matches, as the 20000 letters show, while a text of 1 MiB is refused and gives none.
    expectOk(R"(
        local r = regexMatch('a1b22', '([a-z])([0-9]+)')
        assert(#r == 2 and r[1][1] == 'a1' and r[1][2] == 'a' and r[1][3] == '1')
        assert(r[2][1] == 'b22' and r[2][2] == 'b' and r[2][3] == '22')
        assert(#regexMatch('', 'a') == 0 and #regexMatch('abc', '') == 0)
        assert(#regexMatch('abc', '(') == 0 and #regexMatch('abc', 'x') == 0)
        r = regexMatch('aaa', '^a')
        assert(#r == 3 and r[3][1] == 'a')
        -- an empty match leaves the whole text as its suffix and matches again
        r = regexMatch('abc', 'z*')
        assert(#r == 10000 and #r[1] == 1 and r[1][1] == '' and r[10000][1] == '')
        r = regexMatch('ab', '(x)?b')
        assert(#r == 1 and r[1][1] == 'b' and r[1][2] == '')
        assert(#regexMatch(string.rep('a', 1024 * 1024), 'a') == 0)
        assert(#regexMatch(string.rep('a', 20000), 'a') == 10000)
    )");
}

// A bad argument becomes a Lua error that names the Lua type and the native type. Afterwards the
// same state must still run chunks, and nothing may be left on the stack.
TEST_F(LuaFunctionsTest, ConversionErrorsKeepTheStateUsable)
{
    EXPECT_EQ(errorOf("recttostring('1 2 3')"),
              "C++ call failed: LUA ERROR: attempt to cast a 'string' lua value to 'TRect<int>'");
    EXPECT_EQ(errorOf("pointtostring(true)"),
              "C++ call failed: LUA ERROR: attempt to cast a 'boolean' lua value to 'TPoint<int>'");
    EXPECT_EQ(errorOf("g_dispatcher.addEvent(5)"),
              "C++ call failed: LUA ERROR: attempt to cast a 'number' lua value to 'std::function<void ()>'");
    expectOk("assert(recttostring('1 2 3 4') == '1 2 3 4')");
    EXPECT_EQ(g_lua.getTop(), 0);
}

// Adding an event only queues it, so nothing has run when the first chunk ends. An event scheduled
// once reports 1 as its maximum of cycles, while a cycle event reports 0.
TEST_F(LuaFunctionsTest, DispatcherRunsEventsAtALaterPoll)
{
    // The two collections at the end run while the events are still queued, so their functions
    // survive only if the events hold them. The event without a function must pass through the
    // poll quietly and never count as executed.
    expectOk(R"(
        ran = {}
        g_dispatcher.addEvent(function() table.insert(ran, 'event') end)
        scheduled = g_dispatcher.scheduleEvent(function() table.insert(ran, 'scheduled') end, 0)
        assert(g_dispatcher.deferEvent(function() table.insert(ran, 'defer') end) == nil)
        canceled = g_dispatcher.scheduleEventEx('X', function() table.insert(ran, 'canceled') end, 0)
        canceled:cancel()
        assert(#ran == 0 and canceled:isCanceled())
        assert(scheduled:maxCycles() == 1 and g_dispatcher.cycleEvent(nil, 100):maxCycles() == 0)
        assert(scheduled:delay() == 0 and scheduled:cyclesExecuted() == 0)
        assert(scheduled:remainingTicks() <= 0 and scheduled:ticks() == scheduled:ticks())
        local later = g_dispatcher.scheduleEvent(nil, 60000)
        assert(later:remainingTicks() > 59000 and later:remainingTicks() <= 60000)
        later:cancel()
        empty = g_dispatcher.addEvent(nil)
        collectgarbage() collectgarbage()
    )");
    // One poll runs the plain, the zero-delay and the deferred event, in the order checked below.
    g_dispatcher.poll();
    expectOk(R"(
        assert(table.concat(ran, ' ') == 'event scheduled defer', table.concat(ran, ' '))
        assert(scheduled:isExecuted() and not canceled:isExecuted() and not empty:isExecuted())
    )");
    // Confirms that the collections before the poll did not take a queued function away.
    EXPECT_EQ(loggedCount("expired lua function"), 0);
}

TEST_F(LuaFunctionsTest, PendingEventHoldsItsFunctionUntilCanceled)
{
    // A table with weak values shows whether something else still holds the function. After f =
    // nil only the event can, so the entry survives the first collections. Cancelling releases the
    // function even though the global named pending still refers to the event.
    expectOk(R"(
        weak = setmetatable({}, {__mode = 'v'})
        local f = function() end
        weak[1] = f
        pending = g_dispatcher.scheduleEvent(f, 100000)
        f = nil
        collectgarbage() collectgarbage()
        assert(weak[1] ~= nil)
        pending:cancel()
        collectgarbage() collectgarbage()
        assert(weak[1] == nil)
    )");
}

TEST_F(LuaFunctionsTest, EventOutlivingItsStateLeavesTheNextStateAlone)
{
    // The dispatcher belongs to the process and not to the Lua state, so this event is still
    // queued after the state is replaced.
    expectOk("g_dispatcher.addEvent(function() leaked = true end)");
    g_lua.terminate();
    g_lua.init();
    // The new state starts empty, so the framework has to be registered again before Lua can use
    // g_dispatcher.
    Harness().registerLuaFunctions();
    // Runs the event whose function went with the old state; it must neither set leaked here nor
    // spoil the events added afterwards.
    g_dispatcher.poll();
    expectOk(R"(
        assert(leaked == nil)
        ran = false
        g_dispatcher.addEvent(function() ran = true end)
        collectgarbage()
    )");
    g_dispatcher.poll();
    expectOk("assert(ran)");
}

TEST_F(LuaFunctionsTest, CancelIsReachedThroughTheBaseClass)
{
    // ScheduledEvent has no cancel of its own and finds it in Event. After cancelling, nextCycle()
    // answers false, and even a direct execute() neither calls the function nor marks the event as
    // executed.
    expectOk(R"(
        assert(rawget(ScheduledEvent, 'cancel') == nil and Event.cancel ~= nil)
        e = g_dispatcher.cycleEvent(function() error('must not run') end, 10)
        e:cancel()
        assert(e:isCanceled() and not e:nextCycle())
        e:execute()
        assert(not e:isExecuted())
    )");
    g_dispatcher.poll();
    EXPECT_EQ(loggedCount("must not run"), 0);
}

TEST_F(LuaFunctionsTest, FailingCallbackIsLoggedAndTheNextEventsRun)
{
    expectOk(R"(
        ran = 0
        g_dispatcher.addEvent(function() error('boom') end)
        g_dispatcher.addEvent(function() ran = ran + 1 end)
    )");
    // Both events run in this poll: the error of the first is caught and logged once, and the
    // second still raises the counter.
    g_dispatcher.poll();
    expectOk("assert(ran == 1)");
    EXPECT_EQ(loggedCount("Lua function callback failed: "), 1);
}

TEST_F(LuaFunctionsTest, OnLogReceivesLevelTextAndSeconds)
{
    // Log lines are not handed over at once: got stays empty until the next poll. That way the
    // callback does not run in the middle of the call that logged. The debug line lies below the
    // starting level of 1 and is not delivered at all.
    expectOk(R"(
        got = {}
        onLog = function(level, text, when) table.insert(got, {level, text, when}) end
        g_logger.setOnLog(onLog)
        assert(g_logger.getLevel() == 1)
        g_logger.info('hello from lua')
        g_logger.debug('hidden')
        assert(#got == 0)
    )");
    g_dispatcher.poll();
    // The level is applied when a line is written. 'dropped' has level 2 and is refused at level
    // 3, and it stays away although the level is back at 1 before the poll. The reset also matters
    // to other tests, because the logger outlives the Lua state.
    expectOk(R"(
        assert(#got == 1, #got)
        assert(got[1][1] == 2 and got[1][2] == 'hello from lua')
        assert(type(got[1][3]) == 'number' and got[1][3] > 1600000000)
        g_logger.setLevel(3)
        g_logger.info('dropped')
        g_logger.warning('kept')
        g_logger.setLevel(1)
    )");
    g_dispatcher.poll();
    expectOk("assert(#got == 2 and got[2][1] == 3 and got[2][2] == 'kept')");
    EXPECT_EQ(
        errorOf("g_logger.setOnLog(5)").rfind("C++ call failed: LUA ERROR: attempt to cast a 'number' lua value", 0),
        0u);
}

TEST_F(LuaFunctionsTest, FailingOnLogNeverSeesItsOwnErrors)
{
    expectOk(R"(
        calls = 0
        onLog = function(level, text) calls = calls + 1 error('callback broke') end
        g_logger.setOnLog(onLog)
        g_logger.warning('first')
    )");
    // Several polls give the callback's own error line the chance to come back as a new log event.
    // If it did, calls would grow with each poll.
    for (int i = 0; i < 3; ++i) g_dispatcher.poll();
    expectOk("assert(calls == 1, calls)");
    EXPECT_GE(loggedCount("callback broke"), 1);
}

TEST_F(LuaFunctionsTest, CryptRoundTripsAndDigests)
{
    // The expected digests are well-known check values, such as cbf43926 for the CRC-32 of
    // '123456789'; the second argument selects upper-case digits, and 0 is printed without
    // padding. Lua counts from 1, so character 15 of the UUID is its version digit, here 4. The
    // machine UUID is written back unchanged, and an empty one is refused.
    expectOk(R"(
        local text = 'secret text'
        local enc = g_crypt.encrypt(text)
        assert(enc ~= text, enc)
        assert(g_crypt.decrypt(enc) == text, g_crypt.decrypt(enc))
        assert(g_crypt.crc32('', false) == '0', g_crypt.crc32('', false))
        assert(g_crypt.crc32('123456789', false) == 'cbf43926')
        assert(g_crypt.crc32('123456789', true) == 'CBF43926')
        assert(g_crypt.sha256('abc') == 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad')
        local id = g_crypt.genUUID()
        assert(#id == 36 and id:sub(9, 9) == '-' and id:sub(14, 14) == '-' and id:sub(15, 15) == '4')
        local machine = g_crypt.getMachineUUID()
        assert(g_crypt.getMachineUUID() == machine and g_crypt.setMachineUUID(machine))
        assert(g_crypt.setMachineUUID('') == false)
    )");
    // Three characters cannot be whole base64 groups of four, so decoding stops with an error; the
    // round trip after it shows that encryption still works.
    EXPECT_EQ(errorOf("g_crypt.decrypt('###')"), "C++ call failed: invalid base64 text: length is not a multiple of 4");
    expectOk("assert(g_crypt.decrypt(g_crypt.encrypt('again')) == 'again')");
}

TEST_F(LuaFunctionsTest, StatsAndClockAnswer)
{
    // With 7 types, asking for number 7 gives an empty text. The queued event spins for about 200
    // microseconds, so that it leaves a measurable time under its name.
    expectOk(R"(
        assert(g_stats.types() == 7)
        assert(g_stats.get(7, 10, true) == '')
        g_stats.clearAll()
        g_stats.pause() g_stats.resume()
        assert(type(g_stats.getSleepTime()) == 'number')
        assert(g_clock.realMicros() > 0 and type(g_clock.seconds()) == 'number')
        g_dispatcher.addEventEx('StatsProbe', function() local t = g_clock.realMicros() + 200 while g_clock.realMicros() < t do end end)
    )");
    g_dispatcher.poll();
    // The record exists only after the poll has run the event. With false the report is separated
    // by bars and shows the name followed by a count of 1; with true it is a table for reading,
    // with a Function heading.
    expectOk(R"(
        local text = g_stats.get(3, 100, false)
        assert(text:sub(1, 8) == 'Stats|3|', text)
        assert(text:find('StatsProbe|1|', 1, true), text)
        assert(g_stats.get(3, 100, true):find('Function', 1, true))
    )");
}

TEST_F(LuaFunctionsTest, ModulesAreDiscoveredAndAutoLoaded)
{
    writeText(m_root.path() / "probe" / "probe.klmod", "Module\n"
                                                       "  name: probe\n"
                                                       "  description: test module\n"
                                                       "  autoload: true\n"
                                                       "  autoload-priority: 10\n"
                                                       "  @onLoad: probeLoaded = true\n");
    // Discovery only makes the module known; loading happens in autoLoadModules, where priority 10
    // lies within the 100 passed. The module does not ask for a sandbox, so the global set by its
    // onLoad code is visible to this chunk.
    expectOk(R"(
        assert(#g_modules.getModules() == 0)
        g_modules.discoverModules()
        local m = g_modules.getModule('probe')
        assert(m and not m:isLoaded() and m:getDescription() == 'test module')
        assert(m:getAutoLoadPriority() == 10 and m:isAutoLoad())
        g_modules.autoLoadModules(100)
        assert(m:isLoaded() and probeLoaded == true)
        assert(type(m:getSandbox()) == 'table')
        assert(#g_modules.getModules() == 1 and g_modules.getModules()[1]:getName() == 'probe')
    )");
    // Calling a member function with nil as its object logs a warning and returns, so the script
    // goes on.
    expectOk("Module.getName(nil)");
    EXPECT_EQ(loggedCount("member function call skipped because the passed object is nil"), 1);
}

TEST_F(LuaFunctionsTest, ResourcesAndConfigsReachTheWorkDirectory)
{
    writeText(m_root.path() / "hello.txt", "hi there");
    expectOk(R"(
        assert(g_resources.fileExists('/hello.txt'))
        assert(g_resources.readFileContents('/hello.txt') == 'hi there')
        assert(g_resources.createArchive({a = 'b'}) == '')
        assert(next(g_resources.decompressArchive('x')) == nil)
        local paths = g_resources.getSearchPaths()
        assert(#paths >= 1)
    )");
    EXPECT_NE(errorOf("g_resources.createArchive(5)").find("attempt to cast a 'number' lua value to "),
              std::string::npos);
    // The file list is read as a set of texts: a non-table is that set's cast error.
    EXPECT_EQ(errorOf("g_resources.updateFiles(5)")
                  .rfind("C++ call failed: LUA ERROR: attempt to cast a 'number' lua value to 'std::set<", 0),
              0u);
    // A missing file is an error that scripts can catch, not an empty text; the check after it
    // shows that reading still works.
    EXPECT_EQ(errorOf("g_resources.readFileContents('/missing.txt')"),
              "C++ call failed: unable to open file '/missing.txt': not found");
    expectOk("assert(g_resources.fileExists('/hello.txt'))");
}

TEST_F(LuaFunctionsTest, ConfigsKeepValuesListsAndNodes)
{
    // Saving needs a write directory. Here it is the mounted temporary directory, so
    // '/settings.klml' ends up at its root.
    ASSERT_TRUE(g_resources.setWriteDir(m_root.path().string()));
    // getNode returns a new table each time, so setting node.width = 1 leaves the stored 800
    // alone; a change has to go back through setNode. get() returns the same object that create()
    // made, until unload() takes the config out of g_configs, which outlives this test.
    expectOk(R"(
        local c = g_configs.create('/settings.klml')
        assert(c and c:getFileName() == '/settings.klml')
        c:setValue('volume', '7')
        c:setList('hosts', {'a', 'b'})
        c:setNode('window', {width = 800, fullscreen = true})
        assert(c:getValue('volume') == '7' and c:exists('volume'))
        local hosts = c:getList('hosts')
        assert(#hosts == 2 and hosts[2] == 'b')
        local node = c:getNode('window')
        assert(node.width == 800 and node.fullscreen == true)
        node.width = 1
        assert(c:getNode('window').width == 800)
        assert(c:save())
        assert(g_configs.get('/settings.klml') == c)
        c:remove('volume')
        assert(not c:exists('volume'))
        assert(g_configs.unload('/settings.klml'))
    )");
    // Checked on the real file system, since fileExists in Lua would only show the virtual view.
    EXPECT_TRUE(std::filesystem::exists(m_root.path() / "settings.klml"));
    // create() has already succeeded when setNode fails, so the config is registered and has to be
    // unloaded below.
    EXPECT_EQ(errorOf("g_configs.create('/other.klml'):setNode('k', 5)")
                  .rfind("C++ call failed: LUA ERROR: attempt to cast a 'number' lua value", 0),
              0u);
    expectOk("assert(g_configs.unload('/other.klml'))");
    // A nil object takes the member binders' nil path: the warning, and the empty text.
    expectOk("assert(Config.getValue(nil, 'volume') == '')");
    EXPECT_EQ(loggedCount("member function call skipped because the passed object is nil"), 1);
}

} // namespace

namespace {

TEST_F(LuaFunctionsTest, MalformedColoursAreWhiteAndOverlongRegexTextsAreRefusedAloud)
{
    // Each text breaks a different rule: a channel that is no number, digits that are not
    // hexadecimal, too few digits, and too few channels.
    for (const char* text : {"rgb(x,0,0)", "#gg0000", "#ff", "rgba(1,2)"}) {
        SCOPED_TRACE(text);
        expectOk(fmt::format("local c = tocolor('{}') assert(c.r == 255 and c.g == 255 and c.b == 255 and c.a == 255)",
                             text));
    }
    // 64 * 1024 = 65536 bytes is the longest text accepted. Stopping at 10000 matches is silent,
    // as the next check shows.
    expectOk("assert(#regexMatch(string.rep('a', 64 * 1024), 'a') == 10000)");
    EXPECT_EQ(loggedCount("regexMatch:"), 0);
    // One byte more is refused as a whole, and the log line lets a script author tell this empty
    // result from a pattern that matched nothing.
    expectOk("assert(#regexMatch(string.rep('a', 64 * 1024 + 1), 'a') == 0)");
    EXPECT_EQ(loggedCount("regexMatch: a text of 65537 bytes is over the limit of 65536 bytes; nothing is matched"), 1);
}

} // namespace
