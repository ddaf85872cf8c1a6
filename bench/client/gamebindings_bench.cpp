// g_game.isOnline() and g_game.getLocalPlayer() called from Lua through their
// singleton bindings, against hand-written lua_CFunctions that call the same Game
// members and push their results unchecked. The local player is set, so the
// object result takes the push of a real object; no call may allocate.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "client/game/game.h"
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/world/localplayer.h"
#include "../../tests/support/gametestaccess.h"

#include "../benchlua.h"

namespace {

constexpr int CallsPerIteration = 1000;

int handWrittenIsOnline(lua_State* L)
{
    lua_settop(L, 0);
    lua_pushboolean(L, g_game.isOnline());
    return 1;
}

int handWrittenGetLocalPlayer(lua_State* L)
{
    lua_settop(L, 0);
    g_lua.pushObject(g_game.getLocalPlayer());
    return 1;
}

// The chunk makes the call CallsPerIteration times and counts the true results.
void runCalls(benchmark::State& state, const char* call)
{
    g_lua.init();
    g_lua.registerClass<Creature>();
    g_lua.registerClass<Player, Creature>();
    g_lua.registerClass<LocalPlayer, Player>();
    clientluafunctions::registerGame();
    lua_pushcfunction(g_lua.L, &handWrittenIsOnline);
    g_lua.setGlobal("handWrittenIsOnline");
    lua_pushcfunction(g_lua.L, &handWrittenGetLocalPlayer);
    g_lua.setGlobal("handWrittenGetLocalPlayer");
    GameTestAccess::setSession(nullptr, std::make_shared<LocalPlayer>());

    const int chunk = benchlua::compileWarm(fmt::format(
        "local isOnline, getLocalPlayer = g_game.isOnline, g_game.getLocalPlayer "
        "local n = 0 for i = 1, {} do if {} then n = n + 1 end end return n",
        CallsPerIteration, call));
    benchlua::runCounted(state, chunk, CallsPerIteration);
    GameTestAccess::setSession(nullptr, nullptr);
    g_lua.terminate();
}

void BM_GameBindingIsOnline(benchmark::State& state) { runCalls(state, "not isOnline()"); }
void BM_GameHandWrittenIsOnline(benchmark::State& state) { runCalls(state, "not handWrittenIsOnline()"); }
void BM_GameBindingGetLocalPlayer(benchmark::State& state) { runCalls(state, "getLocalPlayer()"); }
void BM_GameHandWrittenGetLocalPlayer(benchmark::State& state) { runCalls(state, "handWrittenGetLocalPlayer()"); }

} // namespace

BENCHMARK(BM_GameBindingIsOnline);
BENCHMARK(BM_GameHandWrittenIsOnline);
BENCHMARK(BM_GameBindingGetLocalPlayer);
BENCHMARK(BM_GameHandWrittenGetLocalPlayer);
