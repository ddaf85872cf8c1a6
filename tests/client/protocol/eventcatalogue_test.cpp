// The g_game events as scripts receive them: every catalogue row through the game protocol's
// own dispatcher, with handlers that record select('#', ...) and each argument.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/luafunctions/luafunctions.h"
#include "client/progressionfixture.h"
#include "framework/core/clock.h"
#include "framework/net/inputmessage.h"
#include "support/eventcatalogue.h"
#include "support/eventfields.h"
#include "support/gamesession.h"

namespace {

using eventcatalogue::Row;

// Handlers that record each call's field, select('#', ...) and arguments; failing ones, ones
// that return three values, and tables of two.
const std::string RecorderLua = R"(
calls = {}
function Recorder(field, mode)
    local function record(...)
        calls[#calls + 1] = { field = field, n = select('#', ...), args = { ... } }
    end
    if mode == 'fail' then return function(...) record(...) error('handler failed') end end
    if mode == 'results' then return function(...) record(...) return 1, 2, 3 end end
    if mode == 'table' then return { record, record } end
    return record
end
-- A g_game of handlers only; the follower's handler always records. The protocol object's own
-- events answer to rules of their own (an onOpcode answer of true takes the message): they get
-- plain handlers, for their own rows only.
function Install(mode, without, withProtocol)
    calls = {}
    g_game = {}
    for _, field in ipairs(Fields) do
        if field ~= without then g_game[field] = Recorder(field, mode) end
    end
    g_game.onTutorialHint = Recorder('onTutorialHint')
    for _, field in ipairs(protocol and ProtocolFields or {}) do
        protocol[field] = (withProtocol and mode == '' and field ~= without) and Recorder(field) or nil
    end
end
function Count(field)
    local count = 0
    for _, call in ipairs(calls) do if call.field == field then count = count + 1 end end
    return count
end
)";

// A record after the one under test: read as its own only when the first ended where its layout does.
const std::string Follower = " DC 05";

// Tells the fields that live on the protocol object from those on g_game. receive() gives
// recorders on the protocol to these rows only, and HandlersNeverStopTheParse leaves them out.
bool isProtocolField(const std::string& field)
{
    const auto& fields = eventfields::protocolFields();
    return std::find(fields.begin(), fields.end(), field) != fields.end();
}

// Feeds catalogue rows through the protocol one at a time; check() and count() then ask Lua what
// was recorded. The records live in the Lua global calls, which Install empties, so a result has
// to be read before the next receive().
class EventCatalogueTest : public progression::ProgressionTest
{
protected:
    void SetUp() override
    {
        ProgressionTest::SetUp();
        // The protocol's hook receives the message object.
        g_lua.registerClass<InputMessage>();
        runLua(eventcatalogue::KindsLua);
        // Writes Lua source for two global lists, Fields and ProtocolFields, which Install walks.
        // For the names onTalk and onAddVip it reads Fields = {'onTalk', 'onAddVip',
        // 'onTutorialHint'}. The names go between quotes unescaped, so they have to be plain
        // identifiers.
        std::string fields = "Fields = {";
        for (const auto& catalogue : eventfields::gameFieldsByCatalogue())
            for (const char* field : catalogue) fields += std::string("'") + field + "', ";
        fields += "'onTutorialHint'}\nProtocolFields = {";
        for (const char* field : eventfields::protocolFields()) fields += std::string("'") + field + "', ";
        runLua(fields + "}\n" + RecorderLua);
    }

    // The row's message on a fresh session, seconds of the program clock after the last.
    void receive(const Row& row, const std::string& mode = "", const std::string& without = "")
    {
        // A player of its own: balances and levels of an earlier run would hide a change.
        player = std::make_shared<LocalPlayer>();
        version(row.version, row.features);
        // The clock is set in microseconds: from 0 ms this passes 5,000,000. Five seconds is
        // longer than the one-second limits that TimedMessagesTest shows for analyzers and
        // screenshots, so no row is dropped because of the one before it.
        g_clock.set((g_clock.millis() + 5000) * 1000);
        // Install looks the protocol up as a Lua global and skips ProtocolFields while it is nil,
        // so the global has to be set before install() runs.
        g_lua.pushObject(protocol);
        g_lua.setGlobal("protocol");
        // For a g_game row the last argument is false, and Install then assigns nil to every
        // protocol field, which clears a recorder left there by an earlier protocol row.
        install(mode, without, isProtocolField(row.field));
        log.restart();
        protocol->receive(storemarket::bytes(row.body + (row.followed ? Follower : "")));
    }

