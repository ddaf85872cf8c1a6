/*
 * Draws creatures into real draw pools and checks what is published: outfits with addons, masks,
 * mounts, paperdolls and effects, their light, and the overlay of names, bars and icons. The
 * fixture builds a few sprites, thing types and a font, loads them, and offers helpers that draw
 * one creature and return its draws as rectangles, colours, textures or shader programs. A test
 * makes a creature with standing(), changes a property, draws it and compares. Client version,
 * features, world light, scales and session are shared by the whole process, so a changed value
 * has to be put back in the test or in TearDown.
 */
#include <gmock/gmock.h>

#include <optional>
#include <set>
#include <thread>

#include "client/appearance/attachedeffect.h"
#include "client/appearance/paperdoll.h"
#include "client/appearance/paperdollmanager.h"
#include "client/game/gameconfig.h"
#include "client/map/lightview.h"
#include "client/map/mapviewdrawinfo.h"
#include "client/thingdrawfixture.h"
#include "client/world/creature.h"
#include "client/world/localplayer.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/fonts/fontfixture.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/shadermanager.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/ui/uiwidget.h"
#include "support/gametestaccess.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Creatures stand where the overlay's camera is, so position never takes them out of view or onto
// another floor.
constexpr Position Here{100, 100, 7};
const Color Red(200, 10, 10);

// A creature whose icon pictures the test sets directly.
class IconCreature : public Creature
{
public:
    // Appends to the creature's own picture list, so a test can also put in an entry with a null
    // texture.
    void addIconPicture(const TexturePtr& texture, const Rect& clip, int count)
    {
        iconsInfo().pictures.push_back({texture, clip, count});
    }
};

