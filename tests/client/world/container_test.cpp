/*
 * Checks how a container, with or without pages, turns slot numbers into list, size and position
 * changes. Calls take absolute slots, from which the page's first index is subtracted; handlers
 * and item positions see the relative slot. Moves told by the items and events told by Lua
 * handlers land in one list, so their order against each other is checked too. Filling a page
 * empties that list, so a test sees just the events of its own calls.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/world/container.h"
#include "client/world/item.h"
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luatestfixture.h"
#include "support/logcapture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

std::vector<std::string> g_events;

// An item that reports its moves into the same list as the container's script events.
class RecordingItem : public Item
{
public:
    void onPositionChange(const Position& newPos, const Position& oldPos) override
    {
        // The z of a container position is the slot, so i2 arriving at slot 1 is written as "move
        // i2 1".
        g_events.push_back("move " + getTooltip() + " " + std::to_string(newPos.z));
        Item::onPositionChange(newPos, oldPos);
    }
};

class ContainerTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        g_events.clear();
        g_lua.registerClass<Container>();
        g_lua.registerClass<Item>();
        g_lua.registerClass<RecordingItem, Item>();
        g_lua.bindClassMemberFunction<Item>("getTooltip", &Item::getTooltip);
        g_lua.bindGlobalFunction("record", [](const std::string& event) { g_events.push_back(event); });
        // The handlers are assigned into the Container table, so the class has to be registered
        // before this chunk runs.
        run(R"(
function Container.onSizeChange(self, size) record('size ' .. size) end
function Container.onAddItem(self, slot, item) record('add ' .. slot .. ' ' .. item:getTooltip()) end
function Container.onUpdateItem(self, slot, item, old)
    record('update ' .. slot .. ' ' .. item:getTooltip() .. ' ' .. old:getTooltip())
end
function Container.onRemoveItem(self, slot, item) record('remove ' .. slot .. ' ' .. item:getTooltip()) end
)");
    }

    static ItemPtr item(const std::string& name)
    {
        auto made = std::make_shared<RecordingItem>();
        made->setTooltip(name);
        return made;
    }
    // A page holding items i0, i1, ... at their slot positions; the moves of the filling are forgotten.
    static ContainerPtr page(uint8_t capacity, bool hasPages, uint16_t size, uint16_t firstIndex, int items)
    {
        // The size counts the items of all pages and may exceed the held ones: page(20, true, 60,
        // 20, 20) holds the absolute slots 20 to 39 of 60.
        auto container =
            std::make_shared<Container>(3, capacity, "bag", nullptr, false, true, hasPages, size, firstIndex);
        std::vector<ItemPtr> list;
        for (int i = 0; i < items; ++i) list.push_back(item("i" + std::to_string(i)));
        container->addItems(list);
        g_events.clear();
        return container;
    }
    static std::vector<std::string> names(const ContainerPtr& container)
    {
        std::vector<std::string> out;
        for (const auto& held : container->getItems()) out.push_back(held->getTooltip());
        return out;
    }
    // Every held item stands at its list index of this container.
    static bool positionsMatchSlots(const ContainerPtr& container)
    {
        // The 3 is the first constructor argument used in page, and 0x40 is or-ed in, so the item
        // at index 2 must stand at (65535, 67, 2).
        for (int i = 0; i < container->getItemsCount(); ++i)
            if (container->getItem(i)->getPosition() != Position(65535, 3 | 0x40, i)) return false;
        return true;
    }
    // Spells out the moves of a run of items to consecutive slots: moves("i", 4, 19, 3) yields
    // "move i4 3" up to "move i19 18".
    static std::vector<std::string> moves(const std::string& prefix, int from, int to, int firstSlot)
    {
        std::vector<std::string> out;
        for (int i = from; i <= to; ++i)
            out.push_back("move " + prefix + std::to_string(i) + " " + std::to_string(firstSlot + i - from));
        return out;
    }
};

TEST_F(ContainerTest, AnItemForALaterPageOnlyGrowsTheSize)
{
    const auto container = page(20, true, 60, 20, 3);
    // Slot 45 is index 25 of a page that starts at 20 and ends at index 19, so the item is not
    // stored and no add event follows.
    container->addItemAt(item("far"), 45);
    // A relative slot equal to the capacity lies on the next page as well.
    container->addItemAt(item("next"), 40);

    EXPECT_THAT(g_events, ElementsAre("size 61", "size 62"));
    EXPECT_THAT(names(container), ElementsAre("i0", "i1", "i2"));
    EXPECT_EQ(container->getSize(), 62);
}

TEST_F(ContainerTest, AFullPageDropsItsLastItemForANewFirstOne)
{
    const auto container = page(20, true, 60, 20, 20);
    container->addItemAt(item("new"), 20);

    // The last item leaves before the new one is placed, so the list stays within its capacity of
    // 20. The size drops from 60 to 59 and then goes straight to 61, one more than at the start.
    std::vector<std::string> expected = {"size 59", "remove 19 i19", "move new 0"};
    const auto shifted = moves("i", 0, 18, 1);
    expected.insert(expected.end(), shifted.begin(), shifted.end());
    expected.insert(expected.end(), {"size 61", "add 0 new"});
    EXPECT_THAT(g_events, ElementsAreArray(expected));
    EXPECT_EQ(container->getSize(), 61);
    EXPECT_EQ(container->getItemsCount(), 20);
    EXPECT_EQ(container->getItem(0)->getTooltip(), "new");
    EXPECT_EQ(container->getItem(19)->getTooltip(), "i18");
    EXPECT_TRUE(positionsMatchSlots(container));
}

TEST_F(ContainerTest, RemovingFromAFullPagePullsUpTheNextPagesItem)
{
    const auto container = page(20, true, 60, 20, 20);
    // Slot 23 is index 3. The second argument is the item that fills the last slot of the page
    // once i3 is gone.
    container->removeItemAt(23, item("last"));

    // The removal of i3 is reported last, after i4 to i19 have moved down and the pulled-up item
    // has been added; the size passes through 61 before it settles at 59.
    std::vector<std::string> expected = moves("i", 4, 19, 3);
    expected.insert(expected.end(), {"move last 19", "size 61", "add 19 last", "size 59", "remove 3 i3"});
    EXPECT_THAT(g_events, ElementsAreArray(expected));
    EXPECT_EQ(container->getSize(), 59);
    EXPECT_EQ(container->getItem(19)->getTooltip(), "last");
    EXPECT_TRUE(positionsMatchSlots(container));
}

TEST_F(ContainerTest, RemovingPastTheListOfAPagedContainerShrinksTheSize)
{
    const auto container = page(20, true, 60, 20, 20);
    container->removeItemAt(45);
    EXPECT_THAT(g_events, ElementsAre("size 59"));
    EXPECT_EQ(container->getItemsCount(), 20);
}

TEST_F(ContainerTest, PlainRemovalMovesOnlyTheItemsBehind)
{
    const auto container = page(8, false, 4, 0, 4);
    container->removeItemAt(1);
    // When onRemoveItem runs, the items behind have moved up and the size is lowered; the slot it
    // gets is the one i1 had.
    EXPECT_THAT(g_events, ElementsAre("move i2 1", "move i3 2", "size 3", "remove 1 i1"));
    EXPECT_THAT(names(container), ElementsAre("i0", "i2", "i3"));
}

TEST_F(ContainerTest, UpdatesMoveOnlyAnItemOutOfPlace)
{
    const auto container = page(8, false, 3, 0, 3);
    // The same item in the same slot still raises the update event, with itself as the old item,
    // but gets no position change.
    container->updateItemAt(1, container->getItem(1));
    EXPECT_THAT(g_events, ElementsAre("update 1 i1 i1"));

    g_events.clear();
    container->updateItemAt(2, item("other"));
    EXPECT_THAT(g_events, ElementsAre("move other 2", "update 2 other i2"));
    EXPECT_THAT(names(container), ElementsAre("i0", "i1", "other"));
    EXPECT_EQ(container->getSize(), 3);
}

TEST_F(ContainerTest, RefusedSlotsLogAndChangeNothing)
{
    struct Case
    {
        const char* name;
        bool hasPages;
        void (*change)(Container&);
    };
    // Pages of capacity 4 starting at slot 10, holding i0 .. i2 (full pages hold i0 .. i3).
    const Case cases[] = {
        {"update before the page", false, [](Container& c) { c.updateItemAt(9, item("x")); }},
        {"update past the list", false, [](Container& c) { c.updateItemAt(13, item("x")); }},
        {"update past the list of a paged one", true, [](Container& c) { c.updateItemAt(13, item("x")); }},
        {"remove before the page", false, [](Container& c) { c.removeItemAt(9); }},
        {"remove before the page of a paged one", true, [](Container& c) { c.removeItemAt(9); }},
        {"remove past the list", false, [](Container& c) { c.removeItemAt(13); }},
        {"add before the page", false, [](Container& c) { c.addItemAt(item("x"), 9); }},
        {"add before the page of a paged one", true, [](Container& c) { c.addItemAt(item("x"), 9); }},
        {"add with a gap behind the list", false, [](Container& c) { c.addItemAt(item("x"), 14); }},
    };
    // Slot 9 would give index -1, slot 13 is index 3, the first free one, and adding at slot 14
    // would leave index 3 empty.
    for (const auto& c : cases) {
        const auto container = page(4, c.hasPages, 3, 10, 3);
        LogCapture log;
        c.change(*container);
        EXPECT_THAT(log.errors(), ElementsAre(::testing::HasSubstr("slot not found"))) << c.name;
        EXPECT_THAT(g_events, IsEmpty()) << c.name;
        EXPECT_THAT(names(container), ElementsAre("i0", "i1", "i2")) << c.name;
        EXPECT_EQ(container->getSize(), 3) << c.name;
    }
}

TEST_F(ContainerTest, AFullPageWithoutPagesRefusesTheSlotAtItsCapacity)
{
    const auto container = page(4, false, 4, 10, 4);
    LogCapture log;
    // Slot 14 is index 4, right behind the last item, so there is no gap; it is refused because it
    // equals the capacity. With pages the same index would only grow the size.
    container->addItemAt(item("x"), 14);
    EXPECT_THAT(log.errors(), ElementsAre(::testing::HasSubstr("slot not found")));
    EXPECT_THAT(g_events, IsEmpty());
    EXPECT_THAT(names(container), ElementsAre("i0", "i1", "i2", "i3"));
    EXPECT_EQ(container->getSize(), 4);
}

TEST_F(ContainerTest, SlotsAndItemsByIndex)
{
    const auto container = page(8, false, 2, 0, 2);
    EXPECT_EQ(container->getSlotPosition(5), Position(65535, 67, 5));
    EXPECT_EQ(container->getItem(1)->getTooltip(), "i1");
    EXPECT_FALSE(container->getItem(-1));
    EXPECT_FALSE(container->getItem(2));
}

} // namespace
