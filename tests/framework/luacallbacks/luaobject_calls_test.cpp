/*
 * Exercises how C++ objects raise Lua callbacks: looking a field up, caching whether it is set,
 * pushing arguments, calling, timing and reporting errors. The fixtures publish shared probe
 * objects as Lua globals, so a script's assignment and a C++ raise act on the same object. Tests
 * then compare three records of a raise: the object's cache entry, the Lua stack height and the
 * logged or timed entries. Lua state, statistics and the Lua thread id are shared globals, which
 * is why set-up clears and tear-down restores them. Later fixtures add members that scripts call
 * and a table of argument lists, to cover nested failures and type conversion.
 */
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <lua.hpp>

#include "framework/core/position.h"
#include "framework/core/stats.h"
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/luaengine/luatestfixture.h"
#include "framework/stdext/thread.h"

namespace probes {

// Exposes the callback cache for checking without changing it; the other probes derive from it so
// that they share its Lua class fields.
class CallbackProbe : public LuaObject
{
public:
    // Has three outcomes: nullopt when the cache holds nothing for the name, false when a look-up
    // found nothing to call, true when the field was found or assigned.
    std::optional<bool> cacheEntry(const std::string& field) const { return m_callbackCache.find(field); }
};

// Stands in for a derived world object (a monster, an item).
class ProbeMonster : public CallbackProbe
{
};

// Raises from its constructor, before any shared handle owns it.
class ProbeUnderConstruction : public CallbackProbe
{
public:
    // No shared_ptr owns the object while its constructor runs, so there is no handle to pass to
    // Lua as self and the raise is refused.
    ProbeUnderConstruction() { callLuaField("onCreate"); }
};

// An argument whose push raises a Lua error, as a push would when Lua runs out of memory.
struct LuaRefusedPush
{
};
// Has to sit in the same namespace as LuaRefusedPush: the call templates are defined before it, so
// they can find this overload only through the argument's namespace.
inline int push_luavalue(const LuaRefusedPush&)
{
    // luaL_error does not come back; the return only satisfies the int signature. The error
    // therefore leaves in the middle of pushing, before the handler is called.
    return luaL_error(g_lua.L, "no memory for the argument");
}

// Raises its events from members that scripts call, as widgets and protocols do, and notes
// whether the code after the raise ran.
class EventSource : public CallbackProbe
{
public:
    // The flag is set only if the raise returns normally. A handler's error must be contained
    // inside callLuaField, otherwise it would skip the assignment.
    void fire()
    {
        callLuaField("onEvent");
        ranAfterRaise = true;
    }
    // Counterpart of fire for an error in the raise itself: the argument fails to push, so the
    // flag has to stay false.
    void fireUnpushable()
    {
        callLuaField("onEvent", LuaRefusedPush{});
        ranAfterRaise = true;
    }
    void destroy()
    {
        // Raises one event per child in order, so a child that fails must not keep the later ones
        // from being reached. The loop walks the live vector, so handlers must not add or remove
        // children.
        for (const auto& child : children) child->callLuaField("onDestroy");
        ranAfterRaise = true;
    }

    std::vector<std::shared_ptr<EventSource>> children;
    // Set but never cleared by these members, so a test that fires the same source twice has to
    // reset it in between.
    bool ranAfterRaise{false};
};

} // namespace probes

using probes::CallbackProbe;
using probes::EventSource;
using probes::ProbeMonster;
using probes::ProbeUnderConstruction;

namespace {

// Base for all the tests here: each starts with one probe that C++ holds as m_probe and scripts
// see as the global probe.
class LuaCallbacksTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        g_lua.registerClass<CallbackProbe>();
        // The second type names the base class, which is what lets handlers defined on
        // CallbackProbe serve derived objects too; the base is registered first.
        g_lua.registerClass<ProbeMonster, CallbackProbe>();
        g_lua.registerClass<ProbeUnderConstruction, CallbackProbe>();
        m_probe = std::make_shared<CallbackProbe>();
        // Leaves the object on the stack for setGlobal to take, so the two calls belong together
        // and the stack ends empty.
        push_luavalue(m_probe);
        g_lua.setGlobal("probe");
        // The statistics outlive a single test, so they are cleared here for statCalls to count
        // only this test's records.
        g_stats.clearAll();
    }
    void TearDown() override
    {
        // A test may have tied Lua to its thread or paused the timers; both are undone here, even
        // if it ended early, so that the next test is neither refused nor left untimed.
        g_luaThreadId = -1;
        g_stats.resume();
        m_probe.reset();
        LuaTest::TearDown();
    }

    // The fallback to 0 covers scripts that never defined the counter; without it, stoi would be
    // handed the text of nil and throw.
    int lookups() { return std::stoi(runString("return lookups or 0")); }

    // The number of timing records under a name; the report lists only timers
    // with time, so the probed callbacks spin for two milliseconds.
    static int statCalls(const std::string& name)
    {
        const std::string report = g_stats.get(Stats::Callbacks, 100, false);
        // The leading newline and trailing bar pin the whole name, so a longer name that merely
        // contains it does not match.
        const std::size_t at = report.find("\n" + name + "|");
        if (at == std::string::npos) return 0;
        // Skips the newline, the name and the bar. ProbeMonster:onOpen has 19 characters, so the
        // count starts 21 past the match, and stoi stops at the first character that is not a
        // digit.
        return std::stoi(report.substr(at + name.size() + 2));
    }

    std::shared_ptr<CallbackProbe> m_probe;
};

