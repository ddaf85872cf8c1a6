#include <fmt/format.h>

#include "client/attachedeffect.h"
#include "client/game.h"
#include "client/item.h"
#include "client/protocolgame.h"
#include "client/thingtype.h"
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

// The effect that marks a container holding the player's loot.
constexpr uint16_t LootMarkEffect = 252;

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
    for (const int feature : {ContainerTypeByte, QuickLootFlags})
        if (g_game.getFeature(feature) && msg->getU8() != 0) msg->getU32();
}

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

} // namespace

Position ProtocolGame::getPosition(const InputMessagePtr& msg)
{
    const uint16_t x = msg->getU16();
    const uint16_t y = msg->getU16();
    const uint8_t z = msg->getU8();
    return {x, y, z};
}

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