    // Replaces g_game as a whole, so handlers from an earlier call are gone. The field named in
    // without stays nil, except onTutorialHint, which Install always sets.
    static void install(const std::string& mode, const std::string& without = "", bool withProtocol = false)
    {
        g_lua.loadBuffer("Install(...)", "@catalogue");
        g_lua.pushString(mode);
        g_lua.pushString(without);
        g_lua.pushBoolean(withProtocol);
        g_lua.safeCall(3, 0);
    }

    // Pastes the row's kinds into a Lua call as source, so names and table constructors in them
    // are evaluated. Kinds of "N, 0, {}" on onTalk give Check('onTalk', N, 0, {}); the comma
    // depends on the kinds because Check('onTalk', ) would not compile. An empty answer means a
    // match.
    static std::string check(const Row& row)
    {
        return luaString(std::string("return Check('") + row.field + "'" + (*row.kinds ? ", " : "") + row.kinds + ")");
    }
    static int count(const std::string& field) { return std::stoi(luaString("return tostring(Count('" + field + "'))")); }
    static std::string luaString(const std::string& code)
    {
        g_lua.loadBuffer(code, "@catalogue");
        g_lua.safeCall(0, 1);
        return g_lua.popString();
    }

    // Rows raised by a message, not by a script call.
    static std::vector<Row> messageRows()
    {
        std::vector<Row> rows;
        // onUnjustifiedPointsChange is a message as well, but it is left to EventSessionTest,
        // whose loop takes exactly the rows skipped here.
        for (const auto& catalogue : eventcatalogue::catalogues())
            for (const auto& row : catalogue)
                if (!row.script && std::string(row.field) != "onUnjustifiedPointsChange") rows.push_back(row);
        return rows;
    }

    void TearDown() override
    {
        g_clock.set(0);
        ProgressionTest::TearDown();
    }
};

std::string describe(const Row& row)
{
    return std::string(row.field) + " at " + std::to_string(row.version);
}

TEST_F(EventCatalogueTest, EveryRowArrivesWithItsArguments)
{
    for (const auto& row : messageRows()) {
        receive(row);
        EXPECT_EQ(check(row), "") << describe(row);
        // A message read too short or too long leaves the parser beside the 0xDC opcode, which
        // shows here as a missing hint.
        if (row.followed) EXPECT_EQ(count("onTutorialHint"), 1) << describe(row) << ": not read to its end";
        EXPECT_TRUE(log.errors().empty()) << describe(row) << log.all();
    }
}

TEST_F(EventCatalogueTest, EveryFieldHasARow)
{
    const auto catalogues = eventcatalogue::catalogues();
    auto fields = eventfields::gameFieldsByCatalogue();
    // The lists are matched by position: the protocol's fields are appended last and have to meet
    // the last catalogue.
    fields.push_back(eventfields::protocolFields());
    ASSERT_EQ(catalogues.size(), fields.size());
    std::vector<std::string> uncovered;
    std::vector<std::string> strays;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // The set makes several rows of one field count once. erase() returns 0 for a field
        // without a row, and what is left in the end is a stray. Rows {A, B, X} against fields {A,
        // B, C} give C as uncovered and X as stray.
        std::set<std::string> rows;
        for (const auto& row : catalogues[i]) rows.insert(row.field);
        for (const char* field : fields[i])
            if (!rows.erase(field)) uncovered.push_back(field);
        strays.insert(strays.end(), rows.begin(), rows.end());
    }
    EXPECT_EQ(uncovered, std::vector<std::string>{});
    EXPECT_EQ(strays, std::vector<std::string>{}) << "rows in a catalogue that does not name their field";
}

