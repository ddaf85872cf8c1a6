/*
 * Describes how appearance structs become Lua tables. Structs with a fixed set of keys are
 * declared through LUMORA_RECORD, while the outfit is written by hand because the features active
 * in g_game at the time of the push decide which keys it gets.
 */
#include "client/appearance/outfit.h"
#include "client/appearance/thingtypemanager.h" // the market, sale and race records
#include "client/const.h"
#include "client/game/game.h"
#include "client/luafunctions/records/recordfields.h"

// The appearance records: light, outfit, and the market, sale and race data of thing types.

using luarecords::field;
using luarecords::signedField;

LUMORA_RECORD(Light, LUMORA_KEY(color), LUMORA_KEY(intensity))

int push_luavalue(const Outfit& outfit)
{
    const bool addons = g_game.getFeature(Qel::GamePlayerAddons);
    const bool mounts = g_game.getFeature(Qel::GamePlayerMounts);
    const bool familiars = g_game.getFeature(Qel::GameFamiliars);
    const bool extras = g_game.getFeature(Qel::GameOutfitExtension);
    // The bools count as 0 or 1: no feature gives 6 keys, mounts and familiars give 8, all four
    // give 6 + 3 + 4 = 13.
    g_lua.createTable(0, 6 + addons + mounts + familiars + 4 * extras);
    field("type", outfit.type);
    field("auxType", outfit.auxType);
    if (addons) field("addons", outfit.addons);
    field("head", outfit.head);
    field("body", outfit.body);
    field("legs", outfit.legs);
    field("feet", outfit.feet);
    if (mounts) field("mount", outfit.mount);
    if (familiars) field("familiar", outfit.familiar);
    // A missing key reads as nil in a script, which keeps an unsupported part apart from one whose
    // value is 0.
    if (extras) {
        field("wings", outfit.wings);
        field("effects", outfit.effects);
        field("auras", outfit.auras);
        field("shaders", outfit.shader);
    }
    return 1;
}

LUMORA_RECORD(MarketData, LUMORA_KEY(category), LUMORA_KEY(name), LUMORA_KEY(requiredLevel),
              LUMORA_KEY(restrictVocation), LUMORA_KEY(showAs), LUMORA_KEY(tradeAs))

LUMORA_RECORD(NPCData, LUMORA_KEY(name), LUMORA_KEY(location), LUMORA_SIGNED(salePrice), LUMORA_SIGNED(buyPrice),
              LUMORA_SIGNED(currencyObjectTypeId), LUMORA_KEY(currencyQuestFlagDisplayName))

int push_luavalue(const std::vector<NPCData>& list)
{
    // The list has no keys of its own; each entry's keys are those of the NPCData record above.
    return luaengine::pushArray(list);
}

LUMORA_RECORD(RaceType, LUMORA_SIGNED(raceId), LUMORA_KEY(name), LUMORA_KEY(outfit), LUMORA_SIGNED(category),
              LUMORA_KEY(hasCategory), LUMORA_KEY(boss))
