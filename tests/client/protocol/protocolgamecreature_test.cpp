// Creature records, outfits, items and the creature messages from hand-typed bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/appearance/attachedeffect.h"
#include "client/appearance/attachedeffectmanager.h"
#include "client/appearance/paperdoll.h"
#include "client/appearance/paperdollmanager.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/player.h"
#include "client/worldwire.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ProtocolGameCreatureTest : public WorldWireTest
{
protected:
    void SetUp() override
    {
        WorldWireTest::SetUp();
        standardArea();
        g_lua.bindClassMemberFunction<Creature>("getId", &Creature::getId);
    }
    void TearDown() override
    {
        g_attachedEffects.clear();
        g_paperdolls.clear();
        WorldWireTest::TearDown();
    }

    // A creature record added to the centre tile.
    void addCreature(const std::string& record) { protocol->receive("6A" + hexPos(100, 100, 7) + record); }

    static CreaturePtr creature(uint32_t id) { return g_map.getCreatureById(id); }

    // A known monster with that id.
    static CreaturePtr knownMonster(uint32_t id)
    {
        const auto monster = std::make_shared<Monster>();
        monster->setId(id);
        g_map.addCreature(monster);
        return monster;
    }
};

// Which object a new record builds, by type code or by id below 910, and when it is an update.
TEST_F(ProtocolGameCreatureTest, UnknownRecordsBuildOrUpdate)
{
    struct Case
    {
        uint16_t version;
        uint32_t id;
        std::string typeByte;
        const char* kind;
    };
    const Case cases[] = {
        {1098, 0x10000001, " 00", "player"},  {1098, 0x10000002, " 01", "monster"}, {1098, 0x10000003, " 02", "npc"},
        {1098, 0x10000004, " 03", "monster"}, {1098, 0x10000005, " 05", "monster"}, {860, 0x0FFFFFFF, "", "npc"},
        {860, 0x10000000, "", "player"},      {860, 0x40000000, "", "monster"},     {860, 0x80000000, "", "npc"},
    };
    for (const auto& c : cases) {
        version(c.version);
        addCreature(unknownCreature(0, c.id, c.typeByte, "Rat"));
        const CreaturePtr found = creature(c.id);
        ASSERT_TRUE(found) << std::hex << c.id << log.all();
        const char* kind = found->isPlayer() ? "player" : found->isMonster() ? "monster" : found->isNpc() ? "npc" : "?";
        EXPECT_STREQ(kind, c.kind) << std::hex << c.id;
        EXPECT_EQ(found->getName(), "Rat");
        EXPECT_EQ(found->getPosition(), Position(100, 100, 7));
    }

    // Remove id equal to the id updates the known creature; another remove id drops that one first.
    version(1098);
    const CreaturePtr first = creature(0x10000002);
    addCreature(unknownCreature(0x10000002, 0x10000002, " 01", "Big Rat"));
    EXPECT_EQ(creature(0x10000002), first);
    EXPECT_EQ(first->getName(), "Big Rat");
    addCreature(unknownCreature(0x10000002, 0x10000009, " 01", "Rat"));
    EXPECT_FALSE(creature(0x10000002));
    EXPECT_NE(creature(0x10000009), first);

    // A type above 5 builds nothing, and the record is still read to its end.
    clearEvents();
    log.restart();
    addCreature(unknownCreature(0, 0x10000010, " 06", "Rat") + WorldTimeSentinel);
    EXPECT_FALSE(creature(0x10000010));
    EXPECT_TRUE(sentinelReached());
    EXPECT_THAT(log.errors(), ElementsAre("ProtocolGame::getCreature: creature type is invalid"));
}

// Scripts hear of a new creature before it has its id and name.
TEST_F(ProtocolGameCreatureTest, OnCreateRunsBeforeTheIdIsSet)
{
    version(1098);
    runLua("function Monster.onCreate(self) g_game.onCreated(self:getId(), self:getName()) end");
    addCreature(unknownCreature(0, 77, " 01", "Rat"));
    EXPECT_THAT(events(), ::testing::Contains("onCreated(0, \"\")"));
}

