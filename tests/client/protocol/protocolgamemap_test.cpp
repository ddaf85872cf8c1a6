// Map, tile and effect messages from hand-typed bytes into the real map.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "client/mapviewprobe.h"
#include "client/world/creature.h"
#include "client/world/effect.h"
#include "client/world/item.h"
#include "client/world/missile.h"
#include "client/worldwire.h"
#include "framework/core/clock.h"
#include "support/fakegameserver.h"
#include "support/rsatestkey.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A tile holding one plain item, as a tile description.
const std::string PlainTile = " 65 00 00 FF ";

class ProtocolGameMapTest : public WorldWireTest
{
protected:
    static std::vector<std::string> afterPoll()
    {
        g_dispatcher.poll();
        return messageEvents();
    }
    static void placePlain(const Position& position) { g_map.addThing(Item::create(Plain), position); }
    // A fresh session at 1098 with the features the fake server is told of.
    static std::vector<int> startFakeServerSession()
    {
        GameTestAccess::setSession(nullptr, nullptr);
        g_game.setClientVersion(0);
        g_game.setClientVersion(1098);
        g_game.setProtocolVersion(1098);
        const std::vector<int> features = {1, 2, 3, 24, 50, 63};
        for (const int feature : features) g_game.enableFeature(feature);
        return features;
    }
};

// Skip words clean tiles without reading them, the environment word takes a stack position,
// and a tile ends after 256 things without a terminator.
TEST_F(ProtocolGameMapTest, TileDescriptionsSkipAndStack)
{
    version(1098);
    // A 2 x 4 floor: columns outermost from (101, 101, 6), the floor read from z 7 at offset 1.
    g_map.setAwareRange({0, 0, 1, 3});
    std::vector<Position> order;
    for (int x = 101; x <= 102; ++x)
        for (int y = 101; y <= 104; ++y) order.emplace_back(x, y, 6);
    for (const auto& position : order) placePlain(position);
    protocol->receive("4B" + hexPos(100, 100, 7) +
                      " 06"             // floor 6 seen from floor 7
                      " 05 FF"          // tile 0 empty, the next five only cleaned
                      " 66 00 03 00 FF" // tile 6: three stackables
                      " 00 FF"          // tile 7 empty
                      + WorldTimeSentinel);
    ASSERT_TRUE(sentinelReached()) << log.all();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(thingCount(order[i]), i == 6 ? 1 : 0) << order[i].x << "," << order[i].y;
    const auto stack = std::dynamic_pointer_cast<Item>(thingAt(order[6], 0));
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack->getId(), Stackable);
    EXPECT_EQ(stack->getCount(), 3);

    // Eleven things: stack positions 0 to 10 fit the limit of 10; the environment word moves them to 1 to 11.
    struct Case
    {
        std::vector<int> features;
        std::string environment;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {{}, "", {}},
        {{13}, " 00 00", {"ProtocolGame::setTileDescription: too many things, pos=100,100,7, stackpos=11"}},
    };
    std::string things;
    for (int i = 0; i < 11; ++i) things += " 65 00";
    for (const auto& c : cases) {
        version(1098, c.features);
        clearEvents();
        log.restart();
        protocol->receive("69" + hexPos(100, 100, 7) + c.environment + things + " 00 FF" + WorldTimeSentinel);
        EXPECT_TRUE(sentinelReached()) << log.all();
        EXPECT_EQ(log.errors(), c.errors);
    }

    // 256 things and no terminator: the next byte is the next message.
    version(1098);
    clearEvents();
    log.restart();
    std::string full = "69" + hexPos(100, 100, 7);
    for (int i = 0; i < 256; ++i) full += " 65 00";
    protocol->receive(full + WorldTimeSentinel);
    EXPECT_TRUE(sentinelReached()) << log.all();
    EXPECT_EQ(log.errors().size(), 256u - 11u);
}

