/*
 * Checks what creatures put into the draw pools: the body with its addons and colour masks, light,
 * marking, and the overlay with bars, name and icons. SetUp writes tiny sprites, a dat and a grid
 * font, standing() makes a creature that uses them, and drawn() or overlay() runs one draw and
 * returns the recorded quads for comparison by colour and rectangle. Client version, features,
 * world light and session are global, so tests that change them put them back, or leave it to
 * TearDown.
 */
#include <gmock/gmock.h>

#include <optional>

#include "client/creature.h"
#include "client/localplayer.h"
#include "client/mapviewdrawinfo.h"
#include "framework/core/eventdispatcher.h"
#include "framework/fonts/fontfixture.h"
#include "framework/graphics/fontmanager.h"
#include "framework/graphics/painter.h"
#include "support/gametestaccess.h"
#include "thingdrawfixture.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Creatures stand here and the camera looks here too, so both are on the same floor.
constexpr Position Here{100, 100, 7};
const Color Red(200, 10, 10);

// A creature whose icon pictures the test sets directly.
class IconCreature : public Creature
{
public:
    // The texture may be null; such a picture takes part in the list but is expected to use no
    // row.
    void addIconPicture(const TexturePtr& texture, const Rect& clip, int count)
    {
        iconsInfo().pictures.push_back({texture, clip, count});
    }
};