// The local player is found by its id, or before login by type 0 and its name, and takes the id.
TEST_F(ProtocolGameCreatureTest, LocalPlayerIsReused)
{
    version(1098, {22});
    player->setName("John The Red");
    addCreature(unknownCreature(0, 0x10000020, " 00", "john the red"));
    EXPECT_EQ(creature(0x10000020), player);
    EXPECT_EQ(player->getId(), 0x10000020u);
    EXPECT_EQ(player->getName(), "John The Red");
    EXPECT_TRUE(player->isKnown());
    // Now by id, whatever the name.
    addCreature(unknownCreature(0, 0x10000020, " 00", "someone"));
    EXPECT_EQ(creature(0x10000020), player);
    EXPECT_EQ(player->getName(), "Someone");

    // Another name at id 0 is another player; without feature 22 the name stays as sent.
    version(1098);
    const auto fresh = std::make_shared<LocalPlayer>();
    fresh->setName("john");
    protocol->setLocalPlayer(fresh);
    addCreature(unknownCreature(0, 0x10000021, " 00", "john the red"));
    ASSERT_TRUE(creature(0x10000021));
    EXPECT_NE(creature(0x10000021), fresh);
    EXPECT_EQ(creature(0x10000021)->getName(), "john the red");
    // The same name on a monster is not the player either.
    addCreature(unknownCreature(0, 0x10000022, " 01", "john"));
    ASSERT_TRUE(creature(0x10000022));
    EXPECT_TRUE(creature(0x10000022)->isMonster());
    EXPECT_FALSE(fresh->isKnown());
}

// Each field of the common table lands where it belongs, in the order the features set.
TEST_F(ProtocolGameCreatureTest, CommonFieldsAndTheirFeatures)
{
    // Features 14 emblem, 41 type and mark, 54 icon; unpass 1.
    version(1098, {14, 41, 54});
    addCreature(unknownCreature(0, 40, " 01", "Rat",
                                " 32"             // health 50
                                " 01"             // east
                                " 02 01 02 03 04" // look type 2, colours 1 to 4
                                " 07 0B"          // light 7, colour 11
                                " 2C 01"          // speed 300
                                " 03 04"          // skull 3, shield 4
                                " 05"             // emblem 5
                                " 02"             // creature type 2
                                " 09"             // icon 9
                                " 0A"             // mark 10
                                " AA BB"          // skipped below 1281
                                " 01")            // unpassable
                + WorldTimeSentinel);
    ASSERT_TRUE(sentinelReached()) << log.all();
    const CreaturePtr c = creature(40);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->getHealthPercent(), 50);
    EXPECT_EQ(c->getDirection(), Qel::East);
    EXPECT_EQ(c->getOutfit().type, 2);
    EXPECT_EQ(c->getOutfit().feet, 4);
    EXPECT_EQ(c->getSpeed(), 300);
    EXPECT_EQ(c->getSkull(), 3);
    EXPECT_EQ(c->getShield(), 4);
    EXPECT_EQ(c->getEmblem(), 5);
    EXPECT_EQ(c->getType(), 2);
    EXPECT_EQ(c->getIcon(), 9);
    EXPECT_TRUE(c->isStaticSquareVisible());
    EXPECT_EQ(c->getStaticSquareColor(), Color::from8bit(10, 1.0f));
    EXPECT_FALSE(c->isPassable());

    // 1281: icons, the master id of a summon, the vocation of a player, the extra byte; a known
    // record has no emblem byte, even with feature 14. Mark 255 hides the square.
    version(1281, {14, 41});
    c->setName("Rat");
    protocol->receive("6A" + hexPos(100, 100, 7) +
                      knownCreature(40,
                                    " 64 02 01 00 00 00 00 00 D7 C8 00"
                                    " 01 01 02 03 00" // one icon (1, 2, 3)
                                    " 00 00"          // skull, shield
                                    " 03 2A 00 00 00" // summon of 42
                                    " 00"             // no icon byte: mark 0
                                    " FF"             // extra byte
                                    " 00") +          // passable
                      WorldTimeSentinel);
    ASSERT_TRUE(sentinelReached()) << log.all();
    EXPECT_EQ(c->getMasterId(), 42u);
    EXPECT_EQ(c->getType(), 4);
    EXPECT_EQ(c->getIcons().size(), 1u);
    EXPECT_TRUE(c->isPassable());

    clearEvents();
    protocol->receive("6A" + hexPos(100, 100, 7) +
                      knownCreature(40,
                                    " 64 02 01 00 00 00 00 00 D7 C8 00"
                                    " 00 00 00"  // no icons, skull, shield
                                    " 00 07"     // player, vocation 7
                                    " FF 00 00") // mark 255, extra, passable
                      + WorldTimeSentinel);
    ASSERT_TRUE(sentinelReached()) << log.all();
    EXPECT_EQ(c->getVocation(), 7);
    EXPECT_FALSE(c->isStaticSquareVisible());
}

