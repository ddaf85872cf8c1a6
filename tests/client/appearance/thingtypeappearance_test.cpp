/*
 * Feeds hand-built appearance messages to the protobuf readers of a thing type and checks the
 * result: the size taken from sprite sheets, flag bits, narrowed payload values, weapon and market
 * data, and the joining of several frame groups into one sprite list. There are two ways in: a
 * whole appearance goes through read(), while flag messages go straight to
 * unserializeAppearanceFlags, often by way of flagsOf(). The readers consult shared globals,
 * namely the enabled game features, the configured sprite size and the sprite sheet store. The
 * fixture therefore resets all three around each test, and a test that needs another setting makes
 * it before it reads.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "client/appearance/animationphases.h"
#include "client/appearance/protobuf/appearances.pb.h"
#include "client/appearance/spriteappearances.h"
#include "client/appearance/thingtype.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "framework/stdext/exception.h"
#include "support/thingassets.h"

namespace pb = lumora::protobuf::appearances;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Exposes the texture slots, so that tests can count them without any texture being loaded.
class ReadThingType : public ThingType
{
public:
    using ThingType::m_textures;
};

// The one is widened to 64 bits before the shift, because the rows below go up to bit 52 and an
// int shift could not reach it.
constexpr uint64_t bit(int n)
{
    return uint64_t(1) << n;
}

class AppearanceThingTypeTest : public testing::Test
{
protected:
    // Starts from known settings even if another suite in the same process left features, sheets
    // or a sprite size behind.
    void SetUp() override
    {
        clearFeatures();
        g_gameConfig.setSpriteSize(32);
        g_spriteAppearances.unload();
    }
    // Runs even when an ASSERT leaves the test body early, so a sprite size of 64 or an enabled
    // feature does not reach the next test.
    void TearDown() override
    {
        clearFeatures();
        g_gameConfig.setSpriteSize(32);
        g_spriteAppearances.unload();
    }

    static void clearFeatures()
    {
        // LastGameFeature itself is left out, so a feature is reset between tests only if its
        // number lies below that bound.
        for (int feature = 0; feature < Qel::LastGameFeature; ++feature) g_game.disableFeature(feature);
    }

    // Runs the full reader with the item category. The id is narrowed to 16 bits for the reader,
    // and the sheet list may stay empty in tests that do not look at the size.
    static std::unique_ptr<ReadThingType> read(const pb::Appearance& appearance,
                                               const std::vector<SpriteSheetPtr>& sheets = {})
    {
        auto type = std::make_unique<ReadThingType>();
        type->unserializeAppearance(static_cast<uint16_t>(appearance.id()), ThingCategoryItem, appearance, sheets);
        return type;
    }

    // Reads into a fresh type, whose flag word starts at 0, so the result holds just the bits that
    // this one message set.
    static uint64_t flagsOf(const pb::AppearanceFlags& flags)
    {
        ThingType type;
        type.unserializeAppearanceFlags(flags);
        return type.getFlags();
    }
};

TEST_F(AppearanceThingTypeTest, SizeInTilesComesFromTheFirstSheetOfTheFirstSprite)
{
    // Id 250 lies in the range of both the second and the third sheet, and the earlier one must
    // win: its type 1 gives 1 x 2 tiles, where type 3 would give 2 x 2.
    const std::vector<SpriteSheetPtr> sheets = {std::make_shared<SpriteSheet>(1, 100, 0, "a"),
                                                std::make_shared<SpriteSheet>(200, 271, 1, "b"),
                                                std::make_shared<SpriteSheet>(200, 300, 3, "overlap")};
    const auto type = read(assets::appearance(5, 1, 1, 1, 1, {250}), sheets);
    EXPECT_FALSE(type->isNull());
    EXPECT_EQ(type->getSize(), Size(1, 2)) << "32 x 64 sprites in a sheet of type 1";
    EXPECT_EQ(type->getAnimationPhases(), 1);
    EXPECT_THAT(type->getSprites(), ElementsAre(250));
    EXPECT_EQ(type->getAnimator(), nullptr);
    EXPECT_EQ(type->getIdleAnimator(), nullptr);
    EXPECT_EQ(type->m_textures.size(), 1u);
    // Reading settles the opaque state at 0, where a fresh type reports -1.
    EXPECT_EQ(type->getOpaque(), 0);

    // The tile size is a setting. The same 32 x 64 sprite at 64 pixels per tile gives 32 / 64 = 0
    // and 64 / 64 = 1; the division cuts off, so a width of 0 is a possible result.
    g_gameConfig.setSpriteSize(64);
    EXPECT_EQ(read(assets::appearance(5, 1, 1, 1, 1, {250}), sheets)->getSize(), Size(0, 1));
    g_gameConfig.setSpriteSize(32);
    // Id 150 falls between the ranges 1 to 100 and 200 to 271, and id 0 stands for no sprite. Both
    // leave the size at its initial -1 x -1 without failing the read.
    EXPECT_EQ(read(assets::appearance(5, 1, 1, 1, 1, {150}), sheets)->getSize(), Size(-1, -1)) << "no sheet";
    EXPECT_EQ(read(assets::appearance(5, 1, 1, 1, 1, {0}), sheets)->getSize(), Size(-1, -1)) << "no sprite";

    // Without a sheet list of its own the reader asks the sheet store.
    g_spriteAppearances.addSpriteSheet(std::make_shared<SpriteSheet>(1, 10, 3, "c"));
    ThingType stored;
    // Id 4 lies in the stored range 1 to 10, and that sheet's 64 x 64 sprites cover 2 x 2 tiles of
    // 32 pixels.
    stored.unserializeAppearance(5, ThingCategoryItem, assets::appearance(5, 1, 1, 1, 1, {4}));
    EXPECT_EQ(stored.getSize(), Size(2, 2));
}

TEST_F(AppearanceThingTypeTest, FlagsSetOnlyTheirBits)
{
    // Each row fills an empty message and names the whole flag word it must lead to, so a surplus
    // bit fails the row just as a missing one does.
    struct Row
    {
        const char* name;
        std::function<void(pb::AppearanceFlags&)> set;
        uint64_t bits;
    };
    // Some fields count by presence and some by value: bottom and top set their bits even when
    // given as false, while container needs true. Submessages such as bank count as soon as they
    // exist, even empty. The hook bit follows the direction stored and not the field that holds
    // it: east in the south field gives bit 20, south in the east field gives bit 19.
    const Row rows[] = {
        {"bank", [](auto& f) { f.mutable_bank(); }, bit(0)},
        {"clip", [](auto& f) { f.set_clip(true); }, bit(1)},
        {"bottom false", [](auto& f) { f.set_bottom(false); }, bit(2)},
        {"top false", [](auto& f) { f.set_top(false); }, bit(3)},
        {"container false", [](auto& f) { f.set_container(false); }, 0},
        {"container", [](auto& f) { f.set_container(true); }, bit(4)},
        {"cumulative", [](auto& f) { f.set_cumulative(true); }, bit(5)},
        {"forceuse", [](auto& f) { f.set_forceuse(true); }, bit(6)},
        {"multiuse", [](auto& f) { f.set_multiuse(true); }, bit(7)},
        {"write", [](auto& f) { f.mutable_write(); }, bit(8)},
        {"write_once", [](auto& f) { f.mutable_write_once(); }, bit(10)},
        {"liquidcontainer", [](auto& f) { f.set_liquidcontainer(true); }, bit(11)},
        {"liquidpool", [](auto& f) { f.set_liquidpool(true); }, bit(12)},
        {"unpass", [](auto& f) { f.set_unpass(true); }, bit(13)},
        {"unmove", [](auto& f) { f.set_unmove(true); }, bit(14)},
        {"unsight", [](auto& f) { f.set_unsight(true); }, bit(15)},
        {"avoid", [](auto& f) { f.set_avoid(true); }, bit(16)},
        {"take", [](auto& f) { f.set_take(true); }, bit(17)},
        {"hang", [](auto& f) { f.set_hang(true); }, bit(18)},
        {"hook south = east", [](auto& f) { f.mutable_hook()->set_south(pb::HOOK_TYPE_EAST); }, bit(20)},
        {"hook east = south", [](auto& f) { f.mutable_hook()->set_east(pb::HOOK_TYPE_SOUTH); }, bit(19)},
        {"rotate", [](auto& f) { f.set_rotate(true); }, bit(21)},
        {"light", [](auto& f) { f.mutable_light(); }, bit(22)},
        {"dont_hide", [](auto& f) { f.set_dont_hide(true); }, bit(23)},
        {"translucent", [](auto& f) { f.set_translucent(true); }, bit(24)},
        {"shift", [](auto& f) { f.mutable_shift(); }, bit(25)},
        {"height", [](auto& f) { f.mutable_height(); }, bit(26)},
        {"lying_object", [](auto& f) { f.set_lying_object(true); }, bit(27)},
        {"animate_always", [](auto& f) { f.set_animate_always(true); }, bit(28)},
        {"automap", [](auto& f) { f.mutable_automap(); }, bit(29)},
        {"lenshelp", [](auto& f) { f.mutable_lenshelp(); }, bit(30)},
        {"fullbank", [](auto& f) { f.set_fullbank(true); }, bit(31)},
        {"ignore_look", [](auto& f) { f.set_ignore_look(true); }, bit(32)},
        {"clothes", [](auto& f) { f.mutable_clothes(); }, bit(33)},
        {"market", [](auto& f) { f.mutable_market(); }, bit(34)},
        {"usable", [](auto& f) { f.set_usable(true); }, bit(35)},
        {"wrap", [](auto& f) { f.set_wrap(true); }, bit(36)},
        {"unwrap", [](auto& f) { f.set_unwrap(true); }, bit(37)},
        {"wearout", [](auto& f) { f.set_wearout(true); }, bit(38)},
        {"clockexpire", [](auto& f) { f.set_clockexpire(true); }, bit(39)},
        {"expire", [](auto& f) { f.set_expire(true); }, bit(40)},
        {"expirestop", [](auto& f) { f.set_expirestop(true); }, bit(41)},
        {"show_off_socket", [](auto& f) { f.set_show_off_socket(true); }, bit(42)},
        {"topeffect", [](auto& f) { f.set_topeffect(true); }, bit(43)},
        {"default_action has no bit", [](auto& f) { f.mutable_default_action(); }, 0},
        {"deco_kit", [](auto& f) { f.set_deco_kit(true); }, bit(45)},
        {"npcsaledata", [](auto& f) { f.add_npcsaledata(); }, bit(46)},
        {"ammo", [](auto& f) { f.set_ammo(true); }, bit(47)},
        {"dual_wielding", [](auto& f) { f.set_dual_wielding(true); }, bit(49)},
        {"skillwheel_gem", [](auto& f) { f.mutable_skillwheel_gem(); }, bit(50)},
        {"proficiency without 135", [](auto& f) { f.mutable_proficiency()->set_proficiency_id(4); }, 0},
        {"imbueable", [](auto& f) { f.mutable_imbueable(); }, bit(52)},
        {"unused fields", [](auto& f) { f.set_corpse(true), f.set_no_movement_animation(true); }, 0},
    };
    for (const auto& row : rows) {
        pb::AppearanceFlags flags;
        row.set(flags);
        EXPECT_EQ(flagsOf(flags), row.bits) << row.name;
    }

    // Merging into a type never clears what it had.
    ThingType type;
    pb::AppearanceFlags first;
    first.set_take(true);
    type.unserializeAppearanceFlags(first);
    pb::AppearanceFlags second;
    // An explicit false neither sets nor removes anything, so bit 17 from the first message stays
    // beside the new bit 1.
    second.set_take(false);
    second.set_clip(true);
    type.unserializeAppearanceFlags(second);
    EXPECT_EQ(type.getFlags(), bit(17) | bit(1));
}

TEST_F(AppearanceThingTypeTest, FlagPayloads)
{
    pb::AppearanceFlags flags;
    // Several values here are wider than the field that receives them. The high part is dropped,
    // not clamped: 0x10096 becomes 0x96, 0x107 becomes 7 and 0x10003 becomes 3.
    flags.mutable_bank()->set_waypoints(0x10096);
    flags.mutable_write_once()->set_max_text_length_once(0x10020);
    flags.mutable_light()->set_brightness(0x107);
    // Each call of mutable_light returns the same submessage, so brightness and color end up in
    // one light.
    flags.mutable_light()->set_color(0x1D7);
    flags.mutable_shift()->set_x(8);
    flags.mutable_shift()->set_y(16);
    flags.mutable_height()->set_elevation(0x108);
    flags.mutable_automap()->set_color(0x1D2);
    flags.mutable_lenshelp()->set_id(0x1005);
    flags.mutable_clothes()->set_slot(0x103);
    flags.mutable_default_action()->set_action(pb::PLAYER_ACTION_OPEN);
    auto* npc = flags.add_npcsaledata();
    npc->set_name("Ada");
    npc->set_location("Port");
    npc->set_sale_price(5);
    npc->set_buy_price(7);
    npc->set_currency_object_type_id(3031);
    npc->set_currency_quest_flag_display_name("tokens");
    flags.mutable_cyclopediaitem()->set_cyclopedia_type(12);
    flags.mutable_upgradeclassification()->set_upgrade_classification(0x10003);
    flags.mutable_skillwheel_gem()->set_gem_quality_id(2);
    flags.mutable_skillwheel_gem()->set_vocation_id(4);
    flags.mutable_imbueable()->set_slot_count(3);
    // The list is kept as profession numbers in message order, 4 for the druid and then 1 for the
    // knight. The market entry has a restriction of its own, which is stored as bits instead.
    flags.add_restrict_to_vocation(pb::PLAYER_PROFESSION_DRUID);
    flags.add_restrict_to_vocation(pb::PLAYER_PROFESSION_KNIGHT);
    flags.set_minimum_level(80);

    ThingType type;
    type.unserializeAppearanceFlags(flags);
    EXPECT_EQ(type.getGroundSpeed(), 0x96);
    EXPECT_EQ(type.getMaxTextLength(), 0x20);
    EXPECT_EQ(type.getLight().intensity, 7);
    EXPECT_EQ(type.getLight().color, 0xD7);
    EXPECT_EQ(type.getDisplacement(), Point(8, 16));
    EXPECT_EQ(type.getElevation(), 8);
    EXPECT_EQ(type.getMinimapColor(), 0xD2);
    EXPECT_EQ(type.getLensHelp(), 5);
    EXPECT_EQ(type.getClothSlot(), 3);
    EXPECT_EQ(type.getDefaultAction(), pb::PLAYER_ACTION_OPEN);
    // This has to be an ASSERT, because the next line takes element 0 and must not run on an empty
    // list.
    ASSERT_EQ(type.getNpcSaleData().size(), 1u);
    const NPCData& offer = type.getNpcSaleData()[0];
    EXPECT_EQ(offer.name, "Ada");
    EXPECT_EQ(offer.location, "Port");
    EXPECT_EQ(offer.salePrice, 5u);
    EXPECT_EQ(offer.buyPrice, 7u);
    EXPECT_EQ(offer.currencyObjectTypeId, 3031u);
    EXPECT_EQ(offer.currencyQuestFlagDisplayName, "tokens");
    EXPECT_EQ(type.getCyclopediaType(), 12u);
    EXPECT_EQ(type.getClassification(), 3);
    EXPECT_EQ(type.getSkillWheelGemQualityId(), 2u);
    EXPECT_EQ(type.getSkillWheelGemVocationId(), 4u);
    EXPECT_EQ(type.getImbueSlots(), 3u);
    EXPECT_THAT(type.getRestrictVocation(), ElementsAre(4, 1));
    EXPECT_EQ(type.getMinimumLevel(), 80u);

    // The proficiency is read only while feature 135 is on; the flag table above sends the same
    // field with the feature off and gets no bit. It is enabled this late so that the payloads
    // above are read without it.
    g_game.enableFeature(135);
    pb::AppearanceFlags proficiency;
    proficiency.mutable_proficiency()->set_proficiency_id(9);
    ThingType withProficiency;
    withProficiency.unserializeAppearanceFlags(proficiency);
    EXPECT_EQ(withProficiency.getProficiencyId(), 9u);
    EXPECT_EQ(withProficiency.getFlags(), bit(51));
}

TEST_F(AppearanceThingTypeTest, WeaponTypesAreItemCategories)
{
    // The weapon type is translated into an item category number. Bow, crossbow and throw all
    // become 19, so the original weapon type cannot be recovered from the result, and no weapon
    // becomes 0.
    const std::pair<pb::WEAPON_TYPE, uint32_t> rows[] = {
        {pb::WEAPON_TYPE_NOWEAPON, 0},  {pb::WEAPON_TYPE_SWORD, 20}, {pb::WEAPON_TYPE_AXE, 17},
        {pb::WEAPON_TYPE_CLUB, 18},     {pb::WEAPON_TYPE_FIST, 27},  {pb::WEAPON_TYPE_BOW, 19},
        {pb::WEAPON_TYPE_CROSSBOW, 19}, {pb::WEAPON_TYPE_THROW, 19}, {pb::WEAPON_TYPE_WAND_ROD, 21},
    };
    for (const auto& [weapon, category] : rows) {
        pb::AppearanceFlags flags;
        flags.set_weapon_type(weapon);
        ThingType type;
        type.unserializeAppearanceFlags(flags);
        EXPECT_EQ(type.getWeaponType(), category) << pb::WEAPON_TYPE_Name(weapon);
    }
}

TEST_F(AppearanceThingTypeTest, MarketData)
{
    pb::Appearance appearance = assets::appearance(300, 1, 1, 1, 1, {1});
    // The appearance and its market entry carry different names, so the checks can tell which of
    // the two was stored.
    appearance.set_name("long sword");
    auto* market = appearance.mutable_flags()->mutable_market();
    market->set_category(pb::ITEM_CATEGORY_SWORDS);
    // The trade id and the level below each have a bit above the low 16, which the reader drops:
    // 0x10000 + 301 is stored as 301.
    market->set_trade_as_object_id(0x10000 + 301);
    market->set_show_as_object_id(302);
    market->set_name("market sword");
    market->add_restrict_to_profession(pb::PLAYER_PROFESSION_KNIGHT);
    market->add_restrict_to_profession(pb::PLAYER_PROFESSION_PALADIN);
    market->set_minimum_level(0x10000 + 25);

    const auto type = read(appearance);
    const MarketData& data = type->getMarketData();
    EXPECT_EQ(data.category, 20);
    EXPECT_EQ(data.tradeAs, 301);
    EXPECT_EQ(data.showAs, 302);
    EXPECT_EQ(data.restrictVocation, 3);
    EXPECT_EQ(data.requiredLevel, 25);
    EXPECT_EQ(data.name, "long sword") << "without 100 the catalogue name is the market name";

    // Professions become bits joined by OR, as knight and paladin gave 1 | 2 = 3 above. NONE adds
    // no bit, so a list with nothing else leaves the restriction at 0.
    const std::pair<std::vector<pb::PLAYER_PROFESSION>, int> professions[] = {
        {{pb::PLAYER_PROFESSION_NONE}, 0},
        {{pb::PLAYER_PROFESSION_PROMOTED}, 512},
        {{pb::PLAYER_PROFESSION_SORCERER, pb::PLAYER_PROFESSION_DRUID, pb::PLAYER_PROFESSION_MONK}, 4 | 8 | 16},
    };
    for (const auto& [list, bits] : professions) {
        pb::AppearanceFlags flags;
        for (const auto p : list) flags.mutable_market()->add_restrict_to_profession(p);
        ThingType t;
        t.unserializeAppearanceFlags(flags);
        EXPECT_EQ(t.getMarketData().restrictVocation, bits);
    }

    // With 100 the types come from a thing-type file: the first catalogue name sticks.
    g_game.enableFeature(Qel::GameLoadSprInsteadProtobuf);
    ThingType merged;
    // A market entry without a name does not count as the first name: the field stays empty, and
    // the next merge can still fill it.
    pb::AppearanceFlags unnamed;
    unnamed.mutable_market();
    merged.unserializeAppearanceFlags(unnamed);
    EXPECT_EQ(merged.getMarketData().name, "");
    merged.unserializeAppearanceFlags(appearance.flags());
    EXPECT_EQ(merged.getMarketData().name, "market sword");
    // The pointer still leads into the appearance, so this changes the flags that the next line
    // passes on. The type must keep the name it already has.
    market->set_name("renamed");
    merged.unserializeAppearanceFlags(appearance.flags());
    EXPECT_EQ(merged.getMarketData().name, "market sword");

    // The message does list sprite id 1, and that id is skipped under this feature, but the name
    // and the market flag are still taken from the message.
    const auto fromFile = read(appearance);
    EXPECT_TRUE(fromFile->getSprites().empty()) << "with 100 the sprites come from elsewhere";
    EXPECT_EQ(fromFile->getName(), "long sword");
    EXPECT_TRUE(fromFile->isMarketable());
}

TEST_F(AppearanceThingTypeTest, FrameGroupsJoin)
{
    // Idle: patterns 4 x 1 x 1, 2 layers, 1 phase; moving: the same with 8 phases.
    pb::Appearance outfit = assets::appearance(1, 4, 1, 1, 2, std::vector<uint32_t>(8, 1));
    // One phase takes 4 patterns x 2 layers = 8 ids, so the idle group brings 8 and the moving
    // group 8 x 8 = 64, which makes the 72 below.
    outfit.mutable_frame_group(0)->set_fixed_frame_group(pb::FIXED_FRAME_GROUP_OUTFIT_IDLE);
    auto* moving = outfit.add_frame_group();
    *moving = assets::appearance(1, 4, 1, 1, 2, std::vector<uint32_t>(64, 2), 8).frame_group(0);
    // The assignment above replaced the whole group, so its kind has to be set afterwards or it
    // would be lost.
    moving->set_fixed_frame_group(pb::FIXED_FRAME_GROUP_OUTFIT_MOVING);
    const auto type = read(outfit);
    EXPECT_EQ(type->getAnimationPhases(), 8) << "the moving animator's phases";
    // There is one slot per phase over both groups, 1 + 8 = 9. That is more than
    // getAnimationPhases reports, so the slots must not be sized by that accessor.
    EXPECT_EQ(type->m_textures.size(), 9u);
    EXPECT_EQ(type->getSprites().size(), 72u);
    ASSERT_NE(type->getAnimator(), nullptr);
    EXPECT_EQ(type->getAnimator()->getPhaseCount(), 8);
    EXPECT_EQ(type->getIdleAnimator(), nullptr);

    // patternZ 1 and 2: the first group repeats its ids for z = 1.
    pb::Appearance depth = assets::appearance(2, 1, 1, 1, 1, {1});
    *depth.add_frame_group() = assets::appearance(2, 1, 1, 2, 1, {2, 3}).frame_group(0);
    // The joined layout takes the larger count in each dimension, so both groups have to fill two
    // places. Id 1 serves z = 0 and z = 1, and the second group's 2 and 3 follow.
    const auto joined = read(depth);
    EXPECT_THAT(joined->getSprites(), ElementsAre(1, 1, 2, 3));
    EXPECT_EQ(joined->getNumPatternZ(), 2);

    // Patterns and layers repeat independently, layer innermost.
    pb::Appearance wide = assets::appearance(3, 1, 1, 1, 1, {9});
    *wide.add_frame_group() = assets::appearance(3, 2, 1, 1, 2, {1, 2, 3, 4}).frame_group(0);
    // The joined layout has 2 patterns x 2 layers. The single id 9 fills all four places of the
    // first group, while the second group already has that shape and keeps its order.
    const auto widened = read(wide);
    EXPECT_THAT(widened->getSprites(), ElementsAre(9, 9, 9, 9, 1, 2, 3, 4));
    EXPECT_EQ(widened->getNumPatternX(), 2);
    EXPECT_EQ(widened->getLayers(), 2);

    // A group without patterns, or with too few ids, has no picture there.
    pb::Appearance empty = assets::appearance(4, 0, 1, 1, 1, {});
    *empty.add_frame_group() = assets::appearance(4, 2, 1, 1, 1, {7}).frame_group(0);
    *empty.add_frame_group() = assets::appearance(4, 1, 1, 1, 1, {5}).frame_group(0);
    // Each group fills two places. The first has a pattern count of 0 and gives 0, 0. The second
    // has one id for two patterns and gives 7, 0. The third has a single pattern, which is
    // repeated as 5, 5. Only patterns a group does not have are repeated; an id missing within its
    // own patterns becomes 0.
    EXPECT_THAT(read(empty)->getSprites(), ElementsAre(0, 0, 7, 0, 5, 5));

    // Same shapes: nothing is rebuilt.
    pb::Appearance same = assets::appearance(5, 2, 1, 1, 1, {1, 2});
    *same.add_frame_group() = assets::appearance(5, 2, 1, 1, 1, {3}).frame_group(0);
    // The second group's pattern count already matches, so its missing id becomes 0 and 3 is not
    // repeated.
    EXPECT_THAT(read(same)->getSprites(), ElementsAre(1, 2, 3, 0));
}

TEST_F(AppearanceThingTypeTest, SpriteAndPhaseLimits)
{
    // 16 x 16 x 16 = 4096 sprites are accepted, one more fails.
    EXPECT_EQ(read(assets::appearance(1, 16, 16, 16, 1, {1}))->getSprites().size(), 4096u);
    // The last argument asks for two phases, which doubles the 4096 places to 8192. Just one id is
    // supplied, so the limit counts the places of the layout and not the ids given. The exception
    // is caught by hand because its text matters too.
    try {
        read(assets::appearance(1, 16, 16, 16, 1, {1}, 2));
        FAIL() << "8192 sprites must fail";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "a thing type has more than 4096 sprites");
    }

    // Two small groups whose join would multiply to billions of sprites.
    pb::Appearance bomb = assets::appearance(2, 255, 1, 1, 1, {1});
    *bomb.add_frame_group() = assets::appearance(2, 1, 255, 1, 1, {1}).frame_group(0);
    *bomb.add_frame_group() = assets::appearance(2, 1, 1, 255, 1, {1}).frame_group(0);
    // Each group has 255 sprites of its own, but the joined layout is 255 x 255 x 255 = 16581375
    // places per phase. The limit therefore has to hold for the joined layout and not just for
    // each group.
    EXPECT_THROW(read(bomb), stdext::exception);

    // Phases past a byte would leave phases without texture slots.
    pb::Appearance phases = assets::appearance(3, 1, 1, 1, 1, {1}, 200);
    *phases.add_frame_group() = assets::appearance(3, 1, 1, 1, 1, {1}, 100).frame_group(0);
    // The phases add up to 200 + 100 = 300, more than 255, while 300 sprites are far below the
    // sprite limit, so it is the phase count that has to fail.
    EXPECT_THROW(read(phases), stdext::exception);
}

} // namespace
