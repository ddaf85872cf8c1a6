/*
 * Builds binary thing files in memory, loads them through the global thing manager and checks what
 * the records turn into. The asset helpers turn a described record and a layout into bytes, the
 * fixture loads those bytes, and failures are read back from its log. Client version and features
 * have to be set before a load, because they decide what an attribute byte means and which fields
 * a record has. Besides the decoding, the tests cover the limits on sprites, attributes and
 * phases, the joining of groups of different sizes, and the rule that a failed load leaves the
 * earlier types in place.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/appearance/animationphases.h"
#include "client/thingfixture.h"
#include "framework/core/resources/filestream.h"

using assets::attr;
using assets::attrU16;
using assets::attrU16s;
using assets::Bytes;
using assets::concat;
using assets::DatGroup;
using assets::DatLayout;
using assets::DatThing;
using testing::ElementsAre;
using testing::HasSubstr;

// Records are spelled with designated initializers; the members left out keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// The readers' view of a type: the texture slots have no accessor before textures exist.
class ReadThingType : public ThingType
{
public:
    using ThingType::m_textures;
};

// A 64-bit one is shifted, since bits such as 48 lie beyond the reach of an int.
constexpr uint64_t bit(int n)
{
    return uint64_t(1) << n;
}

// Relies on a default DatThing having one group already, because front() needs an element. The ids
// are not compared with the group's layout; one case below hands over more than its group reads.
DatThing withAttributes(Bytes attributes, std::vector<uint32_t> sprites = {7})
{
    DatThing thing;
    thing.attributes = std::move(attributes);
    thing.groups.front().sprites = std::move(sprites);
    return thing;
}

// A record of every kind for each category, with attributes that carry payloads.
std::array<std::vector<DatThing>, 4> mixedThings()
{
    // The payloads differ in shape, from a single number to a market entry with a string inside,
    // so a file cut short can end within each of them.
    DatThing item = withAttributes(
        concat({attrU16(0, 150), assets::attrMarket(34, 5, 200, 300, "sword", 3, 20), attrU16s(22, {7, 215})}));
    // The two groups differ in size, so loading this creature also passes through the step that
    // spreads 1 x 1 pictures to 2 x 2.
    DatThing creature;
    creature.groups = {
        DatGroup{.type = 0, .phases = 2, .animation = {.durations = {{100, 200}, {300, 400}}}, .sprites = {1, 2}},
        DatGroup{.type = 1, .width = 2, .height = 2, .sprites = {3, 4, 5, 6}}};
    DatThing effect = withAttributes({}, {9});
    DatThing missile = withAttributes(attrU16s(25, {1, 2}), {10});
    // The lists stand in the order items, creatures, effects, missiles, the same as the counts in
    // the file header. Items start at id 100 and the others at 1, so two items fill the list up to
    // id 101 and one missile gives a list of 2 slots.
    return {{{item, withAttributes(attr(5), {8})}, {creature}, {effect}, {missile}}};
}

// Switches on all the optional parts: four-byte sprite ids, animation blocks and frame groups. The
// loader must be set up for the same layout, or it would read the fields at the wrong places.
const DatLayout ModernLayout{.clientVersion = 1100, .spritesU32 = true, .animations = true, .frameGroups = true};

using DatThingTypeTest = ThingFilesTest;

TEST_F(DatThingTypeTest, GoldenItemRecord)
{
    // Signature, 100 items, no creatures, effects or missiles, then item 100: ground
    // speed 150, the end byte, a 1 x 1 group of one layer, patterns and phase, sprite 42.
    const Bytes file = {0x10, 0x20, 0x30, 0x40, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0x96, 0x00, 0xFF, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x2A, 0x00};
    // At this version, with no features enabled, a record has a patternZ byte and two-byte sprite
    // ids, as the bytes above are laid out.
    g_game.setClientVersion(1100);
    ASSERT_TRUE(loadDat(file)) << m_log.all();

    const ThingTypePtr& type = g_things.getThingType(100, ThingCategoryItem);
    EXPECT_FALSE(type->isNull());
    EXPECT_EQ(type->getId(), 100);
    EXPECT_EQ(type->getCategory(), ThingCategoryItem);
    EXPECT_TRUE(type->isGround());
    EXPECT_EQ(type->getFlags(), bit(0));
    EXPECT_EQ(type->getGroundSpeed(), 150);
    EXPECT_EQ(type->getSize(), Size(1, 1));
    EXPECT_THAT(type->getSprites(), ElementsAre(42));
    EXPECT_EQ(type->getAnimationPhases(), 1);
    // Numbers are stored low byte first, so 10 20 30 40 reads as 0x40302010. The content revision
    // is its low 16 bits.
    EXPECT_EQ(g_things.getDatSignature(), 0x40302010u);
    EXPECT_EQ(g_things.getContentRevision(), 0x2010);
    // Lists are indexed by id and the header count is the last id, so a count of 100 needs the
    // slots 0 to 100. A category without records still has slot 0.
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 101u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryCreature).size(), 1u);
    EXPECT_TRUE(g_things.isDatLoaded());

    ReadThingType direct;
    const FileStreamPtr stream = g_resources.openFile("/things.dat");
    stream->cache();
    // Skips the header, a 4-byte signature and four 2-byte counts, so the stream stands on the
    // item's first attribute byte.
    stream->seek(12);
    direct.unserialize(100, ThingCategoryItem, *stream);
    EXPECT_EQ(direct.m_textures.size(), 1u) << "one texture slot per phase";
    // The record must be consumed to its last byte. Within a larger file, a reader that stopped
    // early would begin the next record at the wrong place.
    EXPECT_TRUE(stream->eof());
}

TEST_F(DatThingTypeTest, RecordsFollowTheClientVersionAndFeatures)
{
    struct Case
    {
        const char* name;
        DatLayout layout;
        // Stands for feature 116, with which displacements are read as signed numbers.
        bool signedOffsets;
        ThingCategory category;
        DatThing thing;
        std::function<void(const ThingType&)> check;
    };
    const DatLayout v1100{.clientVersion = 1100};
    // Each case pairs a record written for one version with what the type must hold afterwards.
    // The bytes in the file are translated to the common attributes per version, so the same
    // meaning can move: the floor change is byte 17 at 750 but byte 23 at 760. Likewise byte 254
    // is usable at 1100, although the common attribute 254 is the chargeable one.
    const Case cases[] = {
        {"1100: byte 35 is the default action", v1100, false, ThingCategoryItem, withAttributes(attrU16(35, 3)),
         [](const ThingType& t) {
             EXPECT_EQ(t.getFlags(), bit(44));
             EXPECT_EQ(int(t.getDefaultAction()), 3);
         }},
        {"1100: byte 16 has no payload and no bit", v1100, false, ThingCategoryItem,
         withAttributes(concat({attr(16), attrU16(0, 5)})),
         [](const ThingType& t) {
             // Byte 0 follows byte 16 directly. If the reader took a payload for 16, it would
             // swallow the ground attribute, and neither the bit nor the speed 5 would come out.
             EXPECT_EQ(t.getFlags(), bit(0));
             EXPECT_EQ(t.getGroundSpeed(), 5);
         }},
        {"1100: byte 254 is usable", v1100, false, ThingCategoryItem, withAttributes(attr(254)),
         [](const ThingType& t) { EXPECT_EQ(t.getFlags(), bit(35)); }},
        {"760: byte 23 is the floor change",
         {.clientVersion = 760},
         false,
         ThingCategoryItem,
         withAttributes(attr(23)),
         [](const ThingType& t) { EXPECT_EQ(t.getFlags(), bit(48)); }},
        {"800: byte 8 is chargeable without payload, 9 writable",
         {.clientVersion = 800},
         false,
         ThingCategoryItem,
         withAttributes(concat({attr(8), attrU16(9, 77)})),
         [](const ThingType& t) {
             // The two bytes land crosswise, 8 on bit 9 and 9 on bit 8. The text length 77 also
             // shows that nothing was consumed as a payload for byte 8.
             EXPECT_EQ(t.getFlags(), bit(9) | bit(8));
             EXPECT_EQ(t.getMaxTextLength(), 77);
         }},
        {"750: 5 is multi-use, 6 force use, 17 floor change",
         {.clientVersion = 750},
         false,
         ThingCategoryItem,
         withAttributes(concat({attr(5), attr(6), attr(17)})),
         [](const ThingType& t) { EXPECT_EQ(t.getFlags(), bit(7) | bit(6) | bit(48)); }},
        {"750: 20 is the displacement, fixed at (8, 8)",
         {.clientVersion = 750},
         false,
         ThingCategoryItem,
         withAttributes(attr(20)),
         [](const ThingType& t) {
             // The file holds no displacement values at this version; the 8 and 8 come from the
             // reader.
             EXPECT_EQ(t.getFlags(), bit(25));
             EXPECT_EQ(t.getDisplacement(), Point(8, 8));
         }},
        {"730: displacement without payload and no patternZ byte",
         {.clientVersion = 730},
         false,
         ThingCategoryItem,
         withAttributes(attr(24), {11}),
         [](const ThingType& t) {
             // The record is a byte shorter here, so the reader has to assume a patternZ of 1. Id
             // 11 coming out whole shows that it did not take a sprite byte for the missing field.
             EXPECT_EQ(t.getDisplacement(), Point(8, 8));
             EXPECT_EQ(t.getNumPatternZ(), 1);
             EXPECT_THAT(t.getSprites(), ElementsAre(11));
         }},
        {"1100 with 116: displacement FF FF is -1", v1100, true, ThingCategoryItem,
         withAttributes(attrU16s(25, {0xFFFF, 0xFFFF})),
         [](const ThingType& t) { EXPECT_EQ(t.getDisplacement(), Point(-1, -1)); }},
        {"1100 without 116: displacement FF FF is 65535", v1100, false, ThingCategoryItem,
         withAttributes(attrU16s(25, {0xFFFF, 0xFFFF})),
         [](const ThingType& t) { EXPECT_EQ(t.getDisplacement(), Point(65535, 65535)); }},
        {"payloads keep their low bytes", v1100, false, ThingCategoryItem,
         withAttributes(concat({attrU16s(22, {0x1FF, 0x2D7}), attrU16(26, 0x110), attrU16(29, 0x1D2),
                                attrU16(30, 0x305), attrU16(33, 0x10A)})),
         [](const ThingType& t) {
             // The file stores two bytes for each of these values, but the type keeps one: 0x1FF
             // becomes 0xFF and 0x110 becomes 0x10, with no error for the part that is lost.
             EXPECT_EQ(t.getLight().intensity, 0xFF);
             EXPECT_EQ(t.getLight().color, 0xD7);
             EXPECT_EQ(t.getElevation(), 0x10);
             EXPECT_EQ(t.getMinimapColor(), 0xD2);
             EXPECT_EQ(t.getLensHelp(), 0x05);
             EXPECT_EQ(t.getClothSlot(), 0x0A);
         }},
        {"market record", v1100, false, ThingCategoryItem,
         withAttributes(assets::attrMarket(34, 0x105, 200, 300, "sword", 3, 20)),
         [](const ThingType& t) {
             EXPECT_EQ(t.getFlags(), bit(34));
             // The category keeps its low byte, so 0x105 becomes 5, while the id 300 in the same
             // entry does not fit into a byte and stays whole.
             EXPECT_EQ(t.getMarketData().category, 5);
             EXPECT_EQ(t.getMarketData().tradeAs, 200);
             EXPECT_EQ(t.getMarketData().showAs, 300);
             EXPECT_EQ(t.getMarketData().name, "sword");
             EXPECT_EQ(t.getMarketData().restrictVocation, 3);
             EXPECT_EQ(t.getMarketData().requiredLevel, 20);
         }},
        {"uint32 sprite ids with 18",
         {.clientVersion = 1100, .spritesU32 = true},
         false,
         ThingCategoryItem,
         withAttributes({}, {70000}),
         [](const ThingType& t) { EXPECT_THAT(t.getSprites(), ElementsAre(70000)); }},
        {"creature without 71: one group, no type byte", v1100, false, ThingCategoryCreature,
         withAttributes({}, {3, 4}),
         [](const ThingType& t) {
             // One 1 x 1 group with one phase takes a single id, so the 4 that was also supplied
             // does not become part of the type.
             EXPECT_THAT(t.getSprites(), ElementsAre(3));
             EXPECT_EQ(t.getAnimationPhases(), 1);
         }},
        {"creature groups 1 x 1 and 2 x 2 spread with zero ids",
         {.clientVersion = 1100, .animations = true, .frameGroups = true},
         false,
         ThingCategoryCreature,
         DatThing{.groups = {DatGroup{.type = 0, .phases = 2, .sprites = {5, 6}},
                             DatGroup{.type = 1, .width = 2, .height = 2, .realSize = 64, .sprites = {1, 2, 3, 4}}}},
         [](const ThingType& t) {
             // The joined size is the larger one, 2 x 2. Each picture of the idle group becomes a
             // set of four, its id first and then three zeros: 5 0 0 0 and 6 0 0 0. The moving
             // group already has that size, so its ids follow unchanged.
             EXPECT_EQ(t.getSize(), Size(2, 2));
             EXPECT_EQ(t.getRealSize(), 64);
             EXPECT_THAT(t.getSprites(), ElementsAre(5, 0, 0, 0, 6, 0, 0, 0, 1, 2, 3, 4));
             EXPECT_EQ(t.getAnimationPhases(), 3);
             ASSERT_NE(t.getIdleAnimator(), nullptr);
             EXPECT_EQ(t.getIdleAnimator()->getPhaseCount(), 2);
             // The moving group has one phase and gets no animator, which is why the count above
             // is the total of 2 + 1 = 3 phases.
             EXPECT_EQ(t.getAnimator(), nullptr);
         }},
        {"a creature group of no tiles keeps its phases as blank sprites",
         {.clientVersion = 1100, .frameGroups = true},
         false,
         ThingCategoryCreature,
         DatThing{.groups = {DatGroup{.type = 0, .sprites = {5}},
                             DatGroup{.type = 1, .width = 0, .phases = 2, .sprites = {}}}},
         [](const ThingType& t) {
             // A width of 0 leaves the second group with no ids to read, but its two phases still
             // count. Each one gets a single zero id to fit the joined 1 x 1 size, hence 1 + 2 = 3
             // phases.
             EXPECT_EQ(t.getSize(), Size(1, 1));
             EXPECT_THAT(t.getSprites(), ElementsAre(5, 0, 0));
             EXPECT_EQ(t.getAnimationPhases(), 3);
         }},
        {"an animation block without 59 is not read",
         {.clientVersion = 1100},
         false,
         ThingCategoryItem,
         DatThing{.groups = {DatGroup{.phases = 3, .sprites = {1, 2, 3}}}},
         [](const ThingType& t) {
             // Sprite ids directly follow the phase count in this layout. The type still has three
             // phases, but no animator to time them.
             EXPECT_THAT(t.getSprites(), ElementsAre(1, 2, 3));
             EXPECT_EQ(t.getIdleAnimator(), nullptr);
             EXPECT_EQ(t.getAnimationPhases(), 3);
         }},
        {"the moving group's animator",
         {.clientVersion = 1100, .animations = true, .frameGroups = true},
         false,
         ThingCategoryCreature,
         DatThing{.groups = {DatGroup{.type = 0, .sprites = {1}},
                             DatGroup{.type = 1, .phases = 2, .animation = {.loopCount = -1}, .sprites = {2, 3}},
                             DatGroup{.type = 7, .phases = 2, .sprites = {4, 5}}}},
         [](const ThingType& t) {
             // Group type 7 is neither idle (0) nor moving (1). Its ids are appended like the
             // others, but its animator takes neither place: the loop count of -1 is still that of
             // the moving group.
             ASSERT_NE(t.getAnimator(), nullptr);
             EXPECT_EQ(t.getAnimator()->getLoopCount(), -1);
             EXPECT_EQ(t.getIdleAnimator(), nullptr);
             EXPECT_THAT(t.getSprites(), ElementsAre(1, 2, 3, 4, 5));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ThingTypePtr type = loadOne(c.thing, c.category, c.layout, c.signedOffsets);
        // No type means that the load failed, and the log then says why. An ASSERT is needed
        // because the checks dereference the type; it also ends the loop, so the cases after a
        // failed load do not run.
        ASSERT_TRUE(type) << m_log.all();
        EXPECT_FALSE(type->isNull());
        c.check(*type);
    }
}

TEST_F(DatThingTypeTest, SpriteAndAttributeLimits)
{
    const DatLayout layout{.clientVersion = 1100};
    // 4 x 4 x 4 x 4 x 16 = 4096 sprites; 17 x 241 = 4097.
    DatThing full{.groups = {DatGroup{.layers = 4, .patternX = 4, .patternY = 4, .patternZ = 4, .phases = 16}}};
    full.groups[0].sprites.assign(4096, 1);
    const ThingTypePtr type = loadOne(full, ThingCategoryItem, layout);
    ASSERT_TRUE(type) << m_log.all();
    EXPECT_EQ(type->getSprites().size(), 4096u);

    DatThing over{.groups = {DatGroup{.layers = 17, .patternX = 241}}};
    // All 4097 ids are supplied, so the load fails at the limit and not because the file ends too
    // soon.
    over.groups[0].sprites.assign(4097, 1);
    EXPECT_FALSE(loadOne(over, ThingCategoryItem, layout));
    EXPECT_THAT(m_log.errors(),
                ElementsAre("Failed to read dat '/things.dat': a thing type has more than 4096 sprites'"));

    // The limit runs over all groups.
    DatThing spread{.groups = {DatGroup{.type = 0, .layers = 16, .patternX = 16, .patternY = 16}, DatGroup{.type = 1}}};
    // The first group sits exactly on the limit with 16 x 16 x 16 = 4096, so the single id of the
    // second group is what exceeds it.
    spread.groups[0].sprites.assign(4096, 1);
    spread.groups[1].sprites = {1};
    // The load before this one logged the same text, so without a restart its message would
    // satisfy the check below.
    m_log.restart();
    EXPECT_FALSE(loadOne(spread, ThingCategoryCreature, {.clientVersion = 1100, .frameGroups = true}));
    EXPECT_THAT(m_log.all(), HasSubstr("more than 4096 sprites"));

    // 1000 ids of 1 x 1 spread to 2 x 2 sets are 4000 sprites, with the 2 x 2 group's 100 more.
    DatThing grown{.groups = {DatGroup{.type = 0, .layers = 10, .patternX = 100},
                              DatGroup{.type = 1, .width = 2, .height = 2, .patternX = 25}}};
    // The file holds just 1000 + 100 = 1100 ids. Spreading makes the first group 1000 x 4 = 4000,
    // and 4000 + 100 = 4100 exceeds 4096. These groups also differ in layers and patterns, so the
    // limit has to be tested before that difference is reported.
    grown.groups[0].sprites.assign(1000, 1);
    grown.groups[1].sprites.assign(100, 2);
    m_log.restart();
    EXPECT_FALSE(loadOne(grown, ThingCategoryCreature, {.clientVersion = 1100, .frameGroups = true}));
    EXPECT_THAT(m_log.all(), HasSubstr("more than 4096 sprites")) << "the spread obeys the limit too";

    m_log.restart();
    EXPECT_TRUE(loadOne(withAttributes(Bytes(254, 1)), ThingCategoryItem, layout)) << "254 attributes and the end";
    // The end mark counts towards the 255 attribute bytes that are read: 254 ones and the mark
    // pass, while 255 ones leave no room for it. Attribute 1 has no payload and may repeat, so
    // each byte is one attribute.
    EXPECT_FALSE(loadOne(DatThing{.attributes = Bytes(255, 1), .ended = false}, ThingCategoryItem, layout));
    EXPECT_THAT(m_log.errors(), ElementsAre("Failed to read dat '/things.dat': corrupt data (id: 100, category: 0, "
                                            "count: 255, lastAttr: 1)'"));
}

TEST_F(DatThingTypeTest, FrameGroupsOfOtherLayoutsFail)
{
    // One layout per type: a moving group with more patterns would be drawn from the idle group's ids.
    for (const auto& [name, moving] :
         std::vector<std::pair<std::string, DatGroup>>{{"layers", DatGroup{.type = 1, .layers = 2}},
                                                       {"pattern x", DatGroup{.type = 1, .patternX = 4}},
                                                       {"pattern z", DatGroup{.type = 1, .patternZ = 2}}}) {
        // The appearance reader joins such groups by repeating ids; this reader refuses them.
        DatThing thing{.groups = {DatGroup{.type = 0, .sprites = {1}}, moving}};
        // Gives the moving group as many ids as its own layout asks for, such as 4 for a patternX
        // of 4. The record is complete, and just the difference between the groups can make it
        // fail.
        thing.groups[1].sprites.assign(std::size_t(moving.layers) * moving.patternX * moving.patternZ, 2);
        m_log.restart();
        EXPECT_FALSE(loadOne(thing, ThingCategoryCreature, {.clientVersion = 1100, .frameGroups = true})) << name;
        EXPECT_THAT(m_log.all(), HasSubstr("differ in layers or patterns")) << name;
    }
}

TEST_F(DatThingTypeTest, PhasesBeyondTheCountFail)
{
    // Two groups of 200 phases: the phase count would wrap and leave phases without slots.
    DatThing thing{.groups = {DatGroup{.type = 0, .phases = 200}, DatGroup{.type = 1, .phases = 200}}};
    // 400 sprites are well within the sprite limit, so the phases have to stop the load. Kept in
    // one byte, 400 would turn into 400 - 256 = 144.
    thing.groups[0].sprites.assign(200, 1);
    thing.groups[1].sprites.assign(200, 2);
    EXPECT_FALSE(loadOne(thing, ThingCategoryCreature, {.clientVersion = 1100, .frameGroups = true}));
    EXPECT_THAT(m_log.all(), HasSubstr("more than 255 animation phases"));
}

TEST_F(DatThingTypeTest, BadFilesLeaveTheEarlierTypes)
{
    // The bytes are loaded directly here and not through loadOne, so the loader has to be given
    // the matching layout first.
    useLayout(ModernLayout, true);
    const Bytes good = assets::datFile(0xCAFE0001, mixedThings(), ModernLayout);
    ASSERT_TRUE(loadDat(good)) << m_log.all();
    // Copies of the pointers are kept, so the later comparisons are by identity: a failed load
    // must not replace these objects, even with equal ones.
    const ThingTypePtr item = g_things.getThingType(100, ThingCategoryItem);
    const ThingTypePtr creature = g_things.getThingType(1, ThingCategoryCreature);
    ASSERT_EQ(item->getMarketData().name, "sword");
    ASSERT_EQ(creature->getSize(), Size(2, 2));
    EXPECT_EQ(onLoadDatEvents(), "/things.dat");

    // After a failed load the loaded flag is false although the earlier types are still there. It
    // tells how the last attempt went, not whether types are available.
    const auto expectEarlierTypes = [&] {
        EXPECT_FALSE(g_things.isDatLoaded());
        EXPECT_EQ(g_things.getThingType(100, ThingCategoryItem), item);
        EXPECT_EQ(g_things.getThingType(1, ThingCategoryCreature), creature);
        EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 102u);
        EXPECT_EQ(g_things.getThingTypes(ThingCategoryMissile).size(), 2u);
    };

    // Cuts the file at each length from nothing to one byte short of the whole, so the end falls
    // once at each position in the header and the records. Each cut must give exactly one error.
    for (std::size_t length = 0; length < good.size(); ++length) {
        SCOPED_TRACE("truncated at " + std::to_string(length));
        m_log.restart();
        // The separate name keeps the good file's path apart, both in the error text and in the
        // event checked at the end.
        EXPECT_FALSE(loadDat(Bytes(good.begin(), good.begin() + std::ptrdiff_t(length)), "cut"));
        ASSERT_EQ(m_log.errors().size(), 1u) << m_log.all();
        EXPECT_THAT(m_log.errors()[0], HasSubstr("Failed to read dat '/cut.dat': "));
        // The first letter is left out, so the check holds whether the message spells it large or
        // small.
        EXPECT_THAT(m_log.errors()[0], HasSubstr("ead failed"));
        expectEarlierTypes();
    }

    // Counts beyond the records: 300 items, one record.
    Bytes beyond = assets::datHeader(1, {300, 0, 0, 0});
    // Item ids start at 100, so a count of 300 promises 201 records, and the file ends after the
    // first. The loader must run into the end of the data instead of filling the remaining ids.
    const Bytes record = assets::datRecord(withAttributes({}), false, ModernLayout);
    beyond.insert(beyond.end(), record.begin(), record.end());
    m_log.restart();
    EXPECT_FALSE(loadDat(beyond, "beyond"));
    EXPECT_THAT(m_log.all(), HasSubstr("ead failed"));
    expectEarlierTypes();

    m_log.restart();
    // The name is given without its extension; loadDat adds it, as the path in the error shows.
    EXPECT_FALSE(g_things.loadDat("/missing"));
    EXPECT_THAT(m_log.all(), HasSubstr("Failed to read dat '/missing.dat': unable to open file"));
    expectEarlierTypes();
    EXPECT_EQ(onLoadDatEvents(), "/things.dat") << "failed loads raise no event";
}

TEST_F(DatThingTypeTest, CountsBelowTheFirstItemGiveNoItems)
{
    g_game.setClientVersion(1100);
    // A last id of 99 lies below the first item id, 100, so no item record is expected and the
    // header alone is a complete file. The list still gets the slots 0 to 99, each holding the
    // shared null type.
    ASSERT_TRUE(loadDat(assets::datHeader(0xFFFFFFFF, {99, 0, 0, 0}))) << m_log.all();
    const auto& items = g_things.getThingTypes(ThingCategoryItem);
    ASSERT_EQ(items.size(), 100u);
    for (const auto& type : items) EXPECT_EQ(type, g_things.getNullThingType());
    EXPECT_EQ(g_things.getContentRevision(), 0xFFFF) << "the signature is never checked";
}

} // namespace