// Repeats each followed g_game row with handlers that fail, return values or come as a table, and
// finally with no handler for its field. The follower has to be read each time.
TEST_F(EventCatalogueTest, HandlersNeverStopTheParse)
{
    for (const auto& row : messageRows()) {
        // Without a follower there is nothing to show that parsing went on, and Install gives the
        // protocol's own fields no recorder in these modes.
        if (!row.followed || isProtocolField(row.field)) continue;
        receive(row);
        // One message may raise its field more than once, so the plain run sets the number to
        // expect.
        const int once = count(row.field);
        for (const std::string mode : {"fail", "results", "table"}) {
            receive(row, mode);
            EXPECT_EQ(count("onTutorialHint"), 1) << describe(row) << " with handlers of kind " << mode;
            // A table of handlers has both its entries called, so a field raised once is recorded
            // twice. The failing handler records before it raises its error and so still counts.
            EXPECT_EQ(count(row.field), mode == "table" ? 2 * once : once) << describe(row) << " " << mode;
        }
        receive(row, "", row.field);
        EXPECT_EQ(count("onTutorialHint"), 1) << describe(row) << " without its field";
        // receive() restarts the log, so this looks only at the run without the handler; the
        // errors that the failing handlers cause are already gone.
        EXPECT_TRUE(log.errors().empty()) << describe(row) << log.all();
    }
}


// One message and what a Lua expression over the first call's arguments (a) must show: whole
// numbers in decimal, strings quoted, nil as nil.
struct Value
{
    const char* field;
    uint16_t version;
    std::vector<int> features;
    std::string body;
    const char* expression;
    const char* shown;
};

// Checks single argument values through Lua expressions. Its check() takes a list of Value and
// hides the static check(Row) of the base.
class EventValuesTest : public EventCatalogueTest
{
protected:
    void SetUp() override
    {
        EventCatalogueTest::SetUp();
        // Show prints with '%.0f' because Lua's default conversion keeps 14 digits:
        // 9007199254740992 would come out as 9.007199254741e+15. Shown compiles the expression
        // behind 'local a = ...' and passes the recorded arguments in as a, so a[3] is the third
        // argument.
        runLua(R"(
function Show(v)
    if type(v) == 'number' and v == math.floor(v) then return string.format('%.0f', v) end
    if type(v) == 'string' then return '"' .. v .. '"' end
    return tostring(v)
end
function Shown(field, expression)
    for _, call in ipairs(calls) do
        if call.field == field then return Show(loadstring('local a = ...; return ' .. expression)(call.args)) end
    end
    return 'not raised'
end
)");
    }

    void check(const std::vector<Value>& values)
    {
        for (const auto& v : values) {
            // The kinds stay empty because Check is not used here. The members left out take Row's
            // defaults, and the follower count below needs a followed row.
            receive({v.field, v.version, v.features, v.body, ""});
            g_lua.loadBuffer("return Shown(...)", "@values");
            g_lua.pushString(v.field);
            g_lua.pushString(v.expression);
            g_lua.safeCall(2, 1);
            EXPECT_EQ(g_lua.popString(), v.shown) << v.field << " " << v.expression;
            EXPECT_EQ(count("onTutorialHint"), 1) << v.field << ": not read to its end";
        }
    }
};

using namespace cyclopedia;
using eventcatalogue::emptyTexts;

// Read as unsigned 32 bits this is 4294967295 and as signed it is -1, so the expected text tells
// the two apart.
const std::string AllOnes = u32(0xFFFFFFFF);
// 2^53 + 1: the nearest double is 2^53.
const std::string Beyond53 = u64((1ull << 53) + 1);
// 9007199254740993 lies exactly between two doubles and rounds to the even one, this value. A read
// of the low 32 bits alone would give 1.
constexpr const char* Two53 = "9007199254740992";
constexpr const char* Max32 = "4294967295";
const std::string Position100 = u16(100) + u16(200) + u8(7);

