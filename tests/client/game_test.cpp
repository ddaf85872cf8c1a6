/*
 * Checks the version and feature rules of a game object and the values a configuration holds
 * before anything is loaded into it. Each test builds its own local object instead of using the
 * global one, so no state passes between tests and the starting values can be checked too. The
 * feature test depends on the order of its calls, because a change of client version wipes what
 * was enabled before it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/game.h"
#include "client/gameconfig.h"
#include "framework/stdext/exception.h"

namespace {

// Features are set under one version, kept when that version is set again and lost when another
// one is set. The second half probes the range of positions a feature may have.
TEST(Game, FeaturesAreClearedByANewClientVersionOnly)
{
    Game game;
    EXPECT_EQ(game.getProtocolVersion(), 0);
    EXPECT_EQ(game.getClientVersion(), 0);
    for (int feature = 0; feature < Qel::LastGameFeature; ++feature) EXPECT_FALSE(game.getFeature(feature));

    // The version is set before any feature, so that the repeated 1098 below is a true no-change
    // case and 1100 a true change.
    game.setClientVersion(1098);
    game.enableFeature(0);
    // 137 is the highest position used here that is accepted, and 138 below is the first that is
    // refused. Together they pin the upper edge of the range.
    game.setFeature(137, true);
    game.enableFeature(55);
    game.disableFeature(55);
    EXPECT_TRUE(game.getFeature(0));
    EXPECT_TRUE(game.getFeature(137));
    EXPECT_FALSE(game.getFeature(55));

    game.setClientVersion(1098);
    EXPECT_TRUE(game.getFeature(137)) << "the same version keeps them";
    game.setClientVersion(1100);
    EXPECT_FALSE(game.getFeature(0));
    EXPECT_FALSE(game.getFeature(137));

    // One past the edge, far past it and negative: reading and enabling must both throw instead of
    // touching memory outside the set.
    for (int feature : {138, 255, -1}) {
        EXPECT_THROW(game.getFeature(feature), stdext::exception) << feature;
        EXPECT_THROW(game.enableFeature(feature), stdext::exception) << feature;
    }
    // EXPECT_THROW cannot look at the message, so the exception is caught by hand. ADD_FAILURE
    // covers the case where nothing is thrown, which would otherwise pass unnoticed.
    try {
        game.setFeature(138, true);
        ADD_FAILURE() << "no error";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "invalid bitset position");
    }
}

// The two versions sit on either side of the limit: 1280 gives false and 1281 true. Enabling the
// spr feature then turns the answer back to false although the version is still 1281.
TEST(Game, ProtobufFromProtocol1281UnlessSprFilesAreChosen)
{
    Game game;
    game.setProtocolVersion(1280);
    EXPECT_FALSE(game.isUsingProtobuf());
    game.setProtocolVersion(1281);
    EXPECT_TRUE(game.isUsingProtobuf());
    game.enableFeature(Qel::GameLoadSprInsteadProtobuf);
    EXPECT_FALSE(game.isUsingProtobuf());
}

// Nothing is loaded into the object, so these are the values in force when a setup leaves a
// setting out. Changing a default means changing its line here.
TEST(GameConfig, StartsWithTheBuiltInDefaults)
{
    const GameConfig config;
    EXPECT_EQ(config.getSpriteSize(), 32);
    EXPECT_EQ(config.getLastSupportedVersion(), 740);
    EXPECT_FALSE(config.isDrawingTyping());
    EXPECT_EQ(config.getTypingIcon(), "/images/game/console/typing");
    EXPECT_EQ(config.getMapViewPort(), Size(8, 6));
    EXPECT_EQ(config.getMapMaxZ(), 15);
    EXPECT_EQ(config.getMapSeaFloor(), 7);
    EXPECT_EQ(config.getMapUndergroundFloorRange(), 2);
    EXPECT_EQ(config.getMapAwareUndergroundFloorRange(), 2);
    EXPECT_FALSE(config.isExtendedViewUI());
    EXPECT_EQ(config.getTileMaxElevation(), 24);
    EXPECT_EQ(config.getTileMaxThings(), 10);
    EXPECT_EQ(config.getTileTransparentFloorViewRange(), 2);
    EXPECT_FALSE(config.isDrawingInformationByWidget());
    EXPECT_TRUE(config.isForcingNewWalkingFormula());
    EXPECT_FALSE(config.isAdjustCreatureInformationBasedCropSize());
    EXPECT_TRUE(config.isUseCropSizeForUIDraw());
    EXPECT_EQ(config.getShieldBlinkTicks(), 500);
    EXPECT_EQ(config.getVolatileSquareDuration(), 1000);
    EXPECT_DOUBLE_EQ(config.getCreatureDiagonalWalkSpeed(), 3.0);
    EXPECT_DOUBLE_EQ(config.getPlayerDiagonalWalkSpeed(), 3.0);
    EXPECT_EQ(config.getInvisibleTicksPerFrame(), 500);
    EXPECT_EQ(config.getItemTicksPerFrame(), 500);
    EXPECT_EQ(config.getEffectTicksPerFrame(), 75);
    EXPECT_EQ(config.getMissileTicksPerFrame(), 75);
    EXPECT_EQ(config.getAnimatedTextDuration(), 1000);
    EXPECT_EQ(config.getStaticDurationPerCharacter(), 60);
    EXPECT_EQ(config.getMinStaticTextDuration(), 3000);
    EXPECT_EQ(config.getCreatureTextFontSetting(), "verdana-11px-rounded");
    EXPECT_EQ(config.getAnimatedTextFontSetting(), "verdana-11px-rounded");
    EXPECT_EQ(config.getStaticTextFontSetting(), "verdana-11px-rounded");
    EXPECT_EQ(config.getWidgetFontSetting(), "verdana-11px-antialised");
    EXPECT_EQ(config.getItemCountFontSetting(), "verdana-8px-rounded");
}

} // namespace
