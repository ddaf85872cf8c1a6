// The client records, lists, maps and argument packs as Lua reads them, and a Lua table read
// back as an outfit.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/appearance/thingtypemanager.h"
#include "client/const.h"
#include "client/game/game.h"
#include "client/luafunctions/clientcasts.h"
#include "client/protocol/cyclopediarecords.h"
#include "client/protocol/preyrecords.h"
#include "client/protocol/storerecords.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "clientluatest.h"

namespace {

// Feature numbers handed to useGame next to the named Qel ones. They have to stay below
// Qel::LastGameFeature, because useGame switches features off only up to that bound and a higher
// one would leak into later cases.
constexpr int AddonsFeature = 44;
constexpr int FamiliarsFeature = 123;
constexpr int WingsAurasEffectsShaderFeature = 118;

// The names joined in byte order, as the Lua helper keys() lists a table's keys.
std::string sortedKeys(std::vector<std::string> keys)
{
    // std::string compares bytes, so capitals come first: AnimusMasteryBonus sorts before armor.
    // The expected text and the text from Lua's keys() must use the same order, since the tests
    // compare them as whole strings.
    std::sort(keys.begin(), keys.end());
    std::string joined;
    for (const auto& key : keys) joined += (joined.empty() ? "" : ",") + key;
    return joined;
}

// Shared ground for the record tests. A test picks the game version and features, pushes a C++
// value into Lua with setV or pack, and then inspects the resulting globals through probe or
// runString. The choice must come before the push, because the push decides which keys a record
// gets.
class ClientRecords : public ClientLuaTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because run needs its Lua state. In the script, tostring
        // turns number keys into text, so keys() can sort and join them ("1,3"). capture() stores
        // select('#', ...) as n because the length operator is unreliable when an argument is nil.
        ClientLuaTest::SetUp();
        run(R"(
            function keys(t)
                local names = {}
                for k in pairs(t) do names[#names + 1] = tostring(k) end
                table.sort(names)
                return table.concat(names, ",")
            end
            function capture(...) args = {n = select('#', ...), ...} end
        )",
            0);
    }
    void TearDown() override
    {
        // g_game outlives the test, so its version and features are reset here, before the base
        // tears down, to keep them from reaching the next test.
        useGame(0, {});
        ClientLuaTest::TearDown();
    }

    // A client version with exactly the given features.
    static void useGame(uint16_t version, const std::vector<int>& features)
    {
        // Everything is switched off first so that nothing remains from the previous case. The
        // requested features are enabled last, since this loop would otherwise wipe them out
        // again.
        for (int feature = 0; feature < Qel::LastGameFeature; ++feature) g_game.disableFeature(feature);
        g_game.setClientVersion(version);
        for (int feature : features) g_game.enableFeature(feature);
    }

    // Pushes the value as the global v; the push must leave exactly one value.
    template <typename T> void setV(const T& value)
    {
        // The reported count and the real stack growth are checked separately, as a push could
        // claim one value and leave two. setGlobal then pops the value, so a correct push leaves
        // the stack at its old height.
        const int top = g_lua.getTop();
        EXPECT_EQ(push_luavalue(value), 1);
        EXPECT_EQ(g_lua.getTop(), top + 1);
        g_lua.setGlobal("v");
    }

    // Hands the values to capture() as one pack; answers the count the pack reported.
    template <typename... T> int pack(const T&... values)
    {
        // The function has to lie below its arguments, so it is fetched before they are pushed.
        // safeCall finds it by counting down from the top, so a wrong count would call one of the
        // arguments or leave values behind. capture returns nothing, hence the stack must end at
        // its starting height.
        const int top = g_lua.getTop();
        g_lua.getGlobal("capture");
        const int count = g_lua.pushArguments(values...);
        g_lua.safeCall(count, 0);
        EXPECT_EQ(g_lua.getTop(), top);
        return count;
    }
};

