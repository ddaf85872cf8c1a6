/*
 * Puts effects and missiles under a clock the test sets, and checks how long they stay on the map
 * and with which pattern, position and opacity they are drawn. The fixture loads a small table of
 * types; a test then creates a thing, moves the clock and reads back what a draw pool published.
 * Removal from the map happens in dispatcher events, so it needs the clock and a poll together,
 * while drawing depends on the clock alone. The map, client, dispatcher and game features are
 * globals shared by the tests, which is why the fixture sets them up and puts them back around
 * each one.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <optional>

#include "client/client.h"
#include "client/map/map.h"
#include "client/map/tile.h"
#include "client/thingdrawfixture.h"
#include "client/world/effect.h"
#include "client/world/missile.h"
#include "framework/core/eventdispatcher.h"
#include "framework/graphics/drawpool.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Effects 1 to 33: two phases of one sprite; effect 34: a 3 x 2 pattern grid; effect 35: no
// patterns. Missile 1: the 3 x 3 direction grid.
class EffectDrawTest : public ThingDrawTest
{
protected:
    // These ids follow from the order in which load() appends the types: 33 two-phase effects come
    // first, so the grid is 34 and the type without patterns 35. Changing that order means
    // changing these.
    static constexpr uint16_t Patterned = 34;
    static constexpr uint16_t Unpatterned = 35;
    // Floor 7 matters for missiles, because inFlight() searches that floor alone.
    static constexpr Position Here{100, 100, 7};

    void SetUp() override
    {
        ThingDrawTest::SetUp();
        g_dispatcher.init(2);
        g_map.init();
        writeSprites({{200, 10, 10, 255}});
        load({});
    }
    void TearDown() override
    {
        g_map.clean();
        g_map.setCentralPosition({});
        // Opaque again for the next test.
        for (const auto set :
             {&Client::setOwnSpellEffectAlpha, &Client::setOtherPlayerSpellEffectAlpha,
              &Client::setCreatureSpellEffectAlpha, &Client::setBossAreaCreatureEffectAlpha, &Client::setMissileAlpha})
            (g_client.*set)(1.0f);
        // Runs events that are already due while the dispatcher still exists. The clock is not
        // moved, so events planned for later are not waited for.
        g_dispatcher.poll();
        g_dispatcher.shutdown();
        // The pattern test switches this feature per row; the next test must find it off.
        g_game.setFeature(80, false);
        ThingDrawTest::TearDown();
    }

    // The effect types with the given extra ones appended after id 35.
    void load(const std::vector<assets::DatThing>& extraEffects, const assets::DatLayout& layout = {})
    {
        assets::DatGroup twoPhases;
        // No durations are given, so each phase takes the default 75 ms and the effect lasts 150
        // ms.
        twoPhases.phases = 2;
        twoPhases.sprites = {1, 1};
        assets::DatGroup grid;
        grid.patternX = 3;
        grid.patternY = 2;
        // One entry per cell, 3 x 2 = 6. All of them name sprite 1, so cells can be told apart
        // only by their texture coordinates.
        grid.sprites.assign(6, 1);
        assets::DatGroup none;
        none.patternX = 0;
        none.patternY = 0;
        assets::DatGroup directions;
        directions.patternX = 3;
        directions.patternY = 3;
        // One cell per compass direction around the centre cell, which stands for no direction.
        directions.sprites.assign(9, 1);
        std::array<std::vector<assets::DatThing>, 4> things;
        // Ids start at 1, so 33 copies reach up to Effect::SlowEffectId, which the duration test
        // needs to have two phases like effect 1.
        things[ThingCategoryEffect].assign(33, thing(twoPhases));
        things[ThingCategoryEffect].push_back(thing(grid));
        things[ThingCategoryEffect].push_back(thing(none));
        for (const auto& extra : extraEffects) things[ThingCategoryEffect].push_back(extra);
        things[ThingCategoryMissile] = {thing(directions)};
        useLayout(layout);
        // A failed assertion leaves only this function. In SetUp that skips the test body, but a
        // test that calls load() itself would carry on.
        ASSERT_TRUE(loadDat(assets::datFile(1, things, layout))) << m_log.all();
    }

    static void runUntil(int64_t millis)
    {
        // Polls at each millisecond rather than once at the end, so an event runs at its own time
        // and whatever it schedules can still run within the same call. A target that is not later
        // than the current time polls nothing.
        for (int64_t t = g_clock.millis() + 1; t <= millis; ++t) {
            setNow(t);
            g_dispatcher.poll();
        }
    }
    static EffectPtr effectOnMap(uint16_t id, const Position& position = Here)
    {
        auto effect = Effect::create();
        // The id has to come before the position: an effect with id 0 stores none.
        effect->setId(id);
        g_map.addThing(effect, position);
        return effect;
    }
    // The tile keeps its effects apart from its stack.
    static bool onTile(const EffectPtr& effect, const Position& position = Here)
    {
        // A position without a tile counts as the effect not being there.
        const TilePtr& tile = g_map.getTile(position);
        return tile && std::ranges::find(tile->getEffects(), effect) != tile->getEffects().end();
    }
    static bool inFlight(const MissilePtr& missile)
    {
        return std::ranges::find(g_map.getFloorMissiles(7), missile) != g_map.getFloorMissiles(7).end();
    }

    struct MapDraw
    {
        std::vector<Drawn> drawn;
        std::vector<float> opacities;
        std::size_t fourthOrder{0};
    };
    // One fill of the map pool: what it published, and how many commands went to draw order 3.
    static MapDraw fillMap(const std::function<void()>& commands)
    {
        MapDraw result;
        result.drawn = fill(
            [&] {
                commands();
                // Counted inside the callback, right after the commands, while the pool still
                // holds them sorted by draw order.
                result.fourthOrder = g_drawPool.getCurrentPool()->getObjects(DrawOrder::Fourth).size();
            },
            DrawPoolType::Map);
        for (const auto& d : result.drawn) result.opacities.push_back(d.opacity);
        return result;
    }
    static std::vector<Point> topLefts(const MapDraw& draw)
    {
        std::vector<Point> points;
        for (const auto& d : draw.drawn) points.push_back(d.dest.topLeft());
        return points;
    }
};

TEST_F(EffectDrawTest, ADelayedEffectIsDrawnOnlyAfterItsDelay)
{
    // This effect is not put on the map, so nothing removes it and the clock alone decides what
    // each fill shows.
    const EffectPtr effect = Effect::create();
    effect->setId(1);
    effect->setTimeToStartDrawing(300);
    effect->onAppear();
    const auto draw = [&] { return fill([&] { effect->draw(Point(0, 0)); }).size(); };
    EXPECT_EQ(draw(), 0u);
    setNow(Start + 299);
    EXPECT_EQ(draw(), 0u);
    // The delay's last millisecond counts as started: nothing at 299 ms, one sprite at 300 ms.
    setNow(Start + 300);
    EXPECT_EQ(draw(), 1u);
}

TEST_F(EffectDrawTest, EffectsLeaveTheMapAfterTheirPhasesAndEffect33TakesFourTimesAsLong)
{
    const EffectPtr normal = effectOnMap(1);
    const EffectPtr slow = effectOnMap(Effect::SlowEffectId, {101, 100, 7});
    EXPECT_EQ(normal->getDuration(), 150) << "two phases of 75 ms";
    // 2 phases x 75 ms x 4 = 600 ms.
    EXPECT_EQ(slow->getDuration(), 600);
    // The clock only moves forward, so the short effect is checked on both sides of its end before
    // the long one.
    runUntil(Start + 149);
    EXPECT_TRUE(onTile(normal));
    runUntil(Start + 150);
    EXPECT_FALSE(onTile(normal));
    runUntil(Start + 599);
    EXPECT_TRUE(onTile(slow, {101, 100, 7}));
    runUntil(Start + 600);
    EXPECT_FALSE(onTile(slow, {101, 100, 7}));
}

TEST_F(EffectDrawTest, AnimatorDurationsAreSummedTimesTheLoopsAndKeptIn16Bits)
{
    const auto animated = [](int32_t loops, uint32_t maximum) {
        assets::DatGroup group;
        group.phases = 2;
        group.sprites = {1, 1};
        group.animation.loopCount = loops;
        // Each pair is a minimum and a maximum; the expected durations below come from the
        // maximum.
        group.animation.durations = {{100, maximum}, {100, maximum}};
        return thing(group);
    };
    // Loads the type table a second time, with a layout that stores animators. The two extra types
    // follow id 35 as 36 and 37.
    load({animated(3, 200), animated(1, 40000)}, assets::DatLayout{1100, false, true, true});
    const EffectPtr looped = effectOnMap(36);
    const EffectPtr longOne = effectOnMap(37, {101, 100, 7});
    // 2 phases x 200 ms x 3 loops = 1200 ms; the minimum of 100 ms would give 600.
    EXPECT_EQ(looped->getDuration(), 1200);
    EXPECT_EQ(longOne->getDuration(), 80000 - 65536) << "the low 16 bits of 80,000 ms";
    EXPECT_FALSE(looped->isPermanent());
    runUntil(Start + 1200);
    EXPECT_FALSE(onTile(looped));

    // One phase has no animator.
    const EffectPtr withoutAnimator = effectOnMap(Patterned, {102, 100, 7});
    EXPECT_EQ(withoutAnimator->getDuration(), 0) << "nothing to time it with";
    // A duration of 0 means that no removal is planned, not that the effect goes at once: it is
    // still there 800 ms later.
    runUntil(Start + 2000);
    EXPECT_TRUE(onTile(withoutAnimator, {102, 100, 7}));
}

TEST_F(EffectDrawTest, ACatalogueAnimatorThatLoopsWithoutACountMakesTheEffectPermanent)
{
    namespace pb = lumora::protobuf::appearances;
    struct Row
    {
        const char* name;
        pb::ANIMATION_LOOP_TYPE loop;
        std::optional<uint32_t> count;
        bool permanent;
    };
    // The first two rows show that a count left out and a count of 0 have the same result, even
    // though their loop types differ.
    const std::vector<Row> rows{{"looping, no count", pb::ANIMATION_LOOP_TYPE_INFINITE, std::nullopt, true},
                                {"a count of 0", pb::ANIMATION_LOOP_TYPE_COUNTED, 0, true},
                                {"three counted loops", pb::ANIMATION_LOOP_TYPE_COUNTED, 3, false}};
    assets::AssetFiles files;
    files.appearances.emplace();
    files.sheets = {{"sprite", "sheet-1.bmp.lzma", 1, 144, 0}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Two phases of 100 to 200 ms each.
        pb::Appearance effect = assets::appearance(uint32_t(i + 1), 1, 1, 1, 1, {1, 1}, 2);
        auto* animation = effect.mutable_frame_group(0)->mutable_sprite_info()->mutable_animation();
        animation->set_loop_type(rows[i].loop);
        // Leaves the field unset for the row without a count, instead of writing a 0.
        if (rows[i].count) animation->set_loop_count(*rows[i].count);
        *files.appearances->add_effect() = effect;
    }
    writeAssets("catalogue", files);
    ASSERT_TRUE(g_things.loadAppearances("/catalogue/")) << m_log.all();
    g_game.setFeature(59, true);

    std::vector<EffectPtr> effects;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Each effect gets a tile of its own, one column apart, so the final check can find it by
        // its index.
        const Position at{uint16_t(100 + i), 100, 7};
        effects.push_back(effectOnMap(uint16_t(i + 1), at));
        EXPECT_EQ(effects[i]->isPermanent(), rows[i].permanent) << rows[i].name;
        // One pass of 2 x 200 ms in each row: here three counted loops do not lengthen it.
        EXPECT_EQ(effects[i]->getDuration(), 400) << rows[i].name;
    }
    // The permanent effects report 400 ms as well, so only isPermanent() explains why they are
    // still on their tiles after this.
    runUntil(Start + 400);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(onTile(effects[i], {uint16_t(100 + i), 100, 7}), rows[i].permanent) << rows[i].name;
}

TEST_F(EffectDrawTest, PatternsFollowTheOffsetFromTheCameraWithinTheirRange)
{
    g_map.setCentralPosition({100, 100, 7});
    struct Row
    {
        const char* name;
        Position position;
        bool signedPatterns;
        int expectedX, expectedY;
    };
    // The grid is 3 x 2.
    const Row rows[] = {
        {"signed, ahead", {101, 101, 7}, true, 1, 1},
        {"signed, behind: raised by the count", {98, 99, 7}, true, 1, 1},
        {"signed, a whole grid behind", {97, 100, 7}, true, 0, 0},
        {"mirrored, one column ahead", {101, 100, 7}, false, 1, 0},
        {"mirrored, behind", {99, 99, 7}, false, 2, 1},
        {"mirrored, at the camera", {100, 100, 7}, false, 2, 0},
    };
    // The signed rows take the remainder of the offset and add the count if it is negative: 98 -
    // 100 = -2 gives -2 + 3 = 1, while -3 leaves 0 and stays 0. Mirrored columns count down from
    // the last one: offset 0 gives 2 and offset 1 gives 1.
    for (const Row& row : rows) {
        g_game.setFeature(80, row.signedPatterns);
        const auto effect = Effect::create();
        effect->setId(Patterned);
        effect->setPosition(row.position);
        // The drawn cell's texture coordinates match the expected pattern's.
        std::vector<float> drawn, expected;
        const auto coordinates = [](std::vector<float>& out) {
            // A fill without a pool type goes to the light pool, so its result is read there and
            // not from the map pool.
            DrawPool* pool = g_drawPool.get(DrawPoolType::Light);
            for (const DrawObject& object : pool->getPublishedObjects())
                if (object.coords) {
                    const VertexArray& tex = object.coords->getTextureCoordArray();
                    // Two floats, x and y, for each vertex.
                    out.assign(tex.vertices(), tex.vertices() + tex.vertexCount() * 2);
                }
        };
        fill([&] { effect->draw(Point(0, 0)); });
        coordinates(drawn);
        // The reference: the type itself draws the expected cell, with no effect or camera
        // involved.
        fill([&] { effect->getThingType()->draw(Point(0, 0), 0, row.expectedX, row.expectedY, 0, 0, Color::white); });
        coordinates(expected);
        // Without this check two empty lists would compare equal and a draw that produced nothing
        // would pass.
        EXPECT_FALSE(drawn.empty()) << row.name;
        EXPECT_EQ(drawn, expected) << row.name;
    }
}

TEST_F(EffectDrawTest, AnEffectWithoutPatternsWarnsAndDrawsNothing)
{
    const auto effect = Effect::create();
    effect->setId(Unpatterned);
    effect->setPosition(Here);
    // The warning is already logged once the position is set, before anything is drawn.
    EXPECT_TRUE(m_log.contains("Failed to send magic effect 35. No sprites declared.")) << m_log.all();
    EXPECT_THAT(fill([&] { effect->draw(Point(0, 0)); }), IsEmpty());

    const auto unknown = Effect::create();
    // Only 35 effect types are loaded, so 200 is unknown and the id falls back to 0.
    unknown->setId(200);
    EXPECT_EQ(unknown->getId(), 0u);
    unknown->setPosition(Here);
    EXPECT_EQ(unknown->getPosition(), Position()) << "id 0 stores no position";
}

TEST_F(EffectDrawTest, SourceAlphasBecomeTheOpacityOnTheMapPoolOnly)
{
    g_client.setCreatureSpellEffectAlpha(0.5f);
    const auto effect = Effect::create();
    effect->setId(1);
    effect->setSource(3);
    effect->onAppear();
    EXPECT_THAT(fillMap([&] { effect->draw(Point(0, 0)); }).opacities, ElementsAre(0.5f));
    // Source 3 used the alpha set above; source 2 reads another one that is still 1. Changing the
    // source of an effect that has already appeared takes hold at the next draw.
    effect->setSource(2);
    EXPECT_THAT(fillMap([&] { effect->draw(Point(0, 0)); }).opacities, ElementsAre(1.0f));
}

TEST_F(EffectDrawTest, AMissileWithoutDistanceIsRemovedAtTheNextPoll)
{
    const auto missile = Missile::create();
    missile->setId(1);
    g_map.addThing(missile, Here);
    // The flight takes no time, but setPath() leaves the removal to the dispatcher, so the missile
    // is still on the map until the poll.
    missile->setPath(Here, Here);
    EXPECT_TRUE(inFlight(missile));
    EXPECT_EQ(missile->getDirection(), Qel::InvalidDirection) << "never animates";
    g_dispatcher.poll();
    EXPECT_FALSE(inFlight(missile));
}

TEST_F(EffectDrawTest, ADiagonalFlightLasts178MsAndIsDrawnOnPastItsTarget)
{
    const auto missile = Missile::create();
    missile->setId(1);
    g_map.addThing(missile, Here);
    missile->setPath(Here, {101, 101, 7});
    // The duration grows with the root of the distance: one tile diagonally is 1.414 long, its
    // root 1.189, times 150 gives 178.4 ms.
    EXPECT_NEAR(missile->getDuration(), std::sqrt(std::sqrt(2.0f)) * 150, 0.01);
    EXPECT_EQ(missile->getDirection(), Qel::SouthEast);
    EXPECT_EQ(missile->getDistance(), 1);

    MapDraw start = fillMap([&] { missile->draw(Point(0, 0)); });
    EXPECT_THAT(topLefts(start), ElementsAre(Point(0, 0)));
    EXPECT_EQ(start.fourthOrder, 1u) << "missiles draw in the fourth order";
    setNow(Start + 89);
    // 89 / 178.4 x 32 pixels = 15.97, cut to 15 on both axes.
    EXPECT_THAT(topLefts(fillMap([&] { missile->draw(Point(0, 0)); })), ElementsAre(Point(15, 15)));

    runUntil(Start + 177);
    EXPECT_TRUE(inFlight(missile));
    runUntil(Start + 178);
    EXPECT_FALSE(inFlight(missile)) << "removed after the truncated flight time";
    // The map has let go of the missile, but the test still holds it and can draw it. The position
    // is not stopped at the target: 179 / 178.4 of 32 pixels is 32.
    setNow(Start + 179);
    EXPECT_THAT(topLefts(fillMap([&] { missile->draw(Point(0, 0)); })), ElementsAre(Point(32, 32)));
    // Twice the flight time: one tile beyond the target.
    setNow(Start + 357);
    EXPECT_THAT(topLefts(fillMap([&] { missile->draw(Point(0, 0)); })), ElementsAre(Point(64, 64)));
}

TEST_F(EffectDrawTest, MissileIdsAndDirectionsPickTheirPatterns)
{
    const auto missile = Missile::create();
    missile->setId(1);
    EXPECT_EQ(missile->getId(), 1u);
    // Only one missile type is loaded, so 2 is unknown.
    missile->setId(2);
    EXPECT_EQ(missile->getId(), 0u) << "unknown ids clear it";
    // The grid is laid out like a compass: x grows to the east and y to the south, so north is the
    // cell above the centre (1, 1).
    for (const auto& [direction, x, y] : {std::tuple{Qel::North, 1, 0},
                                          {Qel::East, 2, 1},
                                          {Qel::South, 1, 2},
                                          {Qel::West, 0, 1},
                                          {Qel::NorthEast, 2, 0},
                                          {Qel::SouthEast, 2, 2},
                                          {Qel::SouthWest, 0, 2},
                                          {Qel::NorthWest, 0, 0},
                                          {Qel::InvalidDirection, 1, 1}}) {
        missile->setDirection(direction);
        EXPECT_EQ(std::make_pair(int(missile->getPatternX()), int(missile->getPatternY())), std::make_pair(x, y))
            << int(direction);
    }
    g_client.setMissileAlpha(0.25f);
    // The unknown id above cleared the type, and without one there would be nothing to draw.
    missile->setId(1);
    EXPECT_THAT(fillMap([&] { missile->draw(Point(0, 0)); }).opacities, ElementsAre(0.25f));
}

} // namespace
