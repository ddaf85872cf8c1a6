/*
 * Checks the widgets that show a creature, an effect or a missile, using small sprite data that
 * the fixture writes. Such a widget draws its thing into a frame first, and the frame is then
 * scaled into the widget. The tests look at both ends: drawnRects() gives places inside the frame,
 * redPixels() the pixels that reach the screen, so the two can differ for one widget. Other tests
 * cover how outfit, direction, colour and shader pass between a widget and the creature or effect
 * it holds.
 */
#include <gmock/gmock.h>

#include <vector>

// Before the context header: X11 defines None, a display type name.
#include "client/appearance/outfit.h"
#include "client/game/gameconfig.h"
#include "client/ui/uicreature.h"
#include "client/ui/uieffect.h"
#include "client/ui/uimissile.h"
#include "client/world/creature.h"
#include "client/world/effect.h"
#include "client/world/missile.h"
#include "framework/core/eventdispatcher.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/shadermanager.h"
#include "framework/ui/uitestfixture.h"

#include "client/thingdrawfixture.h"
#include "widgetpixels.h"

using testing::ElementsAre;
using widgetpixels::redBounds;
using widgetpixels::redPixels;

namespace {

// Has the same values as the one sprite written in SetUp.
const Color Red(200, 10, 10);

// Creature 1 and effect 1: one red sprite; creature 2: two tiles square with one red tile; effect 2: two tiles square
// (64 pixels); missile 1: the 3 x 3 direction grid. Shader "glow" is registered.
class UIThingWidgetTest : public ThingDrawTest
{
protected:
    void SetUp() override
    {
        ThingDrawTest::SetUp();
        g_dispatcher.init(2);
        luafunctions::registerUIWidget();
        g_lua.registerClass<Creature>();
        g_lua.registerClass<UICreature, UIWidget>();
        g_lua.registerClass<UIEffect, UIWidget>();
        g_lua.registerClass<UIMissile, UIWidget>();
        // This sprite gets id 1; an id of 0 in the sprite lists below leaves a tile empty.
        writeSprites({{200, 10, 10, 255}});
        assets::DatGroup body;
        // One pattern for each of the four directions, so the list needs four sprites.
        body.patternX = 4;
        body.sprites.assign(4, 1);
        assets::DatGroup single;
        single.sprites = {1};
        assets::DatGroup large;
        large.width = 2;
        large.height = 2;
        large.realSize = 64;
        large.sprites.assign(4, 1);
        // Two tiles square, but only one tile has pixels: cropped it is one tile.
        assets::DatGroup sparse;
        sparse.width = 2;
        sparse.height = 2;
        sparse.realSize = 64;
        sparse.patternX = 4;
        // Each direction takes 2 x 2 = 4 entries, 16 in all, with the sprite in the first. That
        // entry is the bottom right tile: at full size it is drawn at (32, 32) of a 64-pixel
        // frame.
        for (int direction = 0; direction < 4; ++direction) sparse.sprites.insert(sparse.sprites.end(), {1, 0, 0, 0});
        assets::DatGroup directions;
        directions.patternX = 3;
        directions.patternY = 3;
        directions.sprites.assign(9, 1);
        std::array<std::vector<assets::DatThing>, 4> things;
        // Ids follow the list order from 1 in each category, so `sparse` is creature 2 and `large`
        // is effect 2.
        things[ThingCategoryCreature] = {thing(body), thing(sparse)};
        things[ThingCategoryEffect] = {thing(single), thing(large)};
        things[ThingCategoryMissile] = {thing(directions)};
        useLayout(assets::DatLayout{});
        ASSERT_TRUE(loadDat(assets::datFile(1, things, assets::DatLayout{}))) << m_log.all();
        g_shaders.createFragmentShaderFromCode("glow", "void main() { gl_FragColor = vec4(1.0); }", false);
    }
    void TearDown() override
    {
        // A global setting that one of the tests switches off.
        g_gameConfig.setUseCropSizeForUIDraw(true);
        g_shaders.clear();
        // Runs what is still queued before the dispatcher shuts down.
        g_dispatcher.poll();
        g_dispatcher.shutdown();
        ThingDrawTest::TearDown();
    }

