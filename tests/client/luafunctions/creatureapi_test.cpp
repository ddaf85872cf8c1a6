// Creatures and the local player as scripts drive them, through the client's registration.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/appearance/paperdoll.h"
#include "client/appearance/paperdollmanager.h"
#include "client/client.h"
#include "client/creaturefixture.h"
#include "client/game/game.h"
#include "client/world/player.h"
#include "framework/core/application.h"
#include "framework/net/inputmessage.h"
#include "support/gamesession.h"

namespace {

// Lua helpers: show renders a value (tables with their keys sorted), probe runs a
// chunk and shows its result or its error; the creatures' events are recorded (the fixture's
// recorder) with outfits by their look type.
constexpr const char* Helpers = R"lua(
function show(v)
    if type(v) == "string" then return string.format("%q", v) end
    if type(v) ~= "table" then return tostring(v) end
    local keys = {}
    for k in pairs(v) do keys[#keys + 1] = k end
    table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
    local parts = {}
    for i, k in ipairs(keys) do parts[i] = (k == i and "" or tostring(k) .. "=") .. show(v[k]) end
    return "{" .. table.concat(parts, ",") .. "}"
end
function probe(f)
    local ok, result = pcall(f)
    if ok then return show(result) end
    return "error: " .. tostring(result)
end
events = {}
local function describe(value)
    if type(value) == "table" and value.auxType ~= nil then return "outfit " .. value.type end
    if type(value) == "userdata" then return "object" end
    return tostring(value)
end
for _, name in ipairs({"onOutfitChange", "onHealthChange", "onSkillChange", "onLevelChange"}) do
    Creature[name] = recorder(name, describe)
end
Paperdoll.onAttach = recorder("onAttach", describe)
Paperdoll.onDetach = recorder("onDetach", describe)
g_game.onResourcesBalanceChange = function(...) recorder("onResourcesBalanceChange", describe)(nil, ...) end
)lua";

// Makes the application concrete with an empty run and republishes registerLuaFunctions as a
// public member, so that a temporary object can register the framework's script API.
struct Framework : Application
{
    void run() override {}
    using Application::registerLuaFunctions;
};

// Runs chunks against the registered API and compares their results as text. Creatures reach a
// chunk as Lua globals, and the handlers from Helpers collect what the creatures report in the
// global table events.
class CreatureApi : public CreatureTest
{
protected:
    // Scripts see this as decimal 268435457, the number in the rows and in the logged message
    // below.
    static constexpr uint32_t Id = 0x10000001;

    // Helpers must run last: it writes handlers into the Creature, Paperdoll and g_game tables,
    // which the registrations create.
    void SetUp() override
    {
        CreatureTest::SetUp();
        Framework().registerLuaFunctions();
        Client::registerLuaFunctions();
        runLua(Helpers);
    }
    void TearDown() override
    {
        // The game object is global, so a step limit changed by a test would carry over into the
        // next one.
        g_game.setWalkMaxSteps(1);
        CreatureTest::TearDown();
    }

