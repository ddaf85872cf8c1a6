/*
 * Pins two generated protobuf schemas from three sides: the declared layout, the bytes they write
 * and the bytes they accept. Descriptors go through layoutOf and are compared with literal
 * strings. Messages filled by setters are serialized and compared with wire bytes spelled out
 * through bytes(). Input takes the opposite way through parse, covering empty, packed, undeclared,
 * joined and malformed data. The tests share these helpers but no state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/unknown_field_set.h>

#include "client/appearance/protobuf/appearances.pb.h"
#include "client/appearance/protobuf/staticdata.pb.h"

namespace pb = lumora::protobuf::appearances;
namespace sd = lumora::protobuf::staticdata;

namespace {

// Takes ints so that values such as 0xFF need no cast at the call site. Appending one char at a
// time keeps embedded zero bytes, which a C string literal passed to std::string would cut off.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// The loaders' road: one whole-file stream.
template <typename Message> bool parse(Message& message, const std::string& data)
{
    std::istringstream stream(data);
    // ParseFromIstream clears the message first, so a second call replaces the content instead of
    // merging into it. It returns true only when the stream was read to its end.
    return message.ParseFromIstream(&stream);
}

// "name=number" for each field in declaration order; "*" marks a repeated field.
std::string layoutOf(const google::protobuf::Descriptor* message)
{
    std::string out;
    for (int i = 0; i < message->field_count(); ++i) {
        const auto* field = message->field(i);
        if (!out.empty()) out += ' ';
        // A repeated sprite_id with number 5 comes out as "sprite_id*=5". Types and labels other
        // than repeated are left out, so a change of those does not show here.
        out += field->name() + (field->is_repeated() ? "*" : "") + "=" + std::to_string(field->number());
    }
    return out;
}

TEST(AppearanceSchema, MessagesDeclareTheirFieldsAsWritten)
{
    const struct
    {
        const google::protobuf::Descriptor* message;
        // Follows the order of declaration, not of numbers: SpriteInfo lists bounding_square=7
        // before animation=6. Adding, renaming, moving or renumbering a field means changing its
        // string too.
        const char* layout;
    } cases[] = {
        {pb::Coordinate::descriptor(), "x=1 y=2 z=3"},
        {pb::Appearances::descriptor(), "object*=1 outfit*=2 effect*=3 missile*=4 special_meaning_appearance_ids=5"},
        {pb::SpritePhase::descriptor(), "duration_min=1 duration_max=2"},
        {pb::SpriteAnimation::descriptor(), "default_start_phase=1 synchronized=2 random_start_phase=3 loop_type=4 "
                                            "loop_count=5 sprite_phase*=6"},
        {pb::Box::descriptor(), "x=1 y=2 width=3 height=4"},
        {pb::SpriteInfo::descriptor(), "pattern_width=1 pattern_height=2 pattern_depth=3 layers=4 sprite_id*=5 "
                                       "bounding_square=7 animation=6 is_opaque=8 bounding_box_per_direction*=9"},
        {pb::FrameGroup::descriptor(), "fixed_frame_group=1 id=2 sprite_info=3"},
        {pb::Appearance::descriptor(), "id=1 frame_group*=2 flags=3 name=4 description=5"},
        {pb::AppearanceFlags::descriptor(),
         "bank=1 clip=2 bottom=3 top=4 container=5 cumulative=6 usable=7 forceuse=8 multiuse=9 write=10 "
         "write_once=11 liquidpool=12 unpass=13 unmove=14 unsight=15 avoid=16 no_movement_animation=17 take=18 "
         "liquidcontainer=19 hang=20 hook=21 rotate=22 light=23 dont_hide=24 translucent=25 shift=26 height=27 "
         "lying_object=28 animate_always=29 automap=30 lenshelp=31 fullbank=32 ignore_look=33 clothes=34 "
         "default_action=35 market=36 wrap=37 unwrap=38 topeffect=39 npcsaledata*=40 changedtoexpire=41 "
         "corpse=42 player_corpse=43 cyclopediaitem=44 ammo=45 show_off_socket=46 reportable=47 "
         "upgradeclassification=48 reverse_addons_east=49 reverse_addons_west=50 reverse_addons_south=51 "
         "reverse_addons_north=52 wearout=53 clockexpire=54 expire=55 expirestop=56 deco_kit=57 "
         "skillwheel_gem=58 dual_wielding=59 imbueable=60 proficiency=61 restrict_to_vocation*=62 "
         "minimum_level=63 weapon_type=64 hook_south=70 hook_east=71 transparencylevel=72"},
        {pb::AppearanceFlagMarket::descriptor(), "category=1 trade_as_object_id=2 show_as_object_id=3 name=4 "
                                                 "restrict_to_profession*=5 minimum_level=6"},
        {pb::AppearanceFlagNPC::descriptor(), "name=1 location=2 sale_price=3 buy_price=4 "
                                              "currency_object_type_id=5 currency_quest_flag_display_name=6"},
        {pb::AppearanceFlagHook::descriptor(), "south=1 east=2"},
        {pb::AppearanceFlagLight::descriptor(), "brightness=1 color=2"},
        {pb::AppearanceFlagSkillWheelGem::descriptor(), "gem_quality_id=1 vocation_id=2"},
        {pb::SpecialMeaningAppearanceIds::descriptor(), "gold_coin_id=1 platinum_coin_id=2 crystal_coin_id=3 "
                                                        "veldor_coin_id=4 stamped_letter_id=5 supply_stash_id=6"},
        {sd::Staticdata::descriptor(), "monsters*=1 achievements*=2 houses*=3 bosses*=4 quests*=5"},
        {sd::Outfit::descriptor(), "looktype=1 colors=2 lookaddons=3 lookitem=4"},
        {sd::OutfitColors::descriptor(), "head=1 body=2 legs=3 feet=4"},
        {sd::Creature::descriptor(), "raceId=1 name=2 outfit=3 category=4"},
        {sd::Achievement::descriptor(), "id=1 name=2 description=3 grade=4"},
        {sd::House::descriptor(), "id=1 name=2 description=3 rent=4 beds=5 position=6 SQMs=7 isGuildHall=8 "
                                  "city=9 isShop=10"},
        {sd::Quest::descriptor(), "id=1 name=2"},
    };
    for (const auto& c : cases) EXPECT_EQ(layoutOf(c.message), c.layout) << c.message->full_name();

    const auto* flags = pb::AppearanceFlags::descriptor();
    // Stops the test on a mismatch, because the loop below would otherwise index ranges that do
    // not exist.
    ASSERT_EQ(flags->reserved_range_count(), 5) << "65 to 69 as five single-number ranges";
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(flags->reserved_range(i)->start, 65 + i);
        // The end of a message's reserved range is exclusive, so the range holding only 65 reads
        // as start 65 and end 66.
        EXPECT_EQ(flags->reserved_range(i)->end, 66 + i) << "one number per range";
    }
    // The syntax matters to the tests below: explicit presence (the has_ methods) and the dropping
    // of undeclared enum values rest on proto2 rules.
    EXPECT_EQ(pb::AppearanceFlags::descriptor()->file()->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO2);
    EXPECT_EQ(sd::Staticdata::descriptor()->file()->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO2);
}

TEST(AppearanceSchema, EnumsCarryTheirNumbers)
{
    EXPECT_EQ(pb::ANIMATION_LOOP_TYPE_PINGPONG, -1);
    EXPECT_EQ(pb::ANIMATION_LOOP_TYPE_COUNTED, 1);
    EXPECT_EQ(pb::PLAYER_PROFESSION_MONK, 5);
    EXPECT_EQ(pb::PLAYER_PROFESSION_PROMOTED, 10);
    // Professions have a gap between 5 and 10. The parser treats a number in such a gap as
    // undeclared, as the restrict_to_vocation case further down shows.
    EXPECT_FALSE(pb::PLAYER_PROFESSION_IsValid(6));
    EXPECT_EQ(pb::ITEM_CATEGORY_ARMORS, 1);
    EXPECT_EQ(pb::ITEM_CATEGORY_VELDOR_COINS, 23);
    EXPECT_EQ(pb::ITEM_CATEGORY_SOULCORES, 31);
    // With no value 0 declared, an unset category cannot read as 0; it reads as the first declared
    // value instead.
    EXPECT_FALSE(pb::ITEM_CATEGORY_IsValid(0));
    EXPECT_FALSE(pb::HOOK_TYPE_IsValid(0));
    EXPECT_EQ(pb::WEAPON_TYPE_THROW, 8);
    EXPECT_EQ(pb::PLAYER_ACTION_AUTOWALK_HIGHLIGHT, 4);
    EXPECT_EQ(pb::FIXED_FRAME_GROUP_OBJECT_INITIAL, 2);
}

TEST(AppearanceSchema, EmptyFilesGiveEmptyLists)
{
    pb::Appearances appearances;
    ASSERT_TRUE(parse(appearances, ""));
    // Sizes cannot be negative, so a sum of 0 proves that each list is empty.
    EXPECT_EQ(appearances.object_size() + appearances.outfit_size() + appearances.effect_size() +
                  appearances.missile_size(),
              0);
    EXPECT_FALSE(appearances.has_special_meaning_appearance_ids());

    sd::Staticdata staticdata;
    ASSERT_TRUE(parse(staticdata, ""));
    EXPECT_EQ(staticdata.monsters_size() + staticdata.achievements_size() + staticdata.houses_size() +
                  staticdata.bosses_size() + staticdata.quests_size(),
              0);
}

TEST(AppearanceSchema, SerializerWritesTheGoldenBytes)
{
    pb::AppearanceFlags avoid;
    // A field key is the number times 8 plus the wire type, written as a varint. Field 16 as a
    // varint gives 128, which no longer fits in seven bits and becomes 0x80 0x01; the last 0x01 is
    // the value true.
    avoid.set_avoid(true);
    pb::AppearanceFlags transparency;
    // A sub-message has wire type 2, so the key is 72 * 8 + 2 = 578, or 0xC2 0x04. Then come the
    // length 2 and the inner field 1 with value 3.
    transparency.mutable_transparencylevel()->set_level(3);
    pb::SpriteAnimation pingPong;
    pingPong.set_loop_type(pb::ANIMATION_LOOP_TYPE_PINGPONG);
    pb::SpriteInfo info;
    // Set in the order 7, 6, 5 on purpose: the expected bytes start with the two sprite ids (key
    // 0x28), then animation (0x32), then bounding_square (0x38). The id 300 takes two bytes, 0xAC
    // 0x02.
    info.set_bounding_square(5);
    info.mutable_animation()->set_loop_count(2);
    info.add_sprite_id(1);
    info.add_sprite_id(300);
    sd::OutfitColors colors;
    colors.set_head(-1);
    sd::House house;
    house.set_isguildhall(true);
    // Setting false explicitly still marks the field as present, so 0x50 0x00 is written rather
    // than nothing.
    house.set_isshop(false);

    const struct
    {
        const char* name;
        // Message is abstract, so a row can only refer to one. The messages above must therefore
        // outlive this table.
        const google::protobuf::Message& message;
        std::string expected;
    } cases[] = {
        {"avoid, field 16", avoid, bytes({0x80, 0x01, 0x01})},
        {"transparencylevel, field 72", transparency, bytes({0xC2, 0x04, 0x02, 0x08, 0x03})},
        {"ping-pong sign-extended", pingPong,
         bytes({0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
        {"number order and one key per sprite", info,
         bytes({0x28, 0x01, 0x28, 0xAC, 0x02, 0x32, 0x02, 0x28, 0x02, 0x38, 0x05})},
        {"negative int32 takes ten bytes", colors,
         bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
        {"bools of the house", house, bytes({0x40, 0x01, 0x50, 0x00})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.message.SerializeAsString(), c.expected) << c.name;

    sd::OutfitColors back;
    ASSERT_TRUE(parse(back, colors.SerializeAsString()));
    // Reading keeps the low 32 bits of the ten-byte varint, which gives -1 again.
    EXPECT_EQ(back.head(), -1);
}

TEST(AppearanceSchema, ParserAcceptsPackedAndDropsUndeclaredEnumValues)
{
    pb::SpriteInfo packed, unpacked;
    // Key 0x2A is field 5 with wire type 2: one length of 4 bytes, then 1, 300 and 7 without keys
    // of their own. The next line sends the same ids with key 0x28 before each.
    ASSERT_TRUE(parse(packed, bytes({0x2A, 0x04, 0x01, 0xAC, 0x02, 0x07})));
    ASSERT_TRUE(parse(unpacked, bytes({0x28, 0x01, 0x28, 0xAC, 0x02, 0x28, 0x07})));
    EXPECT_EQ(std::vector<uint32_t>(packed.sprite_id().begin(), packed.sprite_id().end()),
              (std::vector<uint32_t>{1, 300, 7}));
    // The form on the wire is not remembered; both messages write the form that the schema
    // declares.
    EXPECT_EQ(packed.SerializeAsString(), unpacked.SerializeAsString());

    pb::SpriteAnimation animation;
    EXPECT_EQ(animation.loop_type(), pb::ANIMATION_LOOP_TYPE_PINGPONG) << "absent reads the first value";
    // Value 2 is not declared for loop_type. The parse still succeeds, but the field stays unset
    // and the number moves to the unknown fields, where field 4 keeps it as a varint.
    ASSERT_TRUE(parse(animation, bytes({0x20, 0x02})));
    EXPECT_FALSE(animation.has_loop_type());
    EXPECT_EQ(animation.loop_type(), pb::ANIMATION_LOOP_TYPE_PINGPONG);
    const auto& unknown = animation.GetReflection()->GetUnknownFields(animation);
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), 4);
    EXPECT_EQ(unknown.field(0).varint(), 2u);

    // restrict_to_vocation (62) with the elements 0 to 6 and 10.
    std::string vocations;
    // Field 62 as a varint has the key 496, or 0xF0 0x03. Every element is below 128 and so fits
    // in the single byte that follows.
    for (int v : {0, 1, 2, 3, 4, 5, 6, 10}) vocations += bytes({0xF0, 0x03, v});
    pb::AppearanceFlags flags;
    ASSERT_TRUE(parse(flags, vocations));
    // Only 6 is missing; the other elements keep their order.
    EXPECT_EQ(std::vector<int>(flags.restrict_to_vocation().begin(), flags.restrict_to_vocation().end()),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 10}));

    pb::AppearanceFlagMarket market;
    pb::AppearanceFlagHook hook;
    EXPECT_EQ(market.category(), pb::ITEM_CATEGORY_ARMORS);
    EXPECT_EQ(hook.south(), pb::HOOK_TYPE_SOUTH);
    // Both sides read as south while unset, so a reader needs has_east() to tell a real value from
    // the default.
    EXPECT_EQ(hook.east(), pb::HOOK_TYPE_SOUTH);

    sd::Creature creature;
    ASSERT_TRUE(parse(creature, bytes({0x08, 0x07})));
    // Only field 1 was sent. Reading an absent sub-message yields its default instance, so chained
    // getters work without a check and do not create the outfit.
    EXPECT_EQ(creature.outfit().looktype() + creature.outfit().lookaddons() + creature.outfit().lookitem(), 0);
    EXPECT_FALSE(creature.outfit().has_colors());
}

TEST(AppearanceSchema, UnknownFieldsAndPresenceSurviveARoundTrip)
{
    // Field 66 (reserved) ahead of clip (2) on the wire; written back after the known fields.
    pb::AppearanceFlags flags;
    // Field 66 gives the key 528, or 0x90 0x04, with value 7; 0x10 0x01 is clip set to true.
    ASSERT_TRUE(parse(flags, bytes({0x90, 0x04, 0x07, 0x10, 0x01})));
    EXPECT_TRUE(flags.clip());
    EXPECT_EQ(flags.SerializeAsString(), bytes({0x10, 0x01, 0x90, 0x04, 0x07}));

    pb::AppearanceFlags falseClip;
    ASSERT_TRUE(parse(falseClip, bytes({0x10, 0x00})));
    // Present but false differs from absent, and the two bytes survive being written again.
    EXPECT_TRUE(falseClip.has_clip());
    EXPECT_FALSE(falseClip.clip());
    EXPECT_EQ(falseClip.SerializeAsString(), bytes({0x10, 0x00}));
}

TEST(AppearanceSchema, JoinedFilesParseAsConcatenatedLists)
{
    pb::Appearances first, second;
    first.add_object()->set_id(100);
    first.add_effect()->set_id(1);
    second.add_object()->set_id(101);
    second.add_outfit()->set_id(2);
    second.mutable_special_meaning_appearance_ids()->set_gold_coin_id(3031);

    pb::Appearances joined;
    // Protobuf merges as it reads: repeated fields append in wire order, so object 100 comes
    // before 101, while a singular sub-message is merged into the one already there.
    ASSERT_TRUE(parse(joined, first.SerializeAsString() + second.SerializeAsString()));
    ASSERT_EQ(joined.object_size(), 2);
    EXPECT_EQ(joined.object(0).id(), 100u);
    EXPECT_EQ(joined.object(1).id(), 101u);
    EXPECT_EQ(joined.outfit_size(), 1);
    EXPECT_EQ(joined.effect_size(), 1);
    EXPECT_EQ(joined.special_meaning_appearance_ids().gold_coin_id(), 3031u);
}

TEST(AppearanceSchema, MalformedInputFailsTheParse)
{
    pb::Appearances valid;
    auto* object = valid.add_object();
    object->set_id(7);
    object->set_name("torch");
    // The name is the last field written, so cutting one byte below leaves both the object's
    // length and the string's length one larger than the data.
    const std::string whole = valid.SerializeAsString();

    const struct
    {
        const char* name;
        // Key 0x0A opens sub-message 1. The truncated varint ends on 0x80, whose high bit promises
        // another byte, and the length past the end claims 16 bytes where two follow.
        std::string data;
    } cases[] = {
        {"truncated sub-message", whole.substr(0, whole.size() - 1)},
        {"truncated varint", bytes({0x0A, 0x02, 0x08, 0x80})},
        {"length past the end", bytes({0x0A, 0x10, 0x08, 0x01})},
        {"field number 0", bytes({0x00, 0x01})},
        {"wire type 7", bytes({0x0F, 0x01})},
        {"wire type 6", bytes({0x0E, 0x01})},
        {"varint longer than ten bytes",
         bytes({0x28, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
    };
    for (const auto& c : cases) {
        pb::Appearances appearances;
        EXPECT_FALSE(parse(appearances, c.data)) << c.name;
        sd::Staticdata staticdata;
        // Field 1 is a repeated sub-message in both schemas, so the same bytes break both. The
        // overlong varint under field 5 does not match the declared wire type, yet it must still
        // fail while being skipped.
        EXPECT_FALSE(parse(staticdata, c.data)) << c.name;
    }
}

} // namespace