// Every area message reads the tiles of its floors at their offsets and then moves the centre.
TEST_F(ProtocolGameMapTest, AreasAndTheCentre)
{
    struct Floor
    {
        int z;
        int offset;
    };
    struct Case
    {
        std::string opcode;
        Position centre;
        int x, y, width, height;
        std::vector<Floor> floors;
        Position newCentre;
    };
    const std::vector<Floor> surface = {{7, 0}, {6, 1}, {5, 2}, {4, 3}, {3, 4}, {2, 5}, {1, 6}, {0, 7}};
    const Case cases[] = {
        {"65", {100, 100, 7}, 92, 93, 18, 1, surface, {100, 99, 7}},
        {"66", {100, 100, 7}, 110, 94, 1, 14, surface, {101, 100, 7}},
        {"67", {100, 100, 7}, 92, 108, 18, 1, surface, {100, 101, 7}},
        {"68", {100, 100, 7}, 91, 94, 1, 14, surface, {99, 100, 7}},
        // Up to the sea floor: the surface floors at the fixed offset 8 - nz.
        {"BE", {100, 100, 8}, 92, 94, 18, 14, {{5, 3}, {4, 4}, {3, 5}, {2, 6}, {1, 7}, {0, 8}}, {101, 101, 7}},
        {"BE", {100, 100, 10}, 92, 94, 18, 14, {{7, 3}}, {101, 101, 9}},
        // Down below the sea floor: three floors, then one floor further down.
        {"BF", {100, 100, 7}, 92, 94, 18, 14, {{8, -1}, {9, -2}, {10, -3}}, {99, 99, 8}},
        {"BF", {100, 100, 8}, 92, 94, 18, 14, {{11, -3}}, {99, 99, 9}},
    };
    for (const auto& c : cases) {
        version(1098);
        g_map.clean();
        standardArea(c.centre);
        clearEvents();
        log.restart();
        std::string message = c.opcode;
        std::vector<Position> expected;
        for (const auto& floor : c.floors)
            for (int nx = 0; nx < c.width; ++nx)
                for (int ny = 0; ny < c.height; ++ny) {
                    expected.emplace_back(c.x + floor.offset + nx, c.y + floor.offset + ny, floor.z);
                    message += PlainTile;
                }
        protocol->receive(message + WorldTimeSentinel);
        const std::string label = c.opcode + " from " + std::to_string(c.centre.z);
        ASSERT_TRUE(sentinelReached()) << label << log.all();
        EXPECT_EQ(g_map.getCentralPosition(), c.newCentre) << label;
        std::size_t missing = 0;
        for (const auto& position : expected) missing += thingCount(position) == 1 ? 0 : 1;
        EXPECT_EQ(missing, 0u) << label;
        EXPECT_EQ(g_map.getTiles().size(), expected.size()) << label;
    }
}

// Positions past the map's edge are read and dropped, never wrapped onto other tiles.
TEST_F(ProtocolGameMapTest, TilesPastTheEdgeAreDropped)
{
    version(1098);
    g_map.setAwareRange({2, 0, 0, 0});
    // Three tiles from x = -2 on floor 7 (a floor below the given position, at offset -1).
    protocol->receive("4B" + hexPos(1, 5, 6) + " 07" + PlainTile + PlainTile + PlainTile + WorldTimeSentinel);
    ASSERT_TRUE(sentinelReached()) << log.all();
    EXPECT_EQ(thingCount({-1, 4, 7}) + thingCount({65535, 4, 7}) + thingCount({65534, 4, 7}), 0);
    EXPECT_EQ(thingCount({0, 4, 7}), 1);
    EXPECT_EQ(g_map.getTiles().size(), 1u);
}

