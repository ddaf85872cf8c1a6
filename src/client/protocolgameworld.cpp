/*
 * Decodes positions, outfits and items from a network message. The data carries no field names, so
 * feature bits, the client version and, for items, the loaded type data decide which reads happen;
 * one read too many or too few shifts everything after it. getItem takes the id first, builds the
 * item to learn its type, then reads the optional parts in a fixed order, leaving containers and
 * podiums to helpers that mainly step over their data. Outfits are decoded separately, and a
 * podium's look does not pass through getOutfit.
 */
#include <fmt/format.h>

#include "client/attachedeffect.h"
#include "client/game.h"
#include "client/item.h"
#include "client/protocolgame.h"
#include "client/thingtype.h"
#include "client/thingtypemanager.h"
#include "framework/core/logger.h"
#include "framework/net/inputmessage.h"
#include "framework/stdext/exception.h"

namespace {

// Feature bits of the item encoding.
constexpr int ItemAnimationPhase = 15;
constexpr int ThingMarks = 41;
constexpr int ContainerTypeByte = 83;
constexpr int QuickLootFlags = 84;
constexpr int ItemPodium = 85;
constexpr int ItemTier = 86;
constexpr int ItemWearOut = 87;
constexpr int ItemDuration = 88;
constexpr int PodiumMountless = 89;
constexpr int ItemShader = 101;
constexpr int CountU16 = 104;
constexpr int ContainerKinds = 106;
constexpr int ItemDecoKit = 112;
constexpr int ItemTooltip = 117;

// Feature bits of the outfit encoding.
constexpr int PlayerMounts = 12;
constexpr int LookTypeU16 = 42;
constexpr int PlayerAddons = 44;
constexpr int OutfitExtras = 118;

// An outfit of the effect category with this aux type is the invisible look.
constexpr uint16_t InvisibleAuxType = 13;

// The effect that marks a container holding the player's loot.
constexpr uint16_t LootMarkEffect = 252;

// Advances past the extra container data. With ContainerKinds a kind byte fixes the length: kind 9
// takes 1 + 4 = 5 bytes, or 9 from version 1332 on. Kind 4 has nothing after its byte and is the
// one kind that changes the item.
void skipContainerDetails(const InputMessagePtr& msg, const ItemPtr& item)
{
    const bool late = g_game.getClientVersion() >= 1332;
    if (g_game.getFeature(ContainerKinds)) {
        switch (msg->getU8()) {
        case 1:
        case 2:
        case 8:
            msg->getU32();
            break;
        case 3:
            msg->getU32();
            msg->getU32();
            break;
        case 4: {
            const auto effect = AttachedEffect::create(LootMarkEffect, ThingCategoryEffect);
            if (!effect) break;
            effect->setPermanent(true);
            effect->setOnTop(true);
            effect->setDrawOrder(4);
            item->attachEffect(effect);
            break;
        }
        case 9:
            msg->getU32();
            if (late) msg->getU32();
            break;
        case 11:
            msg->getU32();
            msg->getU32();
            if (late) msg->getU32();
            break;
        default:
            break;
        }
        return;
    }
    // The order of the two features is the order of their data. With both on, flag bytes 0 and 1
    // consume 1 + 1 + 4 = 6 bytes.
    for (const int feature : {ContainerTypeByte, QuickLootFlags})
        if (g_game.getFeature(feature) && msg->getU8() != 0) msg->getU32();
}

// Each 16-bit value decides whether a block follows it. A nonzero first and a zero second value
// take 2 + 5 + 2 + 2 = 11 bytes; both zero take 6, or 8 with PodiumMountless.
void skipPodium(const InputMessagePtr& msg)
{
    if (msg->getU16() != 0)
        for (int i = 0; i < 5; ++i) msg->getU8();
    else if (g_game.getFeature(PodiumMountless))
        msg->getU16();
    if (msg->getU16() != 0)
        for (int i = 0; i < 4; ++i) msg->getU8();
    msg->getU8();
    msg->getU8();
}

void setOutfitColor(uint8_t& index, Color& color, uint8_t value)
{
    if (index == value) return;
    index = value;
    color = getOutfitColor(value);
}

} // namespace

Position ProtocolGame::getPosition(const InputMessagePtr& msg)
{
    const uint16_t x = msg->getU16();
    const uint16_t y = msg->getU16();
    const uint8_t z = msg->getU8();
    return {x, y, z};
}

