/*
 * Checks the boundary between C++ and Lua through g_lua: native functions called by scripts,
 * protected calls made by C++, events looked up in global tables, snippets, weak references and
 * trace output. The fixture binds small native functions into the Lua table g_test, and the tests
 * call them from script text. The recurring rule is that an error on either side is turned into
 * the other side's form, while g_lua.L, the callback depth and the stack height return to what
 * they were. Many tests therefore end by comparing these with mainState and zero.
 */
#include <stdexcept>
#include <thread>

#include "framework/core/stats.h"
#include "framework/stdext/thread.h"
#include "luatestfixture.h"

extern "C" {
#include <lua.h>
}

namespace {

// Adds the g_test table to the base fixture, with functions that throw, cast, report the current
// state or call back into Lua.
class LuaInterfaceTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        g_lua.registerSingletonClass("g_test");
        // The three throwing functions cover the separate paths of error conversion: a standard
        // exception, the engine's own exception type and a thrown value that is no exception
        // object.
        bind("throwStd", [](LuaInterface*) -> int { throw std::runtime_error("std failure"); });
        bind("throwOwn", [](LuaInterface*) -> int { throw stdext::exception("own failure {}", 42); });
        bind("throwOther", [](LuaInterface*) -> int { throw 7; });
        // Takes the top argument and doubles it, so 21 gives 42; a table or boolean makes popValue
        // throw inside the native call.
        bind("castInt", [](LuaInterface* lua) { return push_luavalue(lua->popValue<int>() * 2); });
        // The state goes out as a light userdata, a bare pointer that a test can compare with the
        // address of a coroutine.
        bind("state", [](LuaInterface* lua) {
            lua->pushLightUserdata(lua->L);
            lua->pushInteger(lua->getCppCallbackDepth());
            return 2;
        });
        // safeCall consumes the copy of argument 1, and its result count of 1 becomes this
        // function's own, so Lua receives just the value on top and not the original argument
        // beneath it.
        bind("callback", [](LuaInterface* lua) {
            // A native function that calls back into Lua, as event glue does.
            lua->pushValue(1);
            return lua->safeCall(0, 1);
        });
        // Kept so that tests can tell whether g_lua.L was put back after a call that switched
        // states.
        mainState = g_lua.L;
    }

    void bind(const std::string& name, const LuaCppFunction& function)
    {
        g_lua.getGlobal("g_test");
        g_lua.pushCppFunction(function);
        // The function is on top and the table just below, hence -2; setField takes the function,
        // and the pop that follows removes the table.
        g_lua.setField(-2, name);
        g_lua.pop();
    }

    lua_State* mainState{nullptr};
};

