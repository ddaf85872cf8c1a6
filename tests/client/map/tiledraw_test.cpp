/*
 * Places things on a real map, draws single tiles into the map draw pool and compares the quads
 * the pool publishes with an expected order. SetUp builds a small in-memory set of thing types,
 * the item, effect and creature helpers put instances on the map, and corners() turns one pool
 * fill into a list of points, which drawn() does for a single tile. The map, dispatcher,
 * application options and draw pool are globals shared with other tests, so whatever a case
 * changes has to be put back.
 */
#include <gmock/gmock.h>

#include "client/map/map.h"
#include "client/map/mapviewdrawinfo.h"
#include "client/map/tile.h"
#include "client/thingdrawfixture.h"
#include "client/world/creature.h"
#include "client/world/effect.h"
#include "client/world/item.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/graphics/drawpool.h"

using testing::ElementsAre;

namespace {

// Every type draws the one red sprite, displaced by its own number of pixels to the left, so
// the top-left corner of a quad tells which thing it is.
enum Displaced : int
{
    Ground = 0,
    Border = 1,
    Bottom = 2,
    Common = 3,
    // Leaves out 4, because item 104 is displaced by Common + 1 and a second thing with 4 could
    // not be told from it.
    Top = 5,
    Corpse = 6,
    Raised = 7,
    Spark = 8,
    Body = 9
};

class TileDrawTest : public ThingDrawTest
{
protected:
    static constexpr Position Here{100, 100, 7};

    void SetUp() override
    {
        ThingDrawTest::SetUp();
        g_dispatcher.init(2);
        g_map.init();
        g_lua.registerClass<Item>();
        g_lua.registerClass<Effect>();
        g_lua.registerClass<Creature>();
        g_lua.registerClass<Tile>();
        // These options are process-wide. TearDown turns the two optimizations back on; the effect
        // order is reset here and by the test that changes it.
        g_app.setDrawEffectOnTop(false);
        g_app.optimize(false);
        g_app.forceEffectOptimization(false);
        writeSprites({{200, 10, 10, 255}});

        assets::DatGroup one;
        one.sprites = {1};
        assets::DatGroup large = one;
        large.width = large.height = 2;
        // Two by two cells need four sprite ids. All name sprite 1, so the corpse is still a
        // single known picture, only larger.
        large.sprites.assign(4, 1);
        assets::DatGroup body = one;
        body.patternX = 4;
        // One id for each of the four x patterns, all the same sprite, so the quad does not depend
        // on which pattern a creature picks.
        body.sprites.assign(4, 1);
        // Version 1000 numbering: the attributes from 16 on are one higher.
        const auto displaced = [](int pixels) { return assets::attrU16s(25, {uint16_t(pixels), 0}); };
        // One list per category, of which three are filled. Items count from 100, while the single
        // effect and the single creature look are both asked for as 1.
        std::array<std::vector<assets::DatThing>, 4> things;
        things[ThingCategoryItem] = {
            thing(one, assets::concat({assets::attrU16(0, 100)})),                   // 100 ground
            thing(one, assets::concat({assets::attr(1), displaced(Border)})),        // 101 border
            thing(one, assets::concat({assets::attr(2), displaced(Bottom)})),        // 102 bottom
            thing(one, displaced(Common)),                                           // 103 common
            thing(one, displaced(Common + 1)),                                       // 104 common
            thing(one, assets::concat({assets::attr(3), displaced(Top)})),           // 105 on top
            thing(large, assets::concat({assets::attr(27), displaced(Corpse)})),     // 106 lying corpse
            thing(one, assets::concat({assets::attrU16(26, 8), displaced(Raised)})), // 107 elevated by 8
        };
        things[ThingCategoryEffect] = {thing(one, displaced(Spark))};
        things[ThingCategoryCreature] = {thing(body, displaced(Body))};
        // The reader must use the same layout that datFile() writes with below, or the attributes
        // would be read at the wrong places.
        useLayout(assets::DatLayout{});
        ASSERT_TRUE(loadDat(assets::datFile(1, things, assets::DatLayout{}))) << m_log.all();

        // Source and destination are the same size, 15 by 11 cells of 32 pixels, so the view
        // itself brings in no scaling.
        info.dest = Rect(0, 0, 480, 352);
        info.source = Rect(0, 0, 480, 352);
        info.camera = Here;
        info.viewRange = {8, 6, 9, 7};
    }
    void TearDown() override
    {
        g_map.clean();
        g_app.optimize(true);
        g_app.forceEffectOptimization(true);
        // Runs what is still queued while the dispatcher is up, after the map has been emptied and
        // before the shutdown.
        g_dispatcher.poll();
        g_dispatcher.shutdown();
        ThingDrawTest::TearDown();
    }

