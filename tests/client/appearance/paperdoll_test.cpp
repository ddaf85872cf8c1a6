#include <gmock/gmock.h>

#include "client/appearance/paperdoll.h"
#include "client/appearance/paperdollmanager.h"
#include "client/thingdrawfixture.h"

using testing::ElementsAre;

namespace {

// Creature 1: one tile, two layers, four directions, a base and an addon row, and a mounted
// pattern z 1 whose sprites show only an 8 x 8 square.
class PaperdollTest : public ThingDrawTest
{
protected:
    void SetUp() override
    {
        ThingDrawTest::SetUp();
        std::vector<assets::Rgba> square(32 * 32, {0, 0, 0, 0});
        for (int y = 4; y < 12; ++y)
            for (int x = 8; x < 16; ++x) square[std::size_t(y) * 32 + x] = {70, 80, 90, 255};
        std::vector<assets::Bytes> records;
        for (int i = 0; i < 16; ++i) records.push_back(sprite(std::vector<assets::Rgba>(32 * 32, {10, 20, 30, 255})));
        for (int i = 0; i < 16; ++i) records.push_back(sprite(square));
        writeSpriteRecords(records);

        assets::DatGroup group;
        group.layers = 2;
        group.patternX = 4;
        group.patternY = 2;
        group.patternZ = 2;
        for (uint32_t id = 1; id <= 32; ++id) group.sprites.push_back(id);
        // Light of intensity 3; from client version 1000 on the light is attribute 22.
        ASSERT_TRUE(load(ThingCategoryCreature, {thing(group, assets::attrU16s(22, {3, 50}))})) << m_log.all();
        m_paperdoll = g_paperdolls.registerPaperdoll(1, 1);
        ASSERT_TRUE(m_paperdoll);
        ASSERT_EQ(g_paperdolls.getById(1), m_paperdoll);
    }
    void TearDown() override
    {
        g_paperdolls.clear();
        ThingDrawTest::TearDown();
    }

    // The sizes of the rectangles one draw of the paperdoll queued (the light pass without things),
    // and the light it added.
    std::vector<Size> drawSizes(bool mounted, LightView* light = nullptr, bool drawThings = true)
    {
        std::vector<Size> sizes;
        for (const Drawn& drawn : fill([&] {
                 m_paperdoll->draw(Point(100, 100), 1, mounted, true, drawThings, Color::white, light);
                 EXPECT_FLOAT_EQ(g_drawPool.getCurrentPool()->getScaleFactor(), 1.0f) << "the pool's factor is back";
             }))
            sizes.push_back(drawn.dest.size());
        return sizes;
    }