// Puts the largest value into number fields, so a narrower or a signed conversion on the way to
// Lua shows in the text. A few fields are expected as -1, among them bossRaceId, memberID and the
// amount in the store history: those reach scripts signed.
TEST_F(EventValuesTest, WidthsAtTheirLimits)
{
    // Without feature 98 onPlayerGoods starts with a u32, with it a u64, hence the two expected
    // values. In joined expressions 64-bit values go through Show, since the .. operator would
    // shorten them to 14 digits.
    check({
        // Chat, trade, dialogs and quests.
        {"onAddVip", 1300, {}, "D2" + AllOnes + str("a") + u8(1), "a[1]", Max32},
        {"onAddVip", 1300, {52}, "D2" + u32(5) + str("a") + str("d") + AllOnes + u8(1) + u8(2), "a[5]", Max32},
        {"onVipStateChange", 1300, {35}, "D3" + AllOnes + u8(2), "a[1]", Max32},
        {"onOpenNpcTrade", 1100, {}, "7A" + u16(1) + u16(100) + u8(1) + str("") + AllOnes + u32(2) + u32(3), "a[1][1][3]", Max32},
        {"onPlayerGoods", 1100, {}, "7B" + AllOnes + u8(0), "a[1]", Max32},
        {"onPlayerGoods", 1100, {98}, "7B" + Beyond53 + u8(0), "a[1]", Two53},
        {"onEditText", 1009, {}, "96" + AllOnes + u16(65535) + u16(50) + str("a") + str("b"), "a[1] .. ' ' .. a[2]",
         "\"4294967295 65535\""},
        {"onEditList", 1300, {}, "97" + u8(3) + AllOnes + str("t"), "a[1]", Max32},
        {"onModalDialog", 970, {}, "FA" + AllOnes + str("t") + str("m") + u8(0) + u8(0) + u8(1) + u8(2) + u8(1), "a[1]", Max32},
        {"onInspectionState", 1300, {}, "77" + AllOnes + u8(1), "a[1]", Max32},
        {"onNpcChatWindow", 1100, {}, "1C 00 01" + AllOnes + u8(0), "a[1].npcIds[1]", Max32},
        {"onProcessHighscores",
         1310,
         {},
         "B1" + u8(0) + u8(9) + str("A") + str("B") + u8(3) + u8(4) + u8(2) + u32(8) + str("x") + AllOnes + str("y") +
             u32(0) + u8(0) + u8(0) + u16(5) + u16(6) + u8(1) + AllOnes + str("n") + str("t") + u8(2) + str("w") +
             u16(300) + u8(1) + Beyond53 + u8(0) + u8(0) + u8(0) + AllOnes,
         "a[5][1][1] .. ' ' .. a[9][1][1] .. ' ' .. Show(a[9][1][8]) .. ' ' .. a[10]",
         "\"4294967295 4294967295 9007199254740992 4294967295\""},
        // Cyclopedia and trackers.
        {"onParseCyclopediaStoreSummary",
         1300,
         {},
         "DA 08 00" + AllOnes + AllOnes + u8(0) + u8(3) + u8(4) + u8(6) + u8(1) + u8(7) + u8(0) + u8(0) + u16(0),
         "a[1] .. ' ' .. a[2]",
         "\"4294967295 4294967295\""},
        {"onParseCyclopediaCharacterBadges", 1300, {}, "DA 0A 00 01 02 03" + str("t") + u8(1) + AllOnes + str("b"),
         "a[5][1][1]", Max32},
        {"onBossCooldown", 1320, {}, "BD" + u16(1) + AllOnes + Beyond53, "a[1][1].bossRaceId .. ' ' .. Show(a[1][1].cooldownTime)",
         "\"-1 9007199254740992\""},
        {"onParseSendBosstiary", 1320, {}, "73" + u16(1) + AllOnes + u8(2) + AllOnes + u8(9) + u8(1),
         "a[1][1].raceId .. ' ' .. a[1][1].kills", "\"-1 4294967295\""},
        {"onParseCyclopediaTracker", 1320, {}, "B9" + u8(1) + u8(1) + u16(1) + AllOnes + u16(3) + u16(4) + u16(5) + u8(6),
         "a[2][1][2]", Max32},
        {"onPartyAnalyzer",
         1300,
         {},
         "2B" + AllOnes + AllOnes + u8(3) + u8(1) + AllOnes + u8(1) + Beyond53 + u64(0) + u64(0) + u64(0) + u8(0),
         "a[1] .. ' ' .. a[2] .. ' ' .. a[4][1].memberID .. ' ' .. Show(a[4][1].loot)",
         "\"4294967295 4294967295 -1 9007199254740992\""},
        {"onPartyAnalyzer", 1300, {}, "2B" + u32(1) + u32(2) + u8(3) + u8(0) + u8(1) + u8(1) + AllOnes + str("m"),
         "a[5][1].memberID", "-1"},
        {"onImpactTracker", 1300, {}, "CC 00" + AllOnes, "a[2]", Max32},
        {"onPassiveData", 1510, {}, "5E 00 00" + AllOnes + AllOnes + u8(0), "a[1] .. ' ' .. a[2]",
         "\"4294967295 4294967295\""},
        // Store, market, forge, rewards and tasks.
        {"onParseStoreGetCoin", 1291, {}, "F2 01 00 00" + AllOnes + AllOnes + u32(0), "a[1] .. ' ' .. a[2]",
         "\"4294967295 4294967295\""},
        {"onParseStoreGetHistory",
         1291,
         {},
         "FD" + AllOnes + AllOnes + u8(1) + u32(9) + AllOnes + u8(1) + AllOnes + u8(2) + str("x") + u8(5),
         "a[1] .. ' ' .. a[2] .. ' ' .. a[3][1][1] .. ' ' .. a[3][1][3]",
         "\"4294967295 4294967295 4294967295 -1\""},
        {"onParseStoreOfferDescriptions", 1291, {}, "EA" + AllOnes + str("d"), "a[1]", Max32},
        {"onMarketEnter", 1280, {}, "F6" + Beyond53 + u8(4) + u16(0), "a[3]", Two53},
        {"onMarketReadOffer",
         1281,
         {},
         "F9 02" + u32(1) + AllOnes + u16(7) + u16(100) + u16(5) + Beyond53 + u32(0),
         "Show(a[6]) .. ' ' .. a[8]",
         "\"9007199254740992 4294967295\""},
        {"onMarketBrowse",
         1281,
         {},
         "F9 02" + u32(1) + AllOnes + u16(7) + u16(100) + u16(5) + Beyond53 + u32(0),
         "Show(a[1][1][5]) .. ' ' .. a[1][1][7]",
         "\"9007199254740992 4294967295\""},
        {"onMarketDetail",
         1281,
         {},
         "F8" + u16(100) + emptyTexts(21) + u8(1) + AllOnes + Beyond53 + u64(0) + u64(0) + u8(0),
         "a[3][1][3] .. ' ' .. Show(a[3][1][4])",
         "\"4294967295 9007199254740992\""},
        {"onOpenRewardWall", 1320, {}, "E2 01" + AllOnes + u8(3) + u8(0) + u8(9) + AllOnes + u16(5) + u16(6),
         "a[2] .. ' ' .. a[7]", "\"4294967295 4294967295\""},
        {"onRewardHistory", 1320, {}, "E5 01" + AllOnes + u8(1) + str("a") + u16(5), "a[1][1][1]", Max32},
        {"onSupplyStashEnter", 1410, {}, "29" + u16(1) + u16(100) + AllOnes, "a[1][1][2]", Max32},
        {"onResourcesBalanceChange", 1100, {}, "EE 00" + Beyond53, "a[1]", Two53},
        // Prey, imbuements, the wheel, proficiency and client events.
        {"onPreyLocked", 1150, {}, "E8 00 00 05" + AllOnes + u8(1), "a[3]", Max32},
        {"onPreyInactive", 1150, {}, "E8 01 01" + AllOnes + u8(2), "a[2]", Max32},
        {"onPreyActive", 1150, {}, "E8 02 02" + str("a") + " 05 01 02 03 04 07 08 00 09 0A 00" + AllOnes + u8(12),
         "a[8]", Max32},
        {"onPreySelection", 1150, {}, "E8 03 03 00" + AllOnes + u8(0), "a[4]", Max32},
        {"onPreySelectionChangeMonster", 1150, {}, "E8 04 04 07 08 00 09 00" + AllOnes + u8(1), "a[7]", Max32},
        {"onPreyListSelection", 1150, {}, "E8 05 05" + u16(0) + AllOnes + u8(0), "a[3]", Max32},
        {"onPreyWildcardSelection", 1150, {}, "E8 06 06 01 02 00 03" + u16(0) + AllOnes + u8(0), "a[3]", Max32},
        {"onPreyRerollPrice", 1220, {}, "E9" + AllOnes, "a[1]", Max32},
        {"onOpenImbuementWindow", 1510, {}, "EB 00 09" + u16(5) + AllOnes, "a[2]", Max32},
        {"onImbuementItem",
         1510,
         {},
         "EB 01 00" + u16(100) + u8(1) + u8(1) + eventcatalogue::imbuement(7) + AllOnes + AllOnes + u16(0) + u32(0),
         "a[4][0][2] .. ' ' .. a[4][0][3]",
         "\"4294967295 4294967295\""},
        {"onDestinyWheel", 1400, {}, "5F" + AllOnes + u8(0), "a[1]", Max32},
        {"onWeaponProficiencyExperience", 1510, {}, "5C" + u16(5) + AllOnes + u8(1), "a[2]", Max32},
        {"onWeaponProficiency", 1510, {}, "C4" + u16(100) + AllOnes + u8(0), "a[2]", Max32},
        {"onClientEvent", 1521, {}, "75 0D" + AllOnes, "a[2]", Max32},
    });
}