    static void item(uint16_t id, const Position& position = Here) { g_map.addThing(Item::create(id), position, -1); }
    // Callers that place more than one creature pass their own ids; the default serves cases with
    // just one.
    static CreaturePtr creature(const Position& position, uint32_t id = 0x10000001)
    {
        auto creature = std::make_shared<Creature>();
        creature->setId(id);
        Outfit outfit;
        outfit.category = ThingCategoryCreature;
        outfit.type = 1;
        creature->setOutfit(outfit, false);
        creature->setHealthPercent(100);
        g_map.addThing(creature, position, -1);
        return creature;
    }
    static void effect(const Position& position = Here)
    {
        auto effect = std::make_shared<Effect>();
        effect->setId(1);
        g_map.addThing(effect, position);
    }
    // The top-left corners of what one map-pool fill published, in replay order.
    static std::vector<Point> corners(const std::function<void()>& draws)
    {
        std::vector<Point> out;
        // Keeps only the corner, in the order of the fill. Size and colour are dropped, so a case
        // that needs them reads the Drawn entries from fill() itself.
        for (const Drawn& d : fill(draws, DrawPoolType::Map)) out.push_back(d.dest.topLeft());
        return out;
    }
    // The tile must already hold something, as its pointer is used unchecked. The pixel
    // destination is independent of the map position, so any tile may be drawn at (100, 100).
    std::vector<Point> drawn(const Position& position = Here, const Point& dest = {100, 100})
    {
        return corners([&] { g_map.getTile(position)->draw(dest, info, 0x1); });
    }
    // For example at((100, 100), Corpse) is (94, 100).
    static Point at(const Point& dest, int displaced) { return dest - Point(displaced, 0); }