// Busy-waits on os.clock, since Lua has no sleep of its own. The trailing space lets more script
// text be appended directly.
constexpr std::string_view spin = "local t = os.clock() while os.clock() - t < 0.002 do end ";

// Follows one name through its cache states. The getter counts every real read of the field, so
// the counter shows which raises went to Lua and which were answered by the cache.
TEST_F(LuaCallbacksTest, AnEmptyFieldIsLookedUpOnceThenSkipped)
{
    // Counts reads of onOpen without giving it a value.
    run("lookups = 0 "
        "function CallbackProbe_fieldmethods.get_onOpen(self) "
        "  lookups = lookups + 1 return (self:getFieldsTable() or {}).onOpen "
        "end");

    m_probe->callLuaField("onOpen", m_probe);
    EXPECT_EQ(lookups(), 1);
    EXPECT_EQ(m_probe->cacheEntry("onOpen"), false);
    for (int i = 0; i < 3; ++i) m_probe->callLuaField("onOpen", m_probe);
    // Still 1 after four raises: the first stored false and the next three stopped there.
    EXPECT_EQ(lookups(), 1);

    // An assignment marks the field as set; the next raise calls it with the object first.
    run("probe.onOpen = function(self, other) opened = (self == probe) and (other == probe) end");
    // The assignment alone turns the entry from false to true, with no raise and no look-up in
    // between.
    EXPECT_EQ(m_probe->cacheEntry("onOpen"), true);
    m_probe->callLuaField("onOpen", m_probe);
    EXPECT_TRUE(runBool("return opened"));
    // One more read, 1 + 1. A true entry only allows the look-up; it does not store the function,
    // so the field is read afresh on each raise.
    EXPECT_EQ(lookups(), 2);

    // Clearing it keeps the entry: the field is read on every raise, nothing is called.
    run("probe.onOpen = nil opened = false");
    EXPECT_EQ(m_probe->cacheEntry("onOpen"), true);
    m_probe->callLuaField("onOpen", m_probe);
    m_probe->callLuaField("onOpen", m_probe);
    // Two raises add two reads, 2 + 2, although the field is now nil. Only a name whose first
    // look-up finds nothing gets the cheap path.
    EXPECT_EQ(lookups(), 4);
    EXPECT_FALSE(runBool("return opened"));
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaCallbacksTest, ClassMethodsAreFoundAndOtherNamesStayEmpty)
{
    // Defined on the class, not the object, and before the first raise. A name that lacks the "on"
    // prefix and is raised too early would stay cached as empty.
    run("function CallbackProbe.setVerticalScrollBar(self, bar) scrollBar = bar end");
    m_probe->callLuaField("setVerticalScrollBar", m_probe);
    EXPECT_EQ(m_probe->cacheEntry("setVerticalScrollBar"), true);
    EXPECT_TRUE(runBool("return scrollBar == probe"));

    // Only "on..." assignments reopen a name found empty.
    m_probe->callLuaField("addWidget", m_probe);
    EXPECT_EQ(m_probe->cacheEntry("addWidget"), false);
    run("probe.addWidget = function() added = true end");
    m_probe->callLuaField("addWidget", m_probe);
    EXPECT_EQ(m_probe->cacheEntry("addWidget"), false);
    // The function is there on the object, yet it is not called, because the false entry ends the
    // raise before the field is read.
    EXPECT_FALSE(runBool("return added == true"));

    // The result forms neither read nor write the cache.
    EXPECT_FALSE(m_probe->callLuaField<bool>("onNothing"));
    // With no handler the result forms fall back to false and an empty text, so a caller cannot
    // tell a missing handler from one that returns those values.
    EXPECT_EQ(m_probe->callLuaField<std::string>("onNothing"), "");
    EXPECT_EQ(m_probe->cacheEntry("onNothing"), std::nullopt);
}

