/*
 * Drives Game through the process methods the protocol would call and checks the state it keeps
 * and the events it raises for scripts. Most tests use a Game of their own, so nothing carries
 * over between them, while events() reads what the script side recorded in the order it came. The
 * container tests show that an id may be present with a null container, which every walk over the
 * containers has to allow for. The outfit tests also need creature types on disk, loaded by their
 * own fixture.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/itemtypes.h"
#include "client/map/map.h"
#include "client/world/container.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/localplayer.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/platform/tempdir.h"
#include "support/gamesession.h"
#include "support/thingassets.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using GameStateTest = GameEventsTest;

// Shared by the new and the reset session, so it lists only values that a disconnect restores.
// Values that survive one are checked separately in the test below; adding one of those here would
// break the second call.
void expectSessionDefaults(const Game& game)
{
    EXPECT_FALSE(game.getLocalPlayer());
    EXPECT_FALSE(game.getAttackingCreature());
    EXPECT_FALSE(game.getFollowingCreature());
    EXPECT_EQ(game.getFightMode(), 2);
    EXPECT_EQ(game.getChaseMode(), 0);
    EXPECT_EQ(game.getPVPMode(), 0);
    EXPECT_TRUE(game.isSafeFight());
    EXPECT_EQ(game.getUnjustifiedPoints(), UnjustifiedPoints{});
    EXPECT_FALSE(game.isOnline());
    EXPECT_FALSE(game.isDead());
    EXPECT_FALSE(game.canReportBugs());
    EXPECT_FALSE(game.canExivaOptions());
    EXPECT_EQ(game.getServerBeat(), 50);
    EXPECT_EQ(game.getPingsSent(), 0);
    EXPECT_EQ(game.getPingsReceived(), 0);
    EXPECT_EQ(game.getSeq(), 0u);
    EXPECT_THAT(game.getGMActions(), IsEmpty());
    EXPECT_FALSE(game.isGM());
    EXPECT_THAT(game.getContainers(), IsEmpty());
    EXPECT_THAT(game.getVips(), IsEmpty());
    EXPECT_EQ(game.getPing(), -1);
}

// Checks a new Game, changes its values away from the defaults, disconnects, and checks again. A
// setting that should reset belongs in expectSessionDefaults, one that should survive in the list
// at the end.
TEST_F(GameStateTest, NewAndResetSessionsMatchTheStateTable)
{
    Game game;
    expectSessionDefaults(game);
    EXPECT_FALSE(game.getProtocolGame());
    EXPECT_EQ(game.getOs(), 10);
    EXPECT_FALSE(game.isTileThingLuaCallbackEnabled());
    EXPECT_FALSE(game.isConnectionFailing());
    EXPECT_EQ(game.getWalkMaxSteps(), 1);
    EXPECT_EQ(game.getOpenPvpSituations(), 0);
    EXPECT_EQ(game.getPingDelay(), 1000);
    EXPECT_EQ(game.getCharacterName(), "");
    EXPECT_EQ(game.getWorldName(), "");
    EXPECT_EQ(game.getRecivedPacketsCount(), 0);
    EXPECT_EQ(game.getRecivedPacketsSize(), 0);

    // A session that changed everything the protocol and the scripts may change.
    game.setProtocolVersion(1000);
    game.setClientVersion(1000);
    game.enableFeature(3);
    game.setCustomOs(21);
    // 70001 does not fit in 16 bits: 70001 - 65536 leaves 4465, which is what must be read back
    // after the disconnect.
    game.setPingDelay(70000 + 1);
    game.setWalkMaxSteps(4);
    game.enableTileThingLuaCallback(true);
    game.processGameStart();
    game.setDead(true);
    game.setServerBeat(80);
    game.setCanReportBugs(true);
    game.setExivaOptions(true);
    game.setUnjustifiedPoints({1, 2, 3, 4, 5, 6, 7});
    game.setGMActions({1, 2});
    game.setOpenPvpSituations(3);
    // Each of the four modes differs from its default of 2, 0, true and 0, so a mode the reset
    // forgets is noticed.
    game.processPlayerModes(1, 1, false, 2);
    game.setAttackingCreature(std::make_shared<Creature>());
    game.setFollowingCreature(std::make_shared<Creature>());
    game.processVipAdd(9, "Ann", 1, "", 0, false, {});
    // Containers and VIP entries are added because both lists must be empty again after the
    // disconnect.
    game.processOpenContainer(1, nullptr, "bag", 8, false, {}, true, false, 0, 0);
    // The range is kept by the global map, not by the Game, yet the disconnect has to restore it.
    // The third and fourth values expected below are one more than the first two: 8 and 6 give 9
    // and 7.
    g_map.setAwareRange({1, 1, 1, 1});

    game.processDisconnect();
    expectSessionDefaults(game);
    EXPECT_EQ(g_map.getAwareRange(), (AwareRange{8, 6, 9, 7})) << "from the 8 x 6 viewport";
    // From here on, what the disconnect must keep: versions, features, the system id and the
    // script settings.
    EXPECT_EQ(game.getProtocolVersion(), 1000);
    EXPECT_EQ(game.getClientVersion(), 1000);
    EXPECT_TRUE(game.getFeature(3));
    EXPECT_EQ(game.getOs(), 21);
    EXPECT_EQ(game.getPingDelay(), 70001 & 0xFFFF) << "kept, in 16 bits";
    EXPECT_EQ(game.getWalkMaxSteps(), 4);
    EXPECT_TRUE(game.isTileThingLuaCallbackEnabled());
    EXPECT_EQ(game.getOpenPvpSituations(), 3) << "kept";
}

// The two ways of asking for a container differ in effect: getContainer leaves the map as it is,
// nextFreeContainerId leaves a null entry behind for the id it returns.
TEST_F(GameStateTest, ProbedContainerIdsStayAsEmptySlotsButLookedUpOnesDoNot)
{
    Game game;
    EXPECT_FALSE(game.getContainer(7));
    EXPECT_TRUE(game.getContainers().empty()) << "a look-up makes no entry";

    game.processOpenContainer(0, nullptr, "first", 8, false, {}, true, false, 0, 0);
    game.processOpenContainer(2, nullptr, "third", 8, false, {}, true, false, 0, 0);
    // Id 0 is taken, so the search goes on to 1, finds it free and stops before 2. Asking about 1
    // is what creates its entry.
    EXPECT_EQ(game.nextFreeContainerId(), 1);
    EXPECT_EQ(game.getContainers().size(), 3u) << "0, 1 (probed) and 2";
    EXPECT_TRUE(game.getContainers().contains(1));
    EXPECT_FALSE(game.getContainers().at(1));
}

// During onOpen the script gets both containers, the old one not yet closed, so it can take over
// from it. Only a container with the same id counts as previous: id 4 opens with nil.
TEST_F(GameStateTest, ReopeningAnIdOpensTheNewBeforeClosingTheOld)
{
    runLua(R"(
function Container.onOpen(self, previous)
    table.insert(g_game.events, 'open ' .. self:getName() .. ' ' .. (previous and previous:getName() or 'nil'))
end
function Container.onClose(self) table.insert(g_game.events, 'close ' .. self:getName()) end
)");
    Game game;
    const auto bag = Item::create(100);
    game.processOpenContainer(3, bag, "old", 8, false, {Item::create(1), Item::create(2)}, true, false, 2, 0);
    // Held here because the Game drops it on reopening; isClosed() is asked of it afterwards.
    const auto old = game.getContainer(3);
    game.processOpenContainer(3, bag, "new", 8, true, {Item::create(5)}, true, false, 1, 0);
    game.processOpenContainer(4, bag, "other", 8, false, {}, true, false, 0, 0);
    // Leaves a null entry at 6, which the reset below must pass over without raising a close
    // event.
    game.takeContainer(6); // an empty slot

    EXPECT_THAT(events(), ElementsAre("open old nil", "open new old", "close old", "open other nil"));
    EXPECT_TRUE(old->isClosed());
    const auto current = game.getContainer(3);
    EXPECT_FALSE(current->isClosed());
    // Items in a container have x 65535, the container id with bit 0x40 in y, and the slot in z.
    // For id 3 and the first slot that is y = 67 and z = 0.
    EXPECT_EQ(current->getItems().front()->getPosition(), Position(65535, 3 | 0x40, 0));

    clearEvents();
    game.resetSessionState();
    std::vector<std::string> closed = events();
    // Sorted because the order in which the reset closes containers is not part of what is
    // promised here.
    std::sort(closed.begin(), closed.end());
    EXPECT_THAT(closed, ElementsAre("close new", "close other")) << "each open container once, no empty slot";
    // Reset closes the container object itself, so a script that still holds it can tell.
    EXPECT_TRUE(current->isClosed());
}

TEST_F(GameStateTest, ItemSearchMatchesIdSubTypeAndTier)
{
    // 100 a plain item, 101 a fluid container, whose sub-type is its stored value.
    const LoadedItemTypes types({itemType(), itemType(assets::attr(ThingAttrFluidContainer))});
    ASSERT_TRUE(types.isLoaded());
    Game game;
    // The null entry at 0 comes before the real container at 1, so the search has to get past it.
    game.takeContainer(0); // an empty slot
    // For the fluid container type the number set as count is read as the sub-type, so these two
    // items have sub-types 5 and 7.
    auto plain = Item::create(101);
    plain->setCount(5);
    auto tiered = Item::create(101);
    tiered->setCount(7);
    tiered->setTier(2);
    game.processOpenContainer(1, nullptr, "bag", 8, false, {Item::create(100), plain, tiered}, true, false, 3, 0);

    struct Case
    {
        const char* name;
        uint16_t id;
        // -1 accepts every sub-type; other values have to be equal.
        int subType;
        uint8_t tier;
        ItemPtr expected;
    };
    // Sub-type 6 lies between the two stored values and finds nothing, so near values do not
    // match. Asking for tier 2 passes over the untiered item although it comes first in the
    // container.
    const Case cases[] = {
        {"any sub-type", 101, -1, 0, plain},      {"exact sub-type", 101, 5, 0, plain},
        {"other sub-type", 101, 6, 0, nullptr},   {"by tier", 101, -1, 2, tiered},
        {"tier and sub-type", 101, 7, 2, tiered}, {"unknown id", 102, -1, 0, nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(game.findItemInContainers(c.id, c.subType, c.tier), c.expected) << c.name;
}

// A second add with the same id replaces the whole entry, groups included: the state change that
// follows reports {4}, not {1, 3}. A state change for the unknown id 77 creates an entry with an
// empty name and no groups.
TEST_F(GameStateTest, VipEntriesAreOverwrittenOrCreatedByState)
{
    Game game;
    game.processVipAdd(5, "Ann", 0, "friend", 2, true, {1, 3});
    game.processVipAdd(5, "Bea", 1, "", 0, false, {4});
    game.processVipStateChange(5, 2);
    game.processVipStateChange(77, 1);

    EXPECT_THAT(events(), ElementsAre(R"(onAddVip(5, "Ann", 0, "friend", 2, true, {1, 3}))",
                                      R"(onAddVip(5, "Bea", 1, "", 0, false, {4}))", "onVipStateChange(5, 2, {4})",
                                      "onVipStateChange(77, 1, {})"));
    ASSERT_EQ(game.getVips().size(), 2u);
    EXPECT_EQ(game.getVips().at(5).name, "Bea");
    EXPECT_EQ(game.getVips().at(5).status, 2u);
    EXPECT_EQ(game.getVips().at(77).name, "");
    EXPECT_EQ(game.getVips().at(77).status, 1u);
}

TEST_F(GameStateTest, PlayerModesRaiseAllFourEventsAndTargetsOnlyOnChange)
{
    Game game;
    // These are the values a new Game already has, and still all four events come: modes are
    // announced on every message, changed or not.
    game.processPlayerModes(2, 0, true, 0);
    const auto wolf = std::make_shared<Creature>();
    // Without this the creature would count as removed, and isFollowing() would be false from the
    // start.
    wolf->onAppear();
    game.setAttackingCreature(wolf);
    // The same target again raises nothing; the expected list holds one attack event for the two
    // calls.
    game.setAttackingCreature(wolf);
    game.setFollowingCreature(wolf);
    // Ends the attack only. The follow set before it stays, as isFollowing() shows below.
    game.setAttackingCreature(nullptr);
    EXPECT_THAT(events(),
                ElementsAre("onFightModeChange(2)", "onChaseModeChange(0)", "onSafeFightChange(true)",
                            "onPVPModeChange(0)", "onAttackingCreatureChange(object, nil)",
                            "onFollowingCreatureChange(object, nil)", "onAttackingCreatureChange(nil, object)"));
    EXPECT_TRUE(game.isFollowing());
    wolf->onDisappear();
    // Runs the work that the disappearance left on the dispatcher before the state is asked.
    g_dispatcher.poll();
    EXPECT_FALSE(game.isFollowing()) << "a removed target does not count";
}

// Without feature 22 the name comes back unchanged. With it, the first letter and each letter
// after a space are raised; double and leading spaces are kept, and an empty name stays empty.
TEST_F(GameStateTest, CreatureNamesAreCapitalisedWithTheFeature)
{
    Game game;
    EXPECT_EQ(game.formatCreatureName("john  doe"), "john  doe");
    game.enableFeature(22);
    struct Case
    {
        const char* name;
        const char* expected;
    };
    for (const auto& c : {Case{"john  doe", "John  Doe"}, Case{"", ""}, Case{"a b", "A B"}, Case{" x", " X"}})
        EXPECT_EQ(game.formatCreatureName(c.name), c.expected) << c.name;
}

// Creature types 1 to 368, so that the previews can take the outfits.
class OutfitWindowTest : public GameEventsTest
{
protected:
    // The resources need their search path before the file can be found, and the types have to be
    // loaded before a test sets an outfit on a creature.
    void SetUp() override
    {
        GameEventsTest::SetUp();
        g_resources.init("test_client");
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string(), true));
        g_things.init();
        g_game.setClientVersion(TestVersion);
        assets::DatThing creature;
        creature.groups[0].sprites = {1};
        std::array<std::vector<assets::DatThing>, 4> things;
        // Only the creature category is filled. 368 entries are the fewest that make mount 368
        // valid, and outfit 128 falls inside them.
        things[ThingCategoryCreature].assign(368, creature);
        testing_fs::writeText(m_dir / "things.dat", assets::asString(assets::datFile(1, things, assets::DatLayout{})));
        ASSERT_TRUE(g_things.loadDat("/things"));
    }
    // The types go before the resources they were loaded from, and the base fixture last.
    void TearDown() override
    {
        g_things.terminate();
        g_resources.terminate();
        GameEventsTest::TearDown();
    }

    // A member, so the directory still exists while TearDown runs and is removed after it.
    testing_fs::TempDir m_dir;
};

// The window event carries preview creatures instead of plain numbers. Without feature 12 the
// mount preview is nil, but the list of mounts is still passed on.
TEST_F(OutfitWindowTest, PreviewsTheOutfitAndTheMountWithFeature12)
{
    Outfit outfit;
    outfit.category = 1;
    outfit.type = 128;
    outfit.mount = 368;
    const OutfitWindowOutfits outfits{{128, "Citizen", 3, 0}};
    const OutfitWindowMounts mounts{{368, "Horse", 0}};
    const OutfitWindowList familiars{{1, "Cat"}};

    for (bool mountsEnabled : {false, true}) {
        Game game;
        game.setFeature(12, mountsEnabled);
        clearEvents();
        game.processOpenOutfitWindow(outfit, outfits, mounts, familiars, {}, {}, {}, {});
        const std::string mount = mountsEnabled ? "object" : "nil";
        EXPECT_THAT(events(), ElementsAre(R"(onOpenOutfitWindow(object, {{128, "Citizen", 3, 0}}, )" + mount +
                                          R"(, {{368, "Horse", 0}}, {{1, "Cat"}}, {}, {}, {}, {}))"));
        // Arguments are counted from 1: the first is the outfit preview, the second the outfit
        // list, the third the mount preview.
        const auto preview = eventArgument<Creature>("onOpenOutfitWindow", 1);
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->getDirection(), Qel::South);
        EXPECT_EQ(preview->getOutfit(), outfit);
        const auto mountCreature = eventArgument<Creature>("onOpenOutfitWindow", 3);
        ASSERT_EQ(static_cast<bool>(mountCreature), mountsEnabled);
        if (!mountCreature) continue;
        EXPECT_EQ(mountCreature->getDirection(), Qel::South);
        // The mount preview is a creature whose own type is the mount's id; its mount is 0, so it
        // is not drawn riding itself.
        EXPECT_EQ(mountCreature->getOutfit().type, 368);
        EXPECT_EQ(mountCreature->getOutfit().mount, 0);
    }
}

} // namespace
