// Creature and local-player names called from Lua through the client's registration,
// each against the native call doing the same work in the same iteration; the counter
// "ratio" is the Lua time over the native time, "allocations/call" must stay 0.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/client.h"
#include "client/map/map.h"
#include "client/world/localplayer.h"
#include "framework/core/application.h"

#include "../benchlua.h"

namespace {

constexpr int Calls = 1000;
constexpr int Creatures = 100;

struct Framework : Application
{
    void run() override {}
    using Application::registerLuaFunctions;
};

// Runs the chunk (it returns a count) and the native body per iteration.
template <typename Native> void compare(benchmark::State& state, const std::string& chunkText, const Native& native)
{
    const int chunk = benchlua::compileWarm(chunkText);
    benchlua::runAgainstNative(state, chunk, Calls, [&] { benchmark::DoNotOptimize(native()); });
}

class Session
{
public:
    Session()
    {
        g_lua.init();
        Framework().registerLuaFunctions();
        Client::registerLuaFunctions();
        player->setPosition(Position(100, 100, 7));
        g_lua.pushObject(player);
        g_lua.setGlobal("player");
        g_lua.createTable(Creatures, 0);
        for (int i = 0; i < Creatures; ++i) {
            creatures.push_back(Creature::create());
            creatures.back()->setPosition(Position(100 + i % 10, 100 + i / 10, 7));
            g_lua.pushObject(creatures.back());
            g_lua.rawSeti(-2, i + 1);
        }
        g_lua.setGlobal("creatures");
    }
    ~Session() { g_lua.terminate(); }

    LocalPlayerPtr player = std::make_shared<LocalPlayer>();
    std::vector<CreaturePtr> creatures;
};

void BM_CreatureHasSight(benchmark::State& state)
{
    Session session;
    const Position position(105, 96, 7);
    compare(state,
            fmt::format("local o, p, n = player, {{x = 105, y = 96, z = 7}}, 0 "
                        "for i = 1, {} do if o:hasSight(p) then n = n + 1 end end return n",
                        Calls),
            [&] {
                int n = 0;
                for (int i = 0; i < Calls; ++i) n += session.player->hasSight(position) ? 1 : 0;
                return n;
            });
}

void BM_CreatureHealthPercent(benchmark::State& state)
{
    Session session;
    compare(state,
            fmt::format("local o, n = player, 0 for i = 1, {} do n = n + o:getHealthPercent() end return n", Calls),
            [&] {
                int n = 0;
                for (int i = 0; i < Calls; ++i) n += session.player->getHealthPercent();
                return n;
            });
}

// One frame of a script reading every creature's position, ten frames per iteration.
void BM_CreaturePositionsPerFrame(benchmark::State& state)
{
    Session session;
    compare(state,
            fmt::format("local list, n = creatures, 0 for f = 1, {} do for i = 1, #list do "
                        "n = n + list[i]:getPosition().x end end return n",
                        Calls / Creatures),
            [&] {
                int n = 0;
                for (int f = 0; f < Calls / Creatures; ++f) {
                    for (const auto& creature : session.creatures) n += creature->getPosition().x;
                }
                return n;
            });
}

} // namespace

BENCHMARK(BM_CreatureHasSight);
BENCHMARK(BM_CreatureHealthPercent);
BENCHMARK(BM_CreaturePositionsPerFrame);