TEST_F(LuaCallbacksTest, ACopyAssignmentCopiesTheCache)
{
    // Leaves a false entry for onClose, while the script below leaves a true one for onOpen, so
    // both kinds are there to be copied.
    m_probe->callLuaField("onClose");
    run("probe.onOpen = function() end");
    auto clone = std::make_shared<CallbackProbe>();
    *clone = *m_probe;
    // The clone was never raised on or seen by a script, so both entries can only have come from
    // the assignment.
    EXPECT_EQ(clone->cacheEntry("onClose"), false);
    EXPECT_EQ(clone->cacheEntry("onOpen"), true);
}

// Names share bits across objects up to a bound; the names past it are kept all the same, by
// each object for itself, and copied with it.
TEST_F(LuaCallbacksTest, TheCacheKeepsEveryNameHoweverManyTheProgramUses)
{
    constexpr int Names = 100;
    // Together with the raises below this makes 200 distinct names: onSet1 to onSet100 stored as
    // true and onEmpty1 to onEmpty100 stored as false.
    run("for i = 1, " + std::to_string(Names) + " do probe['onSet' .. i] = function() end end");
    for (int i = 1; i <= Names; ++i) m_probe->callLuaField("onEmpty" + std::to_string(i));
    const auto other = std::make_shared<CallbackProbe>();
    other->callLuaField("onOther");
    auto clone = std::make_shared<CallbackProbe>();
    *clone = *m_probe;
    for (int i = 1; i <= Names; ++i) {
        const std::string set = "onSet" + std::to_string(i);
        const std::string empty = "onEmpty" + std::to_string(i);
        for (const CallbackProbe* probe : {m_probe.get(), clone.get()}) {
            EXPECT_EQ(probe->cacheEntry(set), true) << set;
            EXPECT_EQ(probe->cacheEntry(empty), false) << empty;
        }
        // Must be nullopt, not false: a false taken over from another object would make this one
        // skip its first look-up and miss a handler it does have.
        EXPECT_EQ(other->cacheEntry(set), std::nullopt) << set;
        EXPECT_EQ(other->cacheEntry(empty), std::nullopt) << empty;
    }
    EXPECT_EQ(m_probe->cacheEntry("onOther"), std::nullopt);
    EXPECT_EQ(other->cacheEntry("onOther"), false);
}

// Two values are put below the raises so that both a leftover result and one pop too many would
// show up.
TEST_F(LuaCallbacksTest, EveryRaiseLeavesTheStackHeightUnchanged)
{
    run("function probe.onThree() return 1, 2, 3 end "
        "function probe.onTruth() return false, 0 end "
        "function probe.onText() return 12 end "
        "function probe.onFail() error('callback failed') end");
    g_lua.pushString("below");
    g_lua.pushInteger(7);
    const int height = g_lua.getTop();

    m_probe->callLuaField("onThree");
    EXPECT_EQ(g_lua.getTop(), height);
    m_probe->callLuaField("onMissing", 1, std::string("x"));
    EXPECT_EQ(g_lua.getTop(), height);
    m_probe->callLuaField("onMissing");
    EXPECT_EQ(g_lua.getTop(), height);
    // The handler returns false, 0 and the last value decides. Zero is true in Lua, so the answer
    // is true.
    EXPECT_TRUE(m_probe->callLuaField<bool>("onTruth"));
    EXPECT_EQ(g_lua.getTop(), height);
    EXPECT_EQ(m_probe->callLuaField<std::string>("onText"), "12");
    EXPECT_EQ(g_lua.getTop(), height);

    // The core leaves its results to the caller.
    EXPECT_EQ(m_probe->luaCallLuaField("onThree"), 3);
    // The count returned matches what was pushed, so a caller pops exactly that many. Here the two
    // values below plus three results make five.
    EXPECT_EQ(g_lua.getTop(), height + 3);
    g_lua.pop(3);
    // -1 means there was nothing to call and nothing was pushed. It differs from 0, so a caller
    // must not pass the count on to pop unchecked.
    EXPECT_EQ(m_probe->luaCallLuaField("onMissing"), -1);
    EXPECT_EQ(g_lua.getTop(), height);
    // Index -2 lies just under the 7 on top, so this text coming back proves that the values below
    // were not moved or replaced.
    EXPECT_EQ(g_lua.toString(-2), "below");

    // A failing script is logged, never raised; the engine empties the stack after it.
    EXPECT_NO_THROW(m_probe->callLuaField("onFail"));
    // Twice: by the call ("Lua exception") and by the abandoned event ("Protected lua call failed").
    EXPECT_EQ(loggedCount("callback failed"), 2);
    // A handler that fails still counts as set, so the next raise calls it again.
    EXPECT_EQ(m_probe->cacheEntry("onFail"), true);
    // Zero rather than the saved height: the two values below are gone as well. C++ code that
    // raises outside a script cannot rely on stack values surviving a failing handler.
    EXPECT_EQ(g_lua.getTop(), 0);
}