// Creature 1: one red sprite in four directions; creatures 3 and 4: the same in green (paperdolls).
// Effect 13: one blue sprite, the invisible look.
// The glyph-grid font is the default font, so names have a size.
class CreatureDrawTest : public ThingDrawTest
{
protected:
    // Everything the draws depend on is loaded here, with the base fixture first. The ASSERTs stop
    // the set-up at the first failed load and print the log.
    void SetUp() override
    {
        ThingDrawTest::SetUp();
        g_dispatcher.init(2);
        m_files.emplace();
        m_files->writeGrid();
        m_files->write("grid.klfont", fonts::klfont("grid", fonts::GridKeys));
        ASSERT_TRUE(g_fonts.importFont("/grid")) << m_log.all();
        // Each derived class is registered after the base it names; keep that order when adding
        // one.
        g_lua.registerClass<Creature>();
        g_lua.registerClass<Player, Creature>();
        g_lua.registerClass<LocalPlayer, Player>();
        g_lua.registerClass<Npc, Creature>();
        g_lua.registerClass<Monster, Creature>();

        // Sprite 3 is a colour mask: a band each of head (yellow), body (red), legs (green) and feet (blue).
        std::vector<assets::Rgba> mask;
        const assets::Rgba bands[] = {{255, 255, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
        // A band is 8 rows of 32 pixels, 256 in all: pixel 255 still falls in band 0, pixel 256 in
        // band 1, and the last pixel, 1023, in band 3.
        for (int i = 0; i < 32 * 32; ++i) mask.push_back(bands[i / (32 * 8)]);
        // Sprite ids count from 1 in this order: 1 is red, 2 blue, 3 the mask, 4 green. Inserting
        // a sprite shifts the ids used by the groups below.
        writeSpriteRecords({sprite(std::vector<assets::Rgba>(32 * 32, {200, 10, 10, 255})),
                            sprite(std::vector<assets::Rgba>(32 * 32, {10, 10, 200, 255})), sprite(mask),
                            sprite(std::vector<assets::Rgba>(32 * 32, {10, 200, 10, 255}))});
        assets::DatGroup dressed;
        dressed.layers = 2;
        dressed.patternX = 4;
        dressed.patternY = 3;
        // Four directions by three addon rows make 12 cells. Each cell lists its body sprite and
        // then its mask, as there are two layers, so the group has 24 ids.
        for (int cell = 0; cell < 4 * 3; ++cell) dressed.sprites.insert(dressed.sprites.end(), {1, 3});
        const assets::DatGroup green = facing(4);
        assets::DatGroup effect;
        effect.sprites = {2};
        std::array<std::vector<assets::DatThing>, 4> things;
        // A type's id is its place in the list, counted from 1: type 2 is the dressed one with
        // addon rows and masks. The two green types look alike but are separate, so each has a
        // texture of its own.
        things[ThingCategoryCreature] = {thing(facing(1)), thing(dressed), thing(green), thing(green)};
        // Thirteen copies, only so that an effect with id 13 exists.
        things[ThingCategoryEffect].assign(13, thing(effect));
        useLayout(assets::DatLayout{});
        ASSERT_TRUE(loadDat(assets::datFile(1, things, assets::DatLayout{}))) << m_log.all();

        // Source and destination have the same size, 15 by 11 tiles of 32 pixels, so overlay
        // positions come out without any scaling from the view.
        info.dest = Rect(0, 0, 480, 352);
        info.source = Rect(0, 0, 480, 352);
        info.camera = Here;
        info.viewRange = {8, 6, 9, 7};
    }
    // The managers and the session let go of their objects first. The poll then runs what is still
    // queued, before the dispatcher shuts down, and the base fixture goes last because SetUp
    // started it first.
    void TearDown() override
    {
        g_paperdolls.clear();
        g_shaders.clear();
        GameTestAccess::setSession(nullptr, nullptr);
        g_dispatcher.poll();
        g_dispatcher.shutdown();
        m_files.reset();
        ThingDrawTest::TearDown();
    }

    // One sprite in each of the four directions.
    static assets::DatGroup facing(uint32_t spriteId, uint8_t phases = 1)
    {
        assets::DatGroup group;
        group.patternX = 4;
        group.phases = phases;
        // One id per direction and phase, all the same: two phases give 8 entries. The look
        // therefore stays the same whichever direction or phase is drawn.
        group.sprites.assign(4 * phases, spriteId);
        return group;
    }
    // Creature 1 of one red sprite, then the given types; no other category.
    void loadCreatures(std::vector<assets::DatThing> more, const assets::DatLayout& layout = {})
    {
        std::array<std::vector<assets::DatThing>, 4> things;
        // Type 1 stays the red one that standing() dresses creatures in; the first type given
        // becomes type 2. The types loaded by SetUp are replaced.
        things[ThingCategoryCreature] = {thing(facing(1))};
        for (auto& type : more) things[ThingCategoryCreature].push_back(std::move(type));
        // The layout set for reading must be the one the data is built with in the next line.
        useLayout(layout);
        // A failed ASSERT leaves only this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(loadDat(assets::datFile(1, things, layout))) << m_log.all();
    }

    // Makes a creature of the wanted class in outfit type 1. It gets a position but is not added
    // to a tile, and a health of 0 makes it a dead one.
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
        // With no pool named, fill() draws into the light pool, which is where textures() and
        // shadersOf() read the published objects back.
        return fill([&] { creature->draw(Point(64, 64)); });
    }
    // The overlay of a creature drawn at (200, 200): its reference point is (216, 198).
    std::vector<Drawn> overlay(const CreaturePtr& creature, uint32_t flags = 4 | 8, const Point& dest = {200, 200})
    {
        // In the flags, 4 asks for the bars and 8 for the name; some tests add 16 for the mana
        // rows or 32 for the harmony row. The overlay has its own pool, apart from the outfit's
        // draws.
        return fill([&] { creature->drawInfoOverlay(info, dest, flags); }, DrawPoolType::CreatureInformation);
    }
    static std::vector<Drawn> ofColour(const std::vector<Drawn>& all, const Color& colour)
    {
        // Drawing order is kept, so a test can pick a row by its index or take the last one with
        // back().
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

    // The texture of each of one draw's quads, in drawing order: each thing type has its own.
    static std::vector<const Texture*> textures(const CreaturePtr& creature)
    {
        std::vector<const Texture*> out;
        DrawPool* pool = g_drawPool.get(DrawPoolType::Light);
        fill([&] { creature->draw(Point(64, 64)); });
        // Objects without coords have no vertices and are left out. There is one entry per object,
        // and an object can hold several quads of one state, so this counts quads only where
        // neighbours differ in texture, as they do in the tests that use it.
        for (const DrawObject& object : pool->getPublishedObjects())
            if (object.coords) out.push_back(object.state.texture.get());
        return out;
    }
    // Each published draw's shader, in drawing order.
    static std::vector<const PainterShaderProgram*> shadersOf(const CreaturePtr& creature)
    {
        // The raw pointers serve for comparison only and are not followed.
        std::vector<const PainterShaderProgram*> out;
        DrawPool* pool = g_drawPool.get(DrawPoolType::Light);
        fill([&] { creature->draw(Point(64, 64)); });
        for (const DrawObject& object : pool->getPublishedObjects())
            if (object.coords) out.push_back(object.state.shaderProgram);
        return out;
    }

    MapViewDrawInfo info;
    // Optional, so that SetUp can make the font files after the base fixture is up and TearDown
    // can drop them before it goes down.
    std::optional<fonts::FontFiles> m_files;
};

TEST_F(CreatureDrawTest, TheDeadAreHiddenFromVersion1273UnlessOfType5)
{
    const auto dead = standing(0);
    // 1273 is the first version that hides the dead, and the 1272 used further down is the last
    // that shows them.
    GameTestAccess::setClientVersion(1273);
    EXPECT_THAT(drawn(dead), IsEmpty());
    dead->setType(5);
    EXPECT_EQ(drawn(dead).size(), 1u) << "type 5 stays";
    // Back to the plain type, so that the next draw depends on the version alone.
    dead->setType(0);
    GameTestAccess::setClientVersion(1272);
    EXPECT_EQ(drawn(dead).size(), 1u);
    EXPECT_THAT(overlay(dead), IsEmpty()) << "never an overlay";
    GameTestAccess::setClientVersion(1100);
}

TEST_F(CreatureDrawTest, AnInvisiblePlayerIsDrawnAsTheEffectAndAMonsterNotAtAll)
{
    Outfit invisible;
    // An outfit of the effect category with auxiliary type 13 is the invisible look. Player and
    // monster wear the very same outfit, so the different results come from their classes.
    invisible.category = ThingCategoryEffect;
    invisible.auxType = 13;
    const auto player = standing<Player>();
    player->setOutfit(invisible, false);
    const auto monster = standing<Monster>();
    monster->setOutfit(invisible, false);

    const auto shown = drawn(player);
    ASSERT_EQ(shown.size(), 1u);
    // Outfits of other categories are drawn less the creature's displacement.
    EXPECT_EQ(shown[0].dest.topLeft(), Point(64, 64) - player->getDisplacement());
    // With a displacement of zero the check before this one would pass even if nothing were
    // subtracted.
    EXPECT_NE(player->getDisplacement(), Point(0, 0));
    EXPECT_THAT(drawn(monster), IsEmpty());
    EXPECT_THAT(overlay(monster), IsEmpty());
    // A plain creature is still drawn, so the empty results come from the invisible outfit and not
    // from a set-up that draws nothing.
    EXPECT_THAT(drawn(standing()), testing::SizeIs(1));
}

TEST_F(CreatureDrawTest, AddonRowsAndColourMasksAreDrawnInMultiplyMode)
{
    const auto creature = standing();
    Outfit outfit = creature->getOutfit();
    // Type 2 is the one with masks and three addon rows. Row 0 is drawn whatever the addons are;
    // bit 0 adds row 1 and bit 1 adds row 2, so a value of 2 skips row 1.
    outfit.type = 2;
    outfit.addons = 2;
    outfit.headColor = Color(10, 20, 30);
    outfit.feetColor = Color(40, 50, 60);
    creature->setOutfit(outfit, false);
    std::vector<std::pair<CompositionMode, uint32_t>> draws;
    fill([&] { creature->draw(Point(64, 64)); });
    // Quads are counted by their vertices, six for the two triangles, because neighbouring draws
    // of equal state may share one object. Counting objects could give fewer than were drawn.
    for (const DrawObject& object : g_drawPool.get(DrawPoolType::Light)->getPublishedObjects())
        if (object.coords)
            for (int quad = 0; quad < object.coords->getVertexArray().vertexCount() / 6; ++quad)
                draws.emplace_back(object.state.compositionMode, object.state.color.rgba());
    // Rows 0 and 2 (addon bit 1): the body, then head, body, legs and feet masks multiplied.
    ASSERT_EQ(draws.size(), 10u);
    EXPECT_EQ(draws[0].first, CompositionMode::Normal);
    EXPECT_EQ(draws[1], std::pair(CompositionMode::Multiply, Color(10, 20, 30).rgba()));
    // Each row takes five entries: index 0 is the body, 1 to 4 are the masks from head to feet,
    // and index 5 starts the second row with its body.
    EXPECT_EQ(draws[4], std::pair(CompositionMode::Multiply, Color(40, 50, 60).rgba()));
    EXPECT_EQ(draws[5].first, CompositionMode::Normal);

    // Without outfit colours only the bodies remain, one per row: the addons value of 2 still
    // gives rows 0 and 2.
    creature->setDrawOutfitColor(false);
    EXPECT_EQ(drawn(creature).size(), 2u) << "no masks";
    // Addons 0 leaves row 0 alone, 1 adds one row, and 3 has both bits set and gives all three
    // rows.
    for (const auto& [addons, rows] : {std::pair{0, 1u}, {1, 2u}, {3, 3u}}) {
        outfit.addons = static_cast<uint8_t>(addons);
        creature->setOutfit(outfit, false);
        EXPECT_EQ(drawn(creature).size(), rows) << "addons " << addons;
    }
}

TEST_F(CreatureDrawTest, TheLocalPlayerGlimmersInTheDark)
{
    const auto lit = [](const CreaturePtr& creature) {
        // Each call has a view of its own, so sources from an earlier draw do not add up.
        LightView view;
        view.setInUse(true);
        fill([&] { creature->drawLight(Point(64, 64), &view); });
        return view.getSources();
    };
    const auto player = standing<LocalPlayer>();
    // A light is an intensity followed by a colour. The world starts at full intensity and then
    // drops to 40, which is dark enough for the player's own glimmer.
    g_map.setLight({255, 215});
    EXPECT_THAT(lit(player), IsEmpty()) << "a bright world";
    g_map.setLight({40, 215});
    const auto dark = lit(player);
    ASSERT_EQ(dark.size(), 1u);
    EXPECT_EQ(dark[0].intensity, 2);
    // The draw position plus half a tile on each axis: 64 + 16 = 80.
    EXPECT_EQ(dark[0].pos, Point(80, 80)) << "the tile's centre";
    EXPECT_THAT(lit(standing()), IsEmpty()) << "only the own character";

    // The player now has a light of its own with colour 250, which is replaced by 215 when drawn.
    player->setLight({5, 250});
    EXPECT_EQ(lit(player).at(0).color, 215) << "a colour outside the palette";
    // The map's light outlives this test, so it is set back to the default.
    g_map.setLight({});
}

TEST_F(CreatureDrawTest, AScaledCreatureGrowsAboutItsCentreAndLeavesThePoolScale)
{
    const auto creature = standing();
    creature->setScaleFactor(2.0f);
    float scaleAfter = 0;
    const auto grown = fill([&] {
        creature->draw(Point(64, 64));
        // Read inside the callback, right after the draw, while the pool that was drawn into is
        // still the current one. A factor left at 2 would enlarge whatever is drawn next.
        scaleAfter = g_drawPool.getCurrentPool()->getScaleFactor();
    });
    EXPECT_EQ(scaleAfter, 1.0f);
    // The centre does not move: unscaled it is 64 + 16 = 80, and scaled it is 48 + 32 = 80.
    ASSERT_EQ(grown.size(), 1u);
    // Moved up and left by half a tile, then drawn at twice the size.
    EXPECT_EQ(grown[0].dest, Rect(48, 48, 64, 64));
}

TEST_F(CreatureDrawTest, AMarkedCreatureGetsItsSilhouetteAndMarkingWinsOverHighlighting)
{
    const auto creature = standing();
    creature->setMarked("#FF0000");
    const auto shaders = [&] {
        std::vector<const PainterShaderProgram*> out;
        DrawPool* pool = g_drawPool.get(DrawPoolType::Light);
        // Draws anew on each call, so the list reflects the creature's marking at that moment.
        fill([&] { creature->draw(Point(64, 64)); });
        for (const DrawObject& object : pool->getPublishedObjects())
            if (object.coords) out.push_back(object.state.shaderProgram);
        return out;
    };
    const PainterShaderProgram* silhouette = g_painter->getReplaceColorProgram().get();
    // The outfit is drawn as usual and then once more with the program that replaces its colours.
    EXPECT_THAT(shaders(), ElementsAre(testing::Ne(silhouette), silhouette));
    creature->setHighlight("#00FF00");
    const auto both = drawn(creature);
    // Still two draws: the highlight adds no third one while the creature is marked.
    ASSERT_EQ(both.size(), 2u);
    // Red is the lowest byte of rgba(), so #FF0000 reads as 0x0000FF here, while the green
    // highlight would read as 0x00FF00. The mask leaves the alpha out of the comparison.
    EXPECT_EQ(both[1].color.rgba() & 0xFFFFFF, 0x0000FFu) << "the marked colour";
}

TEST_F(CreatureDrawTest, HealthFillsTheInsideOfTheBarByPercent)
{
    // The bar is 31 pixels wide with a border of one, which leaves 29 inside. Half of that is 14.5
    // and is cut to 14; one percent is 0.29 and is cut to 0. In this loop the name fill means the
    // expected width, not the fixture's function.
    for (const auto& [health, fill] : {std::pair{100, 29}, {50, 14}, {1, 0}}) {
        const auto creature = standing(uint8_t(health));
        const auto all = overlay(creature, 4);
        const auto black = ofColour(all, Color::black);
        ASSERT_EQ(black.size(), 1u) << health;
        // The bar begins 16 pixels left of the reference point: 216 - 16 = 200.
        EXPECT_EQ(black[0].dest, Rect(200, 198, 31, 4));
        // The fill's colour depends on the health, so it is asked of the creature instead of being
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
    // Makes this player the session's own one; TearDown takes it out again.
    GameTestAccess::setSession(nullptr, player);
    player->setMana(50, 50);
    player->setVocation(13);
    // Flag 16 adds the mana rows below the health bar; the name is left out.
    auto all = overlay(player, 4 | 16);
    EXPECT_THAT(widths(all, Color(0, 0, 255)), ElementsAre(29)) << "a full mana row";
    EXPECT_THAT(widths(all, Color(128, 0, 128)), IsEmpty()) << "no shield without a maximum";
    EXPECT_EQ(ofColour(all, Color::black).back().dest, Rect(200, 201, 31, 4)) << "on the bar's bottom line";

    player->setManaShield(10, 20);
    all = overlay(player, 4 | 16);
    // 10 of 20 fills half of the 29 inner pixels, cut to 14.
    EXPECT_THAT(widths(all, Color(128, 0, 128)), ElementsAre(14));
    // With a shield maximum there are three rows, each 3 pixels below the one before: 198, 201 and
    // 204.
    EXPECT_EQ(ofColour(all, Color::black).back().dest, Rect(200, 204, 31, 4));
}

TEST_F(CreatureDrawTest, ANameOnTheTopEdgePushesTheBarBelowIt)
{
    const auto creature = standing();
    // At y = 0 the reference point lies at -2, so the name would begin above the view and is held
    // at the top edge. The bar then has to move down or the two would overlap.
    const auto all = overlay(creature, 4 | 8, Point(200, 0));
    const auto black = ofColour(all, Color::black);
    ASSERT_EQ(black.size(), 1u);
    EXPECT_EQ(black[0].dest.top(), 12) << "the name's top (0) plus 12";
}

TEST_F(CreatureDrawTest, AnNpcAtFullHealthShowsItsNameInTheNpcColourWithTheFeature)
{
    const auto npc = standing<Npc>();
    const Color npcColour(102, 204, 255);
    g_game.setFeature(33, true);
    // Flag 8 alone leaves out the health bar, whose fill has the information colour and could
    // satisfy the checks in place of the name.
    EXPECT_FALSE(ofColour(overlay(npc, 8), npcColour).empty());
    // One percent below full is enough to bring back the colour that goes by health.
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
    // The entry without a texture takes no row and leaves no gap. If it did, the last two icons
    // would be at 231 and 245 instead of 217 and 231.
    creature->addIconPicture(nullptr, Rect(0, 0, 11, 11), 0);
    creature->addIconPicture(texture, Rect(0, 0, 11, 11), 0);
    creature->addIconPicture(texture, Rect(0, 0, 11, 11), 0);
    std::vector<int> tops;
    // The width of 11 tells the icons from the bar, which is 31 wide. Their tops are 14 apart: 11
    // pixels of icon and 3 between.
    for (const auto& d : overlay(creature, 4))
        if (d.dest.width() == 11) tops.push_back(d.dest.top());
    // The bar's top-left is (200, 198).
    EXPECT_THAT(tops, ElementsAre(203, 217, 231));
    EXPECT_THAT(widths(overlay(creature, 4), Color::white), ElementsAre(11, 11, 11));
    GameTestAccess::setClientVersion(1100);
}

TEST_F(CreatureDrawTest, AJumpOrABounceLiftsTheOutfitUpAndLeft)
{
    struct Row
    {
        const char* name;
        int jumpHeight;
        uint8_t bounceMinimum, bounceHeight;
        uint16_t bounceSpeed;
        // The expected shift, taken off both x and y.
        int lift;
    };
    // After 50 ms: a 20-pixel jump of 100 ms is at its top; a bounce of 10 at 1000 ms per 100
    // steps is half way up.
    const Row rows[] = {
        {"still", 0, 0, 0, 0, 0},
        {"jump", 20, 0, 0, 0, 20},
        {"bounce", 0, 0, 10, 1000, 5},
        {"bounce over 2", 0, 2, 10, 1000, 7},
        {"bounce without speed", 0, 2, 10, 0, 0},
        {"jump over bounce", 20, 0, 10, 1000, 20},
    };
    // In the last row a jump and a bounce run together, and the lift is the jump's 20 rather than
    // a sum. In the row without speed even the minimum of 2 is dropped.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row starts from the same time, because the one before moved the clock on by 50 ms.
        setNow(Start);
        const auto creature = standing();
        creature->setBounce(row.bounceMinimum, row.bounceHeight, row.bounceSpeed);
        if (row.jumpHeight) creature->jump(row.jumpHeight, 100);
        // The clock moves one millisecond at a time with a poll at each, so the jump's scheduled
        // updates run when they are due instead of all at the end.
        for (int64_t t = Start + 1; t <= Start + 50; ++t) {
            setNow(t);
            g_dispatcher.poll();
        }
        const auto shown = drawn(creature);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].dest.topLeft(), Point(64 - row.lift, 64 - row.lift));
    }
}