    // The chunk becomes the body of a Lua function, so it needs its own return to show a value. A
    // Lua error inside it comes back as text starting with "error: " and does not end the test.
    static std::string probe(const std::string& chunk)
    {
        g_lua.loadBuffer("return probe(function() " + chunk + " end)", "@creatureapi");
        g_lua.safeCall(0, 1);
        return g_lua.popString();
    }
    // The global keeps a reference to the object until the name is assigned again, so an object of
    // one row lives on until the next row replaces it.
    static void setGlobal(const char* name, const LuaObjectPtr& object)
    {
        g_lua.pushObject(object);
        g_lua.setGlobal(name);
    }
    // Functions of the class table itself, the recorders left out.
    static int ownNames(const std::string& className)
    {
        // pairs walks the table itself and not its bases. The pattern leaves out names starting
        // with "on", because the recorders in Helpers are functions stored in the same tables.
        return std::stoi(probe("local n = 0 for k, v in pairs(" + className +
                               ") do if type(v) == 'function' and not k:match('^on') then n = n + 1 end end return n"));
    }
};

TEST_F(CreatureApi, EachClassHoldsItsOwnNamesAndReachesItsBases)
{
    // These totals change with each name added to or removed from the class's registration and
    // must be updated along with it.
    EXPECT_EQ(ownNames("Creature"), 68);
    EXPECT_EQ(ownNames("LocalPlayer"), 62);
    for (const char* name : {"Player", "Npc", "Monster"}) EXPECT_EQ(ownNames(name), 0) << name;

    // Player, Npc and Monster have no functions of their own, so the names called on these objects
    // are found through their bases. A new creature shows a health of 101 percent until one is
    // set.
    const auto npc = std::make_shared<Npc>();
    npc->setName("Sam");
    setGlobal("npc", npc);
    setGlobal("monster", std::make_shared<Monster>());
    setGlobal("player", std::make_shared<LocalPlayer>());
    EXPECT_EQ(probe("return {npc:getClassName(), npc:getName(), monster:getClassName(), monster:getHealthPercent(),"
                    " player:getClassName(), player:getHealthPercent(), player:getLevel()}"),
              R"x({"Npc","Sam","Monster",101,"LocalPlayer",101,0})x");
}

TEST_F(CreatureApi, CreatureNamesAsScriptsCallThem)
{
    // One script call sequence and the text probe gives for it. A row with logged set also needs
    // that text somewhere in the log; with a null pointer the log is not checked.
    struct Row
    {
        const char* name;
        const char* chunk;
        const char* expected;
        const char* logged = nullptr;
    };
    // The counter row goes 0, 1, 2, 1: still disabled. The next enabling call reaches 0, and one
    // more stays at 0, so a single disabling call is enough to disable again. In the row for the
    // top, 255 - 254 = 1 still disables and the last call brings 0. Look type 99 is refused, which
    // leaves type 1 in place and records no event.
    const Row rows[] = {
        {"the id", "return c:getId()", "268435457"},
        {"the walk-animation counter",
         "c:setDisableWalkAnimation(true) c:setDisableWalkAnimation(true) c:setDisableWalkAnimation(false)"
         " local a = c:isDisabledWalkAnimation() c:setDisableWalkAnimation(false) local b = c:isDisabledWalkAnimation()"
         " c:setDisableWalkAnimation(false) c:setDisableWalkAnimation(true) return {a, b, c:isDisabledWalkAnimation()}",
         "{true,false,true}"},
        // 256 disabling calls stop at the 8-bit top, 255: they must not wrap to enabled.
        {"the walk-animation counter stops at its top",
         "for i = 1, 256 do c:setDisableWalkAnimation(true) end local a = c:isDisabledWalkAnimation()"
         " for i = 1, 254 do c:setDisableWalkAnimation(false) end local b = c:isDisabledWalkAnimation()"
         " c:setDisableWalkAnimation(false) return {a, b, c:isDisabledWalkAnimation()}",
         "{true,true,false}"},
        {"an unknown paperdoll", "return {c:detachPaperdollById(77), tostring(c:getPaperdollById(77)), #events}",
         R"x({false,"nil",0})x"},
        {"the text", "local a = c:getText() c:setText('hi') local b = c:getText() c:clearText() return {a, b, c:getText()}",
         R"x({"","hi",""})x"},
        {"an unknown look type", "c:setOutfit({type = 99}, true) return {c:getOutfit().type, #events}", "{1,0}",
         "Creature::setOutfit - Invalid thing type for creature 268435457."},
        {"the outfit event only when asked",
         "c:setOutfit({type = 2}) local quiet = #events c:setOutfit({type = 1}, true) return {quiet, events[1]}",
         R"x({0,"onOutfitChange(outfit 1, outfit 2)"})x"},
        {"the name shader",
         "local a = c:getNameShader() c:setNameShader('glow') Creature.setNameShader(nil, 'x')"
         " Creature.setNameShader(Item.create(100), 'x') return {a, c:getNameShader(), Creature.getNameShader(nil)}",
         R"x({"","glow",""})x", "member function call skipped"},
        {"a number as the creature of the name shader",
         "return (select(2, pcall(Creature.getNameShader, 5)):match('attempt to cast') ~= nil)", "true"},
        {"a picture outside the search path", "c:setSkullTexture('../x.png') c:setTypingIconTexture('/../x.png')",
         "nil", "refused the texture path '/../x.png'"},
        {"direction 8", "c:setDirection(1) c:setDirection(8) return c:getDirection()", "1"},
        {"a shot from off the map", "return {far:canShoot(1), c:canShoot(1)}", "{false,true}"},
        {"the information widget",
         "local w1, w2 = UIWidget.create(), UIWidget.create() c:setWidgetInformation(w1) c:setWidgetInformation(w2)"
         " return {w1:isDestroyed(), w2:isDestroyed()}",
         "{true,false}"},
        {"no icons", "return c:getIcons()", "{}"},
        {"a nil creature", "return {Creature.getHealthPercent(nil), Creature.getText(nil), Creature.getIcons(nil)}",
         R"x({0,"",{}})x", "member function call skipped"},
    };
    // The tile the creatures of the rows stand on; the shooter is only given the same position.
    tileAt(Position(100, 100, 7));
    // Shots are aimed from the local player.
    const auto shooter = std::make_shared<LocalPlayer>();
    shooter->setPosition(Position(100, 100, 7));
    // The session is global state. It holds the shooter for all rows and is emptied after the
    // loop, so that the next test does not find this player.
    GameTestAccess::setSession(nullptr, shooter);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        // A new creature for each row, so counters, texts and shaders start afresh. The table
        // events is not emptied in this loop: rows that expect a count of 0 have to stay before
        // the row that records an outfit change.
        const auto creature = standing(Position(100, 100, 7));
        creature->setId(Id);
        setGlobal("c", creature);
        // A second creature 200 fields away on both axes, for the row in which a shot is refused.
        setGlobal("far", standing(Position(300, 300, 7)));
        EXPECT_EQ(probe(row.chunk), row.expected);
        if (row.logged) { EXPECT_NE(log.all().find(row.logged), std::string::npos) << log.all(); }
        // Detaches the widget that a row may have set, while the creature is still held by the
        // global c.
        creature->setWidgetInformation(nullptr);
    }
    GameTestAccess::setSession(nullptr, nullptr);
}

