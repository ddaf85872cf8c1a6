/*
 * Checks what an item draws by filling the light draw pool and reading back the quads it
 * publishes. The fixture writes a small sprite file and thing file and loads them. A test hands
 * its draw calls as a closure to commands(), which returns one entry per quad in draw order;
 * corners() cuts that down to positions. Count, order, position, shader and transform are then
 * compared, while the light test reads the sources gathered in a LightView. Effects, particles and
 * shaders sit in global managers, which are emptied after use.
 */
#include <gmock/gmock.h>

#include "client/appearance/attachedeffect.h"
#include "client/appearance/attachedeffectmanager.h"
#include "client/thingdrawfixture.h"
#include "client/world/item.h"
#include "framework/core/eventdispatcher.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/particles/particleeffect.h"
#include "framework/graphics/particles/particlemanager.h"
#include "framework/graphics/particles/particlesystem.h"
#include "framework/graphics/shadermanager.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Item 100: one solid sprite; effect 1: one solid sprite of another colour.
class ItemDrawTest : public ThingDrawTest
{
protected:
    void SetUp() override
    {
        ThingDrawTest::SetUp();
        g_dispatcher.init(2);
        // The attach events push both.
        g_lua.registerClass<AttachedEffect>();
        g_lua.registerClass<Item>();
        // Sprite ids count from 1, so the item group's 1 is the first colour and the effect
        // group's 2 the second.
        writeSprites({{200, 10, 10, 255}, {10, 200, 10, 255}});
        assets::DatGroup itemGroup;
        itemGroup.sprites = {1};
        assets::DatGroup effectGroup;
        effectGroup.sprites = {2};
        std::array<std::vector<assets::DatThing>, 4> things;
        // A light of intensity 5 and colour 180 (the light attribute is 22 from version 1000 on).
        things[ThingCategoryItem] = {thing(itemGroup, assets::attrU16s(22, {5, 180}))};
        things[ThingCategoryEffect] = {thing(effectGroup)};
        useLayout(assets::DatLayout{});
        // The file is built with the same default layout that useLayout() was given, so writer and
        // reader agree. A failed load is fatal in SetUp, and the test body is then not run.
        ASSERT_TRUE(loadDat(assets::datFile(1, things, assets::DatLayout{}))) << m_log.all();
    }
    void TearDown() override
    {
        // The effects go first, then a last poll runs what is still queued while the dispatcher is
        // up. The base fixture is taken down last, the reverse of SetUp.
        g_attachedEffects.clear();
        g_dispatcher.poll();
        g_dispatcher.shutdown();
        ThingDrawTest::TearDown();
    }

    struct Command
    {
        // Taken from the raw vertices, before the transform: a quad moved by a transform shows
        // that in translation, not here.
        Point topLeft;
        const PainterShaderProgram* shader;
        // The translation of the command's transform.
        Point translation;
    };
    // Every quad one fill of the light pool published, with the program it is drawn with.
    static std::vector<Command> commands(const std::function<void()>& draw)
    {
        DrawPool* pool = g_drawPool.get(DrawPoolType::Light);
        pool->repaint();
        g_drawPool.preDraw(DrawPoolType::Light, draw);
        std::vector<Command> out;
        for (const DrawObject& object : pool->getPublishedObjects()) {
            if (!object.coords) continue;
            const VertexArray& vertices = object.coords->getVertexArray();
            // A quad is two triangles, six vertices in all, and a vertex is two floats. The second
            // quad starts at vertex 6, so at float 12; a tail of fewer than six vertices is left
            // out.
            for (int quad = 0; quad + 6 <= vertices.vertexCount(); quad += 6) {
                const float* v = vertices.vertices() + quad * 2;
                // The smallest x and y of the six vertices give the top left corner whatever order
                // the triangles list them in.
                float x = v[0], y = v[1];
                for (int i = 1; i < 6; ++i) {
                    x = std::min(x, v[i * 2]);
                    y = std::min(y, v[i * 2 + 1]);
                }
                // Elements 6 and 7 of the nine hold the x and y translation.
                const Matrix3& transform = object.state.transformMatrix;
                out.push_back(
                    {Point(int(x), int(y)), object.state.shaderProgram, Point(int(transform[6]), int(transform[7]))});
            }
        }
        return out;
    }
    static std::vector<Point> corners(const std::vector<Command>& drawn)
    {
        std::vector<Point> out;
        for (const auto& command : drawn) out.push_back(command.topLeft);
        return out;
    }
    static AttachedEffectPtr effect(bool onTop, const Point& offset)
    {
        AttachedEffectPtr made = AttachedEffect::create(1, ThingCategoryEffect);
        made->setOnTop(onTop);
        made->setOffset(int16_t(offset.x), int16_t(offset.y));
        return made;
    }