// A creature's temporary attached effects are replaced by the listed ones; permanent ones stay.
TEST_F(ProtocolGameCreatureTest, AttachedEffectsOfARecord)
{
    ASSERT_TRUE(g_attachedEffects.registerByThing(1, "glow", 1, ThingCategoryEffect));
    ASSERT_TRUE(g_attachedEffects.registerByThing(2, "spark", 2, ThingCategoryEffect));
    ASSERT_TRUE(g_attachedEffects.registerByThing(3, "halo", 1, ThingCategoryEffect));
    const CreaturePtr c = knownMonster(50);
    const auto permanent = g_attachedEffects.getById(3);
    permanent->setPermanent(true);
    c->attachEffect(permanent);
    c->attachEffect(g_attachedEffects.getById(2));

    version(1098, {103});
    const std::string fields = CommonFields;
    protocol->receive("6A" + hexPos(100, 100, 7) + knownCreature(50, fields + " 03 01 00 09 00 03 00"));
    // 9 is not registered; 3 is attached already and not twice.
    EXPECT_EQ(c->getAttachedEffects().size(), 2u);
    EXPECT_TRUE(c->getAttachedEffectById(3));
    EXPECT_FALSE(c->getAttachedEffectById(2));
    ASSERT_TRUE(c->getAttachedEffectById(1));
    EXPECT_FALSE(c->getAttachedEffectById(1)->isPermanent());

    protocol->receive("6A" + hexPos(100, 100, 7) + knownCreature(50, fields + " 00"));
    EXPECT_TRUE(c->getAttachedEffectById(3));
    EXPECT_FALSE(c->getAttachedEffectById(1));
}

// The paperdolls of a record are attached at once; the same record again adds no second copy.
TEST_F(ProtocolGameCreatureTest, PaperdollsOfARecord)
{
    ASSERT_TRUE(g_paperdolls.registerPaperdoll(4, 1));
    const CreaturePtr c = knownMonster(55);
    version(1098, {128});
    // Paperdoll 4 and paperdoll 8, which is not registered.
    const std::string record = knownCreature(55, CommonFields + " 02 04 00 FF 00 00 00 00 00" + hexString("") +
                                                     " 08 00 FF 00 00 00 00 00" + hexString(""));
    protocol->receive("6A" + hexPos(100, 100, 7) + record + WorldTimeSentinel);
    EXPECT_TRUE(sentinelReached()) << log.all();
    ASSERT_EQ(c->getPaperdolls().size(), 1u);
    EXPECT_EQ(c->getPaperdolls()[0]->getId(), 4);
    protocol->receive("6A" + hexPos(100, 100, 7) + record);
    EXPECT_EQ(c->getPaperdolls().size(), 1u);
}