// A nonzero look type selects a creature; zero is followed by an item id, where another zero
// selects the invisible look. parseMount must match what the sender wrote, since it gates wings,
// auras, effects and shader as well as the mount.
Outfit ProtocolGame::getOutfit(const InputMessagePtr& msg, bool parseMount)
{
    Outfit outfit;
    const int lookType = g_game.getFeature(LookTypeU16) ? msg->getU16() : msg->getU8();
    if (lookType != 0) {
        outfit.category = ThingCategoryCreature;
        // The colours and addons are read before the look type is checked, so a rejected type
        // still leaves the message at the right place.
        const uint8_t head = msg->getU8();
        const uint8_t body = msg->getU8();
        const uint8_t legs = msg->getU8();
        const uint8_t feet = msg->getU8();
        outfit.addons = g_game.getFeature(PlayerAddons) ? msg->getU8() : 0;
        int type = lookType;
        // Valid ids lie below the count: with 1000 creature types, 999 is the last accepted. A bad
        // one is logged and becomes 0 instead of failing the whole message.
        if (static_cast<std::size_t>(lookType) >= g_things.getThingTypeCount(ThingCategoryCreature)) {
            g_logger.error("invalid outfit looktype {}", lookType);
            type = 0;
        }
        outfit.type = static_cast<uint16_t>(type);
        setOutfitColor(outfit.head, outfit.headColor, head);
        setOutfitColor(outfit.body, outfit.bodyColor, body);
        setOutfitColor(outfit.legs, outfit.legsColor, legs);
        setOutfitColor(outfit.feet, outfit.feetColor, feet);
    } else {
        int lookTypeEx = msg->getU16();
        if (lookTypeEx == 0) {
            outfit.category = ThingCategoryEffect;
            outfit.auxType = InvisibleAuxType;
        } else {
            if (static_cast<std::size_t>(lookTypeEx) >= g_things.getThingTypeCount(ThingCategoryItem)) {
                g_logger.error("invalid outfit looktypeex {}", lookTypeEx);
                lookTypeEx = 0;
            }
            outfit.category = ThingCategoryItem;
            outfit.auxType = static_cast<uint16_t>(lookTypeEx);
        }
    }
    if (g_game.getFeature(PlayerMounts) && parseMount) {
        outfit.mount = msg->getU16();
        if (g_game.getClientVersion() >= 1281 && outfit.mount != 0)
            for (int i = 0; i < 4; ++i) msg->getU8();
    }
    if (g_game.getFeature(OutfitExtras) && parseMount) {
        outfit.wings = msg->getU16();
        outfit.auras = msg->getU16();
        outfit.effects = msg->getU16();
        outfit.shader = msg->getString();
    }
    return outfit;
}

// A nonzero id means the caller has already read it; 0 takes it from the message. Throws when no
// valid item results: without its type the length of the rest is unknown, so reading cannot go on.
ItemPtr ProtocolGame::getItem(const InputMessagePtr& msg, int id)
{
    if (id == 0) id = msg->getU16();
    const ItemPtr item = Item::create(static_cast<uint16_t>(id));
    if (!item || item->getId() == 0)
        throw stdext::exception(fmt::format("ProtocolGame::getItem: unable to create item with invalid id {}", id));
    const ThingType* type = item->getThingType();

    if (g_game.getClientVersion() < 1281 && g_game.getFeature(ThingMarks)) msg->getU8();
    if (item->isStackable() || item->isFluidContainer() || item->isSplash() || (type && type->isChargeable())) {
        item->setCountOrSubType(g_game.getFeature(CountU16) ? msg->getU16() : msg->getU8());
        item->calculatePatterns();
    }
    if (g_game.getFeature(ItemAnimationPhase) && item->getAnimationPhases() > 1) msg->getU8();
    if (item->isContainer()) skipContainerDetails(msg, item);
    if (g_game.getFeature(ItemPodium) && type && type->isPodium()) skipPodium(msg);
    if (g_game.getFeature(ItemTier) && item->getClassification() != 0) item->setTier(msg->getU8());
    if (g_game.getFeature(ItemDuration) && (item->hasClockExpire() || item->hasExpire() || item->hasExpireStop())) {
        item->setDurationTime(msg->getU32());
        msg->getU8();
    }
    if (g_game.getFeature(ItemWearOut) && item->hasWearOut()) {
        item->setCharges(msg->getU32());
        msg->getU8();
    }
    if (g_game.getFeature(ItemDecoKit) && type && type->hasAttribute(ThingAttrDecoKit)) msg->getU16();
    if (g_game.getFeature(ItemShader)) item->setShader(msg->getString());
    if (g_game.getFeature(ItemTooltip)) item->setTooltip(msg->getString());
    return item;
}
