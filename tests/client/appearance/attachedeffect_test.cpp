/*
 * Tests attached effects from their setters to their registry, by drawing them and reading back
 * where the rectangles and lights landed. The fixture loads a small effect type, setNow moves a
 * simulated clock, and drawAt turns a draw into corner points. Phases, loops, bounces and moves
 * depend on that clock, so each test sets the time before it creates, moves or draws an effect
 * whose timing matters. Registry tests compare the exact error lines held in m_log. The registry
 * is global, so the fixture empties it after each test.
 */
#include <gmock/gmock.h>

#include <limits>

#include "client/appearance/attachedeffect.h"
#include "client/appearance/attachedeffectmanager.h"
#include "client/thingdrawfixture.h"
#include "framework/core/position.h"
#include "framework/graphics/texture.h"

using testing::ElementsAre;

namespace {

class AttachedEffectTest : public ThingDrawTest
{
protected:
    void SetUp() override
    {
        ThingDrawTest::SetUp();
        // Effect 1: three phases of one solid sprite each, 75 ms per phase at speed 1.
        writeSprites(std::vector<assets::Rgba>(3, {40, 50, 60, 255}));
        assets::DatGroup group;
        group.phases = 3;
        group.sprites = {1, 2, 3};
        m_type = load(ThingCategoryEffect, {thing(group)});
        // A fatal failure in SetUp keeps the test body from running, so the tests may rely on the
        // type being loaded.
        ASSERT_TRUE(m_type) << m_log.all();
    }
    void TearDown() override
    {
        // Ids left in the global registry would make a later test's registration fail as already
        // taken.
        g_attachedEffects.clear();
        ThingDrawTest::TearDown();
    }

    // The top-left corners the effect's draws placed, in one pass of the light pool.
    static std::vector<Point> drawAt(const AttachedEffectPtr& effect, bool onTop = false)
    {
        std::vector<Point> corners;
        // fill runs the draw and returns the rectangles it queued. An empty result means that the
        // effect drew nothing in this pass, which the loop test uses as a yes or no.
        for (const Drawn& drawn : fill([&] { effect->draw(Point(100, 100), onTop, nullptr); }))
            corners.push_back(drawn.dest.topLeft());
        return corners;
    }