TEST_F(ClientRecords, AnOutfitHasTheKeysOfTheFeaturesOnWhenPushed)
{
    const std::vector<std::string> always{"type", "auxType", "head", "body", "legs", "feet"};
    // The extra keys may go in front of the common ones because sortedKeys puts them in order
    // afterwards.
    const auto with = [&always](std::vector<std::string> extra) {
        extra.insert(extra.end(), always.begin(), always.end());
        return sortedKeys(extra);
    };
    // Each row turns on one feature alone, so a key tied to the wrong feature appears in a row
    // that does not list it. The wings feature brings four keys at once.
    const struct
    {
        const char* name;
        std::vector<int> features;
        std::string keys;
    } cases[] = {
        {"features off", {}, sortedKeys(always)},
        {"addons", {AddonsFeature}, with({"addons"})},
        {"mounts", {Qel::GamePlayerMounts}, with({"mount"})},
        {"familiars", {FamiliarsFeature}, with({"familiar"})},
        {"wings, auras, effects and shaders", {WingsAurasEffectsShaderFeature}, with({"wings", "effects", "auras", "shaders"})},
    };
    // Each field gets its own nonzero value, so two swapped fields would show in the full
    // comparison at the end.
    Outfit outfit;
    outfit.type = 1, outfit.auxType = 2, outfit.addons = 3, outfit.head = 4, outfit.body = 5, outfit.legs = 6;
    outfit.feet = 7, outfit.mount = 8, outfit.familiar = 9, outfit.wings = 10, outfit.effects = 11, outfit.auras = 12;
    outfit.shader = "glow";
    for (const auto& c : cases) {
        // The features are set before the push and the same outfit is pushed again for each row,
        // as the keys are fixed at that moment and do not follow later changes.
        useGame(1310, c.features);
        setV(outfit);
        EXPECT_EQ(probe("keys(v)"), '"' + c.keys + '"') << c.name;
    }
    // With all four features on, the values are compared as well as the keys. The probe prints the
    // table with its keys sorted.
    useGame(1310, {AddonsFeature, Qel::GamePlayerMounts, FamiliarsFeature, WingsAurasEffectsShaderFeature});
    setV(outfit);
    EXPECT_EQ(probe("v"), "{\"addons\"=3,\"auras\"=12,\"auxType\"=2,\"body\"=5,\"effects\"=11,\"familiar\"=9,\"feet\"=7,"
                          "\"head\"=4,\"legs\"=6,\"mount\"=8,\"shaders\"=\"glow\",\"type\"=1,\"wings\"=10}");
}

// The opposite direction: a Lua table is cast to an Outfit, and the bound function outfitOf
// describes the result as text, so that one string comparison covers the whole conversion.
class OutfitFromLua : public ClientRecords
{
protected:
    void SetUp() override
    {
        // The base set-up must run first, since the binding needs a Lua state to go into.
        ClientRecords::SetUp();
        // Every field the conversion can fill; a colour shows "white", "palette" (the colour of
        // its index) or its bytes.
        g_lua.bindGlobalFunction("outfitOf", [](const Outfit& o) {
            // White is tested before the palette, so "palette" means a colour that differs from
            // Color::white and matches its own index. In the expected rows a colour the table does
            // not mention shows as "white".
            const auto colour = [](uint8_t index, const Color& c) {
                if (c == Color::white) return std::string("white");
                if (c == getOutfitColor(index)) return std::string("palette");
                return std::to_string(c.rgba());
            };
            // The order is category, type, auxType, addons, the four colour indices each followed
            // by its colour word, mount, familiar, wings, effects, auras and the shader. "4 128 0
            // 0 0white ..." is therefore category 4 with type 128. The brackets make an empty
            // shader visible as [].
            return std::to_string(o.category) + " " + std::to_string(o.type) + " " + std::to_string(o.auxType) + " " +
                   std::to_string(o.addons) + " " + std::to_string(o.head) + colour(o.head, o.headColor) + " " +
                   std::to_string(o.body) + colour(o.body, o.bodyColor) + " " + std::to_string(o.legs) +
                   colour(o.legs, o.legsColor) + " " + std::to_string(o.feet) + colour(o.feet, o.feetColor) + " " +
                   std::to_string(o.mount) + " " + std::to_string(o.familiar) + " " + std::to_string(o.wings) + " " +
                   std::to_string(o.effects) + " " + std::to_string(o.auras) + " [" + o.shader + "]";
        });
    }
};