// Pins the conversion rules. Truth follows Lua, so 0, an empty string and a table are all true;
// text accepts strings and numbers and turns everything else into an empty string.
TEST_F(LuaCallbacksTest, ResultFormsReadTheTopResult)
{
    struct Case
    {
        const char* body;
        bool truth;
        const char* text;
    };
    const Case cases[] = {
        {"", false, ""},         {"return nil", false, ""}, {"return false", false, ""}, {"return 0", true, "0"},
        {"return ''", true, ""}, {"return {}", true, ""},   {"return 12", true, "12"},   {"return 'a', 'b'", true, "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        run(std::string("function probe.getLoginExtendedData() ") + c.body + " end");
        EXPECT_EQ(m_probe->callLuaField<bool>("getLoginExtendedData"), c.truth);
        EXPECT_EQ(m_probe->callLuaField<std::string>("getLoginExtendedData"), c.text);
        EXPECT_EQ(g_lua.getTop(), 0);
    }
}

TEST_F(LuaCallbacksTest, CallsAreTimedUnderTheDynamicClassName)
{
    auto monster = std::make_shared<ProbeMonster>();
    push_luavalue(monster);
    g_lua.setGlobal("monster");
    // The getter spins and returns nil, so for onOpen the look-up itself takes the time. That
    // shows a raise is timed even when it finds nothing to call.
    run(std::string("function monster.onHealthPercentChange() ") + std::string(spin) + " end " +
        "function ProbeMonster_fieldmethods.get_onOpen(self) " + std::string(spin) + " return nil end");

    monster->callLuaField("onHealthPercentChange", uint8_t{50}, uint8_t{100});
    monster->callLuaField("onOpen");
    monster->callLuaField("onOpen"); // cached as empty: no record
    // Recorded under ProbeMonster although callLuaField is inherited, so the name comes from the
    // object's real class.
    EXPECT_EQ(statCalls("ProbeMonster:onHealthPercentChange"), 1);
    EXPECT_EQ(statCalls("ProbeMonster:onOpen"), 1);

    g_stats.pause();
    monster->callLuaField("onHealthPercentChange", uint8_t{40}, uint8_t{50});
    g_stats.resume();
    // Still 1: the raise made while paused added no record, and resuming does not make up for it.
    EXPECT_EQ(statCalls("ProbeMonster:onHealthPercentChange"), 1);
}

TEST_F(LuaCallbacksTest, ARaiseWhoseArgumentCannotBePushedIsTimedAndLeavesNothing)
{
    run("function probe.onSlow() called = true end");
    EXPECT_THROW(m_probe->callLuaField("onSlow", 5, SlowUnpushable{}), std::runtime_error);
    EXPECT_EQ(g_lua.getTop(), 0);
    EXPECT_EQ(statCalls("CallbackProbe:onSlow"), 1);
    EXPECT_FALSE(runBool("return called"));
}

TEST_F(LuaCallbacksTest, CallsOffTheLuaThreadAreRefused)
{
    run("calls = 0 function probe.onOpen() calls = calls + 1 end");
    // Names the test's own thread as the Lua thread, which makes the thread started below a
    // foreign one.
    g_luaThreadId = stdext::getThreadId();
    // A value the call does not return here, so the 0 checked later must have come from the
    // refused call.
    int core = 99;
    std::thread([&] {
        m_probe->callLuaField("onOpen");
        m_probe->callLuaField("onClose");
        core = m_probe->luaCallLuaField("onOpen");
    }).join();
    // Refusal gives 0, not the -1 of a missing handler, so a caller that pops the returned count
    // pops nothing.
    EXPECT_EQ(core, 0);
    // Two entries for onOpen, one from the void form and one from the direct core call; onClose
    // was raised once and logs once.
    EXPECT_EQ(loggedCount("LuaCallLuaField(onOpen) is being called outside the context of the lua call."), 2);
    EXPECT_EQ(loggedCount("LuaCallLuaField(onClose) is being called outside the context of the lua call."), 1);
    EXPECT_EQ(runString("return calls"), "0");
    // Refused before the unlocked cache is touched.
    EXPECT_EQ(m_probe->cacheEntry("onClose"), std::nullopt);

    // Without an assigned Lua thread any thread may enter.
    g_luaThreadId = -1;
    // Joining at once keeps two threads from using the Lua state together, since nothing refuses
    // the call in this mode.
    std::thread([&] { m_probe->callLuaField("onOpen"); }).join();
    EXPECT_EQ(runString("return calls"), "1");
}

TEST_F(LuaCallbacksTest, ObjectsWithoutAnOwnerAreRefused)
{
    run("function ProbeUnderConstruction.onCreate() created = true end");
    auto probe = std::make_shared<ProbeUnderConstruction>();
    EXPECT_EQ(loggedCount("(ProbeUnderConstruction):luaCallLuaField: Calling lua during object construction is "
                          "not allowed."),
              1);
    // The refused raise is remembered as empty, so later raises of onCreate on this object are
    // skipped until a script assigns the field.
    EXPECT_EQ(probe->cacheEntry("onCreate"), false);
    EXPECT_FALSE(runBool("return created == true"));

    // Lives on the stack with no shared_ptr at all, so it can be refused after construction too;
    // the core then answers as if nothing were found.
    CallbackProbe unowned;
    EXPECT_EQ(unowned.luaCallLuaField("onOpen"), -1);
    EXPECT_EQ(g_lua.getTop(), 0);
}

// Adds objects whose raises start inside a script's own call, so an error has a running script
// above it that must survive.
class LuaEventErrorsTest : public LuaCallbacksTest
{
protected:
    void SetUp() override
    {
        LuaCallbacksTest::SetUp();
        g_lua.registerClass<EventSource, CallbackProbe>();
        g_lua.bindClassMemberFunction<EventSource>("fire", &EventSource::fire);
        g_lua.bindClassMemberFunction<EventSource>("fireUnpushable", &EventSource::fireUnpushable);
        g_lua.bindClassMemberFunction<EventSource>("destroy", &EventSource::destroy);
        // Reaches the same failing push through a table event instead of an object, so both ways
        // of raising can be compared.
        g_lua.bindGlobalFunction("raiseUnpushable",
                                 [] { g_lua.callGlobalField("events", "onTick", probes::LuaRefusedPush{}); });
        // The order fixes the indexes used by the tests: source is 0, first is 1 and second is 2.
        for (const char* name : {"source", "first", "second"}) {
            m_sources.push_back(std::make_shared<EventSource>());
            push_luavalue(m_sources.back());
            g_lua.setGlobal(name);
        }
    }
    void TearDown() override
    {
        // Drops the C++ handles before the base tear-down runs, in the reverse order of set-up.
        m_sources.clear();
        LuaCallbacksTest::TearDown();
    }

    EventSource& source() { return *m_sources[0]; }

    std::vector<std::shared_ptr<EventSource>> m_sources;
};

// The connect and disconnect of module code: the handler takes itself out of the event's table
// and puts others in, which can leave the table's walk without its next key.
constexpr std::string_view selfEditingHandlers = R"(
    local function selfEditing(object)
        object.onEvent = {}
        object.onDestroy = object.onEvent
        object.onEvent.first = function()
            object.onEvent.first = nil
            for i = 1, 64 do object.onEvent['late' .. i] = function() end end
        end
    end
)";