    ThingTypePtr m_type;
};

TEST_F(AttachedEffectTest, SettersKeepTheirRanges)
{
    const AttachedEffectPtr effect = AttachedEffect::create(1, ThingCategoryEffect);
    ASSERT_TRUE(effect);
    effect->setDirection(9);
    // A direction past the last of the eight is clamped to 7.
    EXPECT_EQ(effect->getDirection(), 7);
    const struct
    {
        float set;
        // The readings fit hundredths that wrap at 256: 3.0 is 300, and 300 - 256 = 44 gives 0.44;
        // -1.0 is -100, and -100 + 256 = 156 gives 1.56. Half a hundredth is cut to 0, and
        // infinity reads as 0.
        float read;
    } speeds[] = {
        {1.5f, 1.5f}, {3.0f, 0.44f}, {0.005f, 0.0f}, {-1.0f, 1.56f}, {std::numeric_limits<float>::infinity(), 0.0f}};
    for (const auto& row : speeds) {
        effect->setSpeed(row.set);
        EXPECT_FLOAT_EQ(effect->getSpeed(), row.read) << row.set;
        effect->setOpacity(row.set);
        EXPECT_FLOAT_EQ(effect->getOpacity(), row.read) << row.set;
    }
    // Speed 0 holds an animator-less effect at phase 0.
    setNow(Start + 100);
    EXPECT_EQ(effect->getCurrentAnimationPhase(), 0);
    effect->setSpeed(1.0f);
    // At 100 ms the second phase of 75 ms is running. Reaching phase 1 at once shows that speed 0
    // did not stop the effect's timer.
    EXPECT_EQ(effect->getCurrentAnimationPhase(), 1);

    // Unlike setDirection, these setters ignore a direction out of range. Checking all eight slots
    // shows that the value was neither clamped nor wrapped into one of them.
    effect->setOnTopByDir(8, true);
    effect->setDirOffset(200, 5, 5, true);
    for (uint8_t direction = 0; direction < 8; ++direction) {
        EXPECT_FALSE(effect->getDirectionOffset(direction).onTop) << int(direction);
        EXPECT_EQ(effect->getDirectionOffset(direction).x, 0) << int(direction);
    }
}

TEST_F(AttachedEffectTest, AnimateAlwaysOutfitsStepWithTheClock)
{
    // Creature 1: four phases, animate-always (attribute 28 from client version 1000 on), no animator.
    assets::DatGroup group;
    group.phases = 4;
    // The fixture wrote three sprites only, so the fourth phase uses sprite 1 again.
    group.sprites = {1, 2, 3, 1};
    ASSERT_TRUE(load(ThingCategoryCreature, {thing(group, assets::attr(28))})) << m_log.all();
    // Made off the second: the phase follows the clock, not the effect's own timer.
    setNow(Start - 123);
    const AttachedEffectPtr effect = AttachedEffect::create(1, ThingCategoryCreature);
    ASSERT_TRUE(effect);
    // At speed 1 every phase lasts 250 ms, counted from the clock's whole seconds; speed 2 halves it.
    const struct
    {
        float speed;
        int64_t at;
        // At 999 ms, 999 / 250 gives phase 3, and the next whole second starts over at 0. With
        // speed 2 a phase lasts 125 ms, so 500 ms is four phases on and back at 0.
        int phase;
    } rows[] = {{1.0f, 0, 0},    {1.0f, 249, 0}, {1.0f, 250, 1}, {1.0f, 999, 3},
                {1.0f, 1000, 0}, {2.0f, 125, 1}, {2.0f, 500, 0}};
    for (const auto& row : rows) {
        // One effect serves all rows although the clock jumps back from 1000 to 125 ms; that works
        // because the phase comes from the clock alone.
        effect->setSpeed(row.speed);
        setNow(Start + row.at);
        EXPECT_EQ(effect->getCurrentAnimationPhase(), row.phase) << "speed " << row.speed << " at " << row.at;
    }
}

TEST_F(AttachedEffectTest, AnAnimateAlwaysOutfitPlaysItsMovingGroup)
{
    ASSERT_TRUE(
        loadOne(assets::animateAlwaysOutfit(), ThingCategoryCreature, assets::DatLayout{1100, false, true, true}))
        << m_log.all();
    const AttachedEffectPtr effect = AttachedEffect::create(1, ThingCategoryCreature);
    ASSERT_TRUE(effect);
    std::vector<int> phases;
    // The samples lie on both sides of the step at 100 ms. Phase 0 is the idle picture, so the
    // moving phases count from 1.
    for (int64_t at : {0, 99, 100, 199}) {
        setNow(Start + at);
        phases.push_back(effect->getCurrentAnimationPhase());
    }
    EXPECT_EQ(phases, (std::vector<int>{1, 1, 2, 2})) << "the moving phases follow the idle one";
}

TEST_F(AttachedEffectTest, LoopsEndAtTheReturnToPhaseZero)
{
    // Phases 0, 1, 2 at 0, 75 and 150 ms; at 150 the timer restarts, so 160 ms is phase 0 again.
    const int64_t times[] = {0, 75, 150, 160, 235};
    const struct
    {
        int8_t loop;
        // Rectangles per sample. With one loop, the draw at 160 ms finds the return to phase 0,
        // takes the loop down to 0 and places nothing, while the sample at 235 ms draws again. A
        // loop of 0 ends up as -1 and draws at every sample, just like -1 itself.
        std::vector<std::size_t> drawn;
        int8_t after;
    } cases[] = {{1, {1, 1, 1, 0, 1}, 0}, {-1, {1, 1, 1, 1, 1}, -1}, {0, {1, 1, 1, 1, 1}, -1}};
    for (const auto& c : cases) {
        // The clock goes back before the effect is created, because its timer starts at creation.
        setNow(Start);
        const AttachedEffectPtr effect = AttachedEffect::create(1, ThingCategoryEffect);
        effect->setLoop(c.loop);
        std::vector<std::size_t> drawn;
        for (const int64_t t : times) {
            setNow(Start + t);
            drawn.push_back(drawAt(effect).size());
        }
        EXPECT_EQ(drawn, c.drawn) << "loop " << int(c.loop);
        EXPECT_EQ(effect->getLoop(), c.after) << "loop " << int(c.loop);
    }

    // The light pass of the same frame sees the same return and does not count it again.
    setNow(Start);
    const AttachedEffectPtr twice = AttachedEffect::create(1, ThingCategoryEffect);
    twice->setLoop(2);
    LightView light;
    light.setInUse(true);
    for (const int64_t t : times) {
        setNow(Start + t);
        drawAt(twice);
        // There is one return among the samples, at 160 ms. Counting it in both passes would take
        // the loop from 2 to 0 instead of 1.
        twice->drawLight(Point(0, 0), &light);
    }
    EXPECT_EQ(twice->getLoop(), 1);
}

TEST_F(AttachedEffectTest, OffsetsPickThePassAndMovesBounceAndLight)
{
    const AttachedEffectPtr effect = AttachedEffect::create(1, ThingCategoryEffect);
    // Pattern x is the direction, and the effect has one pattern.
    effect->setDirection(0);
    // Offsets are subtracted from the destination: 100 - 4 = 96 and 100 + 6 = 106. The last
    // argument moves this direction to the on-top pass.
    effect->setDirOffset(0, 4, -6, true);
    EXPECT_TRUE(drawAt(effect, false).empty()) << "drawn after the owner only";
    EXPECT_THAT(drawAt(effect, true), ElementsAre(Point(96, 106)));

    // A bounce of 0 to 10 at 1000 ms per 100 steps lifts up and left and comes back in 200 ms.
    effect->setOffset(0, 0);
    // Back to the pass that drawAt uses by default; otherwise the draws below would come out
    // empty.
    effect->setOnTop(false);
    effect->setBounce(0, 10, 1000);
    std::vector<int> lifts;
    for (const int64_t t : {0, 50, 100, 150, 200}) {
        setNow(Start + t);
        const auto corners = drawAt(effect);
        ASSERT_EQ(corners.size(), 1u);
        EXPECT_EQ(corners[0].x, corners[0].y);
        // At 10 ms per step, 50 ms lifts by 5 and 100 ms by the full 10; then the lift shrinks
        // again.
        lifts.push_back(100 - corners[0].x);
    }
    EXPECT_EQ(lifts, (std::vector<int>{0, 5, 10, 5, 0}));

    // A move of one tile east: at once without a duration, half way after half of it.
    effect->setBounce(0, 0, 0);
    effect->move(Position(100, 100, 7), Position(101, 100, 7));
    EXPECT_THAT(drawAt(effect), ElementsAre(Point(132, 100)));
    effect->setDuration(100);
    effect->move(Position(100, 100, 7), Position(101, 100, 7));
    // The bounce loop left the clock at 200 ms, when this move began. At 250 ms half of its 100 ms
    // has passed, so the effect stands 16 of 32 pixels along.
    setNow(Start + 250);
    EXPECT_THAT(drawAt(effect), ElementsAre(Point(116, 100)));

    // The effect's own light is added at dest, also when only the light is drawn.
    LightView light;
    light.setInUse(true);
    effect->setLight(Light{7, 30});
    // The clock is still half way through the move, yet the light is expected at the bare point,
    // without the 16 pixels.
    effect->drawLight(Point(5, 6), &light);
    ASSERT_EQ(light.getSources().size(), 1u);
    EXPECT_EQ(light.getSources()[0].pos, Point(5, 6));
}

TEST_F(AttachedEffectTest, ImagesPulsesFadesAndChildren)
{
    write("images/glow.png", assets::png(2, 2, std::vector<assets::Rgba>(4, {1, 2, 3, 255})));
    ASSERT_TRUE(g_attachedEffects.registerByImage(5, "glow", "/images/glow", true));
    const AttachedEffectPtr image = g_attachedEffects.getById(5);
    ASSERT_TRUE(image);
    auto drawn = fill([&] { image->draw(Point(10, 20), false, nullptr); });
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].dest, Rect(10, 20, 2, 2)) << "the image's own size";
    // An explicit size replaces the image's own, and this same clone keeps it when it becomes a
    // child below.
    image->setSize(Size(12, 6));
    drawn = fill([&] { image->draw(Point(10, 20), false, nullptr); });
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].dest, Rect(10, 20, 12, 6));

    // A pulse of 0 to 100 peaks at 100 ms: the scale factor is 1 + 1 there, and 1 again after.
    const AttachedEffectPtr effect = AttachedEffect::create(1, ThingCategoryEffect);
    effect->setPulse(0, 100, 100);
    effect->setFade(0, 50, 100);
    effect->attachEffect(image);
    setNow(Start + 100);
    float scaleAfter = 0;
    float opacityAfter = 0;
    drawn = fill([&] {
        effect->draw(Point(100, 100), false, nullptr);
        // Read inside the callback, right after the draw, to see what the effect leaves in the
        // pool. A scale or opacity left behind would change whatever is drawn next.
        scaleAfter = g_drawPool.getCurrentPool()->getScaleFactor();
        opacityAfter = g_drawPool.getCurrentPool()->getCurrentState().opacity;
    });
    ASSERT_EQ(drawn.size(), 2u) << "the effect and its child";
    EXPECT_EQ(drawn[0].dest.size(), Size(64, 64));
    // The child stays 12 x 6 at the parent's point: the parent's pulse doubles its own 32 x 32
    // sprite but not the child.
    EXPECT_EQ(drawn[1].dest, Rect(100, 100, 12, 6));
    EXPECT_FLOAT_EQ(scaleAfter, 1.0f);
    EXPECT_FLOAT_EQ(opacityAfter, 1.0f);
}