TEST_F(CreatureApi, PaperdollsKeepTheirAttachOrderAndHearAttachOnTheNextPoll)
{
    const auto creature = standing(Position(100, 100, 7));
    setGlobal("c", creature);
    std::vector<PaperdollPtr> dolls;
    // Each doll is a clone of the registered one, so setting its priority leaves the registered
    // paperdoll as it was. Doll 2 gets priority 0, the others 1.
    for (uint16_t id : {1, 2, 3}) {
        g_paperdolls.registerPaperdoll(id, Walker);
        dolls.push_back(g_paperdolls.getById(id)->clone());
        dolls.back()->setPriority(id == 2 ? 0 : 1);
        setGlobal(("p" + std::to_string(id)).c_str(), dolls.back());
    }
    // Attaching nil adds nothing, and the count is still 0 because the attach handlers have not
    // run yet.
    EXPECT_EQ(probe("c:attachPaperdoll(p1) c:attachPaperdoll(p2) c:attachPaperdoll(p3) c:attachPaperdoll(nil)"
                    " return #events"),
              "0");
    // The lower priority comes first and equal ones keep the order of attaching: attached as 1, 2,
    // 3 with priorities 1, 0, 1, they are listed as 2, 1, 3.
    EXPECT_EQ(creature->getPaperdolls(), (std::vector<PaperdollPtr>{dolls[1], dolls[0], dolls[2]}));
    // Runs the three waiting attach handlers, which fill events 1 to 3.
    g_dispatcher.poll();
    // Unlike attaching, detaching calls its handler at once: event 4 is there in the same chunk,
    // with no poll in between.
    EXPECT_EQ(probe("return {#c:getPaperdolls(), c:detachPaperdollById(1), #c:getPaperdolls(), events[4]}"),
              R"x({3,true,2,"onDetach(object)"})x");
    EXPECT_EQ(probe("return events"), R"x({"onAttach(object)","onAttach(object)","onAttach(object)","onDetach(object)"})x");
    // The paperdoll manager is global, so the registered ids are removed before the next test.
    g_paperdolls.clear();
}