TEST_F(LuaEventErrorsTest, AHandlerTableEditedByItsOwnHandlerEndsTheEventAndTheRaiseGoesOn)
{
    // The handler removes its own key and then adds 64 others. The table has to grow, which
    // discards the removed key, so next can no longer continue from it. The helper is a local
    // function, so it must be in the same chunk as its use.
    run(std::string(selfEditingHandlers) + "selfEditing(source) source:fire() reached = true");
    // Logged once, because the handler itself succeeded and only the walk over the table failed;
    // an error thrown by a handler is logged twice.
    EXPECT_EQ(loggedCount("Protected lua call failed: LUA ERROR: invalid key to 'next'"), 1);
    EXPECT_TRUE(source().ranAfterRaise);
    EXPECT_TRUE(runBool("return reached"));
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaEventErrorsTest, AFailedEventInsideAnotherLeavesTheStateWhole)
{
    source().children = {m_sources[1], m_sources[2]};
    // Both children fail in different ways: first throws from a plain function and second breaks
    // the walk of its table. The helper gives onDestroy the same table as onEvent, so editing one
    // edits the other.
    run(std::string(selfEditingHandlers) +
        "first.onDestroy = function() error('first child failed') end "
        "selfEditing(second) "
        "source:destroy() "
        "reached = type(tostring) == 'function' and tostring(12) == '12'");
    // The script works this out after both failures, so it also shows that the global functions
    // still resolve to their own values.
    EXPECT_TRUE(runBool("return reached"));
    EXPECT_TRUE(source().ranAfterRaise);
    EXPECT_EQ(loggedCount("first child failed"), 2);
    // The second child's error can be logged only if the loop went on past the first child's
    // failure.
    EXPECT_EQ(loggedCount("invalid key to 'next'"), 1);
    EXPECT_EQ(g_lua.getTop(), 0);
}

