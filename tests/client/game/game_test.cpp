/*
 * Checks the version and feature rules of Game, and the values a new GameConfig starts with. The
 * Game tests work on a Game of their own rather than on g_game, so versions and features set here
 * stay with that object, while the supported range comes from the shared g_gameConfig. Calls that
 * may be refused go through errorOf, which turns the exception into text to compare, and the Lua
 * events show whether a change was announced.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/map/map.h"
#include "client/world/container.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/localplayer.h"
#include "framework/core/graphicalapplication.h"
#include "framework/stdext/exception.h"
#include "support/gamesession.h"

namespace {

using ::testing::ElementsAre;
using GameTest = GameEventsTest;

// The text of the error a call raises, empty when it raises none.
template <typename F> std::string errorOf(F&& call)
{
    // Only exceptions derived from std::exception become text; another type passes through and
    // fails the test.
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Both ends of the range are tried from each side: 739 and 1101 are refused, 740 and 1100
// accepted. Version 0 lies below the range and is accepted all the same.
TEST_F(GameTest, VersionsFromZeroAndTheSupportedRange)
{
    struct Case
    {
        uint16_t version;
        const char* protocolError;
        const char* clientError;
    };
    const Case cases[] = {
        {739, "Protocol version 739 not supported", "Client version 739 not supported"},
        {740, "", ""},
        {1100, "", ""},
        {1101, "Protocol version 1101 not supported", "Client version 1101 not supported"},
        {0, "", ""},
    };
    // One Game serves all rows, so their order matters. Each accepted row differs from the version
    // accepted before it, and 1101 must leave the 1100 of the earlier row in place.
    Game game;
    for (const auto& c : cases) {
        clearEvents();
        const uint16_t protocolBefore = game.getProtocolVersion();
        EXPECT_EQ(errorOf([&] { game.setProtocolVersion(c.version); }), c.protocolError) << c.version;
        EXPECT_EQ(errorOf([&] { game.setClientVersion(c.version); }), c.clientError) << c.version;
        // An empty text marks an accepted version; its first character is then the terminating
        // zero.
        if (*c.protocolError) {
            EXPECT_EQ(game.getProtocolVersion(), protocolBefore) << c.version;
            EXPECT_TRUE(events().empty()) << c.version;
        } else {
            EXPECT_EQ(game.getProtocolVersion(), c.version);
            EXPECT_EQ(game.getClientVersion(), c.version);
            // The events come in the order of the two calls, protocol first.
            EXPECT_THAT(events(), ElementsAre("onProtocolVersionChange(" + std::to_string(c.version) + ")",
                                              "onClientVersionChange(" + std::to_string(c.version) + ")"));
        }
    }
}

TEST_F(GameTest, VersionsCannotChangeOnline)
{
    Game game;
    game.setProtocolVersion(1000);
    game.setClientVersion(1000);
    // A feature set beforehand shows that neither the refused change nor the repeated version
    // clears the features.
    game.enableFeature(7);
    // Going online has to come last, as the versions above could no longer be set after it.
    game.processGameStart();
    ASSERT_TRUE(game.isOnline());

    EXPECT_EQ(errorOf([&] { game.setProtocolVersion(1100); }), "Unable to change protocol version while online");
    EXPECT_EQ(errorOf([&] { game.setClientVersion(1100); }), "Unable to change client version while online");
    EXPECT_EQ(errorOf([&] { game.setProtocolVersion(1000); }), "") << "the same version is no change";
    EXPECT_EQ(errorOf([&] { game.setClientVersion(1000); }), "");
    EXPECT_EQ(game.getProtocolVersion(), 1000);
    EXPECT_EQ(game.getClientVersion(), 1000);
    EXPECT_TRUE(game.getFeature(7));
}

TEST_F(GameTest, FeaturesAreClearedByANewClientVersionOnly)
{
    Game game;
    EXPECT_EQ(game.getProtocolVersion(), 0);
    EXPECT_EQ(game.getClientVersion(), 0);
    for (int feature = 0; feature < Qel::LastGameFeature; ++feature) EXPECT_FALSE(game.getFeature(feature));

    // The version is set before the features, because a change from 0 to 1098 would clear them.
    game.setClientVersion(1098);
    game.enableFeature(0);
    // 137 is the highest index accepted; 138 is refused below.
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

    // The first index past the end, a far larger one and a negative one must all be refused, by
    // reading and writing alike.
    for (int feature : {138, 255, -1}) {
        EXPECT_THROW(game.getFeature(feature), std::out_of_range) << feature;
        EXPECT_THROW(game.enableFeature(feature), std::out_of_range) << feature;
        EXPECT_THROW(game.disableFeature(feature), std::out_of_range) << feature;
        EXPECT_THROW(game.setFeature(feature, true), std::out_of_range) << feature;
    }
    EXPECT_EQ(errorOf([&] { game.setFeature(138, false); }), "invalid bitset position");
}

TEST_F(GameTest, ProtobufFromProtocol1281UnlessSprFilesAreChosen)
{
    // Raised first, since setProtocolVersion refuses versions above the last supported one.
    g_gameConfig.setLastSupportedVersion(1300);
    Game game;
    game.setProtocolVersion(1280);
    EXPECT_FALSE(game.isUsingProtobuf());
    game.setProtocolVersion(1281);
    EXPECT_TRUE(game.isUsingProtobuf());
    // The feature is switched on after the version was set, so the answer must follow the current
    // features and not be fixed by setProtocolVersion.
    game.enableFeature(Qel::GameLoadSprInsteadProtobuf);
    EXPECT_FALSE(game.isUsingProtobuf());
}

// Needs no fixture: it reads a GameConfig made here, which changes to the shared g_gameConfig do
// not reach.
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