TEST_F(AttachedEffectTest, DeepChainsDrawAndReleaseWithoutRecursion)
{
    // Root, then 200,000 empty links each holding the next, then a lit leaf; a second child of
    // the root comes after the whole chain.
    AttachedEffectPtr root = AttachedEffect::create(1, ThingCategoryEffect);
    const AttachedEffectPtr leaf = AttachedEffect::create(1, ThingCategoryEffect);
    const AttachedEffectPtr second = AttachedEffect::create(1, ThingCategoryEffect);
    ASSERT_TRUE(root && leaf && second);
    // Offsets are subtracted, so -7 puts the leaf at x 107 and -9 puts the second child at y 109.
    // Each point therefore tells which effect drew it.
    leaf->setOffset(-7, 0);
    leaf->setLight(Light{7, 30});
    second->setOffset(0, -9);
    AttachedEffectPtr link = root;
    for (int i = 0; i < 200000; ++i) {
        // Made without create(), the link has neither a thing nor an image and adds no rectangle.
        // A draw or destructor that called itself once per link could run out of stack at this
        // depth.
        auto next = std::make_shared<AttachedEffect>();
        link->attachEffect(next);
        link = std::move(next);
    }
    link->attachEffect(leaf);
    root->attachEffect(second);
    // Drops the extra reference to the last link, so that the chain is held from the root alone.
    link.reset();

    EXPECT_THAT(drawAt(root), ElementsAre(Point(100, 100), Point(107, 100), Point(100, 109)))
        << "each child after its parent, a whole branch before the next";
    LightView light;
    light.setInUse(true);
    root->drawLight(Point(5, 6), &light);
    ASSERT_EQ(light.getSources().size(), 1u);
    // The light is taken from the far end of the chain but lies at the root's point, without the
    // leaf's offset of -7.
    EXPECT_EQ(light.getSources()[0].pos, Point(5, 6));

    // Released from the root: the chain goes without a destructor inside the other, and a
    // link still held elsewhere keeps its own children (and lets them go when it goes).
    const std::weak_ptr<AttachedEffect> firstLink = root->getChildren().front();
    // A strong reference to the second link. Releasing the root must destroy the first link but
    // stop here, with this link's child still attached.
    const AttachedEffectPtr held = root->getChildren().front()->getChildren().front();
    std::weak_ptr<AttachedEffect> watched = root;
    root.reset();
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(firstLink.expired());
    ASSERT_EQ(held->getChildren().size(), 1u);
}