// The first map description places the player and posts its events; a second only moves the centre.
TEST_F(ProtocolGameMapTest, MapDescriptionPlacesThePlayerOnce)
{
    version(1098);
    g_map.setAwareRange({8, 6, 9, 7});
    player->setName("Knight");
    // 18 x 14 tiles on 8 floors, columns outermost from floor 7: the centre is tile 8 x 14 + 6.
    std::string area = " 75 FF" // tile 0 empty, 117 more skipped
                       + unknownCreature(0, 0x10000001, " 00", "Knight");
    for (int i = 0; i < 8; ++i) area += " FF FF"; // each word skips itself and 255 more
    protocol->receive("64" + hexPos(100, 100, 7) + area);
    EXPECT_THAT(messageEvents(), ElementsAre("onTeleport(object, (100, 100, 7), nil)"));
    EXPECT_THAT(afterPoll(),
                ElementsAre("onTeleport(object, (100, 100, 7), nil)", "onMapKnown()", "onMapDescription()"));
    EXPECT_EQ(player->getPosition(), Position(100, 100, 7));
    EXPECT_EQ(player->getId(), 0x10000001u);
    EXPECT_EQ(thingAt({100, 100, 7}, 0), player);
    EXPECT_EQ(g_map.getCentralPosition(), Position(100, 100, 7));

    // The second holds no player: the player keeps its place until the map finds it missing.
    clearEvents();
    std::string empty;
    for (int i = 0; i < 8; ++i) empty += " FF FF";
    protocol->receive("64" + hexPos(101, 100, 7) + empty);
    EXPECT_EQ(player->getPosition(), Position(100, 100, 7));
    EXPECT_EQ(g_map.getCentralPosition(), Position(101, 100, 7));
    EXPECT_THAT(afterPoll(), ElementsAre("onTeleport(object, (101, 100, 7), (100, 100, 7))", "onMapDescription()"));

    // The player's own floor in a floor description does the same before the floor is read.
    const Position before = player->getPosition();
    clearEvents();
    g_map.setAwareRange({0, 0, 0, 0});
    protocol->receive("4B" + hexPos(102, 100, 7) + " 07" + PlainTile);
    EXPECT_EQ(player->getPosition(), before);
    EXPECT_THAT(afterPoll(), ElementsAre(fmt::format("onTeleport(object, (102, 100, 7), ({}, {}, {}))", before.x,
                                                     before.y, before.z),
                                         "onMapDescription()"));
    EXPECT_EQ(thingCount({102, 100, 7}), 1);
}