TEST_F(OutfitFromLua, KeysReadByTheIntegerRuleUnderTheirFeaturesNarrowedToTheirWidths)
{
    const std::vector<int> all{AddonsFeature, Qel::GamePlayerMounts, FamiliarsFeature, WingsAurasEffectsShaderFeature};
    // Numbers are cut to the width of their field: type 70000 keeps 16 bits, 70000 - 65536 = 4464;
    // head 300 keeps 8 bits, 300 - 256 = 44; feet -1 becomes 255. A numeric string counts as its
    // number and 95.7 loses its fraction, while a table, a boolean or 'x' reads as 0. The category
    // key is ignored and stays 4. For shaders, the number 42 becomes the text "42" and a table
    // leaves it empty.
    const struct
    {
        std::string table;
        std::vector<int> features;
        std::string outfit;
    } cases[] = {
        {"{type = 128}", all, "4 128 0 0 0white 0white 0white 0white 0 0 0 0 0 []"},
        {"{type = 70000}", all, "4 4464 0 0 0white 0white 0white 0white 0 0 0 0 0 []"},
        {"{head = 300}", all, "4 0 0 0 44palette 0white 0white 0white 0 0 0 0 0 []"},
        {"{type = '130', head = 95.7}", all, "4 130 0 0 95palette 0white 0white 0white 0 0 0 0 0 []"},
        {"{body = 3, feet = 132}", all, "4 0 0 0 0white 3palette 0white 132palette 0 0 0 0 0 []"},
        {"{type = {}, auxType = 'x', addons = true, feet = -1}", all,
         "4 0 0 0 0white 0white 0white 255palette 0 0 0 0 0 []"},
        {"{addons = 3, mount = 5, familiar = 6, wings = 7, effects = 8, auras = 9, shaders = 'glow', category = 1}", all,
         "4 0 0 3 0white 0white 0white 0white 5 6 7 8 9 [glow]"},
        {"{shaders = 42}", all, "4 0 0 0 0white 0white 0white 0white 0 0 0 0 0 [42]"},
        {"{shaders = {}}", all, "4 0 0 0 0white 0white 0white 0white 0 0 0 0 0 []"},
        {"{type = 2, addons = 3, mount = 5, familiar = 6, wings = 7, effects = 8, auras = 9, shaders = 'glow'}", {},
         "4 2 0 0 0white 0white 0white 0white 0 0 0 0 0 []"},
        {"{mount = 5, familiar = 6}", {Qel::GamePlayerMounts}, "4 0 0 0 0white 0white 0white 0white 5 0 0 0 0 []"},
    };
    for (const auto& c : cases) {
        // The features decide which keys are read, so they are set before the cast. With only
        // mounts on, mount = 5 arrives while familiar = 6 is dropped and stays 0.
        useGame(1310, c.features);
        EXPECT_EQ(probe("outfitOf(" + c.table + ")"), '"' + c.outfit + '"') << c.table;
    }
}

