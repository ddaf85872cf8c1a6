/*
 * Converts protocol records into Lua values through overloads of push_luavalue, chosen by the
 * record's type. A typical overload creates a table on the Lua stack, copies the members into it
 * under string keys and returns 1, the number of values it leaves for the caller. Two map types
 * are handed to a shared helper instead, and one record becomes a positional array. Scripts read
 * the quoted keys, so these are an interface of their own: a C++ member can be renamed freely, a
 * key cannot.
 */
#include "client/luafunctions/clientrecords.h"
#include "client/luafunctions/luavaluecasts.h"
#include "client/protocol/preyrecords.h"
#include "client/world/item.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"

// The prey, reward, forge, imbuement, wheel and soulseal records as script tables, keyed by
// their field names.

using luarecords::field;
using luarecords::signedField;

// Returns the helper's own count, so this overload keeps the same contract as those that build
// their table by hand.
int push_luavalue(const TaskBoardMap& map)
{
    return luaengine::pushMap(map);
}

int push_luavalue(const TaskBoardTextMap& map)
{
    return luaengine::pushMap(map);
}

int push_luavalue(const DailyRewardSelectable& item)
{
    // The arguments are size hints for array slots and keyed slots: here 0 and 3, matching the
    // three fields below. Lua grows a table that outruns its hint, so a stale number costs a
    // reallocation and loses no data, but it is worth updating along with the fields.
    g_lua.createTable(0, 3);
    field("itemId", item.itemId);
    field("name", item.name);
    signedField("weight", item.weight);
    return 1;
}

int push_luavalue(const DailyRewardBundle& item)
{
    g_lua.createTable(0, 4);
    field("bundleType", item.bundleType);
    field("itemId", item.itemId);
    field("name", item.name);
    field("count", item.count);
    return 1;
}

// Both item lists are written whatever redeemMode holds, so a script should look at the mode to
// decide which one to use.
int push_luavalue(const DailyRewardItems& items)
{
    g_lua.createTable(0, 4);
    field("redeemMode", items.redeemMode);
    field("itemsToSelect", items.itemsToSelect);
    field("selectableItems", items.selectableItems);
    field("bundleItems", items.bundleItems);
    return 1;
}

int push_luavalue(const DailyRewardBonus& bonus)
{
    g_lua.createTable(0, 2);
    field("name", bonus.name);
    field("id", bonus.id);
    return 1;
}

int push_luavalue(const DailyRewardData& data)
{
    g_lua.createTable(0, 5);
    field("days", data.days);
    field("freeRewards", data.freeRewards);
    field("premiumRewards", data.premiumRewards);
    field("bonuses", data.bonuses);
    field("maxUnlockableDragons", data.maxUnlockableDragons);
    return 1;
}

int push_luavalue(const ForgeTierPrice& price)
{
    g_lua.createTable(0, 2);
    field("tier", price.tier);
    field("price", price.price);
    return 1;
}

int push_luavalue(const ForgeClassPrices& prices)
{
    g_lua.createTable(0, 2);
    field("classId", prices.classId);
    field("tiers", prices.tiers);
    return 1;
}

int push_luavalue(const ForgeFusionGrade& grade)
{
    g_lua.createTable(0, 2);
    field("tier", grade.tier);
    field("exaltedCores", grade.exaltedCores);
    return 1;
}

int push_luavalue(const ForgeConfigData& data)
{
    // The hint of 20 leaves some room: 18 keys are written with convergence and 16 without.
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
    // Without convergence the key is left out, so a script reads nil here rather than 0. The same
    // goes for convergenceDustTransfer below, and hasConvergence is written in both cases so that
    // scripts can test it before doing arithmetic on either value.
    if (data.hasConvergence) field("convergenceDustFusion", data.convergenceDustFusion);
    field("normalDustTransfer", data.normalDustTransfer);
    if (data.hasConvergence) field("convergenceDustTransfer", data.convergenceDustTransfer);
    field("fusionChanceBase", data.fusionChanceBase);
    field("fusionChanceImproved", data.fusionChanceImproved);
    field("fusionReduceTierLoss", data.fusionReduceTierLoss);
    field("hasConvergence", data.hasConvergence);
    return 1;
}

