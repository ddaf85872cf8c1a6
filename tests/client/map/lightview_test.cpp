/*
 * Checks how a light map is built from a base colour, light sources and shades, and when a frame
 * can reuse the map it already has. Sources and shades are added inside a light-pool fill, in an
 * order that matters, and the tests then read the built bytes or the build and upload counters.
 * The view is new for each test, but the light pool is global and keeps the scale factor that a
 * resize gives it.
 */
#include <gmock/gmock.h>

#include <array>
#include <memory>

#include "client/map/lightview.h"
#include "client/thingdrawfixture.h"
#include "framework/core/eventdispatcher.h"
#include "framework/graphics/drawpool.h"

namespace {

// A 5 x 4 light map of 32-pixel cells over a black base, its texture made.
class LightMapTest : public ThingDrawTest
{
protected:
    void SetUp() override
    {
        ThingDrawTest::SetUp();
        view = std::make_shared<LightView>();
        view->resize(Size(5, 4), 32);
        view->setInUse(true);
        view->setBaseColor(Color(0, 0, 0));
        // The texture is made by an event queued for the main thread; until this poll runs it,
        // getTexture() has nothing to return.
        g_mainDispatcher.poll();
    }
    void TearDown() override
    {
        // Resizing the view changes the scale of the shared pool, so it goes back to 1 for the
        // tests that follow.
        g_drawPool.get(DrawPoolType::Light)->setScaleFactor(1.0f);
        ThingDrawTest::TearDown();
    }