TEST_F(EventValuesTest, StringsPositionsAndEmptyLists)
{
    // The text 03 00 61 00 62 has length 3 and the bytes a, zero, b; handed over as a C string it
    // would have length 1. For an empty list, type and # join to table0, while a nil argument
    // would make the expression fail.
    check({
        // A zero byte inside a text keeps the text's length.
        {"onTalk", 1100, {45}, "AA" + u32(0) + str("bob") + " 01" + Position100 + " 03 00 61 00 62", "#a[4]", "3"},
        {"onParseStoreError", 1291, {}, "E0 03 02 00 00 65", "#a[1]", "2"},
        // The invalid position is nil; one off it is a table.
        {"onTalk", 1100, {45}, "AA" + u32(0) + str("bob") + " 01 FF FF FF FF FF" + str("hi"), "a[6]", "nil"},
        {"onAddAutomapFlag", 1100, {}, "DD FF FF FF FF 07" + u8(4) + str("d"), "a[1].x .. ' ' .. a[1].y .. ' ' .. a[1].z",
         "\"65535 65535 7\""},
        // Empty lists are tables.
        {"onChannelList", 1100, {}, "AB 00", "type(a[1]) .. #a[1]", "\"table0\""},
        {"onOwnTrade", 1100, {}, "7D" + str("bob") + u8(0), "type(a[2]) .. #a[2]", "\"table0\""},
        {"onQuestLog", 1300, {}, "F0" + u16(0), "type(a[1]) .. #a[1]", "\"table0\""},
        {"onNpcChatWindow", 1100, {}, "1C 00 00 00", "type(a[1].npcIds) .. type(a[1].buttons)", "\"tabletable\""},
        {"onPreySelection", 1150, {}, "E8 03 03 00" + u32(10) + u8(0), "type(a[2]) .. type(a[3])", "\"tabletable\""},
        {"onMarketBrowse", 1281, {}, "F9 02" + u32(0) + u32(0), "type(a[1]) .. type(a[2])", "\"tabletable\""},
        {"onBossCooldown", 1320, {}, "BD" + u16(0), "type(a[1])", "\"table\""},
        {"onImbuementScroll", 1510, {}, "EB 02 00 00 00" + u16(0) + u32(0), "type(a[1]) .. type(a[2])",
         "\"tabletable\""},
        {"onReceiveExivaOptions", 1300, {}, "CA 00 00 00 00 00 00" + u16(0) + u16(0) + u16(0) + u16(0),
         "type(a[7]) .. type(a[8]) .. type(a[9]) .. type(a[10])", "\"tabletabletabletable\""},
    });
    // The closed wheel: six empty tables among its thirteen arguments.
    receive({"onDestinyWheel", 1400, {}, "5F" + u32(1) + u8(0), "N, 0, 0, 0, 0, 0, {}, {}, {}, {}, {}, {}, 0"});
    // The wheel is calls[1] because the follower is recorded after it. next() finds keys of any
    // sort, where # would see only the array part.
    EXPECT_EQ(luaString("local n = 0; for i = 7, 12 do if type(calls[1].args[i]) == 'table' and next(calls[1].args[i]) "
                        "== nil then n = n + 1 end end; return tostring(calls[1].n) .. ' ' .. n"),
              "13 6");
}