TEST_F(LuaInterfaceTest, StandardLibrariesAreOpen)
{
    EXPECT_TRUE(runBool("return type(io.write) == 'function' and type(os.time) == 'function' and "
                        "type(bit.band) == 'function' and type(jit.version) == 'string' and "
                        "type(debug.traceback) == 'function' and type(coroutine.create) == 'function'"));
    // LuaJIT's ffi and string.buffer libraries are reached through require, not as globals.
    EXPECT_TRUE(runBool("return type(require('ffi').new) == 'function'"));
    EXPECT_TRUE(runBool("return type(require('string.buffer').new) == 'function'"));
    // Standard LuaJIT installs four package loaders; the fifth is the one the engine adds.
    EXPECT_TRUE(runBool("return #package.loaders == 5 and type(package.loaders[5]) == 'function'"));
    EXPECT_TRUE(runBool("return type(dofile) == 'function' and type(dofiles) == 'function' and "
                        "type(loadfile) == 'function'"));
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaInterfaceTest, ThrowingNativeFunctionsRaiseCatchableLuaErrors)
{
    // An error must begin with prefix and text joined, such as 'C++ std::exception: std failure';
    // the prefix is empty where the text stands alone.
    struct Case
    {
        const char* function;
        const char* prefix;
        const char* text;
    };
    const Case cases[] = {
        {"throwOwn", "C++ call failed: ", "own failure 42"},
        {"throwStd", "C++ std::exception: ", "std failure"},
        {"throwOther", "", "Unknown C++ exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        const std::string error =
            runString(fmt::format("local ok, err = pcall(g_test.{}, 1, 2, 3); assert(not ok); return err", c.function));
        EXPECT_TRUE(error.starts_with(std::string(c.prefix) + c.text)) << error;
        EXPECT_NE(error.find("stack traceback:"), std::string::npos) << error;
        EXPECT_EQ(g_lua.L, mainState);
        EXPECT_FALSE(g_lua.isInCppCallback());
        EXPECT_EQ(g_lua.getTop(), 0);
    }
}

TEST_F(LuaInterfaceTest, NativeCallsRunOnTheCallingCoroutine)
{
    // The first result of resume is dropped, so the stack holds state, depth, ok, err, after and
    // co at indexes 1 to 6. Returning co also keeps the thread reachable while its address is
    // compared.
    run(R"(
        local co = coroutine.create(function()
            local state, depth = g_test.state()
            local ok, err = pcall(g_test.throwOwn)
            local after = g_test.state()
            coroutine.yield(state, depth, ok, err, after)
        end)
        local _, state, depth, ok, err, after = coroutine.resume(co)
        return state, depth, ok, err, after, co
    )");
    ASSERT_EQ(g_lua.getTop(), 6);
    lua_State* const coroutine = lua_tothread(g_lua.L, 6);
    EXPECT_EQ(g_lua.toUserdata(1), coroutine);
    // One native call is active when state runs, so the depth it sees is 1.
    EXPECT_EQ(g_lua.toInteger(2), 1);
    EXPECT_FALSE(g_lua.toBoolean(3));
    EXPECT_TRUE(g_lua.toString(4).starts_with("C++ call failed: own failure 42"));
    // The exception caught in between must not have moved later native calls to another state.
    EXPECT_EQ(g_lua.toUserdata(5), coroutine);
    EXPECT_EQ(g_lua.L, mainState);
    EXPECT_EQ(g_lua.getCppCallbackDepth(), 0);
}

TEST_F(LuaInterfaceTest, ManyFailingCallsLeaveTheStackBalanced)
{
    // Two failures a round make 20,000 caught errors; a single value or depth count leaked by each
    // would show in the checks below.
    EXPECT_TRUE(runBool(R"(
        for i = 1, 10000 do
            local ok = pcall(g_test.throwOwn)
            local ok2 = pcall(g_test.castInt, {})
            if ok or ok2 then return false end
        end
        return select('#', g_test.castInt(21)) == 1 and g_test.castInt(21) == 42
    )"));
    EXPECT_EQ(g_lua.getTop(), 0);
    EXPECT_EQ(g_lua.getCppCallbackDepth(), 0);

    // The same through the native side: signalCall never throws and never leaks.
    run("function fails() error('boom') end");
    for (int i = 0; i < 200; ++i) {
        g_lua.getGlobal("fails");
        g_lua.pushInteger(i);
        // A failing handler still yields the requested number of results, so the caller can pop
        // two without asking whether the call worked.
        ASSERT_EQ(g_lua.signalCall(1, 2), 2);
        ASSERT_EQ(g_lua.getTop(), 2);
        g_lua.pop(2);
    }
}

// Every raised event and create is one of these calls: each used to leave a new closure (its error
// handler, its look-up function) for the collector.
TEST_F(LuaInterfaceTest, ProtectedCallsAndLookUpsLeaveNoGarbage)
{
    // With the collector stopped, garbage stays in the count instead of being swept away before it
    // can be measured. The function and table are created before the first reading so that they
    // don't count either.
    run("collectgarbage('stop') function noop() end g_table = {field = {field = 1}}");
    const auto heapKilobytes = [&] {
        run("return collectgarbage('count')", 1);
        return g_lua.popNumber();
    };
    const double before = heapKilobytes();
    for (int i = 0; i < 2000; ++i) {
        g_lua.getGlobal("noop");
        ASSERT_EQ(g_lua.signalCall(0, 0), 0);
        ASSERT_TRUE(g_lua.pushGlobalField("g_table", "field"));
        ASSERT_TRUE(g_lua.pushField("field"));
        // The two look-ups leave two values in total: the inner table and the field read from it.
        g_lua.pop(2);
    }
    // The limit is about 2 bytes a round, so even one forgotten object of 16 bytes each time, some
    // 31 KB in all, would fail the test.
    EXPECT_LT(heapKilobytes() - before, 4.0) << "kilobytes left by 2,000 calls and look-ups";
    run("collectgarbage('restart')");
}

TEST_F(LuaInterfaceTest, CastErrorsReachTheScriptWithTheExactText)
{
    // Both prefixes appear because the cast error carries its own 'LUA ERROR: ' text and is then
    // wrapped when it leaves the native function.
    const std::string error = runString("local ok, err = pcall(g_test.castInt, true); return err");
    EXPECT_TRUE(error.starts_with("C++ call failed: LUA ERROR: attempt to cast a 'boolean' lua value to 'int'")) << error;
}

TEST_F(LuaInterfaceTest, AFailingHandlerIsReportedByTheCallAndByTheEvent)
{
    run("function fails() error('boom') end");
    g_lua.getGlobal("fails");
    g_lua.pushInteger(1);
    g_lua.pushInteger(2);
    // signalCall swallows the error: it logs twice and returns nil in place of the missing result.
    EXPECT_EQ(g_lua.signalCall(2, 1), 1);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
    EXPECT_EQ(loggedCount("Lua exception: "), 1);
    EXPECT_EQ(loggedCount("Protected lua call failed: "), 1);
    // The call's line first, then the event's, with the script's message.
    const auto& history = g_logger.history();
    ASSERT_GE(history.size(), 2u);
    EXPECT_TRUE(history[history.size() - 2].message.starts_with("Lua exception: "));
    EXPECT_TRUE(history.back().message.starts_with("Protected lua call failed: LUA ERROR:\n")) << lastLog();
    EXPECT_NE(lastLog().find("boom"), std::string::npos);

    // safeCall, in contrast, passes the failure on as a LuaException and leaves nothing on the
    // stack.
    EXPECT_THROW(
        {
            g_lua.getGlobal("fails");
            g_lua.safeCall(0, 0);
        },
        LuaException);
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaInterfaceTest, SafeCallAdjustsTheResultCount)
{
    run("function one() return 1 end function three() return 1, 2, 3 end");
    g_lua.getGlobal("one");
    // One result padded to two gives 1 and nil, with nil on top.
    EXPECT_EQ(g_lua.safeCall(0, 2), 2);
    EXPECT_TRUE(g_lua.isNil(-1));
    EXPECT_EQ(g_lua.toInteger(-2), 1);
    g_lua.pop(2);
    g_lua.getGlobal("three");
    // Three results cut to two keep the first ones, so the top is 2 and not 3.
    EXPECT_EQ(g_lua.safeCall(0, 2), 2);
    EXPECT_EQ(g_lua.toInteger(-1), 2);
    g_lua.pop(2);
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaInterfaceTest, SignalCallHandlesNilTablesAndBadValues)
{
    // A nil handler counts as nothing to call: its arguments are still removed, and nil is
    // supplied if a result was asked for.
    g_lua.pushNil();
    g_lua.pushInteger(1);
    g_lua.pushInteger(2);
    EXPECT_EQ(g_lua.signalCall(2, -1), 0);
    EXPECT_EQ(g_lua.getTop(), 0);
    g_lua.pushNil();
    EXPECT_EQ(g_lua.signalCall(0, 1), 1);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();

    // The handlers in a table run in order until one returns true. Here the second does, so calls
    // stops at 2 and the third never runs.
    run(R"(
        calls = 0
        handlers = { function() calls = calls + 1 end, function() calls = calls + 1 return true end,
                     function() calls = calls + 1 end }
        allFalse = { function() return false end, function() return false end }
    )");
    g_lua.getGlobal("handlers");
    EXPECT_EQ(g_lua.signalCall(0, 1), 1);
    EXPECT_TRUE(g_lua.popBoolean());
    EXPECT_EQ(runString("return tostring(calls)"), "2");
    g_lua.getGlobal("allFalse");
    EXPECT_EQ(g_lua.signalCall(0, 1), 1);
    EXPECT_FALSE(g_lua.popBoolean());

    g_lua.pushInteger(5);
    EXPECT_EQ(g_lua.signalCall(0, 0), 0);
    EXPECT_EQ(loggedCount("attempt to call a non function value"), 1);
    run("mixed = { 5 }");
    g_lua.getGlobal("mixed");
    EXPECT_EQ(g_lua.signalCall(0, -1), 0);
    // The shorter text matches both messages, the one for a plain 5 and the one for a 5 inside a
    // table, hence 2.
    EXPECT_EQ(loggedCount("attempt to call a non function"), 2);
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaInterfaceTest, GlobalFieldEvents)
{
    // onClose returns 1 and false; the bool comes from the last value, since taking the first
    // would give true.
    run("g_app = { onClose = function() return 1, false end, onExit = function(a, b) got = a .. b end }");
    EXPECT_FALSE(g_lua.callGlobalField<bool>("g_app", "onClose"));
    g_lua.callGlobalField("g_app", "onExit", std::string("x"), 5);
    EXPECT_EQ(runString("return got"), "x5");
    EXPECT_FALSE(g_lua.callGlobalField<bool>("g_app", "onMissing"));
    EXPECT_FALSE(g_lua.callGlobalField<bool>("g_nothing", "onClose"));
    // A global that cannot be indexed for a handler must be passed over without an exception or a
    // leftover value.
    run("g_number = 5");
    g_lua.callGlobalField("g_number", "onClose");
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaInterfaceTest, GlobalFieldEventsAreTimedForTheStatistics)
{
    // The handler spins for at least 2 ms of processor time, so there is a duration to record;
    // clearing the statistics first makes sure the entry comes from this call.
    run("g_app = { onBusy = function() local t = os.clock() while os.clock() - t < 0.002 do end end }");
    g_stats.clear(Stats::Callbacks);
    g_lua.callGlobalField("g_app", "onBusy");
    EXPECT_NE(g_stats.get(Stats::Callbacks, 100, false).find("g_app:onBusy"), std::string::npos);
}

TEST_F(LuaInterfaceTest, AnEventWhoseArgumentCannotBePushedIsTimedAndLeavesNothing)
{
    run("g_app = { onBusy = function() called = true end }");
    g_stats.clear(Stats::Callbacks);
    // Pushing the last argument throws, so the call must unwind what it has already put on the
    // stack before the exception leaves. The time is recorded although the handler never ran.
    EXPECT_THROW(g_lua.callGlobalField("g_app", "onBusy", 5, SlowUnpushable{}), std::runtime_error);
    EXPECT_EQ(g_lua.getTop(), 0);
    EXPECT_NE(g_stats.get(Stats::Callbacks, 100, false).find("g_app:onBusy"), std::string::npos);
    EXPECT_FALSE(runBool("return called"));
}

TEST_F(LuaInterfaceTest, CallsFromAnotherThreadAreRefused)
{
    run("g_app = { onClose = function() called = true return true end }");
    // Names this thread as the owner of the Lua state. It is a global, so it is set back to -1
    // below for the tests that follow.
    g_luaThreadId = stdext::getThreadId();
    // Both start with values that a refused call would not return, which proves that the calls
    // overwrote them.
    bool result = true;
    std::string path = "unset";
    std::thread other([&] {
        result = g_lua.callGlobalField<bool>("g_app", "onClose");
        path = g_lua.getCurrentSourcePath();
    });
    // Joining first keeps the two threads from using g_lua at once and makes result and path
    // readable here.
    other.join();
    EXPECT_TRUE(g_lua.callGlobalField<bool>("g_app", "onClose"));
    g_luaThreadId = -1;

    EXPECT_FALSE(result);
    EXPECT_EQ(path, "");
    EXPECT_EQ(loggedCount("CallGlobalField(g_app, onClose) is being called outside the context of the lua call."), 1);
    EXPECT_EQ(loggedCount("GetCurrentSourcePath is being called outside the context of the lua call."), 1);
}

TEST_F(LuaInterfaceTest, SnippetsAndSourcePaths)
{
    // A plain snippet is wrapped in a function whose first parameter is self, so passing 4 gives 1
    // + 4 = 5.
    g_lua.loadFunction("return 1 + (self or 0)", "snippet");
    g_lua.pushInteger(4);
    EXPECT_EQ(g_lua.safeCall(1, 1), 1);
    EXPECT_EQ(g_lua.popInteger(), 5);
    // Text that is already a function expression is used as it is: 2 * 3 = 6.
    g_lua.loadFunction("function(a) return a * 3 end", "snippet");
    g_lua.pushInteger(2);
    g_lua.safeCall(1, 1);
    EXPECT_EQ(g_lua.popInteger(), 6);
    g_lua.loadFunction("", "snippet");
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
    // The global name __func must not stay behind in the script's environment; the same goes for
    // __exp further down.
    EXPECT_TRUE(runBool("return __func == nil"));

    g_lua.evaluateExpression("1 + 2", "expression");
    EXPECT_EQ(g_lua.popInteger(), 3);
    g_lua.evaluateExpression("", "expression");
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
    EXPECT_TRUE(runBool("return __exp == nil"));

    EXPECT_THROW(g_lua.loadFunction("return +", "broken"), LuaException);

    // A leading @ is Lua's mark for a chunk name that is a file, so a directory can be derived
    // from it; 'snippet' has none and gives an empty path.
    g_lua.loadBuffer("return 1", "@/modules/client/client.lua");
    EXPECT_EQ(g_lua.functionSourcePath(), "/modules/client");
    g_lua.loadBuffer("return 1", "snippet");
    EXPECT_EQ(g_lua.functionSourcePath(), "");
    // No Lua function is running at this point, so there is no source path and getSource falls
    // back to ':0'.
    EXPECT_EQ(g_lua.getCurrentSourcePath(), "");
    EXPECT_EQ(g_lua.getSource(0), ":0");
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaInterfaceTest, WeakReferencesDoNotKeepValuesAlive)
{
    // The global holds the first function, while nothing holds the second once weakRef has taken
    // it off the stack, so the collection clears just that one.
    run("kept = function() end");
    g_lua.getGlobal("kept");
    const int keptId = g_lua.weakRef();
    run("return function() end");
    const int droppedId = g_lua.weakRef();
    EXPECT_EQ(droppedId, keptId + 1);
    g_lua.collectGarbage();
    g_lua.getWeakRef(keptId);
    EXPECT_TRUE(g_lua.isFunction());
    g_lua.getWeakRef(droppedId);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop(2);
}

TEST_F(LuaInterfaceTest, NativeFunctionsMayCallBackIntoLua)
{
    EXPECT_EQ(runString("return g_test.callback(function() return 'inner' end)"), "inner");
    // The error crosses both borders: the inner safeCall turns it into an exception, which leaves
    // the native function and becomes a Lua error again with the extra prefix.
    const std::string error =
        runString("local ok, err = pcall(g_test.callback, function() error('deep') end); return err");
    EXPECT_TRUE(error.starts_with("C++ call failed: LUA ERROR:\n")) << error;
    EXPECT_NE(error.find("deep"), std::string::npos);
    EXPECT_EQ(g_lua.getTop(), 0);
    EXPECT_EQ(g_lua.L, mainState);
}

} // namespace

namespace {

TEST_F(LuaInterfaceTest, TraceLinesOfNativeFunctionsCarryTheLuaTraceback)
{
    bind("traceFromNative", [](LuaInterface*) {
        g_logger.traceError("native trouble");
        return 0;
    });
    run("local function caller() g_test.traceFromNative() end\ncaller()", 0);
    const std::string line = lastLog();
    EXPECT_NE(line.find("native trouble\nstack traceback:"), std::string::npos) << line;
    EXPECT_NE(line.find("test chunk\"]:1: in function 'caller'"), std::string::npos) << line;
    // The C++ trace follows the Lua one in the same log message.
    EXPECT_NE(line.find("\nat:\n\t[C++]: "), std::string::npos) << line;

    // Outside any native call there is no script to trace.
    g_logger.traceError("plain trouble");
    EXPECT_EQ(lastLog().find("stack traceback:"), std::string::npos) << lastLog();
}

} // namespace