// While steps are predicted, the teleport starts from the newest prediction, not from where the
// server last put the player.
TEST_F(ProtocolGameMapTest, ATeleportDuringAPreWalkStartsFromTheNewestPrediction)
{
    const struct
    {
        const char* name;
        std::string message;
    } cases[] = {
        // 1 x 1 tiles on floors 7 to 0: one word skips all eight.
        {"map description", "64" + hexPos(110, 100, 7) + " 07 FF"},
        {"floor description of the player's floor", "4B" + hexPos(110, 100, 7) + " 07 00 FF"},
    };
    version(1098);
    g_map.setAwareRange({0, 0, 0, 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        player->setPosition({100, 100, 7});
        player->clearPreWalks();
        player->pushPreWalk({101, 100, 7});
        player->pushPreWalk({102, 100, 7});
        clearEvents();
        protocol->receive(c.message);
        EXPECT_THAT(messageEvents(), ElementsAre("onTeleport(object, (110, 100, 7), (102, 100, 7))"));
        afterPoll();
        g_map.setCentralPosition(Position());
    }
}

TEST_F(ProtocolGameMapTest, AwareRangeInByteArithmetic)
{
    struct Case
    {
        uint8_t width, height;
        AwareRange range;
    };
    const Case cases[] = {
        {18, 14, {8, 6, 9, 7}},
        {17, 13, {8, 6, 8, 6}},
        // The bytes give a left of 255, held at the session's own 8 (next test).
        {0, 1, {8, 0, 0, 0}},
    };
    version(1098);
    for (const auto& c : cases) {
        clearEvents();
        protocol->receive("33" + hex8(c.width) + hex8(c.height));
        EXPECT_EQ(g_map.getAwareRange(), c.range) << int(c.width);
        EXPECT_THAT(messageEvents(), ElementsAre("onMapChangeAwareRange(" + std::to_string(c.width) + ", " +
                                                 std::to_string(c.height) + ")"));
    }
}

// A server widens the aware range only as far as the client asked for it or its map views draw,
// at least to the range of the configured 8 x 6 viewport, {8, 6, 9, 7}: a hostile range's map
// description then reads the tiles an honest one does. The event has what the server sent.
TEST_F(ProtocolGameMapTest, AServerWidensTheAwareRangeOnlyAsFarAsAskedOrDrawn)
{
    struct Step
    {
        const char* what;
        std::function<void()> before;
        std::string message;
        AwareRange range;
    };
    const auto view = std::make_shared<TestMapView>();
    const Step steps[] = {
        {"nothing asked, no view", [] {}, "33 FF FF", {8, 6, 9, 7}},
        {"narrower than the viewport's", [] {}, "33 0B 07", {5, 3, 5, 3}},
        {"a view of 101 x 101 draws 104 x 104",
         [&] {
             view->setLimitVisibleDimension(false);
             view->setVisibleDimension(Size(101, 101));
             g_map.addMapView(view);
         },
         "33 FF FF",
         {51, 51, 52, 52}},
        {"asked for 151 x 21", [&] { protocol->sendChangeMapAwareRange(151, 21); }, "33 FF FF", {75, 51, 75, 52}},
        {"the answer to the request", [] {}, "33 97 15", {75, 10, 75, 10}},
    };
    version(1098, {30});
    for (const Step& step : steps) {
        step.before();
        clearEvents();
        protocol->receive(step.message);
        EXPECT_EQ(g_map.getAwareRange(), step.range) << step.what;
        EXPECT_EQ(messageEvents().size(), 1u) << step.what;
    }
    g_map.removeMapView(view);

    // With nothing asked and no view a 255 x 255 range reads the 18 x 14 tiles of 8 floors, 2016 of
    // them, as the range of the viewport does: 8 skip words, and the next record is read.
    protocol = std::make_shared<WorldProtocol>();
    protocol->setLocalPlayer(player);
    version(1098, {30});
    std::string description = "64" + hexPos(1000, 1000, 7);
    for (int i = 0; i < 8; ++i) description += " FF FF";
    for (const char* range : {"33 12 0E", "33 FF FF"}) {
        clearEvents();
        log.restart();
        protocol->receive(range);
        protocol->receive(description + WorldTimeSentinel);
        EXPECT_TRUE(sentinelReached()) << range << log.all();
        EXPECT_EQ(g_map.getAwareRange(), (AwareRange{8, 6, 9, 7})) << range;
        g_dispatcher.poll();
    }
}

// A view drawing more tiles than a byte counts bounds the range at the byte's 255, the widest a
// message can give, and never at what is left of the width past 256.
TEST_F(ProtocolGameMapTest, AViewWiderThanAByteBoundsTheRangeAtTheByte)
{
    const auto view = std::make_shared<TestMapView>();
    view->setLimitVisibleDimension(false);
    view->setVisibleDimension(Size(301, 301));
    ASSERT_EQ(view->getDrawDimension(), Size(304, 304));
    g_map.addMapView(view);
    version(1098, {30});
    struct Case
    {
        const char* message;
        AwareRange range;
    };
    const Case cases[] = {
        {"33 FF FF", {127, 127, 127, 127}},
        {"33 FE 3F", {126, 31, 127, 31}},
    };
    for (const Case& c : cases) {
        protocol->receive(c.message);
        EXPECT_EQ(g_map.getAwareRange(), c.range) << c.message;
    }
    g_map.removeMapView(view);
}

// Adding, replacing, removing and moving things; a missing thing is logged and its bytes still read.
TEST_F(ProtocolGameMapTest, TileEdits)
{
    version(1098, {124});
    standardArea();
    const Position at{100, 100, 7};
    protocol->receive("6A" + hexPos(100, 100, 7) + " 00 65 00");
    protocol->receive("6A" + hexPos(100, 100, 7) + " 00 66 00 05");
    ASSERT_EQ(thingCount(at), 2) << log.all();
    EXPECT_EQ(thingAt(at, 0)->getId(), Stackable);

    // Replace the plain item at stack position 1 by a splash.
    protocol->receive("6B" + hexPos(100, 100, 7) + " 01 6D 00 02");
    ASSERT_EQ(thingCount(at), 2);
    EXPECT_EQ(thingAt(at, 1)->getId(), Splash);

    protocol->receive("6C" + hexPos(100, 100, 7) + " 00");
    ASSERT_EQ(thingCount(at), 1);
    EXPECT_EQ(thingAt(at, 0)->getId(), Splash);
    EXPECT_TRUE(log.errors().empty()) << log.all();

    // Missing things: each logged, every byte consumed.
    struct Case
    {
        std::string body;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"6B" + hexPos(100, 100, 7) + " 05 66 00 03",
         {"no thing at pos:100,100,7, stackpos:5", "ProtocolGame::parseTileTransformThing: no thing"}},
        {"6C" + hexPos(100, 101, 7) + " 00",
         {"no thing at pos:100,101,7, stackpos:0", "ProtocolGame::parseTileRemoveThing: no thing"}},
        {"6D FF FF 09 00 00 00" + hexPos(100, 101, 7),
         {"ProtocolGame::getMappedThing: no creature with id 9",
          "ProtocolGame::parseCreatureMove: no creature found to move"}},
        {"6D" + hexPos(100, 100, 7) + " 00" + hexPos(100, 101, 7),
         {"ProtocolGame::parseCreatureMove: no creature found to move"}},
    };
    for (const auto& c : cases) {
        clearEvents();
        log.restart();
        protocol->receive(c.body + WorldTimeSentinel);
        EXPECT_TRUE(sentinelReached()) << c.body << log.all();
        EXPECT_EQ(log.errors(), c.errors) << c.body;
    }

    // A creature moved by id lets its next appearance walk: one tile on is a step, not a jump.
    const auto monster = std::make_shared<Monster>();
    monster->setId(5);
    g_map.addCreature(monster);
    g_map.addThing(monster, at);
    g_lua.loadBuffer("local c = ...; c.onWalk = function(_, from, to) g_game.onStep(from, to) end", "@map");
    g_lua.pushObject(monster);
    g_lua.safeCall(1, 0);
    clearEvents();
    protocol->receive("6D FF FF 05 00 00 00" + hexPos(101, 100, 7));
    EXPECT_EQ(monster->getPosition(), Position(101, 100, 7));
    EXPECT_THAT(messageEvents(), ElementsAre("onStep((100, 100, 7), (101, 100, 7))"));
    EXPECT_EQ(thingCount(at), 1);
}