    static Point centre(int x, int y) { return {x * 32 + 16, y * 32 + 16}; }
    std::array<int, 4> cell(int x, int y) const
    {
        // Cells lie row by row, five to a row and four bytes each: cell (3, 1) starts at byte (5 +
        // 3) * 4 = 32.
        const uint8_t* p = &view->getBuiltLightMap()[(y * 5 + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // Builds the map from the sources added inside a light-pool fill, as the light pass does.
    void build(const std::function<void()>& sources)
    {
        // Clearing first keeps the sources and shades of an earlier build out of this one; the
        // base colour stays as set.
        fill([&] {
            view->clear();
            sources();
            view->buildLightMap();
        });
    }
    // One frame: the light pass on the pool, then the main thread replays the pool.
    void frame(const Rect& source)
    {
        fill([&] {
            view->clear();
            view->addLightSource(centre(1, 1), Light{3, 215});
            view->draw(Rect(0, 0, 159, 127), source);
        });
        g_drawPool.get(DrawPoolType::Light)->draw();
    }

    std::shared_ptr<LightView> view;
};

TEST_F(LightMapTest, TheLightFallsFromItsSourceToNothingIntensityCellsAway)
{
    build([&] { view->addLightSource(centre(2, 1), Light{5, 215}); });
    EXPECT_EQ(cell(2, 1), (std::array<int, 4>{255, 255, 255, 255})) << "intensity 5 at the centre is full";
    // One cell away: 5 x 0.2 - 0.2 = 0.8.
    EXPECT_EQ(cell(3, 1), (std::array<int, 4>{204, 204, 204, 255}));

    build([&] { view->addLightSource(centre(0, 0), Light{2, 215}); });
    // Strength is 0.2 for each step of intensity less 0.2 for each cell of distance: 0.4 - 0.2 =
    // 0.2, and 0.2 of 255 is 51. Cell (4, 3) is five cells away, where the result would be
    // negative and is held at 0.
    EXPECT_EQ(cell(1, 0), (std::array<int, 4>{51, 51, 51, 255}));
    EXPECT_EQ(cell(2, 0), (std::array<int, 4>{0, 0, 0, 255})) << "exactly intensity cells away";
    EXPECT_EQ(cell(4, 3), (std::array<int, 4>{0, 0, 0, 255}));
}

TEST_F(LightMapTest, PaletteColoursLightByTheirChannelsAndTheBrighterWins)
{
    struct Case
    {
        uint8_t colour;
        std::array<int, 4> lit;
    };
    // Colours below 216 split into base-6 digits for red, green and blue, in steps of 51: 215 is
    // 5, 5, 5 and 36 is 1, 0, 0. From 216 up the light is black.
    for (const Case& c : {Case{215, {255, 255, 255, 255}}, Case{1, {0, 0, 51, 255}}, Case{36, {51, 0, 0, 255}},
                          Case{0, {0, 0, 0, 255}}, Case{216, {0, 0, 0, 255}}, Case{255, {0, 0, 0, 255}}}) {
        build([&] { view->addLightSource(centre(2, 2), Light{5, c.colour}); });
        EXPECT_EQ(cell(2, 2), c.lit) << int(c.colour);
    }
    // Red over blue at one cell: each channel keeps its maximum.
    build([&] {
        view->addLightSource(centre(2, 2), Light{5, 1});
        view->addLightSource(centre(2, 2), Light{5, 36});
    });
    EXPECT_EQ(cell(2, 2), (std::array<int, 4>{51, 0, 51, 255}));
}

TEST_F(LightMapTest, CellsStartFromTheBaseAndShadesStopEarlierSources)
{
    view->setBaseColor(Color::from8bit(215, 0.5f));
    build([] {});
    // Half of 255 is 127.5, and the fraction is dropped.
    EXPECT_EQ(cell(0, 0), (std::array<int, 4>{127, 127, 127, 255}));

    view->setBaseColor(Color(0, 0, 0));
    build([&] {
        view->addLightSource(centre(1, 1), Light{5, 215});
        // A tile drawn at (32, 32) shades cell (1, 1) from the sources added so far.
        view->setShade(Point(32, 32));
        // These two fall just outside the map: column -1, and row 4 where the last row is 3.
        view->setShade(Point(-32, 0));
        view->setShade(Point(0, 4 * 32));
        view->addLightSource(centre(1, 1), Light{2, 1});
    });
    // Only the blue source added after the shade lights the shaded cell: 0.4 of 51.
    EXPECT_EQ(cell(1, 1), (std::array<int, 4>{0, 0, 20, 255}));
    // White gives 0.8 of 255 = 204 here and blue only 0.2 of 51; the blue channel stays at 204
    // because the maximum is kept, not the sum.
    EXPECT_EQ(cell(2, 1), (std::array<int, 4>{204, 204, 204, 255}));
    // The diagonal distance is about 1.414 cells: 1 - 0.283 = 0.717, and 255 times that is cut to
    // 182.
    EXPECT_EQ(cell(0, 0), (std::array<int, 4>{182, 182, 182, 255})) << "shades outside the map are ignored";
}

TEST_F(LightMapTest, SourcesMergeAtOnePointAndNeedTheViewInUse)
{
    // The same point and colour share one entry that keeps the highest intensity, so 2, 4, 3
    // leaves 4. Another colour gets its own entry, and intensity 0 adds none.
    fill([&] {
        view->addLightSource(Point(10, 10), Light{2, 100});
        view->addLightSource(Point(10, 10), Light{4, 100});
        view->addLightSource(Point(10, 10), Light{3, 100});
        view->addLightSource(Point(10, 10), Light{3, 101});
        view->addLightSource(Point(20, 10), Light{0, 101});
    });
    ASSERT_EQ(view->getSources().size(), 2u);
    EXPECT_EQ(view->getSources()[0].intensity, 4);
    EXPECT_EQ(view->getSources()[1].color, 101);

    // Emptied while still in use, so that the final check can only see what the unused view
    // accepted.
    view->clear();
    view->setInUse(false);
    fill([&] { view->addLightSource(Point(10, 10), Light{2, 100}); });
    EXPECT_TRUE(view->getSources().empty());
}

TEST_F(LightMapTest, AnUnchangedFrameIsNeitherRebuiltNorUploaded)
{
    ASSERT_NE(view->getTexture(), nullptr) << "made by the main thread's event";
    frame(Rect(0, 0, 160, 128));
    EXPECT_EQ(view->getBuildCount(), 1u);
    EXPECT_EQ(view->getUploadCount(), 1u);
    // The sources are cleared and added again, yet the equal content counts as unchanged.
    frame(Rect(0, 0, 160, 128));
    EXPECT_EQ(view->getBuildCount(), 1u);
    EXPECT_EQ(view->getUploadCount(), 1u);
    frame(Rect(1, 0, 160, 128));
    EXPECT_EQ(view->getBuildCount(), 2u) << "the source rectangle moved by a pixel";
    EXPECT_EQ(view->getUploadCount(), 2u);

    view->setBaseColor(Color(10, 10, 10));
    frame(Rect(1, 0, 160, 128));
    EXPECT_EQ(view->getBuildCount(), 3u) << "a new base colour";

    // A wall that appears: the shade changes the hash.
    fill([&] {
        view->clear();
        // No source comes before this shade, so it blocks none, but it still has to cause a
        // rebuild.
        view->setShade(Point(0, 0));
        view->addLightSource(centre(1, 1), Light{3, 215});
        view->draw(Rect(0, 0, 159, 127), Rect(1, 0, 160, 128));
    });
    EXPECT_EQ(view->getBuildCount(), 4u);
}

TEST_F(LightMapTest, AResizeToTheSameSizeDoesNothing)
{
    fill([&] { view->addLightSource(Point(10, 10), Light{2, 100}); });
    view->resize(Size(5, 4), 32);
    EXPECT_EQ(view->getSources().size(), 1u);
    // A new cell size alone counts as a change: the sources are dropped and the pool scale becomes
    // 16 / 32 = 0.5.
    view->resize(Size(5, 4), 16);
    EXPECT_TRUE(view->getSources().empty());
    EXPECT_FLOAT_EQ(g_drawPool.get(DrawPoolType::Light)->getScaleFactor(), 0.5f);
    view->resize(Size(9, 7), 32);
    EXPECT_EQ(view->getBuiltLightMap().size(), 9u * 7 * 4);
    EXPECT_EQ(view->getTexture()->getSize(), Size(9, 7));
}

} // namespace