// Creature 1: one red sprite in four directions. Effect 13: one sprite, the invisible look.
// The glyph-grid font is the default font, so names have a size.
class CreatureDrawTest : public ThingDrawTest
{
protected:
    void SetUp() override
    {
        ThingDrawTest::SetUp();
        g_dispatcher.init(2);
        m_files.emplace();
        m_files->writeGrid();
        m_files->write("grid.klfont", fonts::klfont("grid", fonts::GridKeys));
        ASSERT_TRUE(g_fonts.importFont("/grid")) << m_log.all();
        // The second template argument names the base class, so bases are registered before the
        // classes built on them.
        g_lua.registerClass<Creature>();
        g_lua.registerClass<Player, Creature>();
        g_lua.registerClass<LocalPlayer, Player>();
        g_lua.registerClass<Npc, Creature>();
        g_lua.registerClass<Monster, Creature>();

        // Sprite 3 is a colour mask: a band each of head (yellow), body (red), legs (green) and feet (blue).
        std::vector<assets::Rgba> mask;
        // The sprite has 1024 pixels and a band 32 * 8 = 256 of them, eight rows. Pixel 300 gives
        // 300 / 256 = 1, the red body band.
        const assets::Rgba bands[] = {{255, 255, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
        for (int i = 0; i < 32 * 32; ++i) mask.push_back(bands[i / (32 * 8)]);
        // Sprite ids follow the order of this list from 1: red, blue, then the mask.
        writeSpriteRecords({sprite(std::vector<assets::Rgba>(32 * 32, {200, 10, 10, 255})),
                            sprite(std::vector<assets::Rgba>(32 * 32, {10, 10, 200, 255})), sprite(mask)});
        assets::DatGroup body;
        body.patternX = 4;
        body.sprites.assign(4, 1);
        assets::DatGroup dressed;
        dressed.layers = 2;
        dressed.patternX = 4;
        dressed.patternY = 3;
        // Twelve cells (four directions by three addon rows) with two layers each need 24 sprite
        // ids. The layers of a cell lie next to each other: red sprite 1 first, then mask 3.
        for (int cell = 0; cell < 4 * 3; ++cell) dressed.sprites.insert(dressed.sprites.end(), {1, 3});
        assets::DatGroup effect;
        effect.sprites = {2};
        std::array<std::vector<assets::DatThing>, 4> things;
        things[ThingCategoryCreature] = {thing(body), thing(dressed)};
        // Effect ids start at 1, so 13 equal entries are needed for effect 13 to exist.
        things[ThingCategoryEffect].assign(13, thing(effect));
        useLayout(assets::DatLayout{});
        ASSERT_TRUE(loadDat(assets::datFile(1, things, assets::DatLayout{}))) << m_log.all();

        // Source and destination have the same size, so overlay coordinates are not scaled and the
        // tests can state plain pixels.
        info.dest = Rect(0, 0, 480, 352);
        info.source = Rect(0, 0, 480, 352);
        info.camera = Here;
        info.viewRange = {8, 6, 9, 7};
    }
    void TearDown() override
    {
        // Clears the session first, then polls once so that queued events run before the
        // dispatcher shuts down; the base fixture goes last because SetUp started with it.
        GameTestAccess::setSession(nullptr, nullptr);
        g_dispatcher.poll();
        g_dispatcher.shutdown();
        m_files.reset();
        ThingDrawTest::TearDown();
    }

    // T selects the creature class; the outfit is type 1, the plain red body, unless a test
    // replaces it.
    template <typename T = Creature> static std::shared_ptr<T> standing(uint8_t health = 100)
    {
        auto creature = std::make_shared<T>();
        creature->setId(0x10000001);
        Outfit outfit;
        outfit.category = ThingCategoryCreature;
        outfit.type = 1;
        creature->setOutfit(outfit, false);
        creature->setPosition(Here);
        creature->setHealthPercent(health);
        // Names stay out of the bar rows' colours.
        creature->setName("abc");
        return creature;
    }
    static std::vector<Drawn> drawn(const CreaturePtr& creature)
    {
        return fill([&] { creature->draw(Point(64, 64)); });
    }
    // The overlay of a creature drawn at (200, 200): its reference point is (216, 198).
    std::vector<Drawn> overlay(const CreaturePtr& creature, uint32_t flags = 4 | 8, const Point& dest = {200, 200})
    {
        // In the flags, 4 asks for the health bar, 8 for the name and 16 for the mana rows. The
        // overlay goes to its own pool, which has to be named for fill().
        return fill([&] { creature->drawInfoOverlay(info, dest, flags); }, DrawPoolType::CreatureInformation);
    }
    static std::vector<Drawn> ofColour(const std::vector<Drawn>& all, const Color& colour)
    {
        std::vector<Drawn> out;
        for (const auto& d : all)
            if (d.color == colour) out.push_back(d);
        return out;
    }
    // The fills of a colour: the width of each.
    static std::vector<int> widths(const std::vector<Drawn>& all, const Color& colour)
    {
        std::vector<int> out;
        for (const auto& d : ofColour(all, colour)) out.push_back(d.dest.width());
        return out;
    }

    MapViewDrawInfo info;
    std::optional<fonts::FontFiles> m_files;
};

TEST_F(CreatureDrawTest, TheDeadAreHiddenFromVersion1273UnlessOfType5)
{
    // Health 0 makes the creature dead. The two versions are the neighbours on either side of the
    // limit: 1273 hides it, 1272 still draws it.
    const auto dead = standing(0);
    GameTestAccess::setClientVersion(1273);
    EXPECT_THAT(drawn(dead), IsEmpty());
    dead->setType(5);
    EXPECT_EQ(drawn(dead).size(), 1u) << "type 5 stays";
    // Type 5 would be drawn under 1273 too, so it is taken back before the older version is tried.
    dead->setType(0);
    GameTestAccess::setClientVersion(1272);
    EXPECT_EQ(drawn(dead).size(), 1u);
    EXPECT_THAT(overlay(dead), IsEmpty()) << "never an overlay";
    GameTestAccess::setClientVersion(1100);
}

TEST_F(CreatureDrawTest, AnInvisiblePlayerIsDrawnAsTheEffectAndAMonsterNotAtAll)
{
    Outfit invisible;
    invisible.category = ThingCategoryEffect;
    // An effect outfit carries its id in auxType, not in type.
    invisible.auxType = 13;
    const auto player = standing<Player>();
    player->setOutfit(invisible, false);
    const auto monster = standing<Monster>();
    monster->setOutfit(invisible, false);

    const auto shown = drawn(player);
    ASSERT_EQ(shown.size(), 1u);
    // Outfits of other categories are drawn less the creature's displacement.
    EXPECT_EQ(shown[0].dest.topLeft(), Point(64, 64) - player->getDisplacement());
    // Keeps the position check above meaningful: with a displacement of zero it would pass without
    // any shift.
    EXPECT_NE(player->getDisplacement(), Point(0, 0));
    EXPECT_THAT(drawn(monster), IsEmpty());
    EXPECT_THAT(overlay(monster), IsEmpty());
    // A visible creature drawn the same way yields one quad, so the empty results above come from
    // the outfit.
    EXPECT_THAT(drawn(standing()), testing::SizeIs(1));
}

TEST_F(CreatureDrawTest, AddonRowsAndColourMasksAreDrawnInMultiplyMode)
{
    const auto creature = standing();
    Outfit outfit = creature->getOutfit();
    outfit.type = 2;
    // Addons are a bit mask over the pattern rows: row 0 is always drawn, bit 0 adds row 1 and bit
    // 1 adds row 2. The value 2 therefore draws rows 0 and 2.
    outfit.addons = 2;
    outfit.headColor = Color(10, 20, 30);
    outfit.feetColor = Color(40, 50, 60);
    creature->setOutfit(outfit, false);
    std::vector<std::pair<CompositionMode, uint32_t>> draws;
    fill([&] { creature->draw(Point(64, 64)); });
    // Reads the published objects directly, because the composition mode is needed as well. One
    // object may hold several quads of six vertices, so it is unrolled into one entry per quad to
    // keep the drawing order countable.
    for (const DrawObject& object : g_drawPool.get(DrawPoolType::Light)->getPublishedObjects())
        if (object.coords)
            for (int quad = 0; quad < object.coords->getVertexArray().vertexCount() / 6; ++quad)
                draws.emplace_back(object.state.compositionMode, object.state.color.rgba());
    // Rows 0 and 2 (addon bit 1): the body, then head, body, legs and feet masks multiplied.
    ASSERT_EQ(draws.size(), 10u);
    // Two rows of five draws make ten: index 0 is the body, 1 to 4 are the head, body, legs and
    // feet masks, and 5 starts the second row.
    EXPECT_EQ(draws[0].first, CompositionMode::Normal);
    EXPECT_EQ(draws[1], std::pair(CompositionMode::Multiply, Color(10, 20, 30).rgba()));
    EXPECT_EQ(draws[4], std::pair(CompositionMode::Multiply, Color(40, 50, 60).rgba()));
    EXPECT_EQ(draws[5].first, CompositionMode::Normal);

    creature->setDrawOutfitColor(false);
    EXPECT_EQ(drawn(creature).size(), 2u) << "no masks";
    // With the masks off a row is one quad, so the count equals the number of rows: addons 3 sets
    // both bits and gives three.
    for (const auto& [addons, rows] : {std::pair{0, 1u}, {1, 2u}, {3, 3u}}) {
        outfit.addons = static_cast<uint8_t>(addons);
        creature->setOutfit(outfit, false);
        EXPECT_EQ(drawn(creature).size(), rows) << "addons " << addons;
    }
}

// The own character gets a faint light of its own in a dark world; a bright world or another
// creature gives none.
TEST_F(CreatureDrawTest, TheLocalPlayerGlimmersInTheDark)
{
    const auto lit = [](const CreaturePtr& creature) {
        LightView view;
        view.setInUse(true);
        fill([&] { creature->drawLight(Point(64, 64), &view); });
        return view.getSources();
    };
    const auto player = standing<LocalPlayer>();
    // World light is intensity, then colour: 255 is bright and 40 dark.
    g_map.setLight({255, 215});
    EXPECT_THAT(lit(player), IsEmpty()) << "a bright world";
    g_map.setLight({40, 215});
    const auto dark = lit(player);
    ASSERT_EQ(dark.size(), 1u);
    EXPECT_EQ(dark[0].intensity, 2);
    // The draw position 64 plus half of a 32 pixel tile gives 80.
    EXPECT_EQ(dark[0].pos, Point(80, 80)) << "the tile's centre";
    EXPECT_THAT(lit(standing()), IsEmpty()) << "only the own character";

    player->setLight({5, 250});
    EXPECT_EQ(lit(player).at(0).color, 215) << "a colour outside the palette";
    // Puts the world light back, as the map is shared with other tests.
    g_map.setLight({});
}

TEST_F(CreatureDrawTest, AScaledCreatureGrowsAboutItsCentreAndLeavesThePoolScale)
{
    const auto creature = standing();
    creature->setScaleFactor(2.0f);
    float scaleAfter = 0;
    const auto grown = fill([&] {
        creature->draw(Point(64, 64));
        // Read inside fill(), while the pool is still current, to see that draw() has restored the
        // scale it changed.
        scaleAfter = g_drawPool.getCurrentPool()->getScaleFactor();
    });
    EXPECT_EQ(scaleAfter, 1.0f);
    ASSERT_EQ(grown.size(), 1u);
    // Moved up and left by half a tile, then drawn at twice the size.
    EXPECT_EQ(grown[0].dest, Rect(48, 48, 64, 64));
}

TEST_F(CreatureDrawTest, AMarkedCreatureGetsItsSilhouetteAndMarkingWinsOverHighlighting)
{
    const auto creature = standing();
    creature->setMarked("#FF0000");
    // Lists the shader of each drawn object, so the plain body and the silhouette after it can be
    // told apart.
    const auto shaders = [&] {
        std::vector<const PainterShaderProgram*> out;
        DrawPool* pool = g_drawPool.get(DrawPoolType::Light);
        fill([&] { creature->draw(Point(64, 64)); });
        for (const DrawObject& object : pool->getPublishedObjects())
            if (object.coords) out.push_back(object.state.shaderProgram);
        return out;
    };
    const PainterShaderProgram* silhouette = g_painter->getReplaceColorProgram().get();
    EXPECT_THAT(shaders(), ElementsAre(testing::Ne(silhouette), silhouette));
    creature->setHighlight("#00FF00");
    const auto both = drawn(creature);
    ASSERT_EQ(both.size(), 2u);
    // The mask drops the alpha byte. rgba() keeps red in the lowest byte, so #FF0000 reads as
    // 0x0000FF; the green highlight would have read as 0x00FF00.
    EXPECT_EQ(both[1].color.rgba() & 0xFFFFFF, 0x0000FFu) << "the marked colour";
}

TEST_F(CreatureDrawTest, HealthFillsTheInsideOfTheBarByPercent)
{
    // The bar is 31 wide with a border of one pixel, leaving 29 inside. Fractions are cut off: 50
    // percent is 14.5 and gives 14, 1 percent is 0.29 and gives 0, for which no fill is drawn.
    for (const auto& [health, fill] : {std::pair{100, 29}, {50, 14}, {1, 0}}) {
        const auto creature = standing(uint8_t(health));
        const auto all = overlay(creature, 4);
        const auto black = ofColour(all, Color::black);
        ASSERT_EQ(black.size(), 1u) << health;
        EXPECT_EQ(black[0].dest, Rect(200, 198, 31, 4));
        // The fill colour depends on the health, so it is asked from the creature instead of being
        // fixed here.
        const auto fills = widths(all, creature->getInformationColor());
        if (fill == 0)
            EXPECT_THAT(fills, IsEmpty()) << health;
        else
            EXPECT_THAT(fills, ElementsAre(fill)) << health;
    }
}

TEST_F(CreatureDrawTest, TheLocalPlayersManaRowsFollowItsVocation)
{
    const auto player = standing<LocalPlayer>();
    // The player has to be the session's local player as well as of that class for this test;
    // TearDown clears the session again.
    GameTestAccess::setSession(nullptr, player);
    player->setMana(50, 50);
    player->setVocation(13);
    auto all = overlay(player, 4 | 16);
    EXPECT_THAT(widths(all, Color(0, 0, 255)), ElementsAre(29)) << "a full mana row";
    EXPECT_THAT(widths(all, Color(128, 0, 128)), IsEmpty()) << "no shield without a maximum";
    // Rows are four pixels high but only three apart, so neighbours share a border line: 198 + 3 =
    // 201.
    EXPECT_EQ(ofColour(all, Color::black).back().dest, Rect(200, 201, 31, 4)) << "on the bar's bottom line";

    player->setManaShield(10, 20);
    all = overlay(player, 4 | 16);
    // The shield fill follows the same rule as health: 10 of 20 is half of 29, cut to 14. The
    // extra row moves the last bar down by three, from 201 to 204.
    EXPECT_THAT(widths(all, Color(128, 0, 128)), ElementsAre(14));
    EXPECT_EQ(ofColour(all, Color::black).back().dest, Rect(200, 204, 31, 4));
}

TEST_F(CreatureDrawTest, ANameOnTheTopEdgePushesTheBarBelowIt)
{
    const auto creature = standing();
    // At y = 0 the name would reach above the view, so it is held at the edge and the bar has to
    // move down to stay clear of it.
    const auto all = overlay(creature, 4 | 8, Point(200, 0));
    const auto black = ofColour(all, Color::black);
    ASSERT_EQ(black.size(), 1u);
    EXPECT_EQ(black[0].dest.top(), 12) << "the name's top (0) plus 12";
}

TEST_F(CreatureDrawTest, AnNpcAtFullHealthShowsItsNameInTheNpcColourWithTheFeature)
{
    const auto npc = standing<Npc>();
    const Color npcColour(102, 204, 255);
    // The special colour needs both feature 33 and full health. Flag 8 alone leaves out the bar,
    // so a quad in either colour must belong to the name.
    g_game.setFeature(33, true);
    EXPECT_FALSE(ofColour(overlay(npc, 8), npcColour).empty());
    npc->setHealthPercent(99);
    EXPECT_TRUE(ofColour(overlay(npc, 8), npcColour).empty());
    EXPECT_FALSE(ofColour(overlay(npc, 8), npc->getInformationColor()).empty());
    g_game.setFeature(33, false);
}

TEST_F(CreatureDrawTest, ServerIconsTakeARowEachWhenTheyHaveATexture)
{
    GameTestAccess::setClientVersion(1281);
    g_lua.registerClass<IconCreature, Creature>();
    const auto creature = standing<IconCreature>();
    const auto texture = std::make_shared<Texture>(Size(16, 16));
    creature->addIconPicture(texture, Rect(0, 0, 11, 11), 0);
    // Sits between pictures with a texture to show that it leaves no gap: the three tops below are
    // evenly 14 apart, the icon height 11 plus 3.
    creature->addIconPicture(nullptr, Rect(0, 0, 11, 11), 0);
    creature->addIconPicture(texture, Rect(0, 0, 11, 11), 0);
    creature->addIconPicture(texture, Rect(0, 0, 11, 11), 0);
    std::vector<int> tops;
    // The clip is 11 wide and is used here to pick the icons out from the bar's quads.
    for (const auto& d : overlay(creature, 4))
        if (d.dest.width() == 11) tops.push_back(d.dest.top());
    // The bar's top-left is (200, 198).
    EXPECT_THAT(tops, ElementsAre(203, 217, 231));
    EXPECT_THAT(widths(overlay(creature, 4), Color::white), ElementsAre(11, 11, 11));
    // Back to the version the other tests of this fixture expect.
    GameTestAccess::setClientVersion(1100);
}

} // namespace