// Every entry type of an effect list; invalid effect and missile ids are logged and skipped.
TEST_F(ProtocolGameMapTest, MagicEffectLists)
{
    version(1281, {132});
    standardArea();
    const Position at{100, 100, 7};
    protocol->receive("83" + hexPos(100, 100, 7) +
                      " 01 AA"          // skipped byte
                      " 02 BB"          // skipped byte
                      " 03 01 04"       // effect 1, source 4
                      " 04 01 02 00 01" // missile 1 to (+2, 0), source 1
                      " 05 02 FE FF 00" // missile 2 from (-2, -1)
                      " 03 FD 00"       // effect 253: invalid
                      " 04 09 01 01 00" // missile 9: invalid
                      " 08"             // nothing
                      " 06 01 05 00"    // sound 5 from source 1
                      " 07 AA 02 06 00" // secondary sound 6 from source 2
                      " 03 02 00"       // effect 2 after all of them
                      " 00" +
                      WorldTimeSentinel);
    EXPECT_TRUE(sentinelReached()) << log.all();
    EXPECT_EQ(log.errors(), (std::vector<std::string>{"invalid effect id 253", "invalid missile id 9"}));
    const TilePtr& tile = g_map.getTile(at);
    ASSERT_TRUE(tile);
    std::vector<std::pair<int, int>> effects;
    for (const auto& effect : tile->getEffects()) effects.emplace_back(effect->getId(), effect->getSource());
    EXPECT_THAT(effects, ::testing::UnorderedElementsAre(std::pair{1, 4}, std::pair{2, 0}));
    const auto& missiles = g_map.getFloorMissiles(7);
    ASSERT_EQ(missiles.size(), 2u);
    EXPECT_EQ(missiles[0]->getId(), 1);
    EXPECT_EQ(missiles[0]->getSource(), 1);
    EXPECT_EQ(missiles[0]->getPosition(), at);
    EXPECT_EQ(missiles[1]->getId(), 2);
    EXPECT_EQ(missiles[1]->getPosition(), Position(98, 99, 7));

    // Below protocol 1203: one effect id; at 750 and below it counts from 0.
    struct Case
    {
        uint16_t version;
        std::vector<int> features;
        std::string id;
        int effects;
    };
    const Case cases[] = {{1098, {}, " 02", 1}, {1098, {16}, " 01 00", 1}, {750, {}, " 01", 1}, {1098, {}, " FD", 0}};
    int y = 101;
    for (const auto& c : cases) {
        version(c.version, c.features);
        clearEvents();
        protocol->receive("83" + hexPos(100, y, 7) + c.id + WorldTimeSentinel);
        EXPECT_TRUE(sentinelReached()) << c.id;
        const TilePtr& t = g_map.getTile({100, y++, 7});
        EXPECT_EQ(t ? static_cast<int>(t->getEffects().size()) : 0, c.effects) << c.version << c.id;
    }
}