// An error in pushing is treated differently from one in a handler: it is not swallowed but
// travels to the calling script, where pcall receives the original message.
TEST_F(LuaEventErrorsTest, ALuaErrorRaisedWhileARaisePushesReachesTheScriptWithItsOwnValue)
{
    run("events = {onTick = function() end} source.onEvent = function() end");
    for (const char* call : {"pcall(source.fireUnpushable, source)", "pcall(raiseUnpushable)"}) {
        SCOPED_TRACE(call);
        // Shows the error's type name if it is not a string, so a replaced error value is visible
        // in the failure output. No chunk and line prefix is expected, because pcall calls the
        // bound function directly and there is no Lua line to report.
        EXPECT_EQ(runString(std::string("local ok, err = ") + call +
                            " return tostring(ok) .. ' ' .. (type(err) == 'string' and err or type(err))"),
                  "false no memory for the argument");
        // Repeated after each call to show that an error leaving through C++ frames has not
        // disturbed the globals or the stack.
        EXPECT_TRUE(runBool("return type(tostring) == 'function' and tostring(12) == '12'"));
        EXPECT_EQ(g_lua.getTop(), 0);
    }
    EXPECT_FALSE(source().ranAfterRaise);
}

TEST_F(LuaEventErrorsTest, EventErrorsAreReportedUnderAStrictGlobalTable)
{
    // From here on reading an undefined global raises, and debug is undefined as well. Error
    // reporting that looked up debug.traceback by name would therefore fail itself instead of
    // logging the handler's error.
    run("debug = nil setmetatable(_G, {__index = function(_, k) error('undefined global ' .. k, 2) end})");
    struct Row
    {
        const char* handler;
        const char* logged;
        int times;
    };
    // A value that cannot be called is reported by the event alone, hence 1; an error inside a
    // function is reported by the call and again by the event, hence 2.
    const Row rows[] = {
        {"5", "Protected lua call failed: LUA ERROR: attempt to call a non function value", 1},
        {"function() error('handler failed') end", "handler failed", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.handler);
        source().ranAfterRaise = false;
        // The log keeps growing during the test, so only the difference belongs to this row.
        const int before = loggedCount(row.logged);
        run(std::string("source.onEvent = ") + row.handler + " source:fire() reached = true");
        EXPECT_EQ(loggedCount(row.logged) - before, row.times);
        EXPECT_TRUE(source().ranAfterRaise);
        EXPECT_TRUE(runBool("return reached"));
    }
}

// Argument lists: each raise reaches a recorder that describes the arguments
// after the object as "type:value" words.
struct ListCase
{
    const char* name;
    // Receives the probe to raise on and a separate monster to pass as an argument, since the
    // object types should arrive under their own class name.
    std::function<void(CallbackProbe&, const std::shared_ptr<ProbeMonster>&)> raise;
    const char* expected;
};

// Combines the usual fixture with one list per test, so each list runs against a fresh probe and
// reports under its own name.
class LuaCallbackListsTest : public LuaCallbacksTest, public ::testing::WithParamInterface<ListCase>
{
};

