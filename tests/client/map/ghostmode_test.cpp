#include <array>
#include <cmath>
#include <memory>
#include <string>

#include <GLES2/gl2.h>

#include <gtest/gtest.h>

// Before the fixture, whose X11 headers define None.
#include "client/map/map.h"
#include "client/thingdrawfixture.h"

#include "client/luafunctions/luafunctions.h"
#include "client/world/creature.h"
#include "framework/core/eventdispatcher.h"
#include "framework/graphics/framebuffer.h"
#include "framework/graphics/painter.h"

namespace {

constexpr std::array<int, 3> Red{200, 10, 10};
constexpr std::array<int, 3> Green{10, 200, 10};

// A creature of one red sprite standing on green ground, drawn into the map pool as the map
// draws it and composited to the window; g_map's ghost mode as scripts set it.
class GhostModeTest : public ThingDrawTest
{
protected:
    void SetUp() override
    {
        ThingDrawTest::SetUp();
        g_map.init();
        clientluafunctions::registerMap();
        g_lua.registerClass<Creature>();
        writeSprites({{uint8_t(Red[0]), uint8_t(Red[1]), uint8_t(Red[2]), 255}});
        assets::DatGroup body;
        body.patternX = 4;
        body.sprites.assign(4, 1);
        ASSERT_TRUE(load(ThingCategoryCreature, {thing(body)})) << m_log.all();

        creature = std::make_shared<Creature>();
        creature->setId(0x10000001);
        Outfit outfit;
        outfit.category = ThingCategoryCreature;
        outfit.type = 1;
        creature->setOutfit(outfit, false);
        creature->setPosition(Position(100, 100, 7));

        // Where the sprite lands, from a fill of the light pool; then every pool but the map's
        // publishes an empty fill, so the window shows the map pool alone.
        const auto drawn = fill([&] { creature->draw(Point(32, 32)); });
        ASSERT_FALSE(drawn.empty());
        m_sprite = drawn.front().dest;
        for (std::size_t type = 1; type < DrawPoolManager::PoolCount; ++type)
            fill([] {}, static_cast<DrawPoolType>(type));

        DrawPool* map = g_drawPool.get(DrawPoolType::Map);
        m_mapSize = map->getFrameBuffer()->getSize();
        map->setFrameBufferSize(Size(64, 64));
    }
    void TearDown() override
    {
        g_painter->setGhostOpacity(1.0f);
        g_drawPool.get(DrawPoolType::Map)->setFrameBufferSize(m_mapSize);
        creature.reset();
        g_map.clean();
        ThingDrawTest::TearDown();
    }

    static void lua(const std::string& code)
    {
        g_lua.loadBuffer(code, "ghost mode");
        g_lua.safeCall(0, 0);
        g_mainDispatcher.poll();
    }

    // One frame: the map pool filled with the ground and the creature, then drawn to the
    // window; the window's pixel in the middle of the creature's sprite.
    std::array<int, 3> frame()
    {
        g_drawPool.preDraw(
            DrawPoolType::Map,
            [&] {
                g_drawPool.addFilledRect(Rect(0, 0, 64, 64),
                                         Color(uint8_t(Green[0]), uint8_t(Green[1]), uint8_t(Green[2])));
                creature->draw(Point(32, 32));
            },
            nullptr, Rect(0, 0, 64, 64), Rect(0, 0, 64, 64));
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
        uint8_t rgba[4] = {};
        glReadPixels(m_sprite.center().x, 64 - 1 - m_sprite.center().y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }
    // What the map pool's frame buffer holds where the creature stands: the ground drawn at the
    // opacity over the cleared (black) buffer, the creature at the opacity over the ground.
    static std::array<int, 3> blended(float opacity)
    {
        std::array<int, 3> out{};
        for (int c = 0; c < 3; ++c) {
            const float ground = opacity * float(Green[c]);
            out[c] = int(std::lround(opacity * float(Red[c]) + (1.0f - opacity) * ground));
        }
        return out;
    }
    static void expectNear(const std::array<int, 3>& seen, const std::array<int, 3>& wanted, const char* what)
    {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(seen[c], wanted[c], 2)
                << what << ", channel " << c << ": " << seen[0] << "," << seen[1] << "," << seen[2] << " against "
                << wanted[0] << "," << wanted[1] << "," << wanted[2];
    }

    CreaturePtr creature;
    Rect m_sprite;
    Size m_mapSize;
};

TEST_F(GhostModeTest, ACreatureIsDrawnAtTheGhostOpacityUntilTheModeEnds)
{
    expectNear(frame(), Red, "before ghost mode");

    lua("g_map.beginGhostMode(0.5)");
    expectNear(frame(), blended(0.5f), "in ghost mode at 0.5");
    expectNear(frame(), blended(0.5f), "a frame that records the same commands again");

    lua("g_map.beginGhostMode(0.25)");
    expectNear(frame(), blended(0.25f), "at 0.25");

    lua("g_map.endGhostMode()");
    expectNear(frame(), Red, "after the mode ends");
}

} // namespace