// 0x84, 0x85, 0x75 and 0xDD by their versions and features.
TEST_F(ProtocolGameMapTest, GatedMessages)
{
    standardArea();
    const Position at{100, 100, 7};
    // 1320: the first effect of that id goes; 1319: an animated text.
    version(1320);
    for (const uint32_t id : {1, 2}) {
        const auto effect = Effect::create();
        effect->setId(id);
        g_map.addThing(effect, at);
    }
    ASSERT_EQ(g_map.getTile(at)->getEffects().size(), 2u);
    protocol->receive("84" + hexPos(100, 100, 7) + " 02 84" + hexPos(100, 100, 7) + " FD");
    ASSERT_EQ(g_map.getTile(at)->getEffects().size(), 1u);
    EXPECT_EQ(g_map.getTile(at)->getEffects()[0]->getId(), 1);
    EXPECT_THAT(log.all(), HasSubstr("[ProtocolGame::parseRemoveMagicEffect] - Invalid effectId type 253"));
    version(1319);
    protocol->receive("84" + hexPos(100, 100, 7) + " 05" + hexString("12") + WorldTimeSentinel);
    EXPECT_TRUE(sentinelReached());
    g_textDispatcher.poll();
    ASSERT_EQ(g_map.getAnimatedTexts().size(), 1u);

    // A distance missile; with feature 95 its two fields are dropped.
    version(1098);
    protocol->receive("85" + hexPos(100, 100, 7) + hexPos(103, 100, 7) + " 02");
    EXPECT_EQ(g_map.getFloorMissiles(7).size(), 1u);
    // A path across the map: its distance stops at the byte's end.
    protocol->receive("85" + hexPos(100, 100, 7) + hexPos(65000, 100, 7) + " 02");
    ASSERT_EQ(g_map.getFloorMissiles(7).size(), 2u);
    EXPECT_EQ(g_map.getFloorMissiles(7).back()->getDistance(), 255);
    g_map.removeThing(g_map.getFloorMissiles(7).back());
    version(1098, {95});
    clearEvents();
    protocol->receive("85 02 01 00 85 03" + WorldTimeSentinel);
    EXPECT_TRUE(sentinelReached());
    EXPECT_EQ(g_map.getFloorMissiles(7).size(), 1u);

    // Client events: the screenshot goes to the player below 1521 and for values below 9.
    g_lua.loadBuffer("local p = ...; p.onTakeScreenshot = function(_, v) g_game.onShot(v) end", "@map");
    g_lua.pushObject(player);
    g_lua.safeCall(1, 0);
    struct Case
    {
        uint16_t version;
        std::string body;
        std::string event;
    };
    const Case cases[] = {
        {1520, "75 0C", "onShot(12)"},
        {1521, "75 01 03", "onShot(3)"},
        {1521, "75 01 09", "onClientEvent(1, 9)"},
        {1521, "75 02" + hexString("ab"), "onClientEvent(2, \"ab\")"},
        {1521, "75 05 01 02 00", "onClientEvent(5, 1, 2)"},
        {1521, "75 07 03 00 04", "onClientEvent(7, 3, 4)"},
        {1521, "75 08" + hexString("s") + " 06", "onClientEvent(8, \"s\", 6)"},
        {1521, "75 09 01 00" + hexString("t") + " 02", "onClientEvent(9, 1, \"t\", 2)"},
        {1521, "75 0A 01 00" + hexString("u"), "onClientEvent(10, 1, \"u\")"},
        {1521, "75 0C 08 00", "onClientEvent(12, 8)"},
        {1521, "75 0D 01 00 00 01", "onClientEvent(13, 16777217)"},
        {1200, "DD 00" + hexPos(1, 2, 3) + " 04" + hexString("d"), "onAddAutomapFlag((1, 2, 3), 4, \"d\")"},
        {1100, "DD" + hexPos(1, 2, 3) + " 04" + hexString("d"), "onAddAutomapFlag((1, 2, 3), 4, \"d\")"},
    };
    for (const auto& c : cases) {
        version(c.version);
        clearEvents();
        // A screenshot request goes through once a second at most.
        g_clock.set(g_clock.micros() + 1'000'000);
        protocol->receive(c.body + WorldTimeSentinel);
        EXPECT_THAT(messageEvents(), ElementsAre(c.event, "onChangeWorldTime(12, 30)")) << c.body << log.all();
    }
    version(1100, {38});
    clearEvents();
    protocol->receive("DD" + hexPos(1, 2, 3) + " 04" + hexString("d") + " 01");
    EXPECT_THAT(messageEvents(), ElementsAre("onRemoveAutomapFlag((1, 2, 3), 4, \"d\")"));

    // Unknown client events warn; an automap sub-type other than 0 ends the message with its text.
    version(1521);
    log.restart();
    protocol->receive("75 0E" + WorldTimeSentinel);
    EXPECT_THAT(log.all(), HasSubstr("[ProtocolGame::parseClientEvent] Unknown event type 14"));
    version(1200);
    clearEvents();
    log.restart();
    protocol->receive("DD 01" + hexPos(1, 2, 3) + " 04" + hexString("d") + WorldTimeSentinel);
    EXPECT_TRUE(messageEvents().empty());
    EXPECT_THAT(log.all(), HasSubstr("ProtocolGame::parseAutomapFlag: unhandled cyclopedia map data subtype 1"));
}