TEST_P(LuaCallbackListsTest, ValuesArriveWithTheirLuaTypes)
{
    // Turns arguments into comparable text. Whole numbers print without an exponent and table keys
    // are sorted, because pairs has no fixed order. The recorder loops up to select('#', ...), so
    // nil arguments are counted as well.
    run(R"(
        local function describe(v)
            local t = type(v)
            if t == 'number' then
                if v == math.floor(v) then return 'number:' .. string.format('%.0f', v) end
                return 'number:' .. string.format('%.6g', v)
            elseif t == 'table' then
                local keys = {}
                for k in pairs(v) do keys[#keys + 1] = k end
                table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
                local parts = {}
                for _, k in ipairs(keys) do parts[#parts + 1] = type(k) .. ':' .. tostring(k) .. '=' .. describe(v[k]) end
                return '{' .. table.concat(parts, ',') .. '}'
            elseif t == 'userdata' then
                return 'userdata:' .. v:getClassName()
            elseif t == 'string' then
                return 'string:' .. v:gsub('%z', '\\0')
            end
            return t .. ':' .. tostring(v)
        end
        function CallbackProbe.onEvent(self, ...)
            local parts = { self == probe and 'self' or 'other' }
            for i = 1, select('#', ...) do parts[#parts + 1] = describe((select(i, ...))) end
            recorded = table.concat(parts, ' ')
        end
    )");
    // Not published as a global, so Lua can get to know it only as an argument of the raise.
    const auto item = std::make_shared<ProbeMonster>();
    GetParam().raise(*m_probe, item);
    EXPECT_EQ(runString("return recorded"), GetParam().expected);
    EXPECT_EQ(g_lua.getTop(), 0);
}

using Monster = std::shared_ptr<ProbeMonster>;
using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;
using u64 = uint64_t;

// Covers the edges of each conversion: empty handles and a default Position arrive as nil, the
// largest unsigned values do not turn negative, and 1 << 63, a power of two, is held exactly by a
// floating-point number and prints in full.
const ListCase listCases[] = {
    {"None", [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent"); }, "self"},
    {"BaseHandle", [](CallbackProbe& p, const Monster& m) { p.callLuaField("onEvent", LuaObjectPtr(m)); },
     "self userdata:ProbeMonster"},
    {"EmptyHandle", [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", Monster()); }, "self nil:nil"},
    {"Uint16", [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", u16{65535}); }, "self number:65535"},
    {"SlotItem", [](CallbackProbe& p, const Monster& m) { p.callLuaField("onEvent", int32_t{-2}, m); },
     "self number:-2 userdata:ProbeMonster"},
    {"SlotItemItem", [](CallbackProbe& p, const Monster& m) { p.callLuaField("onEvent", int32_t{3}, m, Monster()); },
     "self number:3 userdata:ProbeMonster nil:nil"},
    {"Positions", [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", Position(1, 2, 7), Position()); },
     "self {string:x=number:1,string:y=number:2,string:z=number:7} nil:nil"},
    {"Uint8Pair", [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", u8{0}, u8{255}); },
     "self number:0 number:255"},
    {"Uint16Pair", [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", u16{220}, u16{110}); },
     "self number:220 number:110"},
    {"Uint8", [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", u8{4}); }, "self number:4"},
    {"Icon", [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", u8{1}, u8{2}, u16{300}); },
     "self number:1 number:2 number:300"},
    {"Texts",
     [](CallbackProbe& p, const Monster&) {
         // The length is given because the text holds a zero byte: 3 + 1 + 4 = 8. Without it the
         // string would end after "new".
         p.callLuaField("onEvent", std::string("new\0name", 8), std::string_view("old"));
     },
     "self string:new\\0name string:old"},
    {"Bools", [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", true, false); },
     "self boolean:true boolean:false"},
    {"Int32Pair", [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", int32_t{-5}, int32_t{2147483647}); },
     "self number:-5 number:2147483647"},
    {"ProgressStart",
     [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", 100.0f, int32_t{0}, int32_t{0}); },
     "self number:100 number:0 number:0"},
    {"ProgressUpdate",
     [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", 12.5f, int32_t{750}, u32{4294967295u}); },
     "self number:12.5 number:750 number:4294967295"},
    {"States", [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", u64{1} << 63, u64{1} << 53); },
     "self number:9223372036854775808 number:9007199254740992"},
    {"Skill",
     [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", u8{2}, u16{80}, u16{45}, u16{79}, u16{99}); },
     "self number:2 number:80 number:45 number:79 number:99"},
    {"BaseSkill", [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", u8{2}, u16{70}, u16{69}); },
     "self number:2 number:70 number:69"},
    {"Health",
     [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", u32{150}, u32{2147483648u}, u32{140}, u32{0}); },
     "self number:150 number:2147483648 number:140 number:0"},
    {"Capacity", [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", u32{4000}, u32{3990}); },
     "self number:4000 number:3990"},
    {"BaseCapacity", [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", u32{5000}); },
     "self number:5000"},
    {"Level", [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", u16{8}, u16{50}, u16{7}, u16{99}); },
     "self number:8 number:50 number:7 number:99"},
    {"Inventory", [](CallbackProbe& p, const Monster& m) { p.callLuaField("onEvent", u8{6}, Monster(), m); },
     "self number:6 nil:nil userdata:ProbeMonster"},
    {"Premium", [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", false); }, "self boolean:false"},
    {"Spells",
     [](CallbackProbe& p, const Monster&) {
         // Elements become a table counted from 1 in their original order, and an empty vector
         // arrives as an empty table, not as nil.
         p.callLuaField("onEvent", std::vector<u16>{3, 1, 65535}, std::vector<u16>{});
     },
     "self {number:1=number:3,number:2=number:1,number:3=number:65535} {}"},
    {"Blessings", [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", u16{31}, u16{1}, u8{2}); },
     "self number:31 number:1 number:2"},
    {"AttackInfo", [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", u16{120}, u8{3}); },
     "self number:120 number:3"},
    {"ConvertedDamage", [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", 0.25, u8{4}); },
     "self number:0.25 number:4"},
    {"Imbuements", [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", 0.5, 1.5, 2.0, 0.125, -1.0); },
     "self number:0.5 number:1.5 number:2 number:0.125 number:-1"},
    {"DefenseInfo",
     [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", u16{1}, u16{2}, u16{3}, 0.5, 0.75, u16{6}); },
     "self number:1 number:2 number:3 number:0.5 number:0.75 number:6"},
    {"ForgeBonuses", [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", 0.1, 0.2, 0.3); },
     "self number:0.1 number:0.2 number:0.3"},
    {"CombatAbsorb",
     [](CallbackProbe& p, const Monster&) {
         // Map keys are kept as table keys, so 0 stays 0 instead of being renumbered from 1 as for
         // a vector.
         p.callLuaField("onEvent", std::map<u8, double>{{3, 0.5}, {0, -0.25}});
     },
     "self {number:0=number:-0.25,number:3=number:0.5}"},
    {"EmptyCombatAbsorb", [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", std::map<u8, double>{}); },
     "self {}"},
    {"ExperienceRate", [](CallbackProbe& p, const Monster&) { p.callLuaField("onEvent", u8{1}, u16{150}); },
     "self number:1 number:150"},
};

// The test framework accepts only unique names of letters, digits and underscores, so an added
// case needs a name without spaces.
INSTANTIATE_TEST_SUITE_P(Lists, LuaCallbackListsTest, ::testing::ValuesIn(listCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Raises whose look-up itself raises: the strict-globals idiom on _G and a
// raising __index on the object metatable. Each logs one error, yields no
// result and leaves the stack as it was.
TEST_F(LuaCallbacksTest, RaisingLookUpsAreLoggedAndLeaveTheStackBalanced)
{
    // Created before any metatable is set, so g_app resolves even under the strict global table.
    run("g_app = {} function g_app.onClose() return true end");
    struct Row
    {
        const char* name;
        const char* setup;
        // Void forms return a fixed false, which lets the loop check both kinds of raise in the
        // same way.
        std::function<bool()> raise;
    };
    const std::vector<Row> rows = {
        {"strict _G, bool event", "setmetatable(_G, {__index = function(_, k) error('undefined global ' .. k) end})",
         [] { return g_lua.callGlobalField<bool>("g_missing", "onClose"); }},
        {"strict _G, void event", "setmetatable(_G, {__index = function(_, k) error('undefined global ' .. k) end})",
         [] {
             g_lua.callGlobalField("g_missing", "onClose");
             return false;
         }},
        {"strict table, bool event", "setmetatable(g_app, {__index = function(_, k) error('no event ' .. k) end})",
         [] { return g_lua.callGlobalField<bool>("g_app", "onMissing"); }},
        {"raising class index, bool form", "CallbackProbe_mt.__index = function(_, k) error('no field ' .. k) end",
         [this] { return m_probe->callLuaField<bool>("onCheck"); }},
        {"raising class index, void form", "CallbackProbe_mt.__index = function(_, k) error('no field ' .. k) end",
         [this] {
             m_probe->callLuaField("onOpen");
             return false;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        run(row.setup);
        g_lua.pushInteger(42); // a caller's value below the raise
        // Earlier rows have logged errors of the same kind, so the check compares against the
        // count taken just before the raise.
        const int errors = loggedCount("Lua exception: ");
        EXPECT_FALSE(row.raise());
        EXPECT_EQ(loggedCount("Lua exception: ") - errors, 1);
        // Stops the test at once, since popping from a wrong stack would make the later checks
        // meaningless. A failed look-up keeps the caller's value, unlike a failing handler raised
        // from C++, which empties the stack.
        ASSERT_EQ(g_lua.getTop(), 1);
        EXPECT_EQ(g_lua.popInteger(), 42);
        // Undoes the strict tables for the next row but not the raising class index, so rows that
        // need ordinary look-ups on the probe must come before those that replace it.
        run("setmetatable(_G, nil) setmetatable(g_app, nil)");
    }
    // The event table itself still answers once the metatables are gone.
    EXPECT_TRUE(g_lua.callGlobalField<bool>("g_app", "onClose"));
}

} // namespace