TEST_F(CreatureDrawTest, TheMountShaderIsSetForTheMountAlone)
{
    g_shaders.createFragmentShaderFromCode("mount", "void main() { gl_FragColor = vec4(1.0); }", false);
    const PainterShaderProgram* shader = g_shaders.getShader("mount").get();
    const auto creature = standing();
    Outfit outfit = creature->getOutfit();
    // Creature type 3 is green and the body red, so the two draws have different textures.
    outfit.mount = 3;
    creature->setOutfit(outfit, false);
    creature->setMountShader("mount");
    const auto mounted = textures(creature);
    ASSERT_EQ(mounted.size(), 2u);
    outfit.mount = 0;
    creature->setOutfit(outfit, false);
    // Without the mount only the body is left. It matches the second texture of the mounted draw,
    // which shows that the mount came first.
    EXPECT_EQ(textures(creature), std::vector{mounted[1]}) << "the mount below the body";
    outfit.mount = 3;
    creature->setOutfit(outfit, false);
    // The body that follows must not inherit the mount's shader from the pool's state.
    EXPECT_THAT(shadersOf(creature), ElementsAre(shader, testing::Ne(shader)));
    // A marked silhouette keeps the silhouette program for the mount as well.
    creature->setMarked("#FF0000");
    const PainterShaderProgram* silhouette = g_painter->getReplaceColorProgram().get();
    // The first two draws are as before; mount and body are then drawn again as silhouettes, and
    // there the mount's own shader does not come back.
    EXPECT_THAT(shadersOf(creature), ElementsAre(shader, testing::Ne(shader), silhouette, silhouette));
}