// The world light raises its event only when it changes; the map shader reaches the first view.
TEST_F(ProtocolGameMapTest, WorldLightAndShader)
{
    version(1098);
    protocol->receive("82 05 D7");
    protocol->receive("82 05 D7");
    protocol->receive("82 05 D8");
    EXPECT_THAT(messageEvents(), ElementsAre("onWorldLightChange({}, {})", "onWorldLightChange({}, {})"));
    runLua("local l = g_game.args.onWorldLightChange; g_game.onLight(l[1].intensity, l[1].color, l[2].color)");
    EXPECT_EQ(messageEvents().back(), "onLight(5, 216, 215)");
    EXPECT_EQ(g_map.getLight().color, 216);
    // No view: nothing to shade, and the message still ends where it should.
    clearEvents();
    protocol->receive("37" + hexString("Map - Party") + WorldTimeSentinel);
    EXPECT_TRUE(sentinelReached());
}

TEST_F(ProtocolGameMapTest, TheServerCancelsAWalk)
{
    version(1098);
    runLua("function LocalPlayer:onCancelWalk(direction) table.insert(g_game.events, 'cancel ' .. direction) end");
    protocol->receive("B5 01" + WorldTimeSentinel);
    EXPECT_TRUE(sentinelReached());
    EXPECT_TRUE(player->isWalkLocked());
    EXPECT_EQ(player->getDirection(), Qel::East);
    EXPECT_THAT(messageEvents(), ElementsAre("cancel 1", "onChangeWorldTime(12, 30)"));
    runLua("LocalPlayer.onCancelWalk = nil");
}