TEST_F(CreatureApi, APaperdollLeavesTheListAfterItsDetachHandlerAndADetachFromItDoesNothing)
{
    const auto creature = standing(Position(100, 100, 7));
    setGlobal("c", creature);
    // The priorities are left alone here, so the four dolls stand in the order of attaching.
    for (uint16_t id : {1, 2, 3, 4}) {
        g_paperdolls.registerPaperdoll(id, Walker);
        setGlobal(("p" + std::to_string(id)).c_str(), g_paperdolls.getById(id)->clone());
    }
    // This handler replaces the recorder. It notes its line before it clears the list, so the line
    // of 1 precedes those of 2, 3 and 4, whose handlers run inside that clear and call it again
    // themselves. The table seen is global so that the next chunk can read it.
    EXPECT_EQ(probe(R"(
        seen = {}
        function Paperdoll.onDetach(self, owner)
            local listed = 0
            for _, p in ipairs(owner:getPaperdolls()) do if p == self then listed = listed + 1 end end
            seen[#seen + 1] = self:getId() .. ' listed ' .. listed .. ' again ' ..
                tostring(owner:detachPaperdollById(self:getId()))
            owner:clearPaperdolls()
        end
        c:attachPaperdoll(p1) c:attachPaperdoll(p2) c:attachPaperdoll(p3) c:attachPaperdoll(p4)
        local first = c:detachPaperdollById(1)
        return {first, #c:getPaperdolls()}
    )"),
              "{true,0}");
    // The handler of 1 clears the rest while 1 is still listed: each of them is told once, 1 only once.
    EXPECT_EQ(
        probe("return seen"),
        R"x({"1 listed 1 again false","2 listed 1 again false","3 listed 1 again false","4 listed 1 again false"})x");
    g_paperdolls.clear();
}

TEST_F(CreatureApi, ASecondJumpAndAnEmptyOneAreIgnored)
{
    const auto creature = standing(Position(100, 100, 7));
    setGlobal("c", creature);
    // The arguments are height and duration. The first two calls have a zero in one of them and
    // must not start a jump, or they would block the third. The fourth comes while the third is
    // running; had it been taken, the offset would peak at 40 and not at 10.
    probe("c:jump(10, 0) c:jump(0, 100) c:jump(10, 100) c:jump(40, 100)");
    runUntil(now() + 50);
    EXPECT_FLOAT_EQ(creature->getJumpOffset().y, 10) << "the first jump peaks at half time";
    // 50 + 60 = 110 is past the duration of 100, so the offset is back at zero.
    runUntil(now() + 60);
    EXPECT_TRUE(creature->getJumpOffset().isNull());
}

class LocalPlayerApi : public CreatureApi
{
protected:
    void SetUp() override
    {
        CreatureApi::SetUp();
        // A column of ground around the player at y 100: it covers the predicted steps to 99, 98
        // and 97 and the auto walk targets at 95 and 103.
        for (int y = 95; y <= 105; ++y) tileAt(Position(100, y, 7));
    }
};

TEST_F(LocalPlayerApi, LocalPlayerNamesAsScriptsCallThem)
{
    using Prepare = std::function<void(const LocalPlayerPtr&)>;
    // Shared by all rows; the last row alone gives it a vocation.
    const auto other = std::make_shared<Player>();
    struct Row
    {
        const char* name;
        // Sets up the player from C++ before the chunk runs. A null function means the row needs
        // no setup.
        Prepare prepare;
        const char* chunk;
        const char* expected;
        const char* logged = nullptr;
    };
    // Starts a step to the north and leaves the player in the middle of it, as the clock is not
    // moved on.
    const auto walkNorth = [](const LocalPlayerPtr& p) { p->walk(Position(100, 100, 7), Position(100, 99, 7)); };
    const Row rows[] = {
        {"dead", [](const LocalPlayerPtr& p) { p->setHealthPercent(0); }, "return p:canWalk(true)", "false"},
        // A new creature's step clock starts at its creation: wait a step out, then lock.
        {"locked",
         [](const LocalPlayerPtr& p) {
             // With the step time over, the lock is the one thing left to stop the player:
             // canWalk(false) respects it, canWalk(true) passes over it.
             runUntil(now() + p->getStepDuration(true));
             p->lockWalk(500);
         },
         "return {p:canWalk(false), p:canWalk(true)}", "{false,true}"},
        {"no more steps with one predicted",
         [](const LocalPlayerPtr& p) {
             // With a limit of 0 one predicted step is already too many.
             g_game.setWalkMaxSteps(0);
             p->pushPreWalk(Position(100, 99, 7));
         },
         "return p:canWalk()", "false"},
        {"three predicted of two",
         [](const LocalPlayerPtr& p) {
             // Three predicted steps exceed the limit of 2, again by one.
             g_game.setWalkMaxSteps(2);
             for (int y : {99, 98, 97}) p->pushPreWalk(Position(100, y, 7));
         },
         "return p:canWalk()", "false"},
        {"mid step", walkNorth, "return p:canWalk()", "false"},
        {"mid step of an auto walk", walkNorth, "p:autoWalk({x = 100, y = 95, z = 7}, true) return p:canWalk()",
         "true"},
        {"the step time elapsed",
         [&](const LocalPlayerPtr& p) {
             // The same step as in the rows above, but now the clock runs until it has ended, so
             // walking is allowed again.
             walkNorth(p);
             runWhileWalking(p);
         },
         "return p:canWalk()", "true"},
        {"an auto walk to the own position", nullptr,
         "return {p:autoWalk({x = 100, y = 100, z = 7}, false), p:isWalkLocked(), p:isAutoWalking()}",
         "{true,false,false}"},
        {"an auto walk elsewhere", nullptr,
         "return {p:autoWalk({x = 100, y = 103, z = 7}, false), p:isWalkLocked(), p:isAutoWalking()}",
         "{true,true,true}"},
        {"the later lock end", nullptr,
         "p:lockWalk(500) p:lockWalk(100) local a = p:isWalkLocked() p:unlockWalk() return {a, p:isWalkLocked()}",
         "{true,false}"},
        {"skill 17", nullptr, "p:setSkill(17, 1, 1) p:setSkill(16, 1, 1) return events",
         R"x({"onSkillChange(16, 1, 1, 0, 0)"})x", "invalid skill"},
        {"an equal health", nullptr, "p:setHealth(50, 100) p:setHealth(50, 100) return events",
         R"x({"onHealthChange(50, 100, 0, 0)"})x"},
        {"the level percent in hundredths",
         [](const LocalPlayerPtr& p) {
             // With feature 131 on, the percent is taken as hundredths: 4599 / 100 gives 45, the
             // fraction dropped.
             g_game.setFeature(131, true);
             p->setLevel(8, 4599);
         },
         "return p:getLevelPercent()", "45"},
        {"the level percent",
         [](const LocalPlayerPtr& p) {
             // The feature is switched off explicitly because the row above turned it on. The same
             // number then comes back unchanged, without a limit at 100.
             g_game.setFeature(131, false);
             p->setLevel(8, 4599);
         },
         "return p:getLevelPercent()", "4599"},
        {"the balances", nullptr,
         "p:setResourceBalance(0, 100) p:setResourceBalance(1, 250) p:setResourceBalance(2, 7)"
         " p:setResourceBalance(2, 7) return {p:getTotalMoney(), p:getResourceBalance(9), #events, events[3]}",
         R"x({350,0,3,"onResourcesBalanceChange(7, 0, 2)"})x"},
        {"the sight",
         [](const LocalPlayerPtr&) {
             // Changes the left side alone and keeps the rest of the range. The field at x 93 is 7
             // to the left of the player at 100 and so within the 8.
             AwareRange range = g_map.getAwareRange();
             range.left = 8;
             g_map.setAwareRange(range);
         },
         "return {p:hasSight({x = 93, y = 100, z = 7}), p:hasSight({x = 108, y = 100, z = 7}),"
         " p:hasSight({x = 100, y = 100, z = 6})}",
         "{true,false,false}"},
        {"item id 0", [](const LocalPlayerPtr& p) { p->setInventoryItem(1, Item::create(Ground150)); },
         "return {p:hasEquippedItemId(0, 0), p:hasEquippedItemId(100, 0), p:getInventoryCount(0, 0)}",
         "{false,true,0}"},
        {"the vocations",
         [&](const LocalPlayerPtr& p) {
             // The local player keeps two values: getVocation on it gives the 5 set here, while
             // the 3 a script sets with setVocation is read through Creature's getVocation. The
             // other player has just the one, 7.
             p->changeVocation(5);
             other->setVocation(7);
         },
         "p:setVocation(3) return {p:getVocation(), Creature.getVocation(p), other:getVocation()}", "{5,3,7}"},
    };
    // Saved before the loop because the row for the sight changes the map's global range; it is
    // put back after each row.
    const AwareRange range = g_map.getAwareRange();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        const auto player = standing<LocalPlayer>(Position(100, 100, 7));
        // A new creature starts at 101 percent. The value is set before prepare runs, so that the
        // row for a dead player can lower it to 0.
        player->setHealthPercent(100);
        setGlobal("p", player);
        setGlobal("other", other);
        if (row.prepare) row.prepare(player);
        // Comes after prepare, so that neither its calls nor earlier rows leave events in the
        // table. A chunk that returns events thus shows its own and no others.
        runLua("events = {}");
        EXPECT_EQ(probe(row.chunk), row.expected);
        if (row.logged) { EXPECT_NE(log.all().find(row.logged), std::string::npos) << log.all(); }
        // Some rows leave an auto walk running; it is stopped before the next player is placed.
        player->stopAutoWalk();
        // Undoes the limits of 0 and 2 that two rows set.
        g_game.setWalkMaxSteps(1);
        g_map.setAwareRange(range);
    }
}

// Typing sent through a session whose peer echoes it back.
class CreatureTypingApi : public EchoedSessionTest
{
protected:
    void SetUp() override
    {
        // The echoing session is set up before the script API is registered. Helpers is not
        // loaded, so the chunks here cannot use probe or events.
        EchoedSessionTest::SetUp();
        Framework().registerLuaFunctions();
        Client::registerLuaFunctions();
    }
};

TEST_F(CreatureTypingApi, TypingIsSentOnlyOnline)
{
    g_lua.pushObject(Creature::create());
    g_lua.setGlobal("c");
    // Offline the flag is off: a leak would arrive first, as 38 00.
    runLua("c:sendTyping()");
    // login may fail a fatal assertion, which would return from login alone; the macro ends this
    // test as well.
    ASSERT_NO_FATAL_FAILURE(login());
    // Logged in, but the game has not started: this call must send nothing either.
    runLua("c:sendTyping()");
    // Only from here on can the player act, which the assertion below confirms before anything is
    // sent.
    g_game.processGameStart();
    ASSERT_TRUE(g_game.canAct());
    runLua("c:setTyping(true) c:sendTyping()");
    // The echo comes back over the connection, so events are polled until something has arrived.
    ASSERT_TRUE(pollUntil([this] { return !m_echoed->received.empty(); }));
    // Exactly one message, the typing opcode followed by the flag as 1. Messages keep their order,
    // so one sent by either earlier call would stand before it with the flag as 0.
    EXPECT_EQ(m_echoed->received, (std::vector<std::vector<uint8_t>>{{0x38, 0x01}}));
}

} // namespace