    // The type need not exist in the data: 99 serves as an outfit that a creature refuses.
    static Outfit lookType(uint16_t type)
    {
        Outfit outfit;
        outfit.category = ThingCategoryCreature;
        outfit.type = type;
        return outfit;
    }
    static std::vector<Rect> drawnRects(const UIWidgetPtr& widget)
    {
        std::vector<Rect> rects;
        // The rectangles are in frame coordinates, so the size of the widget does not show in
        // them.
        for (const auto& d : fill([&] { widget->drawSelf(DrawPoolType::ForegroundUI); }, DrawPoolType::ForegroundUI))
            rects.push_back(d.dest);
        return rects;
    }
};

TEST_F(UIThingWidgetTest, ACreatureWidgetFacesSouthOnceItHasACreature)
{
    const auto widget = UICreature::create();
    EXPECT_EQ(widget->getDirection(), Qel::InvalidDirection);
    EXPECT_EQ(widget->getCreatureSize(), 0);
    EXPECT_TRUE(widget->isCentered());
    EXPECT_FALSE(widget->isDraggable());

    // A widget without a creature makes one for the outfit, and it faces south.
    widget->setOutfit(lookType(1));
    ASSERT_TRUE(widget->getCreature());
    EXPECT_EQ(widget->getDirection(), Qel::South);
    EXPECT_EQ(widget->getCreature()->getOutfit().type, 1);

    widget->setCreature(nullptr);
    EXPECT_EQ(widget->getDirection(), Qel::InvalidDirection);
}

TEST_F(UIThingWidgetTest, StyleColoursSetIndexAndColourAndTheDirectionWaitsForTheNextOutfit)
{
    const auto widget = UICreature::create();
    // The head index also sets the colour looked up for it. Direction 3 is west, but for now the
    // widget alone keeps it. The creature gets it with the next setOutfit, even when that hands
    // over the same outfit.
    widget->applyStyle(uitest::parseStyle("C\n  outfit-id: 1\n  outfit-head: 94\n  outfit-direction: 3\n"));
    const CreaturePtr& creature = widget->getCreature();
    ASSERT_TRUE(creature) << m_log.all();
    EXPECT_EQ(creature->getOutfit().head, 94);
    EXPECT_EQ(creature->getOutfit().headColor, getOutfitColor(94));
    EXPECT_EQ(widget->getOutfit().head, 94);
    EXPECT_EQ(creature->getDirection(), Qel::South) << "the creature held is not told";
    widget->setOutfit(widget->getOutfit());
    EXPECT_EQ(creature->getDirection(), Qel::West);

    // The widget's own attributes come before the base style's, so its size gives way to "width".
    widget->applyStyle(uitest::parseStyle("C\n  creature-size: 20\n  width: 50\n  creature-center: false\n"));
    EXPECT_EQ(widget->getCreatureSize(), 20);
    EXPECT_EQ(widget->getRect().width(), 50);
    // The creature size first made the widget 20 x 20, and "width" then changed the one side to
    // 50.
    EXPECT_EQ(widget->getRect().height(), 20);
    EXPECT_FALSE(widget->isCentered());
}

TEST_F(UIThingWidgetTest, DrawingPutsBackTheWidgetsOutfitAndImageColour)
{
    const auto creature = Creature::create();
    creature->setOutfit(lookType(1), false);
    creature->setDirection(Qel::East);
    const auto widget = UICreature::create();
    widget->setRect(Rect(0, 0, 64, 64));
    // The widget takes over the direction and the outfit of the creature it is given.
    widget->setCreature(creature);
    EXPECT_EQ(widget->getDirection(), Qel::East);
    EXPECT_EQ(widget->getOutfit().type, 1);

    Outfit dressed = lookType(1);
    dressed.addons = 1;
    // The creature changes without the widget being told. The widget still holds the outfit with
    // addons 0, and drawing sets that on the creature again.
    creature->setOutfit(dressed, false);
    widget->setImageColor(Red);
    drawnRects(widget);
    EXPECT_EQ(creature->getOutfit().addons, 0);
    EXPECT_EQ(creature->getDrawColor(), Red);
}

TEST_F(UIThingWidgetTest, ACreatureIsDrawnIntoATwoTileFrameReleasedIntoItsRect)
{
    const auto widget = UICreature::create();
    widget->setRect(Rect(0, 0, 64, 64));
    widget->setOutfit(lookType(1));
    // Centred: the 32-pixel outfit sits in the middle of the 64-pixel frame.
    EXPECT_THAT(drawnRects(widget), ElementsAre(Rect(16, 16, 32, 32)));
    EXPECT_EQ(redBounds(redPixels(widget)), Rect(16, 16, 32, 32));
    // Without centring, the outfit sits in the bottom right tile of the frame.
    widget->setCenter(false);
    EXPECT_THAT(drawnRects(widget), ElementsAre(Rect(32, 32, 32, 32)));

    // A creature size releases the frame into that square at the top-left: half the scale.
    widget->setCenter(true);
    widget->setCreatureSize(32);
    // Setting the creature size can resize the widget as well, so the 64 x 64 rectangle is set
    // again. The 64-pixel frame then shrinks to 32, which turns 16 into 8 and 32 into 16.
    widget->setRect(Rect(0, 0, 64, 64));
    EXPECT_EQ(redBounds(redPixels(widget)), Rect(8, 8, 16, 16));

    // A marked creature adds its silhouette.
    widget->getCreature()->setMarked("#00FF00");
    EXPECT_EQ(drawnRects(widget).size(), 2u);
}

TEST_F(UIThingWidgetTest, TheImageColourTintsAndFadesTheDrawnCreature)
{
    const auto widget = UICreature::create();
    widget->setRect(Rect(0, 0, 64, 64));
    widget->setOutfit(lookType(1));
    const auto centre = [&] {
        const std::vector<uint8_t> rgba = widgetpixels::screenPixels(widget);
        // Pixel (32, 32) lies inside the drawn range of 16 to 47. The pixels are stored row by
        // row, four bytes each.
        const std::size_t at = (32 * std::size_t(widgetpixels::Side) + 32) * 4;
        return std::array<int, 3>{rgba[at], rgba[at + 1], rgba[at + 2]};
    };
    const std::array<int, 3> plain = centre();
    EXPECT_NEAR(plain[0], 200, 3);

    // Half red: the red channel halves, the others stay.
    widget->setImageColor(Color(128, 255, 255));
    // The red value should be about 200 x 128 / 255, which is 100.
    std::array<int, 3> tinted = centre();
    EXPECT_NEAR(tinted[0], 100, 4);
    EXPECT_NEAR(tinted[1], plain[1], 3);
    // Half transparent: the creature shows the black behind it.
    widget->setImageColor(Color(255, 255, 255, 128));
    // Blended over black, the red would be near 100. The wide bounds only tell it apart from
    // opaque and from invisible.
    EXPECT_LT(centre()[0], 160);
    EXPECT_GT(centre()[0], 20);
    // Transparent: nothing is seen.
    widget->setImageColor(Color(255, 255, 255, 0));
    EXPECT_EQ(centre()[0], 0);
}

TEST_F(UIThingWidgetTest, WithoutTheCropSizeTheCreatureIsCentredByItsFullSize)
{
    const auto widget = UICreature::create();
    widget->setRect(Rect(0, 0, 64, 64));
    widget->setOutfit(lookType(2));
    // With the crop the size is one tile, though the data gives 64 pixels.
    ASSERT_EQ(widget->getCreature()->getExactSize(), 32);
    // Cropped, the one drawn tile is centred; by its full 64 pixels it sits 16 pixels further on.
    const Rect cropped = redBounds(redPixels(widget));
    // A size of 64 fills the whole frame, so centring shifts nothing and the tile stays at (32,
    // 32).
    g_gameConfig.setUseCropSizeForUIDraw(false);
    const Rect full = redBounds(redPixels(widget));
    ASSERT_TRUE(cropped.isValid());
    EXPECT_EQ(full, cropped.translated(Point(16, 16)));
    EXPECT_EQ(cropped, Rect(16, 16, 32, 32));
}

TEST_F(UIThingWidgetTest, AnOutfitTheCreatureRefusedIsNotHandedOverEveryFrame)
{
    const auto widget = UICreature::create();
    widget->setRect(Rect(0, 0, 64, 64));
    widget->setOutfit(lookType(1));
    // The creature keeps type 1 while the widget holds on to type 99, so the two outfits differ at
    // every following draw.
    widget->setOutfit(lookType(99));
    // Drops what was logged up to here, so that the three frames alone are checked.
    m_log.restart();
    for (int frame = 0; frame < 3; ++frame) drawnRects(widget);
    EXPECT_TRUE(m_log.empty()) << m_log.all();
    EXPECT_EQ(widget->getCreature()->getOutfit().type, 1);

    // Once the creature's outfit changes, the widget's is tried again.
    Outfit other = lookType(1);
    other.addons = 1;
    widget->getCreature()->setOutfit(other, false);
    m_log.restart();
    drawnRects(widget);
    // The message shows that drawing handed type 99 to the creature once more.
    EXPECT_TRUE(m_log.contains("Invalid thing type for creature"));
}

TEST_F(UIThingWidgetTest, EffectAndMissileIdRules)
{
    const auto effect = UIEffect::create();
    EXPECT_TRUE(effect->isDraggable());
    EXPECT_EQ(effect->getEffectId(), 0);
    effect->setEffectId(2);
    ASSERT_TRUE(effect->getEffect());
    effect->setEffectId(99);
    EXPECT_EQ(effect->getEffectId(), 2) << "an id beyond the effect types is ignored";
    // An id of 0 is accepted and removes the effect, unlike one that is too high.
    effect->setEffectId(0);
    EXPECT_FALSE(effect->getEffect());

    const auto missile = UIMissile::create();
    EXPECT_TRUE(missile->isDraggable());
    EXPECT_EQ(missile->getDirection(), Qel::InvalidDirection);
    missile->setMissileId(1);
    EXPECT_EQ(missile->getMissileId(), 1);
    // An effect keeps its id in this case; a missile widget keeps its missile, but with id 0 and
    // facing south.
    missile->setMissileId(99);
    ASSERT_TRUE(missile->getMissile());
    EXPECT_EQ(missile->getMissileId(), 0) << "an id beyond the missile types becomes 0";
    EXPECT_EQ(missile->getDirection(), Qel::South);

    // Direction 1 is east and replaces the south left from before.
    missile->applyStyle(uitest::parseStyle("M\n  missile-id: 1\n  direction: 1\n  virtual: true\n"));
    EXPECT_EQ(missile->getMissileId(), 1);
    EXPECT_EQ(missile->getDirection(), Qel::East);
    EXPECT_TRUE(missile->isVirtual());
    missile->clearMissile();
    EXPECT_EQ(missile->getMissileId(), 0);
}

TEST_F(UIThingWidgetTest, AHeldEffectTakesTheShaderNameOnlyFromSetShader)
{
    const auto widget = UIEffect::create();
    widget->setShader("glow");
    widget->setEffectId(1);
    EXPECT_TRUE(widget->hasShader()) << "a made effect takes the name";

    const auto effect = Effect::create();
    effect->setId(1);
    // An effect handed in from outside does not get the name stored earlier. Calling setShader
    // again puts the shader on the effect itself, as its shader id shows.
    widget->setEffect(effect);
    EXPECT_FALSE(widget->hasShader());
    widget->setShader("glow");
    EXPECT_TRUE(widget->hasShader());
    EXPECT_EQ(effect->getShaderId(), g_shaders.getShader("glow")->getId());
}

TEST_F(UIThingWidgetTest, ALargeEffectIsDrawnIntoAFrameOfItsSizeAndScaledIntoTheWidget)
{
    const auto widget = UIEffect::create();
    // The frame takes its size from the effect, 64 pixels, and the widget is half of that, so the
    // red area comes out at 32.
    widget->setRect(Rect(0, 0, 32, 32));
    widget->setEffectId(2);
    // The whole 64 x 64 effect lies inside the frame.
    EXPECT_THAT(drawnRects(widget), ElementsAre(Rect(0, 0, 64, 64)));
    EXPECT_EQ(redBounds(redPixels(widget)), Rect(0, 0, 32, 32));

    widget->setEffectId(1);
    // Now the frame is a single tile and the widget twice as large, so the sprite doubles.
    widget->setRect(Rect(0, 0, 64, 64));
    EXPECT_THAT(drawnRects(widget), ElementsAre(Rect(0, 0, 32, 32)));
    EXPECT_EQ(redBounds(redPixels(widget)), Rect(0, 0, 64, 64)) << "a sprite scaled up";

    widget->setEffectVisible(false);
    EXPECT_TRUE(drawnRects(widget).empty());
    // The style makes the effect visible again and switches to effect 2, which brings the 64-pixel
    // frame back.
    widget->applyStyle(uitest::parseStyle("E\n  effect-visible: true\n  effect-id: 2\n"));
    EXPECT_THAT(drawnRects(widget), ElementsAre(Rect(0, 0, 64, 64)));

    // A missile is handled alike: a one-tile frame inside a 64-pixel widget, and nothing drawn
    // while it is set invisible.
    const auto missile = UIMissile::create();
    missile->setRect(Rect(0, 0, 64, 64));
    missile->setMissileId(1);
    EXPECT_THAT(drawnRects(missile), ElementsAre(Rect(0, 0, 32, 32)));
    missile->setMissileVisible(false);
    EXPECT_TRUE(drawnRects(missile).empty());
}

} // namespace
