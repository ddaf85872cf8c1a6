/*
 * Translates attribute numbers of the thing-type file into the bits a ThingType stores, and holds
 * the queries on a type that need more than returning a field.
 */
#include "client/appearance/thingtype.h"

#include "client/appearance/animationphases.h"
#include "framework/core/clock.h"

namespace {

// Coins are worth their face value, whatever traders pay for them.
constexpr struct
{
    uint16_t id;
    int price;
} CoinPrices[] = {{3043, 10000}, {3031, 1}, {3035, 100}};

} // namespace

uint64_t thingAttrToFlag(uint8_t attr)
{
    const auto bit = [](ThingFlagAttr flag) { return uint64_t(1) << flag; };
    if (attr <= ThingAttrWritable) return uint64_t(1) << attr;
    // Chargeable occupies bit 9, so attributes 9 to 36 sit one bit higher: 9 becomes bit 10.
    // Number 38 is unused, so 39 to 43 sit one lower: 39 becomes bit 38.
    if (attr >= ThingAttrWritableOnce && attr <= ThingAttrUnwrapable) return uint64_t(1) << (attr + 1);
    if (attr >= ThingAttrWearOut && attr <= ThingAttrPodium) return uint64_t(1) << (attr - 1);
    switch (attr) {
    case ThingAttrTopEffect:
        return bit(ThingFlagAttrTopEffect);
    case ThingAttrDecoKit:
        return bit(ThingFlagAttrDecoKit);
    case ThingAttrDefaultAction:
        return bit(ThingFlagAttrDefaultAction);
    case ThingAttrFloorChange:
        return bit(ThingFlagAttrFloorChange);
    case ThingAttrChargeable:
        return bit(ThingFlagAttrChargeable);
    default:
        return 0;
    }
}

ThingType::ThingType() : m_lastTextureUse(g_clock.millis()) {}

ThingType::~ThingType() = default;

lumora::protobuf::appearances::PLAYER_ACTION ThingType::getDefaultAction() const
{
    return static_cast<lumora::protobuf::appearances::PLAYER_ACTION>(m_defaultAction);
}

void ThingType::setPathable(bool pathable)
{
    // The stored bit has the opposite sense, so pathable clears it.
    const uint64_t bit = uint64_t(1) << ThingFlagAttrNotPathable;
    if (pathable)
        m_flags &= ~bit;
    else
        m_flags |= bit;
}

int ThingType::getAnimationPhases() const
{
    if (m_animator) return m_animator->getPhaseCount();
    return m_animationPhases;
}

int ThingType::getMeanPrice() const
{
    // Coins are matched first, so trader offers cannot change their price.
    for (const auto& coin : CoinPrices)
        if (m_id == coin.id) return coin.price;
    if (m_npcSaleData.empty()) return 0;

    // The sum is 64-bit so that many large offers do not overflow; the mean rounds down, 10 and 15
    // giving 12.
    uint64_t sum = 0;
    for (const auto& offer : m_npcSaleData) sum += offer.buyPrice;
    return static_cast<int>(sum / m_npcSaleData.size());
}