TEST_F(EventValuesTest, UnsignedTimesSignedAmountsRangesAndLeftOverSoulseals)
{
    // The times use 1u << 31, which would be -2147483648 if read as signed. The soulseal row sends
    // the ids 9, 3 and 17; the result names 21, 7 and 8 first, which the message does not contain.
    check({
        {"onCyclopediaCharacterRecentDeaths", 1300, {}, "DA 03 00" + u16(1) + u16(2) + u16(1) + u32(1u << 31) + str("f"),
         "a[1][1].timestamp", "2147483648"},
        {"onCyclopediaCharacterRecentKills", 1300, {}, "DA 04 00" + u16(1) + u16(2) + u16(1) + u32(1u << 31) + str("w") + u8(3),
         "a[1][1].timestamp", "2147483648"},
        {"onBrowseForgeHistory", 1281, {}, "88" + u16(1) + u16(3) + u8(1) + u32(1u << 31) + u8(2) + str("d") + u8(3),
         "a[4][1].createdAt", "2147483648"},
        {"onParseSendBosstiary", 1320, {}, "73" + u16(1) + u32(1) + u8(2) + u32(1u << 31) + u8(9) + u8(1),
         "a[1][1].kills",
         "2147483648"},
        // Spent coins.
        {"onParseStoreGetHistory", 1100, {}, "FD" + u32(1) + u32(1) + u8(1) + u32(16) + u8(0) + AllOnes + str("y"),
         "a[3][1][3]", "-1"},
        // The last two look types: an int counter would not end at 65535 with a 16-bit one.
        {"onOpenOutfitWindow", 1100, {42}, "C8" + u16(0) + u16(100) + u16(65534) + u16(65535),
         "#a[2] .. ' ' .. a[2][1][1] .. ' ' .. a[2][2][1]", "\"2 65534 65535\""},
        // Race ids no monster has follow the catalogue's monsters in ascending order.
        {"onSoulsealsData", 1510, {134}, "BA" + u16(3) + u16(9) + u16(3) + u16(17),
         "(function() local t = {} for i, e in ipairs(a[1]) do t[i] = e.raceId end return table.concat(t, ',') end)()",
         "\"21,7,8,3,9,17\""},
    });
}