    static const PainterShaderProgram* replaceColor() { return g_painter->getReplaceColorProgram().get(); }
    const Point m_dest{100, 100};
};

// A mark adds a second pass over the sprite at the same point, so one quad becomes two, and the
// second alone uses the replace colour program.
TEST_F(ItemDrawTest, AMarkedItemIsPaintedOverInTheReplaceColourProgram)
{
    const auto item = Item::create(100);
    const auto plain = commands([&] { item->draw(m_dest); });
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_NE(plain[0].shader, replaceColor());

    item->setMarked("#ff0000");
    const auto marked = commands([&] { item->draw(m_dest); });
    ASSERT_EQ(marked.size(), 2u);
    EXPECT_EQ(marked[0].topLeft, marked[1].topLeft);
    EXPECT_NE(marked[0].shader, replaceColor());
    EXPECT_EQ(marked[1].shader, replaceColor());

    item->setMarked("white");
    item->setHighlight("yellow");
    const auto highlighted = commands([&] { item->draw(m_dest); });
    ASSERT_EQ(highlighted.size(), 2u);
    EXPECT_EQ(highlighted[1].shader, replaceColor());
}

TEST_F(ItemDrawTest, NothingOfAHiddenOrInvisibleItemIsDrawn)
{
    const auto hidden = Item::create(100);
    const AttachedEffectPtr hider = AttachedEffect::create(1, ThingCategoryEffect);
    hider->setHideOwner(true);
    hidden->attachEffect(hider);
    EXPECT_THAT(commands([&] { hidden->draw(m_dest); }), IsEmpty());

    const auto invisible = Item::create(100);
    invisible->setColor(Color(255, 255, 255, 0));
    EXPECT_THAT(commands([&] { invisible->draw(m_dest); }), IsEmpty());
    EXPECT_THAT(commands([&] { Item::create(0)->draw(m_dest); }), IsEmpty());
}

TEST_F(ItemDrawTest, EffectsDrawBehindAndOnTopOfTheSprite)
{
    const auto item = Item::create(100);
    // Attached in the opposite order to the one expected below, which shows that the on-top flag
    // decides the order and not the attaching.
    item->attachEffect(effect(true, Point(-4, 0)));
    item->attachEffect(effect(false, Point(-8, 0)));
    const auto drawn = corners(commands([&] { item->draw(m_dest); }));
    ASSERT_EQ(drawn.size(), 3u);
    // The effect behind comes first, so the sprite is second. Measuring from it makes the check
    // independent of where the sprite itself lands. Offsets are subtracted: -8 gives +8 and -4
    // gives +4.
    const Point sprite = drawn[1];
    // Offsets move the effects up and to the left of the owner's point.
    EXPECT_THAT(drawn, ElementsAre(sprite + Point(8, 0), sprite, sprite + Point(4, 0)));

    // The marked pass paints the sprite only.
    item->setMarked("#00ff00");
    // The three quads from before plus one repainted sprite; repainting the effects as well would
    // give six.
    EXPECT_EQ(commands([&] { item->draw(m_dest); }).size(), 4u);
}