int push_luavalue(const ForgeItemInfo& info)
{
    g_lua.createTable(0, 3);
    field("id", info.id);
    field("tier", info.tier);
    field("count", info.count);
    return 1;
}

int push_luavalue(const ForgeTransferData& data)
{
    g_lua.createTable(0, 2);
    field("donors", data.donors);
    field("receivers", data.receivers);
    return 1;
}

// Unlike the dust costs in ForgeConfigData, the convergence entries here are written without a
// condition.
int push_luavalue(const ForgeOpenData& data)
{
    g_lua.createTable(0, 5);
    field("fusionItems", data.fusionItems);
    field("convergenceFusion", data.convergenceFusion);
    field("transfers", data.transfers);
    field("convergenceTransfers", data.convergenceTransfers);
    field("dustLevel", data.dustLevel);
    return 1;
}

// The fields are written whether or not success is set, so scripts must check it before treating
// the right-hand item as a gain.
int push_luavalue(const ForgeResultData& data)
{
    g_lua.createTable(0, 9);
    field("actionType", data.actionType);
    field("convergence", data.convergence);
    field("success", data.success);
    field("leftItemId", data.leftItemId);
    field("leftTier", data.leftTier);
    field("rightItemId", data.rightItemId);
    field("rightTier", data.rightTier);
    field("bonus", data.bonus);
    field("coreCount", data.coreCount);
    return 1;
}

int push_luavalue(const ForgeHistoryEntry& entry)
{
    g_lua.createTable(0, 4);
    field("createdAt", entry.createdAt);
    field("actionType", entry.actionType);
    field("description", entry.description);
    field("bonus", entry.bonus);
    return 1;
}

int push_luavalue(const ImbuementSource& source)
{
    g_lua.createTable(0, 2);
    field("description", source.description);
    field("item", source.item);
    return 1;
}

// The id, duration and both costs go through signedField, while group, imageId and successRate use
// field; a new member has to pick the helper that fits its type.
int push_luavalue(const Imbuement& imbuement)
{
    g_lua.createTable(0, 11);
    signedField("id", imbuement.id);
    field("name", imbuement.name);
    field("description", imbuement.description);
    field("group", imbuement.group);
    field("imageId", imbuement.imageId);
    signedField("duration", imbuement.duration);
    field("premiumOnly", imbuement.premiumOnly);
    field("sources", imbuement.sources);
    signedField("cost", imbuement.cost);
    field("successRate", imbuement.successRate);
    signedField("protectionCost", imbuement.protectionCost);
    return 1;
}

// Produces an array instead of named fields: index 1 is the imbuement, 2 is first and 3 is second.
// Scripts rely on these positions, so a new value belongs at the end, with the array hint raised
// from 3 to match.
int push_luavalue(const ImbuementSlot& slot)
{
    g_lua.createTable(3, 0);
    push_luavalue(slot.imbuement);
    // After the push the value is on top and the table sits just below it at -2. Storing pops the
    // value, which brings the table back to the top, so the same -2 is right for the next two
    // entries. This holds only while each push leaves exactly one value.
    g_lua.rawSeti(-2, 1);
    push_luavalue(slot.first);
    g_lua.rawSeti(-2, 2);
    push_luavalue(slot.second);
    g_lua.rawSeti(-2, 3);
    return 1;
}

// The three bonus keys are written for every gem, without regard to gemType.
int push_luavalue(const DestinyWheelGem& gem)
{
    g_lua.createTable(0, 7);
    field("gemID", gem.gemID);
    field("locked", gem.locked);
    field("gemDomain", gem.gemDomain);
    field("gemType", gem.gemType);
    field("lesserBonus", gem.lesserBonus);
    field("regularBonus", gem.regularBonus);
    field("supremeBonus", gem.supremeBonus);
    return 1;
}

int push_luavalue(const SoulsealData& data)
{
    g_lua.createTable(0, 6);
    field("name", data.name);
    field("raceId", data.raceId);
    field("soulsealPoints", data.soulsealPoints);
    field("category", data.category);
    field("done", data.done);
    // The outfit needs a Lua conversion of its own, found through the included headers, since this
    // file defines none for it.
    field("outfit", data.outfit);
    return 1;
}