// Records and things that end their message with their own text.
TEST_F(ProtocolGameCreatureTest, BadThingsEndTheMessage)
{
    version(1098);
    struct Case
    {
        std::string body;
        std::string text;
    };
    const Case cases[] = {
        {"6A" + hexPos(100, 100, 7) + " 00 00", "ProtocolGame::getThing: invalid thing id"},
        {"8B 01 00 00 00 00 07 00", "ProtocolGame::getCreature: invalid creature opcode"},
        {"6A" + hexPos(100, 100, 7) + " 6E 00", "ProtocolGame::getItem: unable to create item with invalid id 110"},
    };
    for (const auto& c : cases) {
        clearEvents();
        log.restart();
        protocol->receive(c.body + WorldTimeSentinel);
        EXPECT_FALSE(sentinelReached()) << c.body;
        EXPECT_THAT(log.all(), HasSubstr(c.text)) << c.body;
    }

    // A known record for an unknown id is logged and read in full; the next record parses.
    clearEvents();
    log.restart();
    addCreature(knownCreature(99) + " 6A" + hexPos(100, 100, 7) + unknownCreature(0, 60, " 01", "Rat") +
                WorldTimeSentinel);
    EXPECT_TRUE(sentinelReached());
    EXPECT_THAT(log.errors(),
                ElementsAre("ProtocolGame::getCreature: server said that a creature is known, but it's not"));
    EXPECT_TRUE(creature(60));

    // A turn: the direction and, from 953, the passability.
    const CreaturePtr c = creature(60);
    protocol->receive("6A" + hexPos(100, 100, 7) + " 63 00" + hex32(60) + " 03 01");
    EXPECT_EQ(c->getDirection(), Qel::West);
    EXPECT_FALSE(c->isPassable());
    log.restart();
    protocol->receive("6A" + hexPos(100, 100, 7) + " 63 00" + hex32(61) + " 03 01" + WorldTimeSentinel);
    EXPECT_THAT(log.errors(), ElementsAre("ProtocolGame::getCreature: invalid creature"));
}

// Outfits as 0x8E delivers them, by look type, features and version.
TEST_F(ProtocolGameCreatureTest, OutfitsByFeature)
{
    const CreaturePtr c = knownMonster(70);
    struct Case
    {
        uint16_t version;
        std::vector<int> features;
        std::string bytes;
        Outfit expected;
        std::string error;
    };
    const auto outfit = [](ThingCategory category, uint16_t type, uint16_t auxType, uint8_t addons, uint16_t mount) {
        Outfit o;
        o.category = category;
        o.type = type;
        o.auxType = auxType;
        o.addons = addons;
        o.mount = mount;
        return o;
    };
    const Case cases[] = {
        {1098, {}, " 03 01 02 03 04", outfit(ThingCategoryCreature, 3, 0, 0, 0), ""},
        {1098, {42, 44}, " 02 00 00 00 00 00 03", outfit(ThingCategoryCreature, 2, 0, 3, 0), ""},
        // Past the creature types: logged and 0.
        {1098, {}, " 09 00 00 00 00", outfit(ThingCategoryCreature, 0, 0, 0, 0), "invalid outfit looktype 9"},
        {1098, {}, " 00 00 00", outfit(ThingCategoryEffect, 0, 13, 0, 0), ""},
        {1098, {}, " 00 65 00", outfit(ThingCategoryItem, 0, Plain, 0, 0), ""},
        {1098, {}, " 00 00 10", outfit(ThingCategoryItem, 0, 0, 0, 0), "invalid outfit looktypeex 4096"},
        // Mounts: four more bytes from 1281 when the mount is not 0.
        {1098, {12}, " 01 00 00 00 00 05 00", outfit(ThingCategoryCreature, 1, 0, 0, 5), ""},
        {1281, {12}, " 01 00 00 00 00 05 00 01 02 03 04", outfit(ThingCategoryCreature, 1, 0, 0, 5), ""},
        {1281, {12}, " 01 00 00 00 00 00 00", outfit(ThingCategoryCreature, 1, 0, 0, 0), ""},
    };
    for (const auto& c2 : cases) {
        version(c2.version, c2.features);
        clearEvents();
        log.restart();
        protocol->receive("8E" + hex32(70) + c2.bytes + WorldTimeSentinel);
        EXPECT_TRUE(sentinelReached()) << c2.bytes << log.all();
        const Outfit& got = c->getOutfit();
        EXPECT_EQ(got.category, c2.expected.category) << c2.bytes;
        EXPECT_EQ(got.type, c2.expected.type) << c2.bytes;
        EXPECT_EQ(got.auxType, c2.expected.auxType) << c2.bytes;
        EXPECT_EQ(got.addons, c2.expected.addons) << c2.bytes;
        EXPECT_EQ(got.mount, c2.expected.mount) << c2.bytes;
        EXPECT_EQ(log.errors(), c2.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c2.error});
    }
    // Colours: indices and their colours; feature 118 adds wings, auras, effects and the shader,
    // which the creature resets, so the reader is asked itself. Without the mount they are not read.
    version(1098, {12, 42, 118});
    const auto read = [](const std::string& hex, bool parseMount) {
        std::string body;
        std::istringstream in(hex);
        std::string pair;
        while (in >> pair) body += static_cast<char>(std::stoi(pair, nullptr, 16));
        const auto message = incomingMessage(body);
        const Outfit outfit = ProtocolGame::getOutfit(message, parseMount);
        return std::pair{outfit, message->getUnreadSize()};
    };
    const auto [got, unread] = read(" 01 00 05 06 07 08 09 00 01 00 02 00 03 00" + hexString("Outfit - Ghost"), true);
    EXPECT_EQ(unread, 0);
    EXPECT_EQ(got.head, 5);
    EXPECT_EQ(got.headColor, getOutfitColor(5));
    EXPECT_EQ(got.feetColor, getOutfitColor(8));
    EXPECT_EQ(got.mount, 9);
    EXPECT_EQ(got.wings, 1);
    EXPECT_EQ(got.auras, 2);
    EXPECT_EQ(got.effects, 3);
    EXPECT_EQ(got.shader, "Outfit - Ghost");
    EXPECT_EQ(got.familiar, 0);
    const auto [plain, left] = read(" 01 00 05 06 07 08 09 00", false);
    EXPECT_EQ(left, 2);
    EXPECT_EQ(plain.mount, 0);
}