TEST_F(CreatureDrawTest, PaperdollsAndAttachedEffectsDrawInTheirPassesAroundTheOutfit)
{
    g_lua.registerClass<Paperdoll>();
    g_lua.registerClass<AttachedEffect>();
    // Paperdoll 1 looks like creature type 3 and paperdoll 2 like type 4. Two separate types are
    // needed because the draws are told apart by texture.
    ASSERT_TRUE(g_paperdolls.registerPaperdoll(1, 3));
    ASSERT_TRUE(g_paperdolls.registerPaperdoll(2, 4));
    const auto creature = standing();
    const PaperdollPtr below = g_paperdolls.getById(1);
    const PaperdollPtr above = g_paperdolls.getById(2);
    ASSERT_TRUE(below && above);
    below->setOnTop(false);
    above->setOnTop(true);
    creature->attachPaperdoll(below);
    creature->attachPaperdoll(above);
    // Both effects are of one type and so share a texture, which is why the same pointer is
    // expected first and last.
    const AttachedEffectPtr under = AttachedEffect::create(13, ThingCategoryEffect);
    const AttachedEffectPtr over = AttachedEffect::create(13, ThingCategoryEffect);
    ASSERT_TRUE(under && over);
    under->setOnTop(false);
    over->setOnTop(true);
    creature->attachEffect(under);
    creature->attachEffect(over);

    const auto shown = textures(creature);
    ASSERT_EQ(shown.size(), 5u);
    const Texture* effect = shown[0];
    const Texture* first = shown[1];
    const Texture* body = shown[2];
    const Texture* second = shown[3];
    // Were some of these the same texture, the order check below could pass with draws swapped.
    EXPECT_EQ(std::set<const Texture*>({effect, first, body, second}).size(), 4u) << "four types";
    EXPECT_EQ(first, below->getThingType()->getTexture(0).get()) << "the paperdoll below first";
    EXPECT_THAT(shown, ElementsAre(effect, first, body, second, effect));

    // An effect that hides its owner hides the paperdolls too.
    const auto hidden = standing();
    hidden->attachPaperdoll(g_paperdolls.getById(1));
    const AttachedEffectPtr hiding = AttachedEffect::create(13, ThingCategoryEffect);
    hiding->setHideOwner(true);
    hidden->attachEffect(hiding);
    // Textures belong to the types, so the effect's texture found on the first creature also
    // serves to check this one. Neither body nor paperdoll is drawn.
    EXPECT_THAT(textures(hidden), ElementsAre(effect));
}

