// Paperdolls configured from Lua, drawn by their creature's calls into the pools of a real GL context.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "client/appearance/paperdoll.h"
#include "client/appearance/paperdollmanager.h"
#include "thingdrawluatest.h"

using testing::ElementsAre;

namespace {

// Creature 1: one tile, two layers (base and colour mask), four directions, solid sprites;
// paperdoll 1 of it as `p` in a Lua state with the program's script API.
class PaperdollDrawApi : public ThingDrawLuaTest
{
protected:
    void SetUp() override
    {
        ThingDrawLuaTest::SetUp();
        writeSprites(std::vector<assets::Rgba>(8, {10, 20, 30, 255}));
        assets::DatGroup group;
        group.layers = 2;
        group.patternX = 4;
        for (uint32_t id = 1; id <= 8; ++id) group.sprites.push_back(id);
        ASSERT_TRUE(load(ThingCategoryCreature, {thing(group)})) << m_log.all();
        ASSERT_TRUE(g_paperdolls.registerPaperdoll(1, 1));
        m_paperdoll = g_paperdolls.getById(1)->clone();
        g_lua.pushObject(m_paperdoll);
        g_lua.setGlobal("p");
    }
    void TearDown() override
    {
        m_paperdoll.reset();
        g_paperdolls.clear();
        ThingDrawLuaTest::TearDown();
    }

    // The rectangles' left edges one creature pass queued: under the outfit (onTop false) or over it.
    std::vector<int> pass(bool onTop, DrawPoolType pool = DrawPoolType::Light, float scale = 1.0f)
    {
        std::vector<int> lefts;
        for (const Drawn& drawn : fill(
                 [&] {
                     g_drawPool.getCurrentPool()->setScaleFactor(scale);
                     m_paperdoll->draw(Point(100, 100), 1, false, onTop, true, Color::white);
                     g_drawPool.getCurrentPool()->setScaleFactor(1.0f);
                 },
                 pool))
            lefts.push_back(drawn.dest.left());
        return lefts;
    }

    PaperdollPtr m_paperdoll;
};

TEST_F(PaperdollDrawApi, OnTopRecordsChooseThePassByDirection)
{
    const struct
    {
        const char* script;
        uint8_t facing;
        bool under;
        bool over;
    } rows[] = {
        {"", 2, false, true},
        {"p:setOnTopByDir(2, false)", 2, true, false},
        {"p:setOnTopByDir(2, false)", 0, false, true},
        {"p:setOnTopByDir(9, false)", 3, false, true},
        {"p:setOnTop(false)", 1, true, false},
        {"p:setOnTop(false) p:setDirOffset(1, 0, 0, true)", 1, false, true},
    };
    for (const auto& row : rows) {
        lua("p:reset() " + std::string(row.script));
        m_paperdoll->setDirection(row.facing);
        EXPECT_EQ(!pass(false).empty(), row.under) << row.script << " facing " << int(row.facing);
        EXPECT_EQ(!pass(true).empty(), row.over) << row.script << " facing " << int(row.facing);
    }
}

TEST_F(PaperdollDrawApi, TheUIPoolDrawsOnlyWhatMayDrawOnUI)
{
    EXPECT_FALSE(pass(true, DrawPoolType::ForegroundUI).empty());
    lua("p:setCanDrawOnUI(false)");
    EXPECT_TRUE(pass(true, DrawPoolType::ForegroundUI).empty());
    EXPECT_FALSE(pass(true).empty()) << "the map's pools still draw it";
}

TEST_F(PaperdollDrawApi, OffsetsFollowThePoolsScaleWithTheColourLayers)
{
    const std::vector<int> still = pass(true, DrawPoolType::Light, 2.0f);
    // The base; this fixture's colour layer (palette index 0) records no rectangle.
    ASSERT_FALSE(still.empty()) << "the base";
    lua("p:setOffset(10, 0)");
    const std::vector<int> moved = pass(true, DrawPoolType::Light, 2.0f);
    ASSERT_EQ(moved.size(), still.size());
    for (std::size_t i = 0; i < moved.size(); ++i) EXPECT_EQ(moved[i], still[i] - 20) << "rectangle " << i;
}

TEST_F(PaperdollDrawApi, TheBaseDrawsOnceWithThePaperdollsOpacity)
{
    for (const char* opacity : {"1.0", "0.5", "0.0"}) {
        lua(std::string("p:setOpacity(") + opacity + ")");
        for (const bool mounted : {false, true}) {
            // The base is drawn white; the colour layer carries the palette index as its colour.
            std::vector<float> bases;
            for (const Drawn& drawn :
                 fill([&] { m_paperdoll->draw(Point(100, 100), 1, mounted, true, true, Color::white); }))
                if (drawn.color == Color::white) bases.push_back(drawn.opacity);
            EXPECT_THAT(bases, ElementsAre(testing::FloatEq(std::stof(opacity))))
                << "opacity " << opacity << (mounted ? ", mounted" : "");
        }
    }
}

} // namespace