TEST_F(ItemDrawTest, EffectsThatFollowTheOwnerDrawAtTheOwnersPoint)
{
    const auto item = Item::create(100);
    const AttachedEffectPtr following = effect(true, Point(0, 0));
    following->setFollowOwner(true);
    item->attachEffect(following);
    item->attachEffect(effect(true, Point(0, 0)));
    // The first point places ordinary effects, the second the ones that follow the owner. The
    // follower was attached first and is drawn from x 100, the other from x 200, hence the
    // difference of 100.
    const auto drawn = corners(commands([&] { item->drawAttachedEffect(Point(200, 100), m_dest, nullptr, true); }));
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[1] - drawn[0], Point(100, 0));
}

TEST_F(ItemDrawTest, ParticlesDrawUnderATransformMovedToTheItem)
{
    // With velocity, acceleration and radius at 0 the single particle stays at the emitter's
    // origin, so it is the transform that places it on the item.
    testing_fs::writeText(m_dir / "sparks.klps",
                          "Particle\n  name: p\n  size: 6 4\n  duration: 10\n  velocity: 0\n  acceleration: 0\n"
                          "  position-radius: 0\n  colors: #ff0000\nEffect\n  name: sparks\n  System\n    Emitter\n"
                          "      particle-type: p\n      burst-count: 1\n      position: 0 0\n");
    ASSERT_TRUE(g_particles.importParticle("/sparks"));
    const auto item = Item::create(100);
    item->attachParticleEffect("sparks");
    ASSERT_EQ(g_particles.getEffects().size(), 1u);
    ParticleSystem& system = *g_particles.getEffects().front()->getSystems().front();
    // A few steps: in float seconds the test clock's time is too coarse for one.
    system.update(system.getLastUpdateTime() + 4 * particles::Step);
    ASSERT_EQ(system.getParticles().size(), 1u);

    const auto drawn = commands([&] {
        item->draw(Point(40, 20));
        // A plain rectangle drawn after the item as a probe: it would carry the (40, 20) too if
        // the item left its transform in place.
        g_drawPool.addFilledRect(Rect(0, 0, 4, 4), Color::green);
    });
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].translation, Point(0, 0)) << "the sprite";
    EXPECT_EQ(drawn[1].translation, Point(40, 20)) << "the particle";
    EXPECT_EQ(drawn[2].translation, Point(0, 0)) << "the transform is popped again";
    g_particles.terminate();
}

TEST_F(ItemDrawTest, TheItemsShaderIsBoundForItsSpriteOnly)
{
    g_shaders.createShader("item glow", false);
    // Polled before the name is looked up, so that work queued on the main dispatcher has run by
    // then.
    g_mainDispatcher.poll();
    const auto item = Item::create(100);
    item->setShader("item glow");
    ASSERT_NE(item->getShaderId(), 0);
    const PainterShaderProgram* glow = g_shaders.getShader("item glow").get();
    item->attachEffect(effect(true, Point(0, 0)));

    const auto drawn = commands([&] { item->draw(m_dest); });
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].shader, glow);
    EXPECT_NE(drawn[1].shader, glow) << "reset before the effects on top";

    item->setShader("");
    EXPECT_EQ(item->getShaderId(), 0);
    g_shaders.clear();
}

TEST_F(ItemDrawTest, LightsComeFromTheTypeAndTheEffects)
{
    const auto item = Item::create(100);
    AttachedEffectPtr lit = effect(false, Point(0, 0));
    lit->setLight({7, 90});
    item->attachEffect(lit);
    LightView lightView;
    lightView.setInUse(true);
    commands([&] { item->drawLight(m_dest, &lightView); });
    // The type's own light, 5 and 180 from SetUp, comes first in the sources and the attached
    // effect's 7 and 90 second.
    ASSERT_EQ(lightView.getSources().size(), 2u);
    EXPECT_EQ(lightView.getSources()[0].intensity, 5);
    EXPECT_EQ(lightView.getSources()[0].color, 180);
    EXPECT_EQ(lightView.getSources()[1].intensity, 7);
    EXPECT_EQ(lightView.getSources()[1].color, 90);
    EXPECT_THAT(commands([&] { item->drawLight(m_dest, &lightView); }), IsEmpty()) << "lights only";
    // A null view has to be accepted; that the call returns is the whole check.
    item->drawLight(m_dest, nullptr);
}

} // namespace
