#include <string_view>
#include <vector>

#include "client/appearance/outfit.h"
#include "client/appearance/thingtype.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"

// The records that thing types and paperdolls exchange with scripts.

namespace {

void setInteger(std::string_view key, int64_t value)
{
    g_lua.pushInteger(value);
    g_lua.setField(-2, key);
}
void setString(std::string_view key, std::string_view value)
{
    g_lua.pushString(value);
    g_lua.setField(-2, key);
}

// A key that is missing or not an integer reads 0.
int64_t integerOrZero(int table, std::string_view key)
{
    g_lua.getField(table, key);
    int64_t value = 0;
    if (!luaengine::castInteger(-1, value)) value = 0;
    g_lua.pop();
    return value;
}

} // namespace

// A table only: the look type, its addons and mount, and the four colour indices with their colours.
bool luavalue_cast(int index, Outfit& outfit)
{
    if (!g_lua.isTable(index)) return false;
    const int table = g_lua.absIndex(index);
    outfit.type = static_cast<uint16_t>(integerOrZero(table, "type"));
    outfit.auxType = static_cast<uint16_t>(integerOrZero(table, "auxType"));
    outfit.addons = static_cast<uint8_t>(integerOrZero(table, "addons"));
    outfit.mount = static_cast<uint16_t>(integerOrZero(table, "mount"));
    const auto colour = [table](std::string_view key, uint8_t& index, Color& color) {
        index = static_cast<uint8_t>(integerOrZero(table, key));
        color = getOutfitColor(index);
    };
    colour("head", outfit.head, outfit.headColor);
    colour("body", outfit.body, outfit.bodyColor);
    colour("legs", outfit.legs, outfit.legsColor);
    colour("feet", outfit.feet, outfit.feetColor);
    return true;
}

// The market table: "category", "name", "requiredLevel", "restrictVocation", "showAs", "tradeAs".
int push_luavalue(const MarketData& data)
{
    g_lua.createTable(0, 6);
    setInteger("category", data.category);
    setString("name", data.name);
    setInteger("requiredLevel", data.requiredLevel);
    setInteger("restrictVocation", data.restrictVocation);
    setInteger("showAs", data.showAs);
    setInteger("tradeAs", data.tradeAs);
    return 1;
}

// The sale entries as an array of tables keyed by their field names.
int push_luavalue(const std::vector<NPCData>& list)
{
    g_lua.createTable(static_cast<int>(list.size()), 0);
    int index = 0;
    for (const NPCData& npc : list) {
        g_lua.createTable(0, 6);
        setString("name", npc.name);
        setString("location", npc.location);
        setInteger("salePrice", npc.salePrice);
        setInteger("buyPrice", npc.buyPrice);
        setInteger("currencyObjectTypeId", npc.currencyObjectTypeId);
        setString("currencyQuestFlagDisplayName", npc.currencyQuestFlagDisplayName);
        g_lua.rawSeti(-2, ++index);
    }
    return 1;
}