TEST_F(CreatureDrawTest, AnOutfitWiderThan255PixelsKeepsItsExactSize)
{
    assets::DatGroup wide;
    // Nine tiles of 32 pixels are 288. Cut to eight bits that would be 32, the very size of the
    // plain outfit.
    wide.width = 9;
    wide.sprites.assign(9, 1);
    ASSERT_NO_FATAL_FAILURE(loadCreatures({thing(wide)}));
    const auto creature = standing();
    EXPECT_EQ(creature->getExactSize(), 32);
    Outfit outfit = creature->getOutfit();
    outfit.type = 2;
    // The size was already asked for in the old outfit, so the change has to replace the value
    // that was kept.
    creature->setOutfit(outfit, false);
    EXPECT_EQ(creature->getExactSize(), 288);
    EXPECT_EQ(creature->getExactSize(), 288) << "cached";
}

// A frame's map and light passes run on two workers at once, and both step the animation
// timer of the paperdoll they draw.
TEST_F(CreatureDrawTest, TheMapAndLightPassesDrawAnAnimatedPaperdollAtOnce)
{
    g_lua.registerClass<Paperdoll>();
    assets::DatGroup animated = facing(4, 2);
    // Two phases of exactly 100 ms each, so one round of the animation takes 200 ms.
    animated.animation.durations = {{100, 100}, {100, 100}};
    // With animation blocks, so that the type has its own animator.
    ASSERT_NO_FATAL_FAILURE(loadCreatures({thing(animated, assets::attrU16s(22, {6, 40}))}, {1100, false, true, true}));
    // The type given to loadCreatures() comes after the red one and so has id 2.
    const ThingTypePtr& dress = g_things.getThingType(2, ThingCategoryCreature);
    ASSERT_TRUE(dress->getIdleAnimator());
    // Textures built before the passes: a pass finding a build busy on the other would skip it.
    g_things.getThingType(1, ThingCategoryCreature)->getTexture(0);
    // Both phases are built, as either may be the one drawn once the timer has started again.
    dress->getTexture(0);
    dress->getTexture(1);
    ASSERT_TRUE(g_paperdolls.registerPaperdoll(1, 2));
    const auto creature = standing();
    creature->attachPaperdoll(g_paperdolls.getById(1));
    // Past the animation's end: the first pass to draw the paperdoll starts its timer again.
    setNow(Start + 1000);

    DrawPool* map = g_drawPool.get(DrawPoolType::Map);
    map->repaint();
    LightView view;
    view.setInUse(true);
    // Each thread draws the same creature into a pool of its own. Only the light pass touches the
    // view.
    std::thread mapPass([&] { g_drawPool.preDraw(DrawPoolType::Map, [&] { creature->draw(Point(64, 64)); }); });
    std::thread lightPass(
        [&] { g_drawPool.preDraw(DrawPoolType::Light, [&] { creature->drawLight(Point(64, 64), &view); }); });
    // Both threads refer to local variables of this test, so they must be joined before the
    // results are read and before the test ends.
    mapPass.join();
    lightPass.join();

    int quads = 0;
    for (const DrawObject& object : map->getPublishedObjects())
        if (object.coords) quads += object.coords->getVertexArray().vertexCount() / 6;
    EXPECT_EQ(quads, 2) << "the body and the paperdoll";
    // The creature has no light itself, so the paperdoll's is the only source.
    ASSERT_EQ(view.getSources().size(), 1u);
    EXPECT_EQ(view.getSources()[0].intensity, 6) << "the paperdoll's light";
}

