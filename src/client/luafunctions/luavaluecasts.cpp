/*
 * Turns client structs and lists into Lua tables through overloads of push_luavalue. Each overload
 * creates its table first, fills it while it stays on top of the Lua stack, and returns 1 because
 * that table is the one value left behind. The sound snapshot is the deepest case: file-local
 * helpers write one keyed value at a time, and setArray nests a list of records under a key. All
 * of this shares the g_lua stack, so a push without its matching set would change which table the
 * next key lands in.
 */
#include "client/luafunctions/luavaluecasts.h"

#include "client/appearance/thingtypemanager.h"
#include "client/const.h"
#include "client/game/game.h"

#include "framework/luaengine/luainterface.h"

namespace {

// The outfit keys that only some protocols carry.
constexpr int AddonsFeature = 44;
constexpr int FamiliarsFeature = 123;
// One feature gates four keys together: wings, effects, auras and shaders.
constexpr int WingsAurasEffectsShaderFeature = 118;

} // namespace

int push_luavalue(const Light& light)
{
    g_lua.createTable(0, 2);
    g_lua.pushInteger(light.color);
    // The value just pushed sits at -1 and the table below it at -2; setField takes the value off,
    // so the table is on top again for the next key.
    g_lua.setField(-2, "color");
    g_lua.pushInteger(light.intensity);
    g_lua.setField(-2, "intensity");
    return 1;
}

int push_luavalue(const Outfit& outfit)
{
    using luarecords::field;
    const bool addons = g_game.getFeature(AddonsFeature);
    const bool mounts = g_game.getFeature(Qel::GamePlayerMounts);
    const bool familiars = g_game.getFeature(FamiliarsFeature);
    const bool extras = g_game.getFeature(WingsAurasEffectsShaderFeature);
    // Six keys are unconditional and each bool counts as 0 or 1: with addons and mounts only, that
    // is 6 + 1 + 1 = 8, and with everything 6 + 3 + 4 = 13.
    g_lua.createTable(0, 6 + addons + mounts + familiars + 4 * extras);
    field("type", outfit.type);
    field("auxType", outfit.auxType);
    if (addons) field("addons", outfit.addons);
    field("head", outfit.head);
    field("body", outfit.body);
    field("legs", outfit.legs);
    field("feet", outfit.feet);
    // Without the feature the key is left out, so a script reads nil here, not 0.
    if (mounts) field("mount", outfit.mount);
    if (familiars) field("familiar", outfit.familiar);
    if (extras) {
        field("wings", outfit.wings);
        field("effects", outfit.effects);
        field("auras", outfit.auras);
        // The key is plural while the member is shader; scripts read shaders.
        field("shaders", outfit.shader);
    }
    return 1;
}

int push_luavalue(const MarketData& data)
{
    using luarecords::field;
    g_lua.createTable(0, 6);
    field("category", data.category);
    field("name", data.name);
    field("requiredLevel", data.requiredLevel);
    field("restrictVocation", data.restrictVocation);
    field("showAs", data.showAs);
    field("tradeAs", data.tradeAs);
    return 1;
}

int push_luavalue(const std::vector<NPCData>& list)
{
    using luarecords::field;
    using luarecords::signedField;
    // An empty list still gives a table, just one without entries.
    g_lua.createTable(static_cast<int>(list.size()), 0);
    int index = 0;
    for (const NPCData& npc : list) {
        g_lua.createTable(0, 6);
        field("name", npc.name);
        field("location", npc.location);
        signedField("salePrice", npc.salePrice);
        signedField("buyPrice", npc.buyPrice);
        signedField("currencyObjectTypeId", npc.currencyObjectTypeId);
        field("currencyQuestFlagDisplayName", npc.currencyQuestFlagDisplayName);
        // The entry's table is on top and the list below it. Incrementing before use puts the
        // first entry at 1, where Lua arrays start.
        g_lua.rawSeti(-2, ++index);
    }
    return 1;
}

int push_luavalue(const RaceType& race)
{
    using luarecords::field;
    using luarecords::signedField;
    g_lua.createTable(0, 6);
    signedField("raceId", race.raceId);
    field("name", race.name);
    field("outfit", race.outfit);
    signedField("category", race.category);
    field("hasCategory", race.hasCategory);
    field("boss", race.boss);
    return 1;
}

