// A full frame of the game map widget on llvmpipe against replaying the same rectangles added
// straight to the same pools, and the light map build against a plain loop over the same cells
// and sources.
//
// The frame: a 15 x 11 view over four floors, each cell a ground, a border and three items,
// creatures with names and bars every few cells, effects and lights; the visible-tile collection,
// the map, light and foreground-map passes, and the replay on this thread.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <physfs.h>

#include "client/appearance/spritemanager.h"
#include "client/appearance/thingtype.h"
#include "client/game/game.h"
#include "client/map/lightview.h"
#include "client/map/map.h"
#include "client/map/tile.h"
#include "client/ui/uimap.h"
#include "client/world/creature.h"
#include "client/world/effect.h"
#include "client/world/item.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/logger.h"
#include "framework/core/resourcemanager.h"
#include "framework/graphics/coordsbuffer.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"

#include "../../tests/support/spriteassets.h"
// Last: its X11 headers define None.
#include "../benchfiles.h"
#include "../benchpools.h"

namespace {

const Position Camera(1000, 1000, 7);

// A one-cell type of one sprite with the given flag bits.
class FrameType : public ThingType
{
public:
    FrameType(uint16_t id, ThingCategory category, uint32_t sprite, uint64_t flags, Light light = {})
    {
        m_null = false;
        m_id = id;
        m_category = category;
        m_size = Size(1, 1);
        m_layers = 1;
        m_numPatternX = m_numPatternY = m_numPatternZ = 1;
        m_animationPhases = 1;
        m_flags = flags;
        m_light = light;
        resizeTextures(1);
        m_sprites = {sprite};
    }
};

template <class Base> class Typed : public Base
{
public:
    explicit Typed(ThingType* type) : m_type(type) { this->m_id = type->getId(); }
    ThingType* getThingType() const override { return m_type; }

private:
    ThingType* m_type;
};

uint64_t bit(ThingFlagAttr flag)
{
    return uint64_t(1) << flag;
}

struct FrameWorld
{
    std::vector<std::unique_ptr<FrameType>> types;
    std::shared_ptr<UIMap> map;

