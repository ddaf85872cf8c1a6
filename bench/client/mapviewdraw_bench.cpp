// A full frame of the game map widget on llvmpipe against its floor: the same frame's draw lists
// replayed quad by quad (same textures, colours, states and pools, filled on the same threads) and
// drawn. The replay does everything a frame must do once it knows what to draw, so the difference
// is the cost of the visible-tile collection and of walking tiles and things to decide it.
// The light map build is held against a plain loop over the same cells and sources.
//
// The frame: a 15 x 11 view over four floors, each cell a ground, a border and three items,
// creatures with names and bars every few cells, effects and lights; the visible-tile collection,
// the map, creature-information, light and foreground-map passes, and the draw on this thread.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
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
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/framebuffer.h"
#include "framework/graphics/textureatlas.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"

#include "../../tests/support/spriteassets.h"
// Last: its X11 headers define None.
#include "../benchfiles.h"
#include "../benchpools.h"

namespace {

// Apart from the other map benchmarks' areas: the map is one for the whole program.
const Position Camera(5000, 5000, 7);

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

    // The map is global: a benchmark run in between may have cleaned it or moved the view to the
    // map's centre (a disconnect does both), and the frame would draw another picture or nothing.
    static FrameWorld& instance()
    {
        static FrameWorld world;
        if (!world.m_cameraTile || g_map.getTile(Camera) != world.m_cameraTile) world.fill();
        world.map->setCameraPosition(Camera);
        return world;
    }

private:
    FrameType* m_ground{};
    FrameType* m_border{};
    FrameType* m_items[3]{};
    FrameType* m_torch{};
    FrameType* m_body{};
    FrameType* m_spark{};
    TilePtr m_cameraTile;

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
        m_ground = type(ThingCategoryItem, 1, bit(ThingFlagAttrGround));
        m_border = type(ThingCategoryItem, 2, bit(ThingFlagAttrGroundBorder));
        for (int i = 0; i < 3; ++i) m_items[i] = type(ThingCategoryItem, uint32_t(3 + i), 0);
        m_torch = type(ThingCategoryItem, 6, bit(ThingFlagAttrLight), Light{4, 215});
        m_body = type(ThingCategoryCreature, 7, 0);
        m_spark = type(ThingCategoryEffect, 8, 0);
        g_map.init();

        map = UIMap::create();
        map->setRect(Rect(0, 0, 256, 256));
        map->updateMapRect();
        map->setFloorViewMode(Qel::FloorViewAlways);
        map->setDrawLights(true);
    }

    void fill()
    {
        uint32_t creatureId = 0x10000000;
        for (int z = 4; z <= 7; ++z) {
            for (int x = Camera.x - 12; x <= Camera.x + 12; ++x) {
                for (int y = Camera.y - 10; y <= Camera.y + 10; ++y) {
                    const Position p(x, y, z);
                    g_map.cleanTile(p);
                    g_map.addThing(std::make_shared<Typed<Item>>(m_ground), p, -1);
                    g_map.addThing(std::make_shared<Typed<Item>>(m_border), p, -1);
                    for (FrameType* item : m_items) g_map.addThing(std::make_shared<Typed<Item>>(item), p, -1);
                    if ((x + y) % 9 == 0) g_map.addThing(std::make_shared<Typed<Item>>(m_torch), p, -1);
                    if (z == 7 && (x * 3 + y) % 5 == 0) {
                        auto creature = std::make_shared<Typed<Creature>>(m_body);
                        creature->setId(++creatureId);
                        creature->setName("bench");
                        creature->setHealthPercent(80);
                        g_map.addThing(creature, p, -1);
                    }
                    if (z == 7 && (x + 2 * y) % 7 == 0) {
                        auto effect = std::make_shared<Typed<Effect>>(m_spark);
                        effect->setId(m_spark->getId());
                        g_map.addThing(effect, p, -1);
                    }
                }
            }
        }

        m_cameraTile = g_map.getTile(Camera);
        g_map.setLight(Light{40, 215});
        g_mainDispatcher.poll();
    }
};

const DrawPoolType FramePools[] = {DrawPoolType::Map, DrawPoolType::CreatureInformation, DrawPoolType::Light,
                                   DrawPoolType::ForegroundMap};