// Items read their optional fields by type and feature, as 0x6A delivers them.
TEST_F(ProtocolGameCreatureTest, ItemsByTypeAndFeature)
{
    struct Case
    {
        uint16_t version;
        std::vector<int> features;
        std::string bytes;
        uint16_t id;
        // Read only for stackables, fluids and splashes.
        int count;
    };
    const Case cases[] = {
        {1098, {}, " 66 00 07", Stackable, 7},
        {1098, {104}, " 66 00 07 01", Stackable, 263},
        {1098, {}, " 67 00 03", Fluid, 3},
        {1098, {}, " 6D 00 02", Splash, 2},
        // Feature 41 before 1281: a mark byte first.
        {1098, {41}, " 66 00 FF 07", Stackable, 7},
        {1098, {15}, " 6C 00 01", Animated, 0},
        {1098, {15}, " 65 00", Plain, 0},
        // Container kinds: 1 and 8 a u32, 3 two, 9 one (two from 1332), 11 two (three from 1332), 4 none.
        {1098, {106}, " 68 00 01 01 02 03 04", Bag, 0},
        {1098, {106}, " 68 00 03 01 02 03 04 05 06 07 08", Bag, 0},
        {1098, {106}, " 68 00 04", Bag, 0},
        {1098, {106}, " 68 00 09 01 02 03 04", Bag, 0},
        {1332, {106}, " 68 00 09 01 02 03 04 05 06 07 08", Bag, 0},
        {1332, {106}, " 68 00 0B 01 02 03 04 05 06 07 08 09 0A 0B 0C", Bag, 0},
        {1098, {106}, " 68 00 07", Bag, 0},
        {1098, {83, 84}, " 68 00 01 01 02 03 04 00", Bag, 0},
        // Podium: look type with colours and addons, mount with colours, two bytes.
        {1098, {85}, " 69 00 02 00 01 02 03 04 05 03 00 01 02 03 04 01 01", Podium, 0},
        {1098, {85, 89}, " 69 00 00 00 07 00 00 00 01 01", Podium, 0},
        {1098, {88}, " 6B 00 3C 00 00 00 01", Expiring, 0},
        {1098, {87}, " 6A 00 05 00 00 00 01", WearOut, 0},
        {1098, {101, 117}, " 65 00" + hexString("Item - Glow") + hexString("tip"), Plain, 0},
    };
    for (const auto& c : cases) {
        version(c.version, c.features);
        g_map.cleanTile({100, 100, 7});
        clearEvents();
        log.restart();
        protocol->receive("6A" + hexPos(100, 100, 7) + c.bytes + WorldTimeSentinel);
        EXPECT_TRUE(sentinelReached()) << c.version << c.bytes << log.all();
        const auto item = std::dynamic_pointer_cast<Item>(thingAt({100, 100, 7}, 0));
        ASSERT_TRUE(item) << c.bytes;
        EXPECT_EQ(item->getId(), c.id) << c.bytes;
        EXPECT_EQ(item->getCountOrSubType(), c.count) << c.bytes;
    }

    // What the fields set: the loot mark, the duration, the charges and the tooltip.
    version(1098, {106});
    g_map.cleanTile({100, 100, 7});
    protocol->receive("6A" + hexPos(100, 100, 7) + " 68 00 04");
    const auto bag = std::dynamic_pointer_cast<Item>(thingAt({100, 100, 7}, 0));
    ASSERT_TRUE(bag);
    ASSERT_EQ(bag->getAttachedEffects().size(), 1u);
    const auto mark = bag->getAttachedEffects()[0];
    EXPECT_TRUE(mark->isPermanent());
    EXPECT_EQ(mark->getDrawOrder(), 4);

    version(1098, {87, 88, 117});
    g_map.cleanTile({100, 100, 7});
    protocol->receive("6A" + hexPos(100, 100, 7) + " 6B 00 3C 00 00 00 01" + hexString("t"));
    protocol->receive("6A" + hexPos(100, 100, 7) + " 6A 00 05 00 00 00 01" + hexString("u"));
    const auto worn = std::dynamic_pointer_cast<Item>(thingAt({100, 100, 7}, 0));
    const auto expiring = std::dynamic_pointer_cast<Item>(thingAt({100, 100, 7}, 1));
    ASSERT_TRUE(worn && expiring);
    EXPECT_EQ(expiring->getDurationTime(), 60u);
    EXPECT_EQ(worn->getCharges(), 5u);
    EXPECT_EQ(worn->getTooltip(), "u");
}

