// The g_game events as scripts receive them: every catalogue row through the game protocol's
// own dispatcher, with handlers that record select('#', ...) and each argument.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/progressionfixture.h"
#include "framework/core/clock.h"
#include "support/eventcatalogue.h"

namespace {

using eventcatalogue::Row;

// A record after the one under test: read as its own only when the first ended where its layout does.
const std::string Follower = " DC 05";

class EventCatalogueTest : public progression::ProgressionTest
{
protected:
    void SetUp() override
    {
        ProgressionTest::SetUp();
        runLua(eventcatalogue::KindsLua);
        std::string fields = "Fields = {";
        for (const auto& catalogue : eventcatalogue::fieldsByCatalogue())
            for (const char* field : catalogue) fields += std::string("'") + field + "', ";
        runLua(fields + "'onTutorialHint'}\n" + R"(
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
-- A g_game of handlers only; the follower's handler always records.
function Install(mode, without)
    calls = {}
    g_game = {}
    for _, field in ipairs(Fields) do
        if field ~= without then g_game[field] = Recorder(field, mode) end
    end
    g_game.onTutorialHint = Recorder('onTutorialHint')
end
function Count(field)
    local count = 0
    for _, call in ipairs(calls) do if call.field == field then count = count + 1 end end
    return count
end
)");
    }

    // The row's message on a fresh session, seconds of the program clock after the last.
    void receive(const Row& row, const std::string& mode = "", const std::string& without = "")
    {
        // A player of its own: balances and levels of an earlier run would hide a change.
        player = std::make_shared<LocalPlayer>();
        version(row.version, row.features);
        g_clock.set((g_clock.millis() + 5000) * 1000);
        install(mode, without);
        log.restart();
        protocol->receive(storemarket::bytes(row.body + (row.followed ? Follower : "")));
    }

    static void install(const std::string& mode, const std::string& without = "")
    {
        g_lua.loadBuffer("Install(...)", "@catalogue");
        g_lua.pushString(mode);
        g_lua.pushString(without);
        g_lua.safeCall(2, 0);
    }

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
        if (row.followed) EXPECT_EQ(count("onTutorialHint"), 1) << describe(row) << ": not read to its end";
        EXPECT_TRUE(log.errors().empty()) << describe(row) << log.all();
    }
}

TEST_F(EventCatalogueTest, EveryFieldHasARow)
{
    const auto catalogues = eventcatalogue::catalogues();
    const auto& fields = eventcatalogue::fieldsByCatalogue();
    ASSERT_EQ(catalogues.size(), fields.size());
    std::vector<std::string> uncovered;
    std::vector<std::string> strays;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::set<std::string> rows;
        for (const auto& row : catalogues[i]) rows.insert(row.field);
        for (const char* field : fields[i])
            if (!rows.erase(field)) uncovered.push_back(field);
        strays.insert(strays.end(), rows.begin(), rows.end());
    }
    EXPECT_EQ(uncovered, std::vector<std::string>{});
    EXPECT_EQ(strays, std::vector<std::string>{}) << "rows in a catalogue that does not name their field";
}

TEST_F(EventCatalogueTest, HandlersNeverStopTheParse)
{
    for (const auto& row : messageRows()) {
        if (!row.followed) continue;
        receive(row);
        const int once = count(row.field);
        for (const std::string mode : {"fail", "results", "table"}) {
            receive(row, mode);
            EXPECT_EQ(count("onTutorialHint"), 1) << describe(row) << " with handlers of kind " << mode;
            EXPECT_EQ(count(row.field), mode == "table" ? 2 * once : once) << describe(row) << " " << mode;
        }
        receive(row, "", row.field);
        EXPECT_EQ(count("onTutorialHint"), 1) << describe(row) << " without its field";
        EXPECT_TRUE(log.errors().empty()) << describe(row) << log.all();
    }
}

} // namespace