TEST_F(CreatureDrawTest, TheHarmonyRowLightsItsPointsAndTheSereneMarker)
{
    const auto player = standing<LocalPlayer>();
    GameTestAccess::setSession(nullptr, player);
    player->setVocation(5);
    player->setHarmony(3);
    const Color lit(255, 152, 84);
    const Color unlit(64, 64, 64);
    const Color serene(212, 55, 255);
    g_game.setFeature(130, true);

    // The bar's top-left is (200, 198); the harmony row lies on its bottom line.
    auto all = overlay(player, 4 | 32);
    std::vector<std::pair<int, bool>> points;
    // A size of 5 by 2 tells the harmony points from the other fills. Five points of 5 pixels with
    // 4 gaps of one fill the 29 inner pixels, so their left edges are 6 apart from 201 on.
    for (const auto& d : all)
        if (d.dest.width() == 5 && d.dest.height() == 2) points.emplace_back(d.dest.left(), d.color == lit);
    EXPECT_THAT(points, ElementsAre(std::pair(201, true), std::pair(207, true), std::pair(213, true),
                                    std::pair(219, false), std::pair(225, false)));
    EXPECT_EQ(ofColour(all, Color::black).at(1).dest, Rect(200, 201, 31, 4));
    // The frame is 13 wide, so it starts at 200 + (31 - 13) / 2 = 209; its top is 3 below the
    // harmony row's, on the shared border line.
    EXPECT_EQ(ofColour(all, Color::black).at(2).dest, Rect(209, 204, 13, 4)) << "the marker, centred below";
    // Points that are not lit have the same colour, so the marker is taken as the last one drawn.
    const auto marker = ofColour(all, unlit).back();
    EXPECT_EQ(marker.dest, Rect(210, 205, 11, 2));
    player->setSerene(true);
    EXPECT_THAT(widths(overlay(player, 4 | 32), serene), ElementsAre(11));

    // The first three cases each lack one condition, in turn the vocation, the feature and the
    // flag, and keep only the health bar. Vocation 15 has the row too: bar, harmony row and marker
    // make three black frames.
    for (const auto& [vocation, feature, flags] :
         {std::tuple{4, true, 4u | 32u}, {5, false, 4u | 32u}, {5, true, 4u}, {15, true, 4u | 32u}}) {
        player->setVocation(uint8_t(vocation));
        g_game.setFeature(130, feature);
        EXPECT_EQ(ofColour(overlay(player, flags), Color::black).size(), vocation == 15 ? 3u : 1u)
            << vocation << " " << feature << " " << flags;
    }
    g_game.setFeature(130, false);
}