// Each creature message names its creature; an unknown id changes nothing and the message is still
// read to its end. The paperdoll messages log their error.
TEST_F(ProtocolGameCreatureTest, UnknownCreaturesInMessages)
{
    const std::string id = hex32(900);
    const std::string bodies[] = {
        "34" + id + " 01 00",
        "35" + id + " 01 00",
        "36" + id + hexString("s"),
        "38" + id + " 01",
        "86" + id + " 01",
        "87 01" + id,
        "8B" + id + " 0B 01",
        "8B" + id + " 0E 01 01 02 03 00",
        "8C" + id + " 01",
        "8D" + id + " 01 02",
        "8E" + id + " 01 00 00 00 00",
        "8F" + id + " 01 00 02 00",
        "90" + id + " 01",
        "91" + id + " 01",
        "92" + id + " 01",
        "93" + id + " 01 02",
        "94" + id + " 01 00",
        "95" + id + " 01",
    };
    version(1098);
    for (const auto& body : bodies) {
        clearEvents();
        log.restart();
        protocol->receive(body + WorldTimeSentinel);
        EXPECT_THAT(messageEvents(), ElementsAre("onChangeWorldTime(12, 30)")) << body << log.all();
        EXPECT_TRUE(log.errors().empty()) << body << log.all();
    }
    struct Case
    {
        std::string body;
        std::string error;
    };
    const Case paperdolls[] = {
        {"3C" + id + " 01 00 01 00 00 00 00 00" + hexString(""),
         "ProtocolGame::parseAttachPaperdoll: no creature with id 900"},
        {"3D" + id + " 00 01 00", "ProtocolGame::parseDetachPaperdoll: no creature with id 900"},
    };
    for (const auto& c : paperdolls) {
        clearEvents();
        log.restart();
        protocol->receive(c.body + WorldTimeSentinel);
        EXPECT_TRUE(sentinelReached()) << c.body;
        EXPECT_TRUE(log.contains(c.error)) << c.body << log.all();
    }
}

// A protocol that keeps the debug lines the logger drops.
class DebugLineProtocol : public WorldProtocol
{
public:
    void logDebug(const std::string& line) const override { lines.push_back(line); }
    mutable std::vector<std::string> lines;
};