TEST_F(OutfitFromLua, AnythingButATableRaisesTheCastError)
{
    // The second row is the string '{}' with its quotes, not an empty table, so it must be refused
    // as a string. The refusal names the Lua type that was given.
    const struct
    {
        const char* value;
        const char* refused;
    } cases[] = {{"nil", "nil"}, {"'{}'", "string"}, {"7", "number"}, {"true", "boolean"}};
    for (const auto& c : cases)
        EXPECT_EQ(probe(std::string("outfitOf(") + c.value + ")"), std::string("refused ") + c.refused + " as Outfit")
            << c.value;
    // A refused cast must not leave its argument or the error on the stack.
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(OutfitFromLua, AnUnchangedColourIndexKeepsItsColour)
{
    // The head starts at index 5 with red, a colour set by hand. The table repeats index 5, so the
    // cast must leave red alone. The body goes from 0 to 6, so its colour has to be taken anew
    // from the palette.
    Outfit outfit;
    outfit.head = 5;
    outfit.headColor = Color::red;
    run("return {head = 5, body = 6}", 1);
    // The cast goes into the existing outfit, not a fresh one, because the test is about what it
    // keeps. It reads the table that run left on top of the stack, which is popped afterwards.
    ASSERT_TRUE(luavalue_cast(-1, outfit));
    g_lua.pop();
    EXPECT_EQ(outfit.headColor, Color::red);
    EXPECT_EQ(outfit.body, 6);
    EXPECT_EQ(outfit.bodyColor, getOutfitColor(6));
}

TEST_F(ClientRecords, RecordsHaveExactlyTheirKeysByVersionAndContent)
{
    // The two sub-offers bracket the optional keys: the first has default content, the second is
    // both disabled and timed. At 1310 the second must therefore show four more keys than the
    // first, covering the reason for the block as well as the time limit and base price.
    StoreSubOffer plainSub;
    StoreSubOffer timedSub;
    timedSub.disabled = true;
    timedSub.state = StoreStateTimed;
    StoreOffer outfitOffer;
    outfitOffer.type = StoreOfferOutfit;
    StoreOffer hirelingOffer;
    hirelingOffer.type = StoreOfferHireling;
    hirelingOffer.disabled = true;
    StoreOffer iconOffer;
    iconOffer.type = StoreOfferIcon;
    // The name is taken as a std::string, so a zero byte inside it survives into the record. One
    // row below depends on this.
    const auto store = [](std::string name) {
        StoreData data;
        data.categoryName = std::move(name);
        return data;
    };
    StoreCategory child;
    child.parent = "Top";
    // The level alone decides how much of a monster is sent: level 2 adds the seven monsterStats
    // keys, level 3 adds combat and location on top of them.
    const auto monster = [](uint8_t level) {
        BestiaryMonsterData data;
        data.currentLevel = level;
        return data;
    };
    ForgeConfigData forge;
    ForgeConfigData convergence;
    convergence.hasConvergence = true;
    // Only today's slot is filled, so todaySlotData must appear while the data of slots one and
    // two stay absent. The plain slot keys in bossKeys are present regardless.
    BosstiarySlotsData bosses;
    bosses.todaySlotData = BosstiarySlot{};

    const std::vector<std::string> subKeys{"id", "count", "price", "coinType", "disabled", "state"};
    const std::vector<std::string> legacySub{"name", "description", "icons", "parent"};
    // The first list is taken by value, so the shared key lists stay unchanged when several rows
    // extend them.
    const auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<std::string> offerTail{"tryOnType", "collection", "popularityScore", "stateNewUntil",
                                             "productsCapacity"};
    const std::vector<std::string> colours{"outfitHead", "outfitBody", "outfitLegs", "outfitFeet"};
    const std::vector<std::string> legacyOffer{"description", "id",        "price",   "state",
                                               "stateNewUntil", "basePrice", "disabled"};
    // Two category names add keys to these: "Home" brings banners and bannerDelay, "Search" brings
    // tooManyResults. The match is exact, as "home", "Searches" and "Home" followed by a zero byte
    // get the plain set. That last name needs its explicit length of 5, since a plain literal
    // would end at the zero.
    const std::vector<std::string> storeKeys{"categoryName", "redirectId", "menuFilter", "disableReasons", "offers"};
    const std::vector<std::string> monsterKeys{"id",          "class",           "currentLevel", "AnimusMasteryPoints",
                                               "AnimusMasteryBonus", "killCounter", "thirdDifficulty",
                                               "secondUnlock", "lastProgressKillCount", "difficulty", "ocorrence",
                                               "loot"};
    const std::vector<std::string> monsterStats{"charmValue", "attackMode", "maxHealth", "experience",
                                                "speed",      "armor",      "mitigation"};
    // hasConvergence is itself a key in both forge rows. Its value decides whether the two
    // convergence dust keys are added.
    const std::vector<std::string> forgeKeys{
        "classPrices",     "fusionGrades",     "convergenceFusionPrices", "convergenceTransferPrices",
        "dustPercent",     "dustToSliver",     "sliverToCore",            "dustPercentUpgrade",
        "maxDustLevel",    "maxDustCap",       "normalDustFusion",        "normalDustTransfer",
        "fusionChanceBase", "fusionChanceImproved", "fusionReduceTierLoss", "hasConvergence"};
    const std::vector<std::string> bossKeys{
        "playerPoints",  "totalPointsNextBonus", "currentBonus",     "nextBonus",      "isSlotOneUnlocked",
        "bossIdSlotOne", "isSlotTwoUnlocked",    "bossIdSlotTwo",    "isTodaySlotUnlocked", "boostedBossId",
        "bossesUnlocked", "bossesUnlockedData"};

    // Each row names a version, a push and the exact keys expected, so a surplus key fails as
    // surely as a missing one. The lambdas capture the locals above by reference and run within
    // this function. Sale entries and character mounts are pushed as lists, so those rows step
    // into v[1] first. For the mount list the first member is the name of the id key, which is why
    // one type yields both mountId and lookType.
    const struct
    {
        const char* name;
        uint16_t version;
        std::function<void()> push;
        std::vector<std::string> keys;
    } cases[] = {
        {"sub-offer at 1310", 1310, [&] { setV(plainSub); }, subKeys},
        {"sub-offer at 1309", 1309, [&] { setV(plainSub); }, plus(subKeys, legacySub)},
        {"disabled timed sub-offer at 1310", 1310, [&] { setV(timedSub); },
         plus(subKeys, {"disabledReason", "reasonIdDisable", "validUntil", "basePrice"})},
        {"outfit offer at 1310", 1310, [&] { setV(outfitOffer); },
         plus(plus({"name", "subOffers", "configurable", "type", "outfitId"}, colours), offerTail)},
        {"disabled hireling offer at 1309", 1309, [&] { setV(hirelingOffer); },
         plus(plus(plus({"name", "subOffers", "reasonIdDisable", "type", "sex", "maleOutfitId", "femaleOutfitId"},
                        legacyOffer),
                   colours),
              offerTail)},
        {"icon offer at 1309", 1309, [&] { setV(iconOffer); },
         plus(plus({"name", "subOffers", "type", "icon"}, legacyOffer), offerTail)},
        {"store \"Home\"", 1309, [&] { setV(store("Home")); }, plus(storeKeys, {"banners", "bannerDelay"})},
        {"store \"home\"", 1310, [&] { setV(store("home")); }, storeKeys},
        {"store \"Home\" with a zero byte", 1310, [&] { setV(store(std::string("Home\0", 5))); }, storeKeys},
        {"store \"Search\"", 1310, [&] { setV(store("Search")); }, plus(storeKeys, {"tooManyResults"})},
        {"store \"Searches\"", 1310, [&] { setV(store("Searches")); }, storeKeys},
        {"top category", 1310, [&] { setV(StoreCategory{}); }, {"name", "state", "icons", "subCategories"}},
        {"sub-category", 1310, [&] { setV(child); }, {"name", "parent", "state", "icons", "subCategories"}},
        {"monster at level 1", 1310, [&] { setV(monster(1)); }, monsterKeys},
        {"monster at level 2", 1310, [&] { setV(monster(2)); }, plus(monsterKeys, monsterStats)},
        {"monster at level 3", 1310, [&] { setV(monster(3)); },
         plus(plus(monsterKeys, monsterStats), {"combat", "location"})},
        {"forge without convergence", 1310, [&] { setV(forge); }, forgeKeys},
        {"forge with convergence", 1310, [&] { setV(convergence); },
         plus(forgeKeys, {"convergenceDustFusion", "convergenceDustTransfer"})},
        {"bosstiary with today's slot only", 1310, [&] { setV(bosses); }, plus(bossKeys, {"todaySlotData"})},
        {"market data", 1310, [&] { setV(MarketData{}); },
         {"category", "name", "requiredLevel", "restrictVocation", "showAs", "tradeAs"}},
        {"race", 1310, [&] { setV(RaceType{}); }, {"raceId", "name", "outfit", "category", "hasCategory", "boss"}},
        {"NPC sale entry", 1310, [&] { setV(std::vector<NPCData>{NPCData{}}); run("v = v[1]", 0); },
         {"name", "location", "salePrice", "buyPrice", "currencyObjectTypeId", "currencyQuestFlagDisplayName"}},
        {"party member", 1310, [&] { setV(PartyMemberData{}); },
         {"memberID", "highlight", "loot", "supply", "damage", "healing"}},
        {"party member name", 1310, [&] { setV(PartyMemberName{}); }, {"memberID", "memberName"}},
        {"mount list", 1310, [&] { setV(CyclopediaCharacterMountList{"mountId", {{}}}); run("v = v[1]", 0); },
         {"mountId", "name", "type", "isCurrent"}},
        {"appearance list", 1310, [&] { setV(CyclopediaCharacterMountList{"lookType", {{}}}); run("v = v[1]", 0); },
         {"lookType", "name", "type", "isCurrent"}},
        {"soulseal", 1310, [&] { setV(SoulsealData{}); },
         {"name", "raceId", "soulsealPoints", "category", "done", "outfit"}},
        {"wheel gem", 1310, [&] { setV(DestinyWheelGem{}); },
         {"gemID", "locked", "gemDomain", "gemType", "lesserBonus", "regularBonus", "supremeBonus"}},
        {"unjustified points", 1310, [&] { setV(UnjustifiedPoints{}); },
         {"killsDay", "killsDayRemaining", "killsWeek", "killsWeekRemaining", "killsMonth", "killsMonthRemaining",
          "skullTime"}},
    };
    for (const auto& c : cases) {
        // The version must be set before the push, as some keys depend on it: a sub-offer at 1309
        // has name, description, icons and parent, at 1310 it does not.
        useGame(c.version, {});
        c.push();
        EXPECT_EQ(probe("keys(v)"), '"' + sortedKeys(c.keys) + '"') << c.name;
        EXPECT_EQ(g_lua.getTop(), 0) << c.name;
    }
}

TEST_F(ClientRecords, WideFieldsArriveWholeAndServerInt32FieldsSigned)
{
    // Two number rules meet here. Wide amounts such as loot arrive as their full value, while
    // 32-bit ids and prices are read as signed, so 0xFFFFFFFF becomes -1.
    useGame(1310, {});
    PartyMemberData member;
    member.memberID = 0xFFFFFFFF;
    member.loot = 5'000'000'000;
    // A Lua number here is a double, exact for whole numbers up to 2^53. 2^53 + 1 lies halfway
    // between two doubles and rounds to the even one, so 9007199254740992 is expected, one less
    // than was stored.
    member.healing = (uint64_t{1} << 53) + 1;
    setV(member);
    EXPECT_EQ(probe("{v.memberID, v.loot, v.healing}"), "{-1,5000000000,9007199254740992}");
    // 0xFFFFFFFE is two below 2^32, so it reads as -2.
    setV(PartyMemberName{0xFFFFFFFE, "Ann"});
    EXPECT_EQ(probe("v"), "{\"memberID\"=-2,\"memberName\"=\"Ann\"}");

    CyclopediaCharacterGeneralStats stats;
    // 2^33 = 8589934592 does not fit in 32 bits, so a cut to that width would show as 0. health in
    // the same record follows the signed rule.
    stats.xperiencee = uint64_t{1} << 33;
    stats.health = 0xFFFFFFFF;
    setV(stats);
    EXPECT_EQ(probe("{v.xperiencee, v.health}"), "{8589934592,-1}");

    BestiaryMonsterData monster;
    monster.currentLevel = 3;
    // Lua keys are one higher than the C++ ones: 0 becomes 1 and 3 becomes 4. The probe prints key
    // 1 as a plain array element and key 4 by name, hence {10,4=40}.
    monster.combat = {{0, 10}, {3, 40}};
    setV(monster);
    EXPECT_EQ(probe("v.combat"), "{10,4=40}");

    NPCData npc;
    npc.salePrice = 0xFFFFFFFF;
    npc.buyPrice = 7;
    // The entry is listed twice and the second is read, which shows that later elements are filled
    // like the first. The price 7 fits the signed range and is unchanged.
    setV(std::vector<NPCData>{npc, npc});
    EXPECT_EQ(probe("{#v, v[2].salePrice, v[2].buyPrice}"), "{2,-1,7}");

    // The values are given by position, and each is distinct so that a swap between fields would
    // show.
    MarketData market{"sword", 3, 20, 5, 100, 101};
    setV(market);
    EXPECT_EQ(probe("v"), "{\"category\"=3,\"name\"=\"sword\",\"requiredLevel\"=20,\"restrictVocation\"=5,"
                          "\"showAs\"=100,\"tradeAs\"=101}");

    RaceType race;
    race.raceId = 0xFFFFFFFF;
    race.name = "rat";
    // The outfit is a table inside the race table, so v.outfit.type also checks that the nested
    // push works.
    race.outfit.type = 21;
    race.boss = true;
    setV(race);
    EXPECT_EQ(probe("{v.raceId, v.name, v.outfit.type, v.boss}"), "{-1,\"rat\",21,true}");
}

TEST_F(ClientRecords, EveryColourByteSurvivesAPushAndACast)
{
    // The binding casts a Lua table to a Color and pushes it straight back, so each of the 256
    // byte values passes through both conversions. The script collects the values that came back
    // changed: an empty string is success, and a failure lists the bytes at fault.
    g_lua.bindGlobalFunction("echoColour", [](const Color& colour) { return colour; });
    EXPECT_EQ(runString(R"(
        local wrong = {}
        for c = 0, 255 do
            local back = echoColour({r = c, g = c, b = c, a = c})
            if back.r ~= c or back.g ~= c or back.b ~= c or back.a ~= c then wrong[#wrong + 1] = c end
        end
        return table.concat(wrong, ",")
    )"),
              "");
}

TEST_F(ClientRecords, ListsSkipEmptyHandlesAndMapsSkipKeysThatPushAsNil)
{
    const auto item = std::make_shared<Item>();
    // The empty handle leaves a gap at index 2 and the item behind it keeps index 3. Closing the
    // gap would give "1,2" and shift positions for scripts.
    setV(std::vector<ItemPtr>{item, nullptr, item});
    EXPECT_EQ(probe("keys(v)"), "\"1,3\"");
    // An empty list or map must still arrive as a table, not nil, so scripts can loop over it
    // without a check.
    setV(std::vector<ItemPtr>{});
    EXPECT_EQ(probe("v"), "{}");
    setV(std::map<std::string, uint32_t>{});
    EXPECT_EQ(probe("v"), "{}");

    // The position (65535, 65535, 255) is pushed as nil, and Lua raises an error when nil is used
    // as a table key, so that entry has to be left out. Two of the three entries remain. The map
    // has no fixed order, so the script sorts before joining.
    const std::unordered_map<Position, ItemPtr> found{
        {Position(1, 2, 7), item}, {Position(65535, 65535, 255), item}, {Position(3, 4, 7), item}};
    setV(found);
    EXPECT_EQ(runString(R"(
        local xs = {}
        for position, thing in pairs(v) do xs[#xs + 1] = position.x .. ":" .. type(thing) end
        table.sort(xs)
        return table.concat(xs, ",")
    )"),
              "1:userdata,3:userdata");

    // A tuple inside a list or a map is an array from 1.
    setV(std::map<std::string, std::tuple<int, int, int, std::string>>{{"a", {1, 2, 3, "n"}}});
    // The map key "a" is kept, and the tuple's mixed types sit at indices 1 to 4 in their C++
    // order.
    EXPECT_EQ(probe("v"), "{\"a\"={1,2,3,\"n\"}}");
    setV(std::vector<std::tuple<uint16_t, std::string>>{{5, "x"}, {6, "y"}});
    EXPECT_EQ(probe("v"), "{{5,\"x\"},{6,\"y\"}}");
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(ClientRecords, EachPackCountsTheValuesItLeaves)
{
    useGame(1310, {});
    const auto creature = std::make_shared<Creature>();
    // One list serves as the last five arguments of the outfit window, since only the count and
    // Lua types are checked there.
    const OutfitWindowList list{{1, "a"}};
    const struct
    {
        const char* name;
        std::function<int()> push;
        std::string kinds;
    } cases[] = {
        {"outfit window", [&] {
             // The empty CreaturePtr in third place must arrive as nil and still be counted,
             // giving nine values. If it were skipped, the arguments after it would move up one
             // place.
             return pack(creature, OutfitWindowOutfits{{1, "o", 3, 0}}, CreaturePtr(), OutfitWindowMounts{{2, "m", 0}},
                         list, list, list, list, list);
         },
         "userdata table nil table table table table table table"},
        {"combat statistics", [&] {
             return pack(CyclopediaCharacterCombatStats{}, 0.5, std::vector<std::vector<uint16_t>>{{1}},
                         std::vector<std::vector<uint16_t>>{}, std::vector<uint16_t>{2},
                         std::vector<CyclopediaBytePair>{{1, 2}}, std::vector<CyclopediaWordPair>{{3, 4}});
         },
         "table number table table table table table"},
        {"appearances", [&] {
             return pack(CyclopediaCharacterAppearanceColors{}, std::vector<CyclopediaCharacterOutfit>{},
                         CyclopediaCharacterMountList{"mountId", {}}, CyclopediaCharacterMountList{"lookType", {}});
         },
         "table table table table"},
        {"unjustified points", [&] { return pack(UnjustifiedPoints{}); }, "table"},
        {"level change", [&] { return pack(uint16_t{2}, uint16_t{3}, uint16_t{1}, uint16_t{99}); },
         "number number number number"},
        {"channel event", [&] { return pack(uint16_t{2}, std::string("c"), uint8_t{1}); }, "number string number"},
        {"three texts", [&] { return pack(std::string("a"), std::string("b"), std::string("c")); },
         "string string string"},
        {"party analyser", [&] {
             return pack(std::vector<PartyMemberData>{{}}, std::vector<PartyMemberName>{{}});
         },
         "table table"},
        {"destiny wheel", [&] {
             return pack(std::vector<DestinyWheelGem>{}, std::map<uint8_t, uint8_t>{{1, 2}}, std::map<uint8_t, uint8_t>{},
                         7);
         },
         "table table table number"},
    };
    for (const auto& c : cases) {
        // The count from C++ is compared with args.n as seen by Lua, together with the type at
        // each place. The script loops to args.n and not to #args, because the nil in the outfit
        // window would make that length unreliable.
        const int count = c.push();
        EXPECT_EQ(runString("local kinds = {} for i = 1, args.n do kinds[i] = type(args[i]) end "
                            "return args.n .. ' ' .. table.concat(kinds, ' ')"),
                  std::to_string(count) + " " + c.kinds)
            << c.name;
    }
}

TEST_F(ClientRecords, RaisedEventsLeaveTheStackAsTheyFoundIt)
{
    useGame(1310, {});
    // The handlers log to calls what they received. The outfit handler also returns three values
    // that nobody asked for, and the points handler raises an error, so the stack checks below
    // cover an ordinary call, unwanted results and a failure.
    run(R"(
        calls = {}
        g_game.onPartyAnalyzer = function(...) calls[#calls + 1] = select('#', ...) .. ' ' .. keys(select(4, ...)[1]) end
        g_game.onOpenOutfitWindow = function(...)
            calls[#calls + 1] = select('#', ...) .. ' ' .. type(select(3, ...))
            return 1, 2, 3
        end
        g_game.onUnjustifiedPointsChange = function(points) error('handler failed') end
    )",
        0);
    // The sole entry has the position that pushes as nil, so the handler must receive an empty
    // table and log "found " with nothing after it.
    std::unordered_map<Position, ItemPtr> found{{Position(65535, 65535, 255), std::make_shared<Item>()}};
    run("g_game.onItemsFound = function(found) calls[#calls + 1] = 'found ' .. keys(found) end", 0);

    // The height is compared after each event separately, so a leak is pinned to the call that
    // caused it.
    const int top = g_lua.getTop();
    g_lua.callGlobalField("g_game", "onPartyAnalyzer", 1u, 2u, 3u, std::vector<PartyMemberData>{{}},
                          std::vector<PartyMemberName>{});
    EXPECT_EQ(g_lua.getTop(), top);
    // An Outfit and seven lists go in, yet the handler sees nine arguments with nil in third
    // place, logged as "9 nil". Its returned 1, 2, 3 must be dropped from the stack.
    g_game.processOpenOutfitWindow(Outfit{}, {{1, "o", 0, 0}}, {}, {}, {}, {}, {}, {});
    EXPECT_EQ(g_lua.getTop(), top);
    // The error stays inside the call: the test goes on and the stack is as before.
    g_lua.callGlobalField("g_game", "onUnjustifiedPointsChange", UnjustifiedPoints{});
    EXPECT_EQ(g_lua.getTop(), top);
    g_lua.callGlobalField("g_game", "onItemsFound", found);
    EXPECT_EQ(g_lua.getTop(), top);
    // Three entries for four events, as the failing handler logs nothing. The first counts its
    // five arguments and lists the keys of the one party member in the fourth.
    EXPECT_EQ(probe("calls"),
              "{\"5 damage,healing,highlight,loot,memberID,supply\",\"9 nil\",\"found \"}");
}

} // namespace
