// The client's registration as scripts see it: its tables, globals and classes, their
// order, the base links of every class, and the check that reports a class scripts
// could not use.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/luafunctions/luafunctions.h"
#include "clientluatest.h"
#include "support/logcapture.h"

namespace {

// Each client class with the base scripts see.
const std::vector<std::pair<std::string, std::string>> ClassBases = {
    {"ProtocolGame", "Protocol"},   {"Container", "LuaObject"},      {"AttachableObject", "LuaObject"},
    {"Thing", "AttachableObject"},  {"Creature", "Thing"},           {"ThingType", "LuaObject"},
    {"Item", "Thing"},              {"Effect", "Thing"},             {"Missile", "Thing"},
    {"AttachedEffect", "LuaObject"}, {"Paperdoll", "LuaObject"},     {"StaticText", "LuaObject"},
    {"AnimatedText", "LuaObject"},  {"Player", "Creature"},          {"Npc", "Creature"},
    {"Monster", "Creature"},        {"LocalPlayer", "Player"},       {"Tile", "AttachableObject"},
    {"UIItem", "UIWidget"},         {"UIEffect", "UIWidget"},        {"UIMissile", "UIWidget"},
    {"UISprite", "UIWidget"},       {"UICreature", "UIWidget"},      {"UIMap", "UIWidget"},
    {"UIMinimap", "UIWidget"},      {"UIProgressRect", "UIWidget"},  {"UIGraph", "UIWidget"},
    {"UIMapAnchorLayout", "UIAnchorLayout"},
};

using ClientRegistration = FrameworkLuaTest;

// A __newindex hook fires only for a key the table does not hold yet, so a name stored twice is
// recorded once, at its first place. The hook stores through rawset, because a plain assignment
// inside it would call the hook again. The list itself is created before the hook is set and so
// stays out of the record.
TEST_F(ClientRegistration, PublishesItsTablesGlobalsAndClassesInStartUpOrder)
{
    // Every new global, and the one name added to the framework's g_sounds, as it is stored.
    run(R"(
        order = {}
        setmetatable(_G, {__newindex = function(t, k, v)
            if not k:find("_fieldmethods$") and not k:find("_mt$") then order[#order + 1] = k end
            rawset(t, k, v)
        end})
        setmetatable(g_sounds, {__newindex = function(t, k, v)
            order[#order + 1] = "g_sounds." .. k
            rawset(t, k, v)
        end})
    )",
        0);
    Client::registerLuaFunctions();

    // The literals join into one string, which is why each line but the last ends in a space. The
    // loop below puts a space before every name it adds.
    std::string expected = "g_things g_sprites g_spriteAppearances setDrawViewportEdge isDrawingViewportEdge g_map "
                           "g_minimap g_satelliteMap g_game g_gameConfig g_client g_attachedEffects g_paperdolls "
                           "getOutfitColor getAngleFromPos getDirectionFromPos";
    for (const auto& [name, base] : ClassBases) {
        // The snapshot function is stored just ahead of UIMinimap, so this stretch reads "UIMap
        // g_sounds.getDebugSnapshot UIMinimap". Moving either registration changes the text.
        if (name == "UIMinimap") expected += " g_sounds.getDebugSnapshot";
        expected += " " + name;
    }
    // Comparing one joined string catches a missing, an added and a moved name alike.
    EXPECT_EQ(runString("return table.concat(order, ' ')"), expected);
}

// describe reads the three tables with rawget, so that an inherited entry cannot stand in for a
// missing one. It then follows __index upwards: LocalPlayer, Player, Creature, Thing,
// AttachableObject, LuaObject takes five steps. The limit of ten ends the walk when a chain loops
// back on itself.
TEST_F(ClientRegistration, EveryClassChainsThroughItsBaseToLuaObject)
{
    Client::registerLuaFunctions();
    // Both tables of a class inherit from the base's; the methods chain ends at LuaObject's table.
    run(R"(
        function describe(name)
            local class, fields, mt = rawget(_G, name), rawget(_G, name .. "_fieldmethods"), rawget(_G, name .. "_mt")
            if type(class) ~= "table" or type(fields) ~= "table" or type(mt) ~= "table" then return "incomplete" end
            local base = rawget(class, "__baseName")
            if getmetatable(class).__index ~= rawget(_G, base) then return "methods not linked to " .. base end
            if getmetatable(fields).__index ~= rawget(_G, base .. "_fieldmethods") then
                return "field methods not linked to " .. base
            end
            local steps, t = 0, class
            while t ~= LuaObject and steps < 10 do t, steps = getmetatable(t).__index, steps + 1 end
            if t ~= LuaObject then return "chain does not reach LuaObject" end
            return rawget(class, "__name") .. " on " .. base
        end
    )",
        0);
    // A sound class answers with its own stored names, such as "LocalPlayer on Player". A broken
    // one answers with the reason, which then shows up in the failure message.
    for (const auto& [name, base] : ClassBases)
        EXPECT_EQ(runString("return describe('" + name + "')"), name + " on " + base);
}

TEST_F(ClientRegistration, KeepsTheFrameworksSoundNamesAndAddsTheSnapshot)
{
    // The copy has to be taken before registration. It holds the values themselves, so a function
    // that was replaced under its old name no longer compares equal.
    run("before = {} for k, v in pairs(g_sounds) do before[k] = v end", 0);
    Client::registerLuaFunctions();
    // The two loops look in both directions: the first finds names that were changed or removed,
    // the second names that are new. Sorting is needed because pairs gives no fixed order.
    EXPECT_EQ(runString(R"(
        local changes = {}
        for k, v in pairs(before) do if rawget(g_sounds, k) ~= v then changes[#changes + 1] = "changed " .. k end end
        for k, v in pairs(g_sounds) do if before[k] == nil then changes[#changes + 1] = "added " .. k end end
        table.sort(changes)
        return table.concat(changes, ", ")
    )"),
              "added getDebugSnapshot");
    // The second condition keeps the test from passing on nothing: with an empty g_sounds before
    // registration, there would be no framework name to keep.
    EXPECT_TRUE(runBool("return type(g_sounds.getDebugSnapshot) == 'function' and next(before) ~= nil"));
}

TEST_F(ClientRegistration, CreatesTheElevenSingletonTables)
{
    Client::registerLuaFunctions();
    // rawget looks in the globals table alone, so a metatable on _G cannot supply the name.
    for (const char* table : {"g_things", "g_sprites", "g_spriteAppearances", "g_map", "g_minimap", "g_satelliteMap",
                              "g_game", "g_gameConfig", "g_client", "g_attachedEffects", "g_paperdolls"})
        EXPECT_TRUE(runBool(std::string("return type(rawget(_G, '") + table + "')) == 'table'")) << table;
}

// The derived entry is read with rawget and must be the class's own, while the base entry is read
// normally and may come from higher up. LocalPlayer is compared with Creature, which is two links
// above it, not with its direct base Player.
TEST_F(ClientRegistration, ANameBoundAgainInADerivedClassHidesTheBasesEntry)
{
    Client::registerLuaFunctions();
    // Each row: the class, the base whose entry it hides, the names it binds again.
    run(R"(
        rebound = {
            {"ProtocolGame", "Protocol", {"create"}},
            {"Creature", "Thing", {"getId"}},
            {"Item", "Thing", {"getId", "isStackable", "isMarketable", "getMarketData", "getNpcSaleData",
                               "getMeanPrice", "hasExpireStop", "getCyclopediaType", "getProficiencyId"}},
            {"Effect", "Thing", {"setId"}},
            {"Missile", "Thing", {"setId"}},
            {"LocalPlayer", "Creature", {"getVocation"}},
            {"UIMap", "UIWidget", {"setShader", "getPosition", "create"}},
        }
        for _, widget in ipairs({"UIItem", "UIEffect", "UIMissile", "UISprite", "UICreature", "UIMinimap",
                                 "UIProgressRect", "UIGraph"}) do
            rebound[#rebound + 1] = {widget, "UIWidget", {"create"}}
        end
    )",
        0);
    // Each mismatch is added as Class.name, so an empty result means that every row held and a
    // failure lists all wrong entries at once.
    EXPECT_EQ(runString(R"(
        local wrong = {}
        for _, row in ipairs(rebound) do
            local class, base = _G[row[1]], _G[row[2]]
            for _, name in ipairs(row[3]) do
                local own = rawget(class, name)
                if type(own) ~= "function" or type(base[name]) ~= "function" or own == base[name] then
                    wrong[#wrong + 1] = row[1] .. "." .. name
                end
            end
        end
        return table.concat(wrong, " ")
    )"),
              "");
    // The object finds the entry of its own class: the map's on a map widget, the base's on any other.
    EXPECT_TRUE(runBool("local map, plain = UIMap.create(), UIWidget.create() "
                        "return map.getPosition == UIMap.getPosition and map.setShader == UIMap.setShader "
                        "and plain.getPosition == UIWidget.getPosition and plain.setShader == UIWidget.setShader "
                        "and UIItem.create().getPosition == UIWidget.getPosition"));
}

TEST_F(ClientRegistration, ACompleteRegistrationPassesItsCheck)
{
    // The capture starts before registration, because registration runs the class check itself and
    // would log its errors there.
    LogCapture log;
    Client::registerLuaFunctions();
    EXPECT_TRUE(log.errors().empty()) << log.all();
    // The explicit call covers the return value, which the registration does not hand back here.
    EXPECT_TRUE(clientluafunctions::checkClasses());
}

// Each case breaks one thing, runs the check and puts the globals back, so the cases do not build
// on each other.
TEST_F(ClientRegistration, TheCheckNamesEachClassScriptsCouldNotUse)
{
    Client::registerLuaFunctions();
    // The damaged classes are ones no other client class derives from. Breaking Creature instead
    // would also cut off Player, Npc and Monster, and more than one error would be logged. The
    // last three cases break the chain in different ways: no link, a link to a foreign table, and
    // a link to itself, which the check must leave without looping forever.
    const struct
    {
        const char* damage;
        std::string error;
    } cases[] = {
        {"UIMapAnchorLayout = nil", "Lua class 'UIMapAnchorLayout' cannot be used by scripts: no class table"},
        {"LocalPlayer_fieldmethods = nil",
         "Lua class 'LocalPlayer' cannot be used by scripts: no field methods table"},
        {"Tile_mt = nil", "Lua class 'Tile' cannot be used by scripts: no metatable"},
        {"setmetatable(Npc, nil)", "Lua class 'Npc' cannot be used by scripts: its base chain does not reach LuaObject"},
        {"setmetatable(UIGraph, {__index = {}})",
         "Lua class 'UIGraph' cannot be used by scripts: its base chain does not reach LuaObject"},
        {"setmetatable(StaticText, {__index = StaticText})",
         "Lua class 'StaticText' cannot be used by scripts: its base chain does not reach LuaObject"},
    };
    for (const auto& c : cases) {
        // The copy and the damage run in one chunk, in this order, so the copy still holds the
        // intact tables. A table without a metatable leaves no entry in savedmt, since storing nil
        // adds no key.
        run(std::string("saved = {} for k, v in pairs(_G) do saved[k] = v end ") +
                "savedmt = {} for k, v in pairs(_G) do if type(v) == 'table' then savedmt[k] = getmetatable(v) end end " +
                c.damage,
            0);
        // A fresh capture per case, opened after the damage, holds only the errors of this one
        // check.
        LogCapture log;
        EXPECT_FALSE(clientluafunctions::checkClasses()) << c.damage;
        EXPECT_EQ(log.errors(), std::vector<std::string>{c.error}) << c.damage;
        // rawset brings back names that were set to nil. A metatable is set again only where the
        // damage replaced or removed it; the others are left alone.
        run("for k, v in pairs(saved) do rawset(_G, k, v) end "
            "for k, m in pairs(savedmt) do if getmetatable(saved[k]) ~= m then setmetatable(saved[k], m) end end",
            0);
    }
}

// Without the framework's classes, the client classes built on them have no way to
// LuaObject: the registration's own check names each of them.
TEST(ClientRegistrationAlone, NamesTheClassesWhoseFrameworkBaseIsMissing)
{
    // This test uses no fixture, so it starts Lua here and must end it itself on the last line.
    g_lua.init();
    // The one framework table the client adds a name to.
    g_lua.registerSingletonClass("g_sounds");
    LogCapture log;
    Client::registerLuaFunctions();
    std::vector<std::string> expected;
    // Looking at the direct base is enough, because no client class derives from one of the
    // classes picked here. That gives eleven errors: ProtocolGame, nine widgets and
    // UIMapAnchorLayout.
    for (const auto& [name, base] : ClassBases)
        if (base == "Protocol" || base == "UIWidget" || base == "UIAnchorLayout")
            expected.push_back("Lua class '" + name + "' cannot be used by scripts: its base chain does not reach LuaObject");
    // The vectors compare element by element, so the errors must also come in the order of
    // ClassBases.
    EXPECT_EQ(log.errors(), expected);
    g_lua.terminate();
}

} // namespace