TEST_F(CreatureDrawTest, AnInformationScaleMovesTheReferencePointAndSkipsTheClamping)
{
    const auto creature = standing();
    g_app.setCreatureInformationScale(2.0f);
    // The reference point (216, 198) becomes (108, 99); the bar is drawn scaled from there.
    auto black = ofColour(overlay(creature, 4), Color::black);
    // Put back before the checks, because a failing ASSERT leaves the test at once and later tests
    // would run with the scale of 2.
    g_app.setCreatureInformationScale(1.0f);
    ASSERT_EQ(black.size(), 1u);
    // The offset of 16 and the size of 31 by 4 are not halved: 108 - 16 = 92.
    EXPECT_EQ(black[0].dest, Rect(92, 99, 31, 4));

    // At the top edge the name is not clamped, so the bar keeps its place.
    g_app.setCreatureInformationScale(2.0f);
    black = ofColour(overlay(creature, 4 | 8, Point(200, 0)), Color::black);
    g_app.setCreatureInformationScale(1.0f);
    ASSERT_EQ(black.size(), 1u);
    EXPECT_EQ(black[0].dest.top(), -1) << "(0 - 2) halved, above the view";
}

TEST_F(CreatureDrawTest, WithInformationWidgetsOnlyTheWidgetIsDrawn)
{
    const auto creature = standing();
    // The widget class is registered before the first widget is created.
    luafunctions::registerUIWidget();
    g_gameConfig.setDrawInformationByWidget(true);
    // Bars and name are both asked for, yet nothing is drawn as long as the creature has no
    // widget.
    const auto without = overlay(creature, 4 | 8);
    const auto widget = UIWidget::create();
    widget->setRect(Rect(10, 10, 20, 20));
    widget->setBackgroundColor(Color(1, 2, 3));
    creature->setWidgetInformation(widget);
    const auto with = overlay(creature, 4 | 8);
    // The setting and the widget are undone before the checks, which may leave the test early.
    g_gameConfig.setDrawInformationByWidget(false);
    creature->setWidgetInformation(nullptr);
    EXPECT_THAT(without, IsEmpty()) << "no bars and no name";
    ASSERT_EQ(with.size(), 1u);
    EXPECT_EQ(with[0].color, Color(1, 2, 3)) << "the widget alone";
}

} // namespace