// Each creature message names its own handler when its creature is unknown, once.
TEST_F(ProtocolGameCreatureTest, UnknownCreatureDebugLines)
{
    const std::string id = hex32(900);
    struct Case
    {
        std::string body;
        std::string line;
    };
    const auto text = [](const char* handler) {
        return std::string("ProtocolGame::") + handler + ": could not get creature with id 900";
    };
    const Case cases[] = {
        {"34" + id + " 01 00", text("parseAttachedEffect")},
        {"35" + id + " 01 00", text("parseDetachEffect")},
        {"36" + id + hexString("s"), text("parseCreatureShader")},
        {"38" + id + " 01", text("parseCreatureTyping")},
        {"86" + id + " 01", text("parseCreatureMark")},
        {"87 01" + id, text("parseTrappers")},
        {"8B" + id + " 0B 01", text("parseCreatureData")},
        {"8C" + id + " 01", text("parseCreatureHealth")},
        {"8D" + id + " 01 02", text("parseCreatureLight")},
        {"8E" + id + " 01 00 00 00 00", text("parseCreatureOutfit")},
        {"8F" + id + " 01 00 02 00", text("parseCreatureSpeed")},
        {"90" + id + " 01", text("parseCreatureSkulls")},
        {"91" + id + " 01", text("parseCreatureShields")},
        {"92" + id + " 01", text("parseCreatureUnpass")},
        {"93" + id + " 01 02", text("parseCreaturesMark")},
        {"94" + id + " 01 00", text("parsePlayerHelpers")},
        {"95" + id + " 01", text("parseCreatureType")},
    };
    g_lua.registerClass<DebugLineProtocol, WorldProtocol>();
    const auto recording = std::make_shared<DebugLineProtocol>();
    recording->setLocalPlayer(player);
    protocol = recording;
    version(1098);
    for (const auto& c : cases) {
        recording->lines.clear();
        clearEvents();
        recording->receive(c.body + WorldTimeSentinel);
        EXPECT_THAT(recording->lines, ElementsAre(c.line)) << c.body;
        EXPECT_TRUE(sentinelReached()) << c.body;
    }
}

// What each creature message changes on a known creature.
TEST_F(ProtocolGameCreatureTest, CreatureMessagesChangeTheCreature)
{
    version(1098);
    const CreaturePtr c = knownMonster(80);
    const std::string id = hex32(80);
    protocol->receive("8C" + id + " 2A 8D" + id + " 05 06 90" + id + " 02 91" + id + " 03 92" + id + " 00 95" + id +
                      " 03 38" + id + " 01");
    EXPECT_EQ(c->getHealthPercent(), 42);
    EXPECT_EQ(c->getLight().intensity, 5);
    EXPECT_EQ(c->getSkull(), 2);
    EXPECT_EQ(c->getShield(), 3);
    EXPECT_TRUE(c->isPassable());
    EXPECT_EQ(c->getType(), 3);
    EXPECT_TRUE(c->getTyping());

    // Speed: below 1059 no base speed; a base speed of 0 keeps the one the creature has.
    version(1058);
    c->setBaseSpeed(150);
    protocol->receive("8F" + id + " D2 00");
    EXPECT_EQ(c->getSpeed(), 210);
    EXPECT_EQ(c->getBaseSpeed(), 150);
    version(1059);
    protocol->receive("8F" + id + " 00 00 DC 00");
    EXPECT_EQ(c->getSpeed(), 220);
    EXPECT_EQ(c->getBaseSpeed(), 150);
    protocol->receive("8F" + id + " A0 00 DC 00");
    EXPECT_EQ(c->getBaseSpeed(), 160);

    // Marks: kind 2 with colour 0 shows the static square in colour 1; kind 0 hides both.
    version(1076);
    protocol->receive("93" + id + " 02 00");
    EXPECT_TRUE(c->isStaticSquareVisible());
    EXPECT_EQ(c->getStaticSquareColor(), Color::from8bit(1, 1.0f));
    protocol->receive("93" + id + " 01 05");
    EXPECT_TRUE(c->isTimedSquareVisible());
    protocol->receive("93" + id + " 00 05");
    EXPECT_FALSE(c->isStaticSquareVisible());
    EXPECT_FALSE(c->isTimedSquareVisible());
    version(1075);
    protocol->receive("93" + id + " 05");
    EXPECT_TRUE(c->isTimedSquareVisible());

    // Creature data: kind 7 reads nothing more, 11 the vocation, 14 icons, 0 a full record.
    version(1098);
    clearEvents();
    protocol->receive("8B" + id + " 07" + WorldTimeSentinel);
    EXPECT_TRUE(sentinelReached());
    protocol->receive("8B" + id + " 0C 04 8B" + id + " 0E 01 01 02 03 00");
    EXPECT_EQ(c->getVocation(), 4);
    EXPECT_EQ(c->getIcons().size(), 1u);
    protocol->receive("8B" + id + " 00" + knownCreature(80, " 11 02 01 00 00 00 00 00 D7 C8 00 00 00 00"));
    EXPECT_EQ(c->getHealthPercent(), 17);

    // Helpers go to g_game alone.
    clearEvents();
    protocol->receive("94" + id + " 05 00");
    EXPECT_THAT(events(), ElementsAre("onPlayerHelpersUpdate(5)"));

    // Trappers: nine ids are too many but all read; the unknown ones logged at debug level.
    clearEvents();
    log.restart();
    std::string trappers = "87 09";
    for (int i = 0; i < 9; ++i) trappers += i == 0 ? id : hex32(1000 + i);
    protocol->receive(trappers + WorldTimeSentinel);
    EXPECT_TRUE(sentinelReached());
    EXPECT_THAT(log.errors(), ElementsAre("ProtocolGame::parseTrappers: too many trappers"));
}