// Every frame counts as changed, as while the camera walks.
void repaintFramePools()
{
    for (const DrawPoolType type : FramePools) g_drawPool.get(type)->repaint();
}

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
    // The first frame places the textures in the atlases, which grow a page (a second or more on
    // a software renderer): outside the timing, as the replay's recording frames are.
    repaintFramePools();
    frame(*world.map);
    for (auto _ : state) {
        repaintFramePools();
        frame(*world.map);
    }
}
BENCHMARK(BM_MapFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// One command of a published draw list: a quad with its texture, colour and the state values
// the map passes set, or a stored action.
struct Command
{
    std::function<void()> action;
    TexturePtr texture;
    Rect dest;
    Rect src;
    Color color;
    float opacity{1.0f};
    CompositionMode composition{CompositionMode::Normal};
    uint32_t blend{DrawState::DefaultBlendEquation};
    Rect clip;
};

// The shared texture behind a GL id: an atlas page of one of the pools, or null.
TexturePtr atlasPage(uint32_t id)
{
    for (const DrawPoolType type : FramePools) {
        const TextureAtlasPtr& atlas = g_drawPool.get(type)->getAtlas();
        if (!atlas) continue;
        for (uint8_t layer = 0; layer < 2; ++layer)
            for (const AtlasPage& page : atlas->getLayer(layer).pages)
                if (page.frameBuffer && page.frameBuffer->getTexture()->getId() == id)
                    return page.frameBuffer->getTexture();
    }
    return nullptr;
}

// Splits what a fill of the pool published back into the commands that made it. False when a
// state the replay cannot set again shows up.
bool recordPool(DrawPoolType type, std::vector<Command>& commands)
{
    for (const DrawObject& object : g_drawPool.get(type)->getPublishedObjects()) {
        if (!object.coords) {
            Command command;
            command.action = object.action;
            commands.push_back(std::move(command));
            continue;
        }
        const DrawState& state = object.state;
        if (state.shaderProgram || state.action || state.drawingOutfitColorIndex ||
            state.transformMatrix.hash() != Matrix3::identity().hash())
            return false;
        TexturePtr texture = state.texture;
        if (!texture && state.textureId != 0 && !(texture = atlasPage(state.textureId))) return false;
        const VertexArray& v = object.coords->getVertexArray();
        const VertexArray& t = object.coords->getTextureCoordArray();
        if (v.vertexCount() % 6 != 0 || (texture && t.vertexCount() != v.vertexCount())) return false;
        for (int q = 0; q < v.vertexCount(); q += 6) {
            // Vertices 0 and 5 of a quad are its top-left and bottom-right corners.
            const auto corners = [q](const VertexArray& a) {
                const float* p = a.vertices() + q * 2;
                return Rect(Point(int(p[0]), int(p[1])), Point(int(p[10]) - 1, int(p[11]) - 1));
            };
            commands.push_back(Command{nullptr, texture, corners(v), texture ? corners(t) : Rect(), state.color,
                                       state.opacity, state.compositionMode, state.blendEquation, state.clipRect});
        }
    }
    return true;
}

// Adds the commands to the pool as a fill does, then publishes them.
void replayPool(DrawPoolType type, const std::vector<Command>& commands)
{
    DrawPool* pool = g_drawPool.get(type);
    g_drawPool.select(type);
    pool->resetState();
    const Command* last = nullptr;
    for (const Command& command : commands) {
        if (command.action) {
            g_drawPool.addAction(command.action);
            continue;
        }
        if (!last || last->opacity != command.opacity) g_drawPool.setOpacity(command.opacity);
        if (!last || last->composition != command.composition) g_drawPool.setCompositionMode(command.composition);
        if (!last || last->blend != command.blend) g_drawPool.setBlendEquation(command.blend);
        if (!last || last->clip != command.clip) g_drawPool.setClipRect(command.clip);
        last = &command;
        if (command.texture)
            g_drawPool.addTexturedRect(command.dest, command.texture, command.src, command.color);
        else
            g_drawPool.addFilledRect(command.dest, command.color);
    }
    pool->release();
    g_drawPool.select(DrawPoolType::NoPool);
}

// The same frame's draw lists, recorded once from a fresh fill of every pool and replayed quad by
// quad with the same textures, colours and states into the same pools, on the same threads,
// then drawn: what a frame costs without deciding what to draw.
void BM_MapFrameReplayBaseline(benchmark::State& state)
{
    if (!benchPoolsReady()) {
        state.SkipWithError("no display");
        return;
    }
    FrameWorld& world = FrameWorld::instance();
    repaintFramePools();
    frame(*world.map);
    // The frame above has handed its lists to the drawing side: fill once more and keep what it publishes.
    repaintFramePools();
    world.map->draw(DrawPoolType::Light);
    world.map->draw(DrawPoolType::ForegroundMap);
    world.map->draw(DrawPoolType::Map);
    std::vector<std::vector<Command>> pools(std::size(FramePools));
    std::size_t quads = 0;
    for (std::size_t i = 0; i < pools.size(); ++i) {
        if (!recordPool(FramePools[i], pools[i])) {
            g_drawPool.draw();
            state.SkipWithError("a draw state the replay cannot set");
            return;
        }
        for (const Command& command : pools[i]) quads += !command.action;
    }
    g_drawPool.draw();
    for (auto _ : state) {
        repaintFramePools();
        auto light = submitToThreadPool([&pools] { replayPool(DrawPoolType::Light, pools[2]); });
        auto texts = submitToThreadPool([&pools] { replayPool(DrawPoolType::ForegroundMap, pools[3]); });
        replayPool(DrawPoolType::Map, pools[0]);
        replayPool(DrawPoolType::CreatureInformation, pools[1]);
        light.get();
        texts.get();
        g_drawPool.draw();
    }
    state.counters["quads"] = static_cast<double>(quads);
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
