/*
 * Writes prey-side protocol records as Lua tables. Most are declared through LUMORA_RECORD with a
 * fixed set of keys. The hand-written overloads handle the exceptions: two map types passed on to
 * the engine, a forge configuration with conditional keys, and an imbuement slot that scripts read
 * by position instead of by name. Each overload leaves its result as one value on the Lua stack.
 */
#include "client/luafunctions/records/recordfields.h"
#include "client/protocol/preyrecords.h"
#include "client/world/item.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"

// The prey, reward, forge, imbuement, wheel and soulseal records as script tables, keyed by
// their field names.

using luarecords::field;
using luarecords::signedField;

// This overload and the next pass a whole map to the engine, so the table's keys come from the
// map's entries and not from member names.
int push_luavalue(const TaskBoardMap& map)
{
    return luaengine::pushMap(map);
}

int push_luavalue(const TaskBoardTextMap& map)
{
    return luaengine::pushMap(map);
}

// The weight goes out signed, the item id and name plain.
LUMORA_RECORD(DailyRewardSelectable, LUMORA_KEY(itemId), LUMORA_KEY(name), LUMORA_SIGNED(weight))

LUMORA_RECORD(DailyRewardBundle, LUMORA_KEY(bundleType), LUMORA_KEY(itemId), LUMORA_KEY(name), LUMORA_KEY(count))

LUMORA_RECORD(DailyRewardItems, LUMORA_KEY(redeemMode), LUMORA_KEY(itemsToSelect), LUMORA_KEY(selectableItems),
              LUMORA_KEY(bundleItems))

LUMORA_RECORD(DailyRewardBonus, LUMORA_KEY(name), LUMORA_KEY(id))

LUMORA_RECORD(DailyRewardData, LUMORA_KEY(days), LUMORA_KEY(freeRewards), LUMORA_KEY(premiumRewards),
              LUMORA_KEY(bonuses), LUMORA_KEY(maxUnlockableDragons))

LUMORA_RECORD(ForgeTierPrice, LUMORA_KEY(tier), LUMORA_KEY(price))

LUMORA_RECORD(ForgeClassPrices, LUMORA_KEY(classId), LUMORA_KEY(tiers))

LUMORA_RECORD(ForgeFusionGrade, LUMORA_KEY(tier), LUMORA_KEY(exaltedCores))

int push_luavalue(const ForgeConfigData& data)
{
    // The size only reserves room and sets no limit: 16 keys are unconditional and two more come
    // with convergence, which makes 18.
    g_lua.createTable(0, 20);
    field("classPrices", data.classPrices);
    field("fusionGrades", data.fusionGrades);
    field("convergenceFusionPrices", data.convergenceFusionPrices);
    field("convergenceTransferPrices", data.convergenceTransferPrices);
    field("dustPercent", data.dustPercent);
    field("dustToSliver", data.dustToSliver);
    field("sliverToCore", data.sliverToCore);
    field("dustPercentUpgrade", data.dustPercentUpgrade);
    field("maxDustLevel", data.maxDustLevel);
    field("maxDustCap", data.maxDustCap);
    field("normalDustFusion", data.normalDustFusion);
    // Without convergence the key is missing, so a script reads nil. The two convergence price
    // lists above are written in either case.
    if (data.hasConvergence) field("convergenceDustFusion", data.convergenceDustFusion);
    field("normalDustTransfer", data.normalDustTransfer);
    if (data.hasConvergence) field("convergenceDustTransfer", data.convergenceDustTransfer);
    field("fusionChanceBase", data.fusionChanceBase);
    field("fusionChanceImproved", data.fusionChanceImproved);
    field("fusionReduceTierLoss", data.fusionReduceTierLoss);
    // Tells scripts whether the two conditional dust keys exist, so it is written without a
    // condition itself.
    field("hasConvergence", data.hasConvergence);
    return 1;
}

LUMORA_RECORD(ForgeItemInfo, LUMORA_KEY(id), LUMORA_KEY(tier), LUMORA_KEY(count))

LUMORA_RECORD(ForgeTransferData, LUMORA_KEY(donors), LUMORA_KEY(receivers))

LUMORA_RECORD(ForgeOpenData, LUMORA_KEY(fusionItems), LUMORA_KEY(convergenceFusion), LUMORA_KEY(transfers),
              LUMORA_KEY(convergenceTransfers), LUMORA_KEY(dustLevel))

LUMORA_RECORD(ForgeResultData, LUMORA_KEY(actionType), LUMORA_KEY(convergence), LUMORA_KEY(success),
              LUMORA_KEY(leftItemId), LUMORA_KEY(leftTier), LUMORA_KEY(rightItemId), LUMORA_KEY(rightTier),
              LUMORA_KEY(bonus), LUMORA_KEY(coreCount))

LUMORA_RECORD(ForgeHistoryEntry, LUMORA_KEY(createdAt), LUMORA_KEY(actionType), LUMORA_KEY(description),
              LUMORA_KEY(bonus))

LUMORA_RECORD(ImbuementSource, LUMORA_KEY(description), LUMORA_KEY(item))

LUMORA_RECORD(Imbuement, LUMORA_SIGNED(id), LUMORA_KEY(name), LUMORA_KEY(description), LUMORA_KEY(group),
              LUMORA_KEY(imageId), LUMORA_SIGNED(duration), LUMORA_KEY(premiumOnly), LUMORA_KEY(sources),
              LUMORA_SIGNED(cost), LUMORA_KEY(successRate), LUMORA_SIGNED(protectionCost))

int push_luavalue(const ImbuementSlot& slot)
{
    // Three array entries and no named keys: scripts read the slot by position, so swapping two of
    // the blocks below would silently swap their meaning.
    g_lua.createTable(3, 0);
    push_luavalue(slot.imbuement);
    // The pushed value is on top and the array at -2; rawSeti takes the value off, which leaves
    // the array in place for positions 2 and 3.
    g_lua.rawSeti(-2, 1);
    push_luavalue(slot.first);
    g_lua.rawSeti(-2, 2);
    push_luavalue(slot.second);
    g_lua.rawSeti(-2, 3);
    return 1;
}

// Lua keys are case-sensitive: scripts read gemID here, with a capital D, unlike itemId or raceId
// in other records.
LUMORA_RECORD(DestinyWheelGem, LUMORA_KEY(gemID), LUMORA_KEY(locked), LUMORA_KEY(gemDomain), LUMORA_KEY(gemType),
              LUMORA_KEY(lesserBonus), LUMORA_KEY(regularBonus), LUMORA_KEY(supremeBonus))

LUMORA_RECORD(SoulsealData, LUMORA_KEY(name), LUMORA_KEY(raceId), LUMORA_KEY(soulsealPoints), LUMORA_KEY(category),
              LUMORA_KEY(done), LUMORA_KEY(outfit))