TEST_F(AttachedEffectTest, RegistryAnswersClonesAndLogsItsRefusals)
{
    write("images/glow.png", assets::png(2, 2, std::vector<assets::Rgba>(4, {1, 2, 3, 255})));
    const AttachedEffectPtr image = g_attachedEffects.registerByImage(5, "glow", "/images/glow", true);
    ASSERT_TRUE(image) << m_log.all();
    // The id alone decides: a different name does not help, and images and things share one set of
    // ids, as the third refusal shows.
    EXPECT_FALSE(g_attachedEffects.registerByImage(5, "other", "/images/glow", true));
    EXPECT_FALSE(g_attachedEffects.registerByImage(6, "none", "/images/none", true));
    EXPECT_FALSE(g_attachedEffects.registerByThing(5, "thing", 1, ThingCategoryEffect));
    // Registering does not look the thing up, so id 40 is accepted although it is not loaded. The
    // refusal comes from getById(7) below.
    ASSERT_TRUE(g_attachedEffects.registerByThing(7, "far", 40, ThingCategoryEffect));

    const AttachedEffectPtr clone = g_attachedEffects.getById(5);
    ASSERT_TRUE(clone);
    EXPECT_NE(clone, image);
    EXPECT_EQ(clone->getName(), "glow") << "the first registration stays";
    ASSERT_TRUE(clone->getTexture());
    EXPECT_EQ(clone->getTexture()->getSize(), Size(2, 2));
    EXPECT_FALSE(image->getTexture()) << "only clones load the image";

    // Drops the refusals above, so the list at the end holds exactly the five failures that
    // follow, in call order.
    m_log.restart();
    EXPECT_FALSE(g_attachedEffects.getById(999));
    EXPECT_FALSE(g_attachedEffects.getById(7));
    EXPECT_FALSE(AttachedEffect::create(0, ThingCategoryEffect));
    EXPECT_FALSE(AttachedEffect::create(1, ThingInvalidCategory));
    g_attachedEffects.remove(5);
    EXPECT_FALSE(g_attachedEffects.getById(5));
    EXPECT_THAT(m_log.errors(), ElementsAre("AttachedEffectManager::getById(999): not found.",
                                            "AttachedEffectManager::getById(7): invalid thing with id 40.",
                                            "AttachedEffectManager::getInstance(0, 2): invalid thing with id or "
                                            "category.",
                                            "AttachedEffectManager::getInstance(1, 4): invalid thing with id or "
                                            "category.",
                                            "AttachedEffectManager::getById(5): not found."));
}

TEST_F(AttachedEffectTest, RegistrationTextsNameTheRefusal)
{
    write("images/glow.png", assets::png(2, 2, std::vector<assets::Rgba>(4, {1, 2, 3, 255})));
    g_attachedEffects.registerByImage(5, "glow", "/images/glow", true);
    g_attachedEffects.registerByThing(8, "spark", 1, ThingCategoryEffect);
    m_log.restart();
    // The message carries the name of the refused attempt, "again", not the one registered first.
    g_attachedEffects.registerByImage(5, "again", "/images/glow", false);
    g_attachedEffects.registerByImage(6, "none", "/images/none", true);
    g_attachedEffects.registerByThing(8, "again", 1, ThingCategoryEffect);
    EXPECT_THAT(m_log.errors(),
                ElementsAre("AttachedEffectManager::registerByImage(5, again): has already been registered.",
                            "AttachedEffectManager::registerByImage(6, none): Texture(/images/none) not found.",
                            "AttachedEffectManager::registerByThing(8, again): has already been registered."));
}

} // namespace