// A session whose messages arrive at instants of a driven program clock.
class TimedMessagesTest : public EventCatalogueTest
{
protected:
    void SetUp() override
    {
        EventCatalogueTest::SetUp();
        // Installed once per test and not through receive(), which would empty calls and move the
        // clock by five seconds at every message; here the records have to add up.
        install("");
    }
    void at(int64_t millis, const std::string& body)
    {
        g_clock.set(millis * 1000);
        protocol->receive(storemarket::bytes(body + Follower));
    }
    void pollAt(int64_t millis)
    {
        g_clock.set(millis * 1000);
        g_dispatcher.poll();
    }
    // The first argument of every analyzer raised so far.
    static std::string analyzers()
    {
        // Gives one entry per raised analyzer, the first argument and the number of members: 1/1
        // for analyzer(1). Show is not defined by this fixture, so a test has to define it first.
        return luaString("local t = {} for _, c in ipairs(calls) do if c.field == 'onPartyAnalyzer' then "
                         "t[#t + 1] = Show(c.args[1]) .. '/' .. #c.args[4] end end return table.concat(t, ' ')");
    }
};

// A complete party analyzer with one member. Only the first number changes between calls, which
// makes it the tag that analyzers() shows.
std::string analyzer(uint32_t first)
{
    return "2B" + u32(first) + u32(2) + u8(3) + u8(1) + u32(7) + u8(1) + u64(10) + u64(20) + u64(30) + u64(40) + u8(1) +
           u8(1) + u32(7) + str("m");
}

// The window is 1000 ms, counted from the last state that was raised; a state exactly 1000 ms
// later passes.
TEST_F(TimedMessagesTest, AnalyzerStatesInsideTheWindowAreDropped)
{
    runLua("function Show(v) return string.format('%.0f', v) end");
    version(1300);
    at(100000, analyzer(1));
    EXPECT_EQ(analyzers(), "1/1");
    at(100500, analyzer(2));
    at(100999, analyzer(3));
    pollAt(103000);
    EXPECT_EQ(analyzers(), "1/1") << "states inside the window are dropped, not held";
    EXPECT_EQ(count("onTutorialHint"), 3) << "every analyzer read whole";

    // The window runs from the last raised state: a dropped one does not move it.
    at(101000, analyzer(4));
    // 999 ms after the state raised at 101000, so dropped. The next one, at 102000, is 1000 ms
    // after that state and passes, though only 1 ms after this dropped one.
    at(101999, analyzer(5));
    at(102000, analyzer(6));
    pollAt(104000);
    EXPECT_EQ(analyzers(), "1/1 4/1 6/1");
    EXPECT_TRUE(log.errors().empty()) << log.all();
}

