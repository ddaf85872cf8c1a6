#pragma once

// Prey, reward, forge, imbuement, wheel and soulseal messages through the game protocol's
// receive loop, on the store fixture's recording g_game. Items reach the record as
// "item(id, count)"; "forgeData" and "forgeResultData" are recorded under their own names.
// Thing types: items 100 (plain), 200 (classified), 300 ("sword", market category 17), 301
// (market data, no name); creature outfit 5. Static-data races, in order: monsters 21 "Rat"
// (category 3, outfit 5), 7 "Bug" (category 60), 22 "Mimic" (none), 7 "Bug Twin" (none), 0
// (category 1), 70000 (category 1), 8 "Giant" (category 7000); boss 30 "King" (category 2).
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/world/item.h"
#include "framework/platform/tempdir.h"
#include "storemarketfixture.h"

namespace progression {

using storemarket::bytes;

// One message with the events it must raise, and the warnings or errors it must log, one a line, in
// order ("" for none; debug lines are not counted).
struct Case
{
    const char* name;
    uint16_t version;
    std::vector<int> features;
    std::string body;
    std::vector<std::string> events;
    std::string logged = "";
};

constexpr const char* Eof = "InputMessage eof reached";

// The outfit table as the recording shows it, with none of the outfit features on.
inline std::string outfit(int type = 0, int head = 0, int body = 0, int legs = 0, int feet = 0, int auxType = 0)
{
    return "{auxType=" + std::to_string(auxType) + ", body=" + std::to_string(body) +
           ", feet=" + std::to_string(feet) + ", head=" + std::to_string(head) + ", legs=" + std::to_string(legs) +
           ", type=" + std::to_string(type) + "}";
}

class ProgressionTest : public storemarket::StoreMarketTest
{
protected:
    static constexpr uint16_t MarketItem = 300;
    static constexpr uint16_t UnnamedMarketItem = 301;

    void SetUp() override
    {
        StoreMarketTest::SetUp();
        g_lua.bindClassMemberFunction<Item>("getId", &Item::getId);
        g_lua.bindClassMemberFunction<Item>("getCountOrSubType", &Item::getCountOrSubType);
        runLua(R"(
local record = getmetatable(g_game).__index
local function plain(value)
    if type(value) == 'userdata' then
        return 'item(' .. value:getId() .. ', ' .. value:getCountOrSubType() .. ')'
    end
    if type(value) ~= 'table' then return value end
    local copy = {}
    for k, v in pairs(value) do copy[k] = plain(v) end
    return copy
end
getmetatable(g_game).__index = function(self, key)
    local name = (key == 'forgeData' or key == 'forgeResultData') and 'on' .. key or key
    local handler = record(self, name)
    if not handler then return nil end
    return function(...)
        local count = select('#', ...)
        local args = { ... }
        for i = 1, count do args[i] = plain(args[i]) end
        handler(unpack(args, 1, count))
        if name ~= key then self.events[#self.events] = key .. self.events[#self.events]:sub(#name + 1) end
    end
end
)");
        ASSERT_TRUE(g_resources.addSearchPath(m_assets.path().string(), true));
        assets::AssetFiles files;
        files.appearances.emplace();
        for (const uint32_t id :
             {uint32_t{PlainItem}, uint32_t{ClassifiedItem}, uint32_t{MarketItem}, uint32_t{UnnamedMarketItem}})
            *files.appearances->add_object() = assets::appearance(id, 1, 1, 1, 1, {1});
        auto* objects = files.appearances->mutable_object();
        objects->Mutable(1)->mutable_flags()->mutable_upgradeclassification()->set_upgrade_classification(2);
        objects->Mutable(2)->set_name("sword");
        objects->Mutable(2)->mutable_flags()->mutable_market()->set_category(
            static_cast<lumora::protobuf::appearances::ITEM_CATEGORY>(17));
        objects->Mutable(3)->mutable_flags()->mutable_market()->set_category(
            static_cast<lumora::protobuf::appearances::ITEM_CATEGORY>(17));
        *files.appearances->add_outfit() = assets::appearance(5, 1, 1, 1, 1, {1});
        files.sheets = {{"sprite", "sheet-1.bmp.lzma", 1, 144, 0}};
        files.hash = std::string();
        files.staticData.emplace();
        const auto race = [&files](uint32_t id, const std::string& name, int category, bool boss = false) {
            auto* entry = boss ? files.staticData->add_bosses() : files.staticData->add_monsters();
            entry->set_raceid(id);
            entry->set_name(name);
            if (category >= 0) entry->set_category(static_cast<uint32_t>(category));
            return entry;
        };
        auto* rat = race(21, "Rat", 3);
        rat->mutable_outfit()->set_looktype(5);
        rat->mutable_outfit()->mutable_colors()->set_head(1);
        race(7, "Bug", 60);
        race(22, "Mimic", -1);
        race(7, "Bug Twin", -1);
        race(0, "Nobody", 1);
        race(70000, "Far", 1);
        race(8, "Giant", 7000);
        race(30, "King", 2, true);
        assets::writeAssetDirectory(m_assets / "progression", files);
        ASSERT_TRUE(g_things.loadAppearances("/progression/")) << log.all();
        ASSERT_TRUE(g_things.loadStaticData("/progression/")) << log.all();
    }

    void TearDown() override
    {
        ProtocolGame::setTaskBoardClock(nullptr);
        StoreMarketTest::TearDown();
    }

    void run(const Case& c)
    {
        version(c.version, c.features);
        clearEvents();
        log.restart();
        protocol->receive(bytes(c.body));
    }

    std::vector<std::string> problems() const
    {
        auto lines = log.messages(Fw::LogWarning);
        for (const auto& error : log.errors()) lines.push_back(error);
        return lines;
    }

    // Each case on a fresh session: its events in order and the one line it must log.
    void check(const std::vector<Case>& cases)
    {
        for (const auto& c : cases) {
            run(c);
            EXPECT_EQ(events(), c.events) << c.name;
            const auto lines = problems();
            std::vector<std::string> expected;
            for (std::size_t start = 0; start < c.logged.size();) {
                const std::size_t end = std::min(c.logged.find('\n', start), c.logged.size());
                expected.push_back(c.logged.substr(start, end - start));
                start = end + 1;
            }
            EXPECT_EQ(lines.size(), expected.size()) << c.name << log.all();
            for (std::size_t i = 0; i < std::min(lines.size(), expected.size()); ++i)
                EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << c.name << lines[i];
        }
    }

private:
    testing_fs::TempDir m_assets;
};

} // namespace progression
