/*
 * Checks the parts of a thing type that need no asset file: the values of a fresh object, the
 * mapping from attribute numbers to bits of the 64-bit flag word, the boolean accessors over that
 * word, the mean price and the choice of the phase count. Most tests write the protected fields
 * directly through a subclass that re-exports them and then read back through the public
 * accessors. No reader takes part, so a failure here points at the accessors and not at the
 * parsing of a file.
 */
#include <gtest/gtest.h>

#include <memory>

#include "client/appearance/animationphases.h"
#include "client/appearance/protobuf/appearances.pb.h"
#include "client/appearance/thingtype.h"

namespace pb = lumora::protobuf::appearances;

namespace {

// A reader's view of the record: the readers fill the protected fields.
class FilledThingType : public ThingType
{
public:
    using ThingType::m_animationPhases;
    using ThingType::m_animator;
    using ThingType::m_flags;
    using ThingType::m_id;
    using ThingType::m_idleAnimator;
    using ThingType::m_npcSaleData;
};

// The phase messages stay empty because callers look at nothing but their count.
std::unique_ptr<AnimationPhases> animatorOf(int phases)
{
    pb::SpriteAnimation animation;
    for (int i = 0; i < phases; ++i) animation.add_sprite_phase();
    return std::make_unique<AnimationPhases>(animation);
}

TEST(ThingType, NewTypeHoldsTheDefaults)
{
    const ThingTypePtr type = ThingType::create();
    EXPECT_TRUE(type->isNull());
    EXPECT_EQ(type->getCategory(), ThingInvalidCategory);
    // A size of -1 x -1 means none has been worked out; the appearance reader leaves it so when no
    // sprite sheet covers the first sprite id.
    EXPECT_EQ(type->getSize(), Size(-1, -1));
    EXPECT_EQ(type->getLight().intensity, 0);
    EXPECT_EQ(type->getLight().color, 215);
    EXPECT_FLOAT_EQ(type->getOpacity(), 1.0f);
    EXPECT_EQ(type->getOpaque(), -1);
    EXPECT_EQ(type->getFlags(), 0u);
    EXPECT_EQ(type->getAnimationPhases(), 0);
    EXPECT_EQ(type->getDefaultAction(), pb::PLAYER_ACTION_NONE);
}

TEST(ThingType, AttributesMapToTheirBits)
{
    // Number and bit agree in the rows up to 8 and then drift apart: 9 is bit 10, because bit 9
    // belongs to attribute 254, and 37 is bit 43.
    const struct
    {
        int attr;
        int bit; // -1: no bit
    } rows[] = {
        {0, 0},    {1, 1},    {7, 7},    {8, 8},    {9, 10},   {10, 11}, {20, 21},  {33, 34},
        {36, 37},  {37, 43},  {38, -1},  {39, 38},  {40, 39},  {43, 42}, {44, 45},  {45, -1},
        {100, -1}, {250, -1}, {251, 44}, {252, 48}, {253, -1}, {254, 9}, {255, -1},
    };
    // An attribute without a bit must map to 0; shifting by its -1 would be undefined. So 38
    // expects 0, while 39 expects 1 << 38.
    for (const auto& row : rows)
        EXPECT_EQ(thingAttrToFlag(static_cast<uint8_t>(row.attr)), row.bit < 0 ? 0 : uint64_t(1) << row.bit)
            << "attribute " << row.attr;

    FilledThingType all;
    // With every bit set, an attribute that maps to some bit would answer true, so false shows
    // that its mask is empty.
    all.m_flags = ~uint64_t(0);
    EXPECT_FALSE(all.hasAttribute(static_cast<ThingAttr>(38)));
    EXPECT_FALSE(all.hasAttribute(static_cast<ThingAttr>(253)));
    EXPECT_FALSE(all.hasAttribute(ThingAttrLast));

    FilledThingType chargeable;
    // Attribute 9 sits at bit 10, so the last check below fails if numbers were used as bit
    // positions unchanged.
    chargeable.m_flags = uint64_t(1) << 9;
    EXPECT_TRUE(chargeable.hasAttribute(ThingAttrChargeable));
    EXPECT_TRUE(chargeable.isChargeable());
    EXPECT_FALSE(chargeable.hasAttribute(ThingAttrWritableOnce));
}

TEST(ThingType, FlagAccessorsReadTheirOwnBits)
{
    const struct
    {
        const char* name;
        bool (ThingType::*accessor)() const;
        int bit;
    } rows[] = {
        {"isGround", &ThingType::isGround, 0},
        {"isWritableOnce", &ThingType::isWritableOnce, 10},
        {"blockProjectile", &ThingType::blockProjectile, 15},
        {"hasLight", &ThingType::hasLight, 22},
        {"isFullGround", &ThingType::isFullGround, 31},
        {"isUnwrapable", &ThingType::isUnwrapable, 37},
        {"hasWearOut", &ThingType::hasWearOut, 38},
        {"isPodium", &ThingType::isPodium, 42},
        {"isTopEffect", &ThingType::isTopEffect, 43},
        {"isAmmo", &ThingType::isAmmo, 47},
        {"hasFloorChange", &ThingType::hasFloorChange, 48},
        {"isDualWield", &ThingType::isDualWield, 49},
        {"hasSkillWheelGem", &ThingType::hasSkillWheelGem, 50},
    };
    // Each accessor runs twice: with its own bit alone it must be true, with all the other bits it
    // must be false. The pair rules out both a shifted bit and a mask that covers a neighbour.
    for (const auto& row : rows) {
        FilledThingType only;
        only.m_flags = uint64_t(1) << row.bit;
        EXPECT_TRUE((only.*row.accessor)()) << row.name;
        FilledThingType others;
        others.m_flags = ~(uint64_t(1) << row.bit);
        EXPECT_FALSE((others.*row.accessor)()) << row.name;
    }

    FilledThingType type;
    // The setter works in reverse: false sets the not-pathable bit, and true clears it again.
    type.setPathable(false);
    EXPECT_TRUE(type.isNotPathable());
    EXPECT_TRUE(type.hasAttribute(ThingAttrNotPathable));
    type.setPathable(true);
    EXPECT_FALSE(type.isNotPathable());
    EXPECT_EQ(type.getFlags(), 0u);
}

TEST(ThingType, MeanPriceTakesCoinsFirstThenTheBuyingMean)
{
    // Three ids have fixed prices that win over offers: 3043 gives 10000, not the mean 6 of its
    // two. Other ids average the buying prices and cut off the fraction, so 10 and 21 give 31 / 2
    // = 15; no offers give 0 instead of a division by zero.
    const struct
    {
        uint16_t id;
        std::vector<uint32_t> buys;
        int expected;
    } cases[] = {
        {3043, {5, 7}, 10000}, {3031, {}, 1}, {3035, {}, 100}, {100, {}, 0}, {100, {10, 21}, 15}, {100, {7}, 7},
    };
    for (const auto& c : cases) {
        FilledThingType type;
        type.m_id = c.id;
        for (uint32_t buy : c.buys) {
            NPCData offer;
            offer.buyPrice = buy;
            type.m_npcSaleData.push_back(offer);
        }
        EXPECT_EQ(type.getMeanPrice(), c.expected) << "id " << c.id;
    }
}

TEST(ThingType, AnimationPhasesComeFromTheMovingAnimator)
{
    FilledThingType creature;
    // The total covers both groups, here 4 idle and 8 moving phases. Once a moving animator
    // exists, its own 8 is the answer.
    creature.m_animationPhases = 12;
    EXPECT_EQ(creature.getAnimationPhases(), 12) << "no moving animator: the total";
    creature.m_idleAnimator = animatorOf(4);
    creature.m_animator = animatorOf(8);
    EXPECT_EQ(creature.getAnimationPhases(), 8);
}

} // namespace