// Over a real connection: the fake server's map description holds the local player, who then
// stands at the centre with the tiles in the map; a move north shifts the centre.
TEST_F(ProtocolGameMapTest, MapFromTheFakeServer)
{
    const RsaTestKey key;
    const std::vector<int> features = startFakeServerSession();

    std::string area = "64" + hexPos(100, 100, 7) + " 64 00 75 FF" // tile 0: a ground; 117 tiles skipped
                       + unknownCreature(0, 0x10000001, " 00", "Knight");
    for (int i = 0; i < 8; ++i) area += " FF FF";
    std::string strip = "65 FF FF"; // 18 x 1 on 8 floors, all empty
    const nlohmann::json steps = nlohmann::json::array({
        {{"send", "1F 44 33 22 11 55"}},
        {{"expect", "login"}},
        // Player id 0x10000001, beat 50, can report bugs, two unused bytes.
        {{"send", "17 01 00 00 10 32 00 01 00 00"}},
        {{"send", "33 12 0E"}},
        {{"send", area}},
        {{"send", strip}},
        {{"record", true}},
    });
    FakeGameServer server({{"version", 1098},
                           {"features", features},
                           {"rsa", {{"n", key.modulus()}, {"d", key.privateExponent()}}},
                           {"steps", steps}});
    ASSERT_NE(server.port(), 0) << "the fake game server did not start";
    g_game.loginWorld("acc", "pw", "Veldor", "127.0.0.1", server.port(), "Knight", "", "sk", "");
    ASSERT_TRUE(pollUntil([] { return g_map.getCentralPosition() == Position(100, 99, 7); })) << server.errors();

    const LocalPlayerPtr& local = g_game.getLocalPlayer();
    ASSERT_TRUE(local);
    EXPECT_EQ(local->getId(), 0x10000001u);
    EXPECT_EQ(local->getPosition(), Position(100, 100, 7));
    EXPECT_EQ(thingAt({100, 100, 7}, 0), local);
    EXPECT_EQ(thingCount({92, 94, 7}), 1);
    EXPECT_EQ(g_map.getAwareRange(), (AwareRange{8, 6, 9, 7}));

    g_game.getProtocolGame()->disconnect();
    ASSERT_TRUE(pollUntil([&] { return server.finished(); }));
    EXPECT_EQ(server.errors(), "");
}

// The resident set of this process, in bytes.
std::size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A hostile server widens the aware range to 255 x 255, then sends small map descriptions of skip
// words only, which would clean 520,200 tiles each: the range stays the session's own, each
// description reads its 2016 tiles and ends at an unknown opcode. The client's memory stays where
// it was, and it still answers the server's ping, with no map panel and with one that does not
// draw meanwhile.
TEST_F(ProtocolGameMapTest, SkipWordDescriptionsOfTheWidestRangeCostNoMemory)
{
    for (const bool withView : {false, true}) {
        SCOPED_TRACE(withView ? "a map panel that does not draw" : "no map panel");
        const auto view = std::make_shared<TestMapView>();
        if (withView) g_map.addMapView(view);
        const RsaTestKey key;
        const std::vector<int> features = startFakeServerSession();

        // 255 x 255 tiles on floors 7 to 0; each word cleans its tile and the 255 after it.
        std::string description = "64" + hexPos(1000, 1000, 7);
        for (int i = 0; i < 255 * 255 * 8 / 256 + 1; ++i) description += " FF FF";
        nlohmann::json steps = nlohmann::json::array({
            {{"send", "1F 44 33 22 11 55"}},
            {{"expect", "login"}},
            {{"send", "17 01 00 00 10 32 00 01 00 00"}},
            {{"send", "33 FF FF"}},
        });
        constexpr int Descriptions = 30;
        for (int i = 0; i < Descriptions; ++i) steps.push_back({{"send", description}});
        steps.push_back({{"send", "1D"}});
        steps.push_back({{"record", true}});
        FakeGameServer server({{"version", 1098},
                               {"features", features},
                               {"rsa", {{"n", key.modulus()}, {"d", key.privateExponent()}}},
                               {"steps", steps},
                               {"timeout", 60}});
        ASSERT_NE(server.port(), 0) << "the fake game server did not start";

        const std::size_t before = residentBytes();
        g_game.loginWorld("acc", "pw", "Veldor", "127.0.0.1", server.port(), "Knight", "", "sk", "");
        const auto answered = [&] {
            const auto sent = server.messages();
            return std::find(sent.begin(), sent.end(), "1E") != sent.end();
        };
        ASSERT_TRUE(pollUntil(answered)) << server.errors();
        const std::size_t after = residentBytes();
        EXPECT_EQ(g_map.getAwareRange(), (AwareRange{8, 6, 9, 7}));
        EXPECT_EQ(g_map.getCentralPosition(), Position(1000, 1000, 7));
        EXPECT_LT(after, before + (32u << 20)) << "grew by " << (after - std::min(after, before)) / (1 << 20) << " MB";

        g_game.getProtocolGame()->disconnect();
        ASSERT_TRUE(pollUntil([&] { return server.finished(); }));
        EXPECT_EQ(server.errors(), "");
        g_game.processDisconnect(); // the session ends as the connection's end would end it
        if (withView) {
            g_textDispatcher.poll();
            g_map.removeMapView(view);
        }
    }
}

} // namespace