int push_luavalue(const UnjustifiedPoints& points)
{
    g_lua.createTable(0, 7);
    // The int64_t parameter widens each counter before the push, so all seven go out as integers.
    const auto field = [](std::string_view key, int64_t value) {
        g_lua.pushInteger(value);
        g_lua.setField(-2, key);
    };
    field("killsDay", points.killsDay);
    field("killsDayRemaining", points.killsDayRemaining);
    field("killsWeek", points.killsWeek);
    field("killsWeekRemaining", points.killsWeekRemaining);
    field("killsMonth", points.killsMonth);
    field("killsMonthRemaining", points.killsMonthRemaining);
    field("skullTime", points.skullTime);
    return 1;
}

namespace {

// Like the other set helpers, it expects the target table on top of the stack and leaves it there.
void setNumber(std::string_view key, double value)
{
    g_lua.pushNumber(value);
    g_lua.setField(-2, key);
}
void setInteger(std::string_view key, int64_t value)
{
    g_lua.pushInteger(value);
    g_lua.setField(-2, key);
}
void setBoolean(std::string_view key, bool value)
{
    g_lua.pushBoolean(value);
    g_lua.setField(-2, key);
}
void setString(std::string_view key, std::string_view value)
{
    g_lua.pushString(value);
    g_lua.setField(-2, key);
}
// The position's push has to leave exactly one value, because setField looks for the table
// directly below it.
void setPosition(std::string_view key, const Position& position)
{
    push_luavalue(position);
    g_lua.setField(-2, key);
}

void pushChannel(const SoundChannelDebugInfo& channel)
{
    g_lua.createTable(0, 6);
    setInteger("id", channel.id);
    setString("name", channel.name);
    setNumber("gain", channel.gain);
    setBoolean("enabled", channel.enabled);
    setInteger("activeSources", channel.activeSources);
    setNumber("activity", channel.activity);
}

void pushSource(const SoundSourceDebugInfo& source)
{
    g_lua.createTable(0, 10);
    setString("name", source.name);
    setString("channelName", source.channelName);
    setString("kind", source.kind);
    setInteger("channelId", source.channelId);
    setNumber("gain", source.gain);
    // From here the new table is on top, so x and y go into it; the setField after them hangs it
    // into the source table, which becomes the top again.
    g_lua.createTable(0, 2);
    setInteger("x", source.position.x);
    setInteger("y", source.position.y);
    g_lua.setField(-2, "position");
    setBoolean("relative", source.relative);
    setBoolean("looping", source.looping);
    setBoolean("streaming", source.streaming);
    setBoolean("combined", source.combined);
}

void pushItem(const SoundItemDebugInfo& item)
{
    g_lua.createTable(0, 7);
    setInteger("itemId", item.itemId);
    setInteger("effectId", item.effectId);
    setInteger("audioFileId", item.audioFileId);
    setInteger("itemCount", item.itemCount);
    setNumber("distance", item.distance);
    setPosition("position", item.position);
    setString("fileName", item.fileName);
}

void pushEvent(const SoundEventDebugInfo& event)
{
    g_lua.createTable(0, 11);
    setInteger("soundEffectId", event.soundEffectId);
    setInteger("audioFileId", event.audioFileId);
    setInteger("soundSource", event.soundSource);
    setInteger("channelId", event.channelId);
    setNumber("gain", event.gain);
    setNumber("distance", event.distance);
    setNumber("timestamp", static_cast<double>(event.timestamp));
    setInteger("ageMs", event.ageMs);
    setBoolean("secondary", event.secondary);
    setPosition("position", event.position);
    setString("fileName", event.fileName);
}

// The push argument must leave one value for each element, since rawSeti expects the array at -2.
// Three elements go to 1, 2 and 3, and an empty vector still sets the key, to an empty table.
template <typename T, typename Push> void setArray(std::string_view key, const std::vector<T>& values, Push push)
{
    g_lua.createTable(static_cast<int>(values.size()), 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        push(values[i]);
        g_lua.rawSeti(-2, static_cast<int>(i + 1));
    }
    g_lua.setField(-2, key);
}

} // namespace

int push_luavalue(const SoundDebugSnapshot& snapshot)
{
    g_lua.createTable(0, 9);
    setBoolean("audioEnabled", snapshot.audioEnabled);
    setBoolean("debugMode", snapshot.debugMode);
    setInteger("masterVolume", snapshot.masterVolume);
    setNumber("masterActivity", snapshot.masterActivity);
    setInteger("totalSources", snapshot.totalSources);
    setArray("channels", snapshot.channels, pushChannel);
    setArray("sources", snapshot.sources, pushSource);
    setArray("items", snapshot.items, pushItem);
    setArray("events", snapshot.events, pushEvent);
    return 1;
}