    static FrameWorld& instance()
    {
        static FrameWorld world;
        return world;
    }

private:
    FrameWorld()
    {
        const std::filesystem::path dir = makeBenchDirectory("lumora-mapframe-bench");
        mountBenchDirectory(dir);
        if (!g_lua.L) g_lua.init();
        // The map raises script events for what it holds.
        g_lua.registerClass<Thing>();
        g_lua.registerClass<Item, Thing>();
        g_lua.registerClass<Typed<Item>, Item>();
        g_lua.registerClass<Creature, Thing>();
        g_lua.registerClass<Typed<Creature>, Creature>();
        g_lua.registerClass<Effect, Thing>();
        g_lua.registerClass<Typed<Effect>, Effect>();
        g_lua.registerClass<Tile>();
        luafunctions::registerUIWidget();
        g_lua.registerClass<UIMap, UIWidget>();
        std::vector<assets::Bytes> records;
        for (int i = 0; i < 8; ++i)
            records.push_back(assets::sprRecord(
                {assets::run(uint16_t(i * 3), std::vector<assets::Rgba>(600, {uint8_t(30 * i), 90, 40, 255}))}, false));
        const assets::Bytes file = assets::sprFile(1, records, false);
        std::ofstream(dir / "frame.spr", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        g_game.setProtocolVersion(0);
        g_app.setLoadingAsyncTexture(false);
        g_sprites.loadSpr("/frame");

        const auto type = [&](ThingCategory category, uint32_t sprite, uint64_t flags, Light light = {}) {
            types.push_back(std::make_unique<FrameType>(uint16_t(100 + types.size()), category, sprite, flags, light));
            return types.back().get();
        };
        FrameType* ground = type(ThingCategoryItem, 1, bit(ThingFlagAttrGround));
        FrameType* border = type(ThingCategoryItem, 2, bit(ThingFlagAttrGroundBorder));
        FrameType* items[] = {type(ThingCategoryItem, 3, 0), type(ThingCategoryItem, 4, 0),
                              type(ThingCategoryItem, 5, 0)};
        FrameType* torch = type(ThingCategoryItem, 6, bit(ThingFlagAttrLight), Light{4, 215});
        FrameType* body = type(ThingCategoryCreature, 7, 0);
        FrameType* spark = type(ThingCategoryEffect, 8, 0);

        g_map.init();
        uint32_t creatureId = 0x10000000;
        for (int z = 4; z <= 7; ++z) {
            for (int x = Camera.x - 12; x <= Camera.x + 12; ++x) {
                for (int y = Camera.y - 10; y <= Camera.y + 10; ++y) {
                    const Position p(x, y, z);
                    g_map.addThing(std::make_shared<Typed<Item>>(ground), p, -1);
                    g_map.addThing(std::make_shared<Typed<Item>>(border), p, -1);
                    for (FrameType* item : items) g_map.addThing(std::make_shared<Typed<Item>>(item), p, -1);
                    if ((x + y) % 9 == 0) g_map.addThing(std::make_shared<Typed<Item>>(torch), p, -1);
                    if (z == 7 && (x * 3 + y) % 5 == 0) {
                        auto creature = std::make_shared<Typed<Creature>>(body);
                        creature->setId(++creatureId);
                        creature->setName("bench");
                        creature->setHealthPercent(80);
                        g_map.addThing(creature, p, -1);
                    }
                    if (z == 7 && (x + 2 * y) % 7 == 0) {
                        auto effect = std::make_shared<Typed<Effect>>(spark);
                        effect->setId(spark->getId());
                        g_map.addThing(effect, p, -1);
                    }
                }
            }
        }

        map = UIMap::create();
        map->setRect(Rect(0, 0, 256, 256));
        map->updateMapRect();
        map->setCameraPosition(Camera);
        map->setFloorViewMode(Qel::FloorViewAlways);
        g_map.setLight(Light{40, 215});
        map->setDrawLights(true);
        g_mainDispatcher.poll();
    }
};

void frame(UIMap& map)
{
    const MapViewPtr& view = map.getMapView();
    view->updateRect(map.getMapViewRect());
    view->requestVisibleTilesRefresh();
    view->updateVisibleTiles();
    auto light = submitToThreadPool([&map] { map.draw(DrawPoolType::Light); });
    auto texts = submitToThreadPool([&map] { map.draw(DrawPoolType::ForegroundMap); });
    map.draw(DrawPoolType::Map);
    light.get();
    texts.get();
    g_drawPool.draw();
}

void BM_MapFrame(benchmark::State& state)
{
    if (!benchPoolsReady()) {
        state.SkipWithError("no display");
        return;
    }
    FrameWorld& world = FrameWorld::instance();
    for (auto _ : state) {
        // Every frame counts as changed, as while the camera walks.
        for (const DrawPoolType type : {DrawPoolType::Map, DrawPoolType::Light, DrawPoolType::ForegroundMap})
            g_drawPool.get(type)->repaint();
        frame(*world.map);
    }
}
BENCHMARK(BM_MapFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rectangles one frame published, per pool, added straight back and replayed.
void BM_MapFrameReplayBaseline(benchmark::State& state)
{
    if (!benchPoolsReady()) {
        state.SkipWithError("no display");
        return;
    }
    FrameWorld& world = FrameWorld::instance();
    for (const DrawPoolType type : {DrawPoolType::Map, DrawPoolType::Light, DrawPoolType::ForegroundMap})
        g_drawPool.get(type)->repaint();
    frame(*world.map);
    // Recorded once from a fresh fill of each pool (the frame above has handed its lists to the replay).
    struct Quad
    {
        Rect rect;
        Color color;
    };
    std::vector<std::vector<Quad>> pools(3);
    const DrawPoolType types[] = {DrawPoolType::Map, DrawPoolType::Light, DrawPoolType::ForegroundMap};
    for (int i = 0; i < 3; ++i) {
        g_drawPool.get(types[i])->repaint();
        world.map->draw(types[i]);
        for (const DrawObject& object : g_drawPool.get(types[i])->getPublishedObjects()) {
            if (!object.coords) continue;
            const VertexArray& v = object.coords->getVertexArray();
            for (int q = 0; q + 6 <= v.vertexCount(); q += 6) {
                const float* p = v.vertices() + q * 2;
                pools[i].push_back(
                    {Rect(Point(int(p[0]), int(p[1])), Point(int(p[10]) - 1, int(p[11]) - 1)), object.state.color});
            }
        }
    }
    g_drawPool.draw();
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            g_drawPool.get(types[i])->repaint();
            g_drawPool.preDraw(types[i], [&] {
                for (const Quad& quad : pools[i]) g_drawPool.addFilledRect(quad.rect, quad.color);
            });
        }
        g_drawPool.draw();
    }
    state.counters["quads"] = static_cast<double>(pools[0].size() + pools[1].size() + pools[2].size());
}
BENCHMARK(BM_MapFrameReplayBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// An 18 x 14 light map of 32-pixel cells with one source every third cell.
constexpr int LightWidth = 18, LightHeight = 14;

std::vector<std::pair<Point, Light>> lightSources()
{
    std::vector<std::pair<Point, Light>> sources;
    for (int i = 0; i < LightWidth * LightHeight; i += 3)
        sources.emplace_back(Point((i % LightWidth) * 32 + 16, (i / LightWidth) * 32 + 16),
                             Light{uint8_t(2 + i % 5), uint8_t(1 + i % 215)});
    return sources;
}

void BM_BuildLightMap(benchmark::State& state)
{
    const auto view = std::make_shared<LightView>();
    view->resize(Size(LightWidth, LightHeight), 32);
    view->setInUse(true);
    view->setBaseColor(Color(20, 20, 40));
    for (const auto& [point, light] : lightSources()) view->addLightSource(point, light);
    for (auto _ : state) {
        view->buildLightMap();
        benchmark::DoNotOptimize(view->getBuiltLightMap().data());
    }
}
BENCHMARK(BM_BuildLightMap)->Unit(benchmark::kMicrosecond);

// Every cell against every source: the same distance, fall-off and channel maximum.
void BM_BuildLightMapPlainLoop(benchmark::State& state)
{
    const auto sources = lightSources();
    std::vector<uint8_t> pixels(LightWidth * LightHeight * 4);
    for (auto _ : state) {
        for (int y = 0; y < LightHeight; ++y) {
            for (int x = 0; x < LightWidth; ++x) {
                uint8_t rgb[3] = {20, 20, 40};
                for (const auto& [point, light] : sources) {
                    const int dx = x * 32 + 16 - point.x, dy = y * 32 + 16 - point.y;
                    const double d = std::sqrt(double(dx * dx + dy * dy));
                    const float f = std::min(1.0f, float(light.intensity * 0.2 - d / 32 * 0.2));
                    if (f < 0.01f) continue;
                    const int c = light.color;
                    const int channels[3] = {(c / 36) % 6 * 51, (c / 6) % 6 * 51, c % 6 * 51};
                    for (int k = 0; k < 3; ++k) rgb[k] = std::max(rgb[k], uint8_t(channels[k] * f));
                }
                uint8_t* p = &pixels[(y * LightWidth + x) * 4];
                p[0] = rgb[0];
                p[1] = rgb[1];
                p[2] = rgb[2];
                p[3] = 255;
            }
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_BuildLightMapPlainLoop)->Unit(benchmark::kMicrosecond);

} // namespace