    PaperdollPtr m_paperdoll;
};

TEST_F(PaperdollTest, RegistryKeepsTheFirstAndChecksTheThing)
{
    m_log.restart();
    EXPECT_FALSE(g_paperdolls.registerPaperdoll(1, 5));
    EXPECT_EQ(g_paperdolls.getById(1)->getThingId(), 1);
    ASSERT_TRUE(g_paperdolls.registerPaperdoll(2, 300));
    EXPECT_FALSE(g_paperdolls.getById(2));
    EXPECT_FALSE(g_paperdolls.getById(2));
    EXPECT_FALSE(g_paperdolls.getById(7));
    EXPECT_THAT(m_log.errors(), ElementsAre("PaperdollManager::register(1, 5): has already been registered.",
                                            "PaperdollManager::getById(2): invalid thing with id 300.",
                                            "PaperdollManager::getById(2): invalid thing with id 300.",
                                            "PaperdollManager::getById(7): not found."));

    // A reload replaces the types; the template follows on its next request.
    const ThingTypePtr before = m_paperdoll->getThingType();
    assets::DatGroup group;
    group.sprites = {1};
    ASSERT_TRUE(load(ThingCategoryCreature, {thing(group)}));
    EXPECT_NE(g_paperdolls.getById(1)->getThingType(), before);
    EXPECT_EQ(g_paperdolls.getById(1)->getThingType(), g_things.getThingType(1, ThingCategoryCreature));
}

TEST_F(PaperdollTest, AddonsAndSettersKeepToTheirRanges)
{
    const struct
    {
        uint32_t addons;
        uint32_t has3;
    } rows[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {7, 1}};
    for (const auto& row : rows) {
        m_paperdoll->setAddons(row.addons);
        EXPECT_EQ(m_paperdoll->hasAddon(3), row.has3) << row.addons;
    }
    m_paperdoll->setSpeed(3.0f);
    EXPECT_FLOAT_EQ(m_paperdoll->getSpeed(), 2.55f);
    m_paperdoll->setOpacity(-2.0f);
    EXPECT_FLOAT_EQ(m_paperdoll->getOpacity(), 0.0f);

    // A direction above 3 changes nothing: the paperdoll still draws in the pass after the owner.
    m_paperdoll->setAddons(0);
    m_paperdoll->setDirOffset(4, 0, 0, false);
    m_paperdoll->setOnTopByDir(9, false);
    EXPECT_FALSE(drawSizes(false).empty());
}

TEST_F(PaperdollTest, DrawsBaseAddonsMountsAndSize)
{
    // Not mounted: pattern y 0 (z 0) once; the masks of layer 1 are empty.
    EXPECT_THAT(drawSizes(false), ElementsAre(Size(32, 32)));
    // Addon 1 adds pattern y 1.
    m_paperdoll->setAddons(1);
    EXPECT_EQ(drawSizes(false).size(), 2u);

    // Only the addon, without addons: nothing drawn; the light pass adds the light, drawing nothing.
    m_paperdoll->setAddons(0);
    m_paperdoll->setOnlyAddon(true);
    LightView light;
    light.setInUse(true);
    EXPECT_TRUE(drawSizes(false, &light).empty());
    EXPECT_TRUE(light.getSources().empty()) << "the pass that draws gets no light view";
    EXPECT_TRUE(drawSizes(false, &light, false).empty());
    EXPECT_EQ(light.getSources().size(), 1u);
    m_paperdoll->setOnlyAddon(false);

    // Mounted: hidden unless shown on mounts; the mount pattern draws z 1 alone.
    m_paperdoll->setShowOnMount(false);
    EXPECT_TRUE(drawSizes(true).empty());
    m_paperdoll->setShowOnMount(true);
    EXPECT_THAT(drawSizes(true), ElementsAre(Size(32, 32)));
    m_paperdoll->setUseMountPattern(true);
    EXPECT_THAT(drawSizes(true), ElementsAre(Size(8, 8)));

    // A size factor of 2 doubles the rectangles; the pool's own factor returns afterwards.
    m_paperdoll->setUseMountPattern(false);
    m_paperdoll->setSizeFactor(2.0f);
    EXPECT_THAT(drawSizes(false), ElementsAre(Size(64, 64)));
}

TEST_F(PaperdollTest, AnAnimateAlwaysPaperdollPlaysItsMovingGroup)
{
    // Creature 1: an idle picture filling the tile, then moving phases of 100 ms showing an
    // 8 x 8 and a 16 x 16 square; animate-always.
    const auto square = [](int side) {
        std::vector<assets::Rgba> pixels(32 * 32, {0, 0, 0, 0});
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) pixels[std::size_t(y) * 32 + x] = {70, 80, 90, 255};
        return sprite(pixels);
    };
    writeSpriteRecords({square(32), square(8), square(16)});
    ASSERT_TRUE(loadOne(assets::animateAlwaysOutfit(), ThingCategoryCreature, assets::DatLayout{1100, false, true, true}))
        << m_log.all();
    const PaperdollPtr paperdoll = g_paperdolls.getById(1);
    ASSERT_TRUE(paperdoll);

    std::vector<Size> sizes;
    for (int64_t at : {0, 100}) {
        setNow(Start + at);
        for (const Drawn& drawn : fill([&] { paperdoll->draw(Point(100, 100), 0, false, true, true, Color::white); }))
            sizes.push_back(drawn.dest.size());
    }
    EXPECT_THAT(sizes, ElementsAre(Size(8, 8), Size(16, 16))) << "the moving phases follow the idle one";
}

} // namespace