TEST_F(TimedMessagesTest, ScreenshotsOnceASecond)
{
    // The handler is put on the player object, not on g_game. It writes into calls under the name
    // shot, next to the g_game events.
    g_lua.loadBuffer("local player = ...\n"
                     "player.onTakeScreenshot = function(_, v) calls[#calls + 1] = { field = 'shot', args = { v } } end",
                     "@screenshots");
    g_lua.pushObject(player);
    g_lua.safeCall(1, 0);
    const auto shots = [] {
        return luaString("local t = {} for _, c in ipairs(calls) do if c.field == 'shot' then t[#t + 1] = "
                         "tostring(c.args[1]) end end return table.concat(t, ' ')");
    };
    version(1521);
    at(200000, "75 01 03");
    at(200999, "75 01 04");
    EXPECT_EQ(shots(), "3");
    at(201000, "75 01 05");
    EXPECT_EQ(shots(), "3 5");
    // Older clients: the same limit.
    version(1520);
    // The instant of the last screenshot outlives the change of version: 201500 is 500 ms after
    // the one at 201000 and dropped, and 202000 passes.
    at(201500, "75 06");
    at(202000, "75 07");
    EXPECT_EQ(shots(), "3 5 7");
    EXPECT_EQ(count("onTutorialHint"), 5) << "dropped requests are read whole";
    // Client events that are not screenshots are not limited.
    version(1521);
    // Both arrive within 200 ms of the screenshot at 202000, and both are raised. The count of 2
    // also shows that none of the screenshot requests raised onClientEvent.
    at(202100, "75 01 09");
    at(202200, "75 01 0A");
    EXPECT_EQ(count("onClientEvent"), 2);
}

// A running session with the client's own g_game and LocalPlayer functions: what only a
// connected game raises, and the events that script calls raise.
class EventSessionTest : public RunningSessionTest
{
protected:
    void SetUp() override
    {
        RunningSessionTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so this one has to
        // stop itself before it uses a session that was not built.
        if (HasFatalFailure()) return;
        clientluafunctions::registerGame();
        // The fixture registered LocalPlayer already; the client binds the setter the same way.
        g_lua.bindClassMemberFunction<LocalPlayer>("setResourceBalance", &LocalPlayer::setResourceBalance);
        runLua(eventcatalogue::KindsLua);
        // RecorderLua's Install would replace g_game with a new table and lose the functions
        // registered above. The later definition wins: it keeps g_game and sets only these three
        // fields.
        runLua(RecorderLua + R"(
function Install()
    calls = {}
    for _, field in ipairs({'onUnjustifiedPointsChange', 'onMarketLeave', 'onResourcesBalanceChange'}) do
        g_game[field] = Recorder(field)
    end
end
)");
    }

    static std::string luaString(const std::string& code)
    {
        g_lua.loadBuffer(code, "@session");
        g_lua.safeCall(0, 1);
        return g_lua.popString();
    }

};

// Runs the rows that messageRows() leaves out, against one game that stays up for all of them.
TEST_F(EventSessionTest, RowsOfARunningGame)
{
    for (const auto& catalogue : eventcatalogue::catalogues()) {
        for (const auto& row : catalogue) {
            if (!row.script && std::string(row.field) != "onUnjustifiedPointsChange") continue;
            for (const int feature : row.features) g_game.enableFeature(feature);
            runLua("Install()");
            if (row.script)
                runLua(row.body);
            else
                session->receiveRunning(storemarket::bytes(row.body));
            EXPECT_EQ(luaString(std::string("return Check('") + row.field + "'" + (*row.kinds ? ", " : "") +
                                row.kinds + ")"),
                      "")
                << row.field << ": " << row.body;
        }
    }
    // What the calls leave behind: the leave request sent, the balance stored.
    EXPECT_EQ(m_protocol->lines(), std::vector<std::string>{"sendMarketLeave()"});
    // Read through the C++ getter, so it shows the value the player keeps and not only the event:
    // resource 1 has to stand at 9.
    EXPECT_EQ(g_game.getLocalPlayer()->getResourceBalance(1), 9u);
}

} // namespace
