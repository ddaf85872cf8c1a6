/*
 * Drives creatures through their setters and checks the getters together with the script events,
 * which the fixture records as text. The texts include the arguments, which shows what a script
 * receives and whether a setter stayed silent on an unchanged value. Blinking, timed squares and
 * animation phases depend on a clock that the tests move by hand, and some events wait until the
 * dispatcher is polled. Tests that use the global effect or paperdoll managers empty them at the
 * end. The last test uses a game session whose sent messages come back for inspection.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "client/appearance/attachedeffect.h"
#include "client/appearance/attachedeffectmanager.h"
#include "client/appearance/paperdollmanager.h"
#include "client/creaturefixture.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/protocol/protocolgame.h"
#include "client/world/creature.h"
#include "client/world/statictext.h"
#include "framework/net/inputmessage.h"
#include "framework/ui/uiwidget.h"
#include "support/gamesession.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(CreatureTest, NewCreaturesStartWithTheDefaults)
{
    const CreaturePtr creature = Creature::create();
    // 101 lies outside the percent range, so the first real value counts as a change even when it
    // is 100; the health test sees it as the old value in onHealthPercentChange(100, 101).
    EXPECT_EQ(creature->getHealthPercent(), 101);
    EXPECT_EQ(creature->getManaPercent(), 101);
    EXPECT_EQ(creature->getType(), 255);
    EXPECT_EQ(creature->getDirection(), Qel::South);
    EXPECT_EQ(creature->getOutfit().category, Outfit::NoCategory);
    EXPECT_TRUE(creature->isRemoved());
    EXPECT_TRUE(creature->isCreature());
    EXPECT_FALSE(creature->isPlayer());
    EXPECT_TRUE(std::make_shared<Npc>()->isNpc());
    EXPECT_TRUE(std::make_shared<Monster>()->isMonster());
    EXPECT_FALSE(std::make_shared<Monster>()->isNpc());
    EXPECT_THAT(creature->getIcons(), IsEmpty());
    EXPECT_EQ(creature->getText(), "");
    EXPECT_EQ(creature->getLight().color, 215);
    EXPECT_EQ(creature->getLight().intensity, 0);
}

TEST_F(CreatureTest, HealthRaisesChangeAndDeathAndPicksTheBarColour)
{
    const CreaturePtr creature = Creature::create();
    creature->setHealthPercent(100);
    creature->setHealthPercent(100);
    creature->setHealthPercent(0);
    creature->setHealthPercent(0);
    EXPECT_THAT(events(), ElementsAre("onHealthPercentChange(100, 101)", "onHealthPercentChange(0, 100)", "onDeath()"));
    EXPECT_TRUE(creature->isDead());

    // The two rows of each colour are the ends of its band, so a border shifted by one fails a
    // row: 93 still has the top colour and 92 already the next. The 255 shows that values above
    // 100 take the top colour.
    const struct
    {
        uint8_t percent;
        Color color;
    } rows[] = {
        {255, Color(0, 188, 0)},  {93, Color(0, 188, 0)},   {92, Color(80, 161, 80)}, {61, Color(80, 161, 80)},
        {60, Color(161, 161, 0)}, {31, Color(161, 161, 0)}, {30, Color(191, 10, 10)}, {9, Color(191, 10, 10)},
        {8, Color(145, 15, 15)},  {4, Color(145, 15, 15)},  {3, Color(133, 12, 12)},  {1, Color(133, 12, 12)},
    };
    for (const auto& row : rows) {
        creature->setHealthPercent(row.percent);
        EXPECT_EQ(creature->getInformationColor(), row.color) << int(row.percent);
    }
}

TEST_F(CreatureTest, SettersRaiseTheNewThenTheOldValueOnlyOnChange)
{
    const CreaturePtr creature = Creature::create();
    creature->setName("Wolf");
    creature->setName("Wolf");
    creature->setBaseSpeed(100);
    creature->setType(2);
    creature->setSkull(3);
    creature->setShield(4);
    creature->setShield(4);
    creature->setSpeed(120);
    creature->setIcons({{1, 2, 300}, {4, 5, 6}});
    EXPECT_THAT(events(), ElementsAre("onChangeName(Wolf, )", "onBaseSpeedChange(100, 0)", "onTypeChange(2, 255)",
                                      "onSkullChange(3, 0)", "onShieldChange(4, 0)", "onSpeedChange(120, 0)",
                                      "onIconsChange(1, 2, 300)", "onIconsChange(4, 5, 6)"));
    EXPECT_EQ(creature->getName(), "Wolf");
    EXPECT_THAT(creature->getIcons(), ElementsAre(Creature::IconTuple{1, 2, 300}, Creature::IconTuple{4, 5, 6}));

    clearEvents();
    creature->setPosition(Position(5, 6, 7));
    creature->setPosition(Position(5, 6, 7));
    EXPECT_THAT(events(), ElementsAre("onPositionChange((5,6,7), nil)"));
}

TEST_F(CreatureTest, OutfitsInstallTheirTypeOrKeepTheOldLook)
{
    const CreaturePtr creature = Creature::create();
    creature->setId(7);
    Outfit mounted = look(MountedLook);
    // The mount is what makes the second z pattern apply; without one, as at the end of this test,
    // the pattern is 0.
    mounted.mount = Walker;
    creature->setOutfit(mounted, true);
    EXPECT_EQ(creature->getPatternZ(), 1) << "the look has two z patterns";
    EXPECT_EQ(creature->getThingType(), g_things.getRawThingType(MountedLook, ThingCategoryCreature));
    EXPECT_THAT(events(), ElementsAre("onOutfitChange(outfit 2/0, outfit 0/0)"));

    clearEvents();
    LogCapture log;
    creature->setOutfit(look(99), true);
    const auto errors = log.errors();
    // Counts this one message instead of matching the whole log, as the lookup of type 99 may log
    // lines of its own.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "Creature::setOutfit - Invalid thing type for creature 7."), 1)
        << log.all();
    EXPECT_EQ(creature->getOutfit(), mounted);
    EXPECT_EQ(creature->getThingType(), g_things.getRawThingType(MountedLook, ThingCategoryCreature));
    EXPECT_EQ(creature->getPatternZ(), 0) << "reset before the type was looked up";
    EXPECT_THAT(events(), IsEmpty());

    creature->setOutfit(look(Walker), false);
    EXPECT_THAT(events(), IsEmpty()) << "raise false";
    EXPECT_EQ(creature->getPatternZ(), 0) << "no mount";
}

TEST_F(CreatureTest, AnUnsetCategoryFollowsTheAuxId)
{
    const struct
    {
        uint16_t type;
        uint16_t auxType;
        uint8_t category;
    } rows[] = {{Walker, 0, ThingCategoryCreature}, {0, Ground150, ThingCategoryItem}};
    // The category is left unset in both rows, so setOutfit has to pick it: the auxType of 0 leads
    // to a creature look, the nonzero one to an item look.
    for (const auto& row : rows) {
        const CreaturePtr creature = Creature::create();
        Outfit outfit;
        outfit.type = row.type;
        outfit.auxType = row.auxType;
        creature->setOutfit(outfit);
        EXPECT_EQ(creature->getOutfit().category, row.category) << row.auxType;
        EXPECT_TRUE(creature->getThingType()) << row.auxType;
    }
}

TEST_F(CreatureTest, Feature118ClearsTheOutfitExtras)
{
    // The feature is on before the outfit is set. The extras are missing from the stored outfit
    // itself, not just skipped when drawing: wings 4 is read back as 0, and the shader "glow" as
    // the default name.
    g_game.enableFeature(118);
    const CreaturePtr creature = Creature::create();
    Outfit outfit = look(Walker);
    outfit.wings = 4;
    outfit.auras = 5;
    outfit.effects = 6;
    outfit.shader = "glow";
    creature->setOutfit(outfit);
    EXPECT_EQ(creature->getOutfit().wings, 0);
    EXPECT_EQ(creature->getOutfit().auras, 0);
    EXPECT_EQ(creature->getOutfit().effects, 0);
    EXPECT_EQ(creature->getOutfit().shader, "Outfit - Default");
}

TEST_F(CreatureTest, DirectionsSetThePatternAndTurnDirectionalEffects)
{
    const CreaturePtr creature = Creature::create();
    const AttachedEffectPtr missile = AttachedEffect::create(1, ThingCategoryMissile);
    const AttachedEffectPtr effect = AttachedEffect::create(1, ThingCategoryEffect);
    ASSERT_TRUE(missile && effect);
    creature->attachEffect(missile);
    creature->attachEffect(effect);

    // There are four x patterns for eight directions, so the diagonals borrow one: those with an
    // east part use pattern 1 and those with a west part pattern 3.
    const struct
    {
        Qel::Direction direction;
        uint8_t patternX;
    } rows[] = {{Qel::North, 0},     {Qel::East, 1},      {Qel::South, 2},     {Qel::West, 3},
                {Qel::NorthEast, 1}, {Qel::SouthEast, 1}, {Qel::SouthWest, 3}, {Qel::NorthWest, 3}};
    for (const auto& row : rows) {
        creature->setDirection(row.direction);
        EXPECT_EQ(creature->getDirection(), row.direction);
        EXPECT_EQ(creature->getPatternX(), row.patternX) << int(row.direction);
        EXPECT_EQ(missile->getDirection(), row.patternX) << int(row.direction);
        EXPECT_EQ(effect->getDirection(), 0) << "effect types keep their direction";
    }
    // An invalid direction is ignored, so the values of the last table row, NorthWest and pattern
    // 3, remain.
    creature->setDirection(Qel::InvalidDirection);
    EXPECT_EQ(creature->getDirection(), Qel::NorthWest);
    EXPECT_EQ(creature->getPatternX(), 3);
    g_attachedEffects.clear();
}

TEST_F(CreatureTest, OnlyTheEffect13LookIsInvisibleAndPlayersAreStillSeen)
{
    const struct
    {
        uint8_t category;
        uint16_t auxType;
        bool invisible;
    } rows[] = {
        {ThingCategoryEffect, 13, true}, {ThingCategoryEffect, 12, false}, {ThingCategoryItem, Ground150, false}};
    for (const auto& row : rows) {
        Outfit outfit;
        outfit.category = row.category;
        outfit.auxType = row.auxType;
        const CreaturePtr monster = std::make_shared<Monster>();
        const CreaturePtr player = std::make_shared<Player>();
        monster->setOutfit(outfit);
        player->setOutfit(outfit);
        // Without this stop a refused outfit could leave the creature visible, and the rows that
        // expect a visible one would pass for the wrong reason.
        ASSERT_EQ(monster->getOutfit(), outfit) << m_log.all();
        EXPECT_EQ(monster->isInvisible(), row.invisible) << row.auxType;
        EXPECT_EQ(monster->canBeSeen(), !row.invisible) << row.auxType;
        EXPECT_TRUE(player->canBeSeen()) << row.auxType;
    }
}

// The expected numbers fit a times ln(speed + b) plus c, rounded: 857.36 times ln(481.29) minus
// 4795.01 is about 500.4 and gives 500. The comparison with -b takes the doubled speed instead.
// With b = -300, 200 is not above 300 and the result is 1; with b = -150, 200 passes, but ln(-50)
// is not a number, which gives 1 as well.
TEST_F(CreatureTest, SpeedLawDerivesTheStepSpeed)
{
    const struct
    {
        const char* name;
        bool feature;
        Creature::SpeedFormula law;
        uint16_t speed;
        uint16_t stepSpeed;
    } rows[] = {
        {"law in force", true, {857.36, 261.29, -4795.01}, 220, 500},
        {"a = 0 derives nothing", true, {0, 261.29, -4795.01}, 220, 0},
        {"without feature 36", false, {857.36, 261.29, -4795.01}, 220, 0},
        {"doubled speed not above -b", true, {857.36, -300, -4795.01}, 100, 1},
        {"logarithm of a negative number", true, {857.36, -150, -4795.01}, 100, 1},
        {"result below 1", true, {1, 1, -100}, 100, 1},
        {"70005 kept to 16 bits", true, {1, 1, 70000}, 100, 4469},
    };
    // The last row gives ln(101) + 70000, about 70004.6, which rounds to 70005; 16 bits keep 70005
    // - 65536 = 4469 of it.
    for (const auto& row : rows) {
        g_game.setFeature(36, row.feature);
        Creature::setSpeedFormula(row.law.a, row.law.b, row.law.c);
        const CreaturePtr creature = Creature::create();
        creature->setSpeed(row.speed);
        EXPECT_EQ(creature->getStepSpeed(), row.stepSpeed) << row.name;
    }
}

TEST_F(CreatureTest, TimedSquaresHideAfterTheirOwnDuration)
{
    const CreaturePtr creature = Creature::create();
    // The square hides 1000 ms after this call unless another call comes first, and the colour 0
    // is replaced by 1.
    creature->addTimedSquare(0);
    EXPECT_TRUE(creature->isTimedSquareVisible());
    EXPECT_EQ(creature->getTimedSquareColor(), Color::from8bit(1));

    // The second square arrives while the first still shows and starts its own 1000 ms, so hiding
    // is due at 1600 and no longer at 1000.
    runUntil(Start + 600);
    creature->addTimedSquare(5);
    EXPECT_EQ(creature->getTimedSquareColor(), Color::from8bit(5));
    runUntil(Start + 1000);
    EXPECT_TRUE(creature->isTimedSquareVisible()) << "the first square's hiding was cancelled";
    runUntil(Start + 1599);
    EXPECT_TRUE(creature->isTimedSquareVisible());
    runUntil(Start + 1600);
    EXPECT_FALSE(creature->isTimedSquareVisible());

    creature->showStaticSquare(Color::red);
    EXPECT_TRUE(creature->isStaticSquareVisible());
    EXPECT_EQ(creature->getStaticSquareColor(), Color::red);
    creature->hideStaticSquare();
    EXPECT_FALSE(creature->isStaticSquareVisible());
}

TEST_F(CreatureTest, ShieldsBlinkWhileTheyHaveAShield)
{
    const CreaturePtr creature = Creature::create();
    creature->setShield(2);
    // Starts a chain of steps 500 ms apart, each of which turns the visibility of the shield over.
    creature->setShieldTexture("/shield", true);
    EXPECT_TRUE(creature->isShowingShield());
    runUntil(Start + 500);
    EXPECT_FALSE(creature->isShowingShield());
    runUntil(Start + 1000);
    EXPECT_TRUE(creature->isShowingShield());

    // Blinking off: the next step shows the shield and ends the chain.
    creature->setShieldTexture("/shield", false);
    // The shield was visible at 1000, so a plain blink step would hide it now; with blinking off
    // the step leaves it shown.
    runUntil(Start + 1500);
    EXPECT_TRUE(creature->isShowingShield());
    // Were the chain still running, the steps at 2000, 2500 and 3000 would hide, show and hide the
    // shield, and the check at 3000 would fail.
    runUntil(Start + 3000);
    EXPECT_TRUE(creature->isShowingShield());
}

TEST_F(CreatureTest, WalkAnimationDisableCounterNeverGoesBelowZero)
{
    const CreaturePtr creature = Creature::create();
    const struct
    {
        bool disable;
        bool disabled;
    } steps[] = {{false, false}, {true, true}, {true, true}, {false, true}, {false, false}, {false, false}};
    // The count runs 0, 1, 2, 1, 0, 0, so two disables need two enables. Had the first row taken
    // it to -1, the following disable would only reach 0 and leave the animation on.
    for (const auto& step : steps) {
        creature->setDisableWalkAnimation(step.disable);
        EXPECT_EQ(creature->isDisabledWalkAnimation(), step.disabled);
    }

    const AttachedEffectPtr effect = AttachedEffect::create(1, ThingCategoryEffect);
    effect->setDisableWalkAnimation(true);
    creature->onAttachEffect(effect);
    EXPECT_TRUE(creature->isDisabledWalkAnimation());
    creature->onDetachEffect(effect);
    creature->onDetachEffect(effect);
    EXPECT_FALSE(creature->isDisabledWalkAnimation());
    g_attachedEffects.clear();
}

TEST_F(CreatureTest, TheDrawnPhaseFollowsTheOutfitsFrameGroups)
{
    // Creature 1: two idle phases and three moving ones, each group animated; creature 2: one
    // idle phase and two moving phases of 100 ms in step with the clock, animate-always.
    const auto framed = [](uint8_t type, uint8_t phases, uint8_t synchronised) {
        assets::DatGroup group;
        group.type = type;
        group.phases = phases;
        group.animation.synchronised = synchronised;
        group.sprites.assign(phases, 1);
        return group;
    };
    assets::DatThing walker;
    walker.groups = {framed(0, 2, 0), framed(1, 3, 0)};
    assets::DatThing always;
    always.attributes = assets::attr(28);
    always.groups = {framed(0, 1, 0), framed(1, 2, 1)};
    const assets::DatLayout layout{1100, false, true, true};
    // The reader and the file built below must agree on the layout, so the same one is passed to
    // both.
    useLayout(layout);
    std::array<std::vector<assets::DatThing>, 4> things;
    // The place in the list sets the id, counted from 1: walker becomes look 1 and always becomes
    // look 2.
    things[ThingCategoryCreature] = {walker, always};
    ASSERT_TRUE(loadDat(assets::datFile(1, things, layout))) << m_log.all();

    const CreaturePtr creature = standing(Position(100, 100, 7));
    creature->setOutfit(look(2), false);
    std::vector<int> phases;
    // This creature stands still and yet animates, because its look is animate-always. Drawn phase
    // 0 is the idle one, so the two moving phases are drawn as 1 and 2, and the first returns
    // after 200 ms.
    for (int64_t at : {0, 100, 200}) {
        setNow(Start + at);
        phases.push_back(creature->getCurrentAnimationPhase());
    }
    EXPECT_EQ(phases, (std::vector<int>{1, 2, 1})) << "the moving phases follow the idle one";

    creature->setOutfit(look(1), false);
    creature->setStaticWalking(400);
    // Goes one millisecond at a time until the walk shows a phase other than 0. The limit makes a
    // walk that never starts end in the assertion below instead of an endless loop.
    for (int i = 0; i < 2000 && creature->getWalkAnimationPhase() == 0; ++i) runUntil(now() + 1);
    ASSERT_NE(creature->getWalkAnimationPhase(), 0);
    // The idle phases take 0 and 1, so walking phase 1 is drawn as 2; the offset is one less than
    // the number of idle phases because the walking phases count from 1.
    EXPECT_EQ(creature->getCurrentAnimationPhase(), creature->getWalkAnimationPhase() + 1)
        << "the walking phases follow the two idle phases";
    creature->setStaticWalking(0);
}

TEST_F(CreatureTest, TransformingEffectsSaveAndRestoreTheOutfit)
{
    const CreaturePtr creature = Creature::create();
    creature->setOutfit(look(Walker));
    const AttachedEffectPtr effect = AttachedEffect::create(EffectCount, ThingCategoryEffect);
    effect->setTransform(true);
    clearEvents();

    // The effect's id lands in auxType while the type stays, so the event below shows the outfit
    // as 1/13; effect 13 is also the look that counts as invisible.
    creature->onAttachEffectDispatched(effect);
    EXPECT_TRUE(creature->getOutfit().temporary);
    EXPECT_EQ(creature->getOutfit().category, ThingCategoryEffect);
    EXPECT_EQ(creature->getOutfit().auxType, EffectCount);
    EXPECT_TRUE(creature->isInvisible());
    EXPECT_EQ(effect->getSavedOutfit(), look(Walker));

    // A second transformation while temporary saves nothing over the first.
    const AttachedEffectPtr other = AttachedEffect::create(EffectCount, ThingCategoryEffect);
    other->setTransform(true);
    creature->onAttachEffectDispatched(other);
    // Saving the temporary look here would make a later detach bring back the effect look in place
    // of the real one, so the saved outfit is left empty.
    EXPECT_EQ(other->getSavedOutfit().category, Outfit::NoCategory);

    creature->onDetachEffect(effect);
    EXPECT_EQ(creature->getOutfit(), look(Walker));
    EXPECT_FALSE(creature->getOutfit().temporary);
    EXPECT_THAT(events(),
                ElementsAre("onOutfitChange(outfit 1/13, outfit 1/0)", "onOutfitChange(outfit 1/0, outfit 1/13)"));
    g_attachedEffects.clear();
}

TEST_F(CreatureTest, LightIsTheCreaturesOwnWhenAtLeastAsBright)
{
    const CreaturePtr creature = Creature::create();
    creature->setOutfit(look(Walker));
    EXPECT_FALSE(creature->hasLight());
    // The first number is the intensity and the second the colour. With colour 0 the creature's
    // own light is passed over, and the reported colour stays at 215.
    creature->setLight({3, 0});
    EXPECT_EQ(creature->getLight().color, 215) << "colour 0 is no light of its own";
    creature->setLight({3, 40});
    EXPECT_EQ(creature->getLight().color, 40);
    EXPECT_TRUE(creature->hasLight());
}

TEST_F(CreatureTest, DisplacementFollowsTheCategoryAndTheMount)
{
    const CreaturePtr creature = Creature::create();
    creature->setOutfit(look(Displaced));
    EXPECT_EQ(creature->getDisplacement(), Point(8, 8));
    EXPECT_EQ(creature->getDisplacementX(), 8);

    // With a mount the two getters part: getDisplacementX answers for the mount, 0 here, while
    // getDisplacement still gives the 8 by 8 of the look, so one cannot stand in for the other.
    Outfit mounted = look(Displaced);
    mounted.mount = Walker;
    creature->setOutfit(mounted);
    EXPECT_EQ(creature->getDisplacementX(), 0) << "the mount's displacement";
    EXPECT_EQ(creature->getDisplacement(), Point(8, 8)) << "the look's own";

    Outfit effect;
    effect.category = ThingCategoryEffect;
    effect.auxType = 1;
    creature->setOutfit(effect);
    EXPECT_EQ(creature->getDisplacementY(), 8);
    Outfit item;
    item.category = ThingCategoryItem;
    item.auxType = Ground150;
    creature->setOutfit(item);
    EXPECT_EQ(creature->getDisplacement(), Point(0, 0));
}

TEST_F(CreatureTest, TextAndInformationWidget)
{
    const CreaturePtr creature = Creature::create();
    creature->setText("label", Color::red);
    EXPECT_EQ(creature->getText(), "label");
    EXPECT_EQ(creature->getStaticText()->getColor(), Color::red);
    creature->clearText();
    EXPECT_EQ(creature->getText(), "");
    EXPECT_EQ(creature->getStaticText()->getColor(), Color::white);

    const auto first = std::make_shared<UIWidget>();
    const auto second = std::make_shared<UIWidget>();
    first->setDraggable(true);
    // The creature takes charge of the widget: it turns dragging off, attaches the widget to the
    // map, and destroys it when another widget or null takes its place.
    creature->setWidgetInformation(first);
    EXPECT_FALSE(first->isDraggable());
    EXPECT_TRUE(g_map.isWidgetAttached(first));
    creature->setWidgetInformation(second);
    EXPECT_TRUE(first->isDestroyed()) << "the replaced widget";
    EXPECT_FALSE(g_map.isWidgetAttached(first));
    EXPECT_TRUE(g_map.isWidgetAttached(second));
    creature->setWidgetInformation(nullptr);
    EXPECT_TRUE(second->isDestroyed());
}

TEST_F(CreatureTest, PaperdollsKeepPriorityOrderAndHearAttachAndDetach)
{
    const CreaturePtr creature = Creature::create();
    creature->setDirection(Qel::West);
    const auto paperdoll = [](uint16_t id, uint8_t priority) {
        g_paperdolls.registerPaperdoll(id, Walker);
        PaperdollPtr copy = g_paperdolls.getById(id)->clone();
        copy->setPriority(priority);
        return copy;
    };
    const PaperdollPtr a = paperdoll(1, 2);
    const PaperdollPtr b = paperdoll(2, 1);
    const PaperdollPtr c = paperdoll(3, 2);
    creature->attachPaperdoll(a);
    creature->attachPaperdoll(b);
    creature->attachPaperdoll(c);
    creature->attachPaperdoll(nullptr);
    // Lower priorities come first and equal ones keep the order of attaching: b has 1, a and c
    // have 2, and a came before c. The null paperdoll adds nothing.
    EXPECT_THAT(creature->getPaperdolls(), ElementsAre(b, a, c));
    EXPECT_EQ(c->getDirection(), Qel::West);
    creature->setDirection(Qel::NorthEast);
    EXPECT_EQ(c->getDirection(), 1) << "the pattern x of the new direction";
    EXPECT_THAT(events(), IsEmpty()) << "attach events are posted";
    // Attach events wait in the dispatcher until it is polled, while detach events are raised at
    // once, so the checks further down need no poll.
    g_dispatcher.poll();
    EXPECT_THAT(events(), ElementsAre("onAttach(object)", "onAttach(object)", "onAttach(object)"));

    clearEvents();
    EXPECT_TRUE(creature->detachPaperdollById(1));
    EXPECT_FALSE(creature->detachPaperdollById(1));
    EXPECT_EQ(creature->getPaperdollById(3), c);
    EXPECT_FALSE(creature->getPaperdollById(1));
    creature->clearPaperdolls();
    EXPECT_THAT(creature->getPaperdolls(), IsEmpty());
    EXPECT_THAT(events(), ElementsAre("onDetach(object)", "onDetach(object)", "onDetach(object)"));
    g_paperdolls.clear();
}

TEST_F(CreatureTest, AttachingToADiagonalFacingGivesItsPatternDirection)
{
    g_paperdolls.registerPaperdoll(1, Walker);
    const struct
    {
        Qel::Direction direction;
        uint8_t pattern;
    } rows[] = {{Qel::NorthEast, 1}, {Qel::SouthEast, 1}, {Qel::SouthWest, 3}, {Qel::NorthWest, 3}, {Qel::South, 2}};
    for (const auto& row : rows) {
        const CreaturePtr creature = Creature::create();
        // The direction is set before anything is attached, so the checked value comes from the
        // attaching itself and not from a later turn.
        creature->setDirection(row.direction);
        const PaperdollPtr paperdoll = g_paperdolls.getById(1)->clone();
        const AttachedEffectPtr missile = AttachedEffect::create(1, ThingCategoryMissile);
        ASSERT_TRUE(missile);
        creature->attachPaperdoll(paperdoll);
        creature->attachEffect(missile);
        EXPECT_EQ(paperdoll->getDirection(), row.pattern) << int(row.direction);
        EXPECT_EQ(missile->getDirection(), row.pattern) << int(row.direction);
    }
    g_dispatcher.poll();
    g_attachedEffects.clear();
    g_paperdolls.clear();
}

using CreatureTypingTest = EchoedSessionTest;

TEST_F(CreatureTypingTest, TypingIsSentOnlyWhileTheGameCanAct)
{
    const auto wolf = Creature::create();
    wolf->setTyping(true);
    // With no session, and again after the login below, nothing may go out, although this
    // creature's typing flag is already set.
    wolf->sendTyping();
    ASSERT_NO_FATAL_FAILURE(login());
    wolf->sendTyping();
    EXPECT_FALSE(g_game.canAct()) << "logged in but not online";

    g_game.processGameStart();
    ASSERT_TRUE(g_game.canAct());
    g_game.getLocalPlayer()->setTyping(true);
    // The second byte sent is the typing flag of the creature the call is made on: 1 for the local
    // player here and 0 for the wolf below.
    g_game.getLocalPlayer()->sendTyping();
    wolf->setTyping(false);
    wolf->sendTyping();
    // Had one of the early calls been sent, its 0x01 would sit in front of the player's own, and
    // the list would no longer be one 0x01 followed by one 0x00.
    ASSERT_TRUE(pollUntil([this] { return m_echoed->received.size() >= 2; }));
    EXPECT_THAT(m_echoed->received, ElementsAre(std::vector<uint8_t>{0x38, 0x01}, std::vector<uint8_t>{0x38, 0x00}))
        << "nothing was sent before the game started";
}

} // namespace