// Attached effects and paperdolls by message; the registered templates are copied.
TEST_F(ProtocolGameCreatureTest, EffectsAndPaperdollsByMessage)
{
    version(1098);
    const CreaturePtr c = knownMonster(90);
    const std::string id = hex32(90);
    ASSERT_TRUE(g_attachedEffects.registerByThing(1, "glow", 1, ThingCategoryEffect));
    protocol->receive("34" + id + " 01 00");
    ASSERT_TRUE(c->getAttachedEffectById(1));
    protocol->receive("35" + id + " 01 00");
    EXPECT_FALSE(c->getAttachedEffectById(1));

    for (const uint16_t paperdoll : {1, 2, 3}) ASSERT_TRUE(g_paperdolls.registerPaperdoll(paperdoll, 1));
    // Paperdoll 1 at priority 3 with every colour 9 but the head 4; 2 at priority 3; 3 keeps its own.
    const auto paperdoll = [](uint16_t number, uint8_t priority, const std::string& colours) {
        return hex16(number) + hex8(priority) + colours + hexString("");
    };
    protocol->receive("3C" + id + paperdoll(1, 3, " 09 04 00 00 00") + " 3C" + id + paperdoll(2, 3, " 00 00 00 00 00") +
                      " 3C" + id + paperdoll(3, 255, " 00 00 00 00 00"));
    ASSERT_EQ(c->getPaperdolls().size(), 3u);
    const PaperdollPtr first = c->getPaperdollById(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getPriority(), 3);
    EXPECT_EQ(first->getHeadColor(), 4);
    EXPECT_EQ(first->getBodyColor(), 9);
    EXPECT_NE(first, g_paperdolls.getById(1));
    // The same id again changes nothing.
    protocol->receive("3C" + id + paperdoll(1, 7, " 00 00 00 00 00"));
    EXPECT_EQ(c->getPaperdolls().size(), 3u);
    EXPECT_EQ(c->getPaperdollById(1), first);

    // By priority: 0x0203 detaches the paperdolls of priority 3, each told first.
    g_lua.loadBuffer("local p = ...; p.onDetach = function() g_game.onDetached(1) end", "@creature");
    g_lua.pushObject(first);
    g_lua.safeCall(1, 0);
    clearEvents();
    protocol->receive("3D" + id + " 01 03 02");
    EXPECT_THAT(events(), ElementsAre("onDetached(1)"));
    ASSERT_EQ(c->getPaperdolls().size(), 1u);
    EXPECT_EQ(c->getPaperdolls()[0]->getId(), 3);
    protocol->receive("3D" + id + " 00 03 00");
    EXPECT_TRUE(c->getPaperdolls().empty());
}

} // namespace
