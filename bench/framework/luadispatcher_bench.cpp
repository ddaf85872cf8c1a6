// Events posted from Lua and run by the dispatcher's poll, against the same
// number of native events posted and polled in the same run (BM_PostAndPoll).
#include <benchmark/benchmark.h>

#include "framework/core/eventdispatcher.h"
#include "framework/core/stats.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/luafunctions/luafunctions.h"

namespace {

constexpr int LuaBatch = 1000;

void BM_LuaPostAndPoll(benchmark::State& state)
{
    g_dispatcher.init(1);
    g_lua.init();
    luafunctions::registerDispatcher();
    luafunctions::registerEvent();
    luafunctions::registerScheduledEvent();
    g_stats.pause();
    g_lua.loadBuffer(fmt::format("local n = 0 local function f() n = n + 1 end "
                                 "return function() for i = 1, {} do g_dispatcher.addEvent(f) end return n end",
                                 LuaBatch),
                     "bench");
    g_lua.safeCall(0, 1);
    const int post = g_lua.ref();
    for (auto _ : state) {
        g_lua.getRef(post);
        g_lua.safeCall(0, 1);
        g_lua.pop();
        g_dispatcher.poll();
    }
    g_stats.resume();
    state.SetItemsProcessed(state.iterations() * LuaBatch);
    g_lua.unref(post);
    g_lua.terminate();
    g_dispatcher.shutdown();
}

} // namespace

BENCHMARK(BM_LuaPostAndPoll);