    MapViewDrawInfo info;
};

// Grounds and borders are gathered over both tiles before anything else, giving (100, 100), (200,
// 100), (99, 100), (199, 100). The remaining things follow tile by tile, with the top item last at
// (95, 100).
TEST_F(TileDrawTest, LayersComeInTheirDrawOrdersAcrossTiles)
{
    const Position east(101, 100, 7);
    for (const Position& p : {Here, east}) {
        item(100, p);
        item(101, p);
        item(102, p);
        item(103, p);
        item(104, p);
        item(105, p);
        creature(p, 0x10000000 + p.x);
        effect(p);
    }
    const Point a(100, 100), b(200, 100);
    const auto both = [&] {
        // Both tiles are drawn within one fill, since the order across tiles only shows when they
        // share a pool pass.
        return corners([&] {
            g_map.getTile(Here)->draw(a, info, 0x1);
            g_map.getTile(east)->draw(b, info, 0x1);
        });
    };
    // 104 came last, so it sits first among the ordinary items and is drawn over 103.
    const auto things = [](const Point& d) {
        return std::vector<Point>{at(d, Bottom), at(d, Common), at(d, Common + 1), at(d, Body)};
    };
    std::vector<Point> expected = {at(a, Ground), at(b, Ground), at(a, Border), at(b, Border)};
    for (const Point& d : {a, b}) {
        for (const Point& p : things(d)) expected.push_back(p);
        expected.push_back(at(d, Spark));
        expected.push_back(at(d, Top));
    }
    EXPECT_EQ(both(), expected) << "effects among the things";

    g_app.setDrawEffectOnTop(true);
    // Keeps the two grounds and two borders, whose order the option does not touch, and rebuilds
    // the rest.
    expected.resize(4);
    for (const Point& d : {a, b}) {
        for (const Point& p : things(d)) expected.push_back(p);
        expected.push_back(at(d, Top));
    }
    // The effects now come after the top items of both tiles, at (92, 100) and (192, 100).
    expected.push_back(at(a, Spark));
    expected.push_back(at(b, Spark));
    EXPECT_EQ(both(), expected) << "effects on top of the floor";
    g_app.setDrawEffectOnTop(false);
}

TEST_F(TileDrawTest, ElevatedThingsRaiseWhatFollowsButNotTheTopThings)
{
    item(100);
    item(107);
    item(103);
    creature(Here);
    item(105);
    const Point d(100, 100);
    // An elevation of 8 moves later things 8 pixels left and up: 103 goes from (97, 100) to (89,
    // 92), while the top item stays at (95, 100).
    const Point up(8, 8);
    // The elevated item is ordinary too: the newer 103 is drawn after it, raised.
    EXPECT_THAT(drawn(), ElementsAre(at(d, Ground), at(d, Raised), at(d, Common) - up, at(d, Body) - up, at(d, Top)));
}

TEST_F(TileDrawTest, ALyingCorpseDrawsTheCreaturesOfTheCellsItCovers)
{
    const Position west(99, 100, 7);
    for (int x = 99; x <= 100; ++x)
        for (int y = 99; y <= 100; ++y) item(100, Position(x, y, 7));
    item(106);
    creature(west);
    // Run for all four cells only after the corpse and the creature are in place, so each tile
    // works from the final contents of its neighbours.
    for (int y = 99; y <= 100; ++y)
        for (int x = 99; x <= 100; ++x) g_map.getTile(Position(x, y, 7))->updateCorpseCoveredTiles();

    const Point w(68, 100), d(100, 100);
    EXPECT_THAT(drawn(west, w), ElementsAre(at(w, Ground))) << "its creature waits for the corpse";
    // A two by two thing reaches one cell left and up from its tile, so its corner is (100 - 6 -
    // 32, 100 - 32) = (62, 68). The western creature follows at (59, 100), over the corpse.
    EXPECT_THAT(drawn(), ElementsAre(at(d, Ground), at(d, Corpse) - Point(32, 32), at(w, Body)));
}

TEST_F(TileDrawTest, AWalkingCreatureOnADiagonalIsDrawnByTheTileItPasses)
{
    item(100);
    const Position south(100, 101, 7);
    item(100, south);
    const CreaturePtr walker = creature(Position(101, 100, 7));
    walker->setDirection(Qel::SouthWest);
    // The walker stands on neither tile; it is handed to both as a passing creature, and each must
    // draw it relative to its own cell.
    g_map.getTile(Here)->addWalkingCreature(walker);
    g_map.getTile(south)->addWalkingCreature(walker);
    const Point d(100, 100);
    // One cell east of this tile; the last step ends elsewhere, so this tile draws it after its grounds.
    const Point walking = at(d + Point(32, 0), Body);
    EXPECT_THAT(drawn(), ElementsAre(at(d, Ground), walking));
    // Seen from the southern tile the walker is one cell east and one north, hence (132 - 9, 68)
    // for the same destination.
    EXPECT_THAT(drawn(south, d), ElementsAre(at(d, Ground), at(d + Point(32, -32), Body)));
}

TEST_F(TileDrawTest, AFilledTileIsOneSquareOfTheScaledTile)
{
    item(100);
    g_map.getTile(Here)->setFill(Color(10, 20, 30));
    g_drawPool.get(DrawPoolType::Map)->setScaleFactor(0.5f);
    const auto squares = fill([&] { g_map.getTile(Here)->draw(Point(40, 40), info, 0x1); }, DrawPoolType::Map);
    // Reset before the assertions, because a failing ASSERT leaves the test at once and would keep
    // the pool at half scale.
    g_drawPool.get(DrawPoolType::Map)->setScaleFactor(1.0f);
    ASSERT_EQ(squares.size(), 1u);
    // The side is scaled, 32 * 0.5 = 16, but the given corner is used as it is.
    EXPECT_EQ(squares[0].dest, Rect(40, 40, 16, 16));
    EXPECT_EQ(squares[0].color, Color(10, 20, 30));

    // The alpha colour ends the fill, and the ground is drawn again.
    g_map.getTile(Here)->setFill(Color::alpha);
    EXPECT_THAT(drawn(), ElementsAre(Point(100, 100)));
}

TEST_F(TileDrawTest, TheLightPassGathersTheLightsOfThingsAndCreatures)
{
    item(100);
    item(107);
    const CreaturePtr lit = creature(Here);
    lit->setLight(Light{4, 30});
    LightView lights;
    lights.setInUse(true);
    const auto pictures = fill([&] { g_map.getTile(Here)->drawLight(info, Point(100, 100), &lights); });
    EXPECT_TRUE(pictures.empty()) << "the light pass draws no things";
    ASSERT_EQ(lights.getSources().size(), 1u);
    EXPECT_EQ(lights.getSources()[0].intensity, 4);
    EXPECT_EQ(lights.getSources()[0].color, 30);
    // The light sits in the middle of the cell, 16 pixels in, after the raise by 8: (108, 108).
    EXPECT_EQ(lights.getSources()[0].pos, Point(100 - 8 + 16, 100 - 8 + 16)) << "raised by the elevated item";
}

} // namespace
