/*
 * Turns the messages about containers, inventory, trades, item texts, quick loot and the stash
 * into items and tuples, and passes them to g_game, a container, the local player or a Lua
 * callback. Handlers read their fields strictly in wire order, and client version and feature
 * flags decide which fields are present, so a skipped or extra read would shift everything after
 * it. The add, update and remove handlers finish reading before they look the container up, so an
 * unknown id drops the change without leaving bytes behind.
 */
#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/protocol/protocolgame.h"
#include "client/world/container.h"
#include "client/world/item.h"
#include "client/world/localplayer.h"
#include "framework/core/logger.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/net/inputmessage.h"
#include "framework/net/wirereaders.h"
#include "framework/stdext/exception.h"

namespace {

// Upper limit for the u16 entry count of the player inventory message. Exactly 10000 is still
// accepted, because only larger counts are refused.
constexpr uint16_t MaxInventoryEntries = 10000;

// Below 0x40 the byte is the count; below 0x80 it is the high byte of two; above, three more
// bytes follow in big-endian order.
uint32_t getVariableCount(const InputMessagePtr& msg)
{
    const uint8_t first = msg->getU8();
    if (first < 0x40) return first;
    // The two-byte form keeps six bits of the first byte: 0x41 0x05 gives 1 * 256 + 5 = 261, and
    // the largest value is 0x7F 0xFF, or 16383.
    if (first < 0x80) return (first - 0x40u) * 256u + msg->getU8();
    // The first byte only selects this form and adds nothing to the value: after it, 01 02 03
    // gives 0x010203, or 66051. Three bytes cannot overflow the 32-bit result.
    uint32_t count = 0;
    for (int i = 0; i < 3; ++i) count = count << 8 | msg->getU8();
    return count;
}

// A second or third trade number of all ones means none.
uint32_t orNone(uint32_t value)
{
    return value == 0xFFFFFFFF ? 0 : value;
}

ItemPtr itemWithCount(uint16_t id, int count)
{
    const ItemPtr item = Item::create(id);
    item->setCount(count);
    return item;
}

std::vector<ItemPtr> readItems(const InputMessagePtr& msg, uint32_t count)
{
    // The count comes from the caller because its place and width belong to the message. The 2
    // covers the u16 id that starts an item; getItem decides how much more follows.
    return wire::readList(*msg, count, 2, [&msg] { return ProtocolGame::getItem(msg); });
}

} // namespace

// Reads the full state of an opened container and hands it over in one call. Several fields are
// read only to move past them, since later fields depend on the cursor being in the right place.
void ProtocolGame::parseOpenContainer(const InputMessagePtr& msg)
{
    const uint8_t containerId = msg->getU8();
    const ItemPtr containerItem = getItem(msg);
    const std::string name = msg->getString();
    const uint8_t capacity = msg->getU8();
    const bool hasParent = msg->getU8() != 0;
    if (clientVersion() >= 1281) msg->getU8();
    // These values stand when the pagination feature is off and the message carries none of the
    // four fields: unlocked, without pages, size 0, starting at index 0.
    bool unlocked = true;
    bool hasPages = false;
    uint16_t size = 0;
    uint16_t firstIndex = 0;
    if (g_game.getFeature(Qel::GameContainerPagination)) {
        unlocked = msg->getU8() != 0;
        hasPages = msg->getU8() != 0;
        size = msg->getU16();
        firstIndex = msg->getU16();
    }
    const std::vector<ItemPtr> items = readItems(msg, msg->getU8());
    // The category block follows the items and is not kept. Each category is a byte and a text, so
    // its length varies and it has to be walked entry by entry.
    if (g_game.getFeature(Qel::GameContainerCategories)) {
        msg->getU8();
        const uint8_t categories = msg->getU8();
        for (int i = 0; i < categories; ++i) {
            msg->getU8();
            msg->getString();
        }
    }
    if (clientVersion() >= 1340) {
        msg->getU8();
        msg->getU8();
    }
    g_game.processOpenContainer(containerId, containerItem, name, capacity, hasParent, items, unlocked, hasPages, size,
                                firstIndex);
}

void ProtocolGame::parseCloseContainer(const InputMessagePtr& msg)
{
    const ContainerPtr container = g_game.takeContainer(msg->getU8());
    if (!container) return;
    // The flag is set before the script runs, so an onClose handler already sees the container as
    // closed.
    container->setClosed(true);
    container->callLuaField("onClose");
}

void ProtocolGame::parseContainerAddItem(const InputMessagePtr& msg)
{
    const uint8_t containerId = msg->getU8();
    // Without pagination the message has no slot field at all, unlike the update and remove
    // messages, which then send one byte. Slot 0 is used in that case.
    const uint16_t slot = g_game.getFeature(Qel::GameContainerPagination) ? msg->getU16() : 0;
    const ItemPtr item = getItem(msg);
    if (const ContainerPtr container = g_game.getContainer(containerId)) container->addItemAt(item, slot);
}

void ProtocolGame::parseContainerUpdateItem(const InputMessagePtr& msg)
{
    const uint8_t containerId = msg->getU8();
    const uint16_t slot = g_game.getFeature(Qel::GameContainerPagination) ? msg->getU16() : msg->getU8();
    const ItemPtr item = getItem(msg);
    if (const ContainerPtr container = g_game.getContainer(containerId)) container->updateItemAt(slot, item);
}

// With pagination the message can also bring an item to pass along with the removal. Without it,
// lastItem stays null and only the slot is given.
void ProtocolGame::parseContainerRemoveItem(const InputMessagePtr& msg)
{
    const uint8_t containerId = msg->getU8();
    uint16_t slot = 0;
    ItemPtr lastItem;
    if (g_game.getFeature(Qel::GameContainerPagination)) {
        slot = msg->getU16();
        // The id is read here because 0 means that no item follows. Once consumed, it must be
        // passed to getItem, which would otherwise take the next two bytes for the id.
        if (const uint16_t lastId = msg->getU16(); lastId != 0) lastItem = getItem(msg, lastId);
    } else {
        slot = msg->getU8();
    }
    if (const ContainerPtr container = g_game.getContainer(containerId)) container->removeItemAt(slot, lastItem);
}

void ProtocolGame::parseAddInventoryItem(const InputMessagePtr& msg)
{
    // The slot is read into a local first because C++ does not fix the order in which function
    // arguments are evaluated. Two reads inside the call could swap slot and item.
    const uint8_t slot = msg->getU8();
    g_game.processInventoryChange(slot, getItem(msg));
}

void ProtocolGame::parseRemoveInventoryItem(const InputMessagePtr& msg)
{
    // A null item tells g_game that the slot is now empty, so adding and removing share one path.
    g_game.processInventoryChange(msg->getU8(), nullptr);
}

void ProtocolGame::parseOpenNpcTrade(const InputMessagePtr& msg)
{
    if (g_game.getFeature(Qel::GameNpcNameInTrade)) msg->getString();
    if (clientVersion() >= 1281) {
        msg->getU16();
        msg->getString();
    }
    const uint16_t count = clientVersion() >= 900 ? msg->getU16() : msg->getU8();
    // id, count, an empty text and three numbers.
    const auto entries = wire::readList(*msg, count, 17, [&msg] {
        const uint16_t id = msg->getU16();
        const uint8_t countOrSubType = msg->getU8();
        std::string text = msg->getString();
        // The first number is passed on as read; only the other two go through orNone and turn
        // 0xFFFFFFFF into 0.
        const uint32_t first = msg->getU32();
        const uint32_t second = orNone(msg->getU32());
        const uint32_t third = orNone(msg->getU32());
        return std::tuple<ItemPtr, std::string, uint32_t, uint32_t, uint32_t>{itemWithCount(id, countOrSubType),
                                                                              std::move(text), first, second, third};
    });
    g_lua.callGlobalField("g_game", "onOpenNpcTrade", entries);
}

void ProtocolGame::parsePlayerGoods(const InputMessagePtr& msg)
{
    // From 1281 on the message no longer carries the money, so the total comes from the local
    // player, or stays 0 if there is none. Reading it from the wire there would consume the goods
    // count.
    uint64_t money = 0;
    if (clientVersion() < 1281)
        money = g_game.getFeature(Qel::GameNpcTradeMoneyU64) ? msg->getU64() : msg->getU32();
    else if (m_localPlayer)
        money = m_localPlayer->getTotalMoney();
    const uint16_t count = clientVersion() >= 1334 ? msg->getU16() : msg->getU8();
    const bool wideCount = g_game.getFeature(Qel::GameNpcTradeAmountU16);
    // An entry is a u16 id plus an amount of two bytes or one, hence 4 or 3 bytes.
    const auto entries = wire::readList(*msg, count, wideCount ? 4 : 3, [&msg, wideCount] {
        const ItemPtr item = Item::create(msg->getU16());
        return std::tuple<ItemPtr, uint16_t>{item, wideCount ? msg->getU16() : msg->getU8()};
    });
    g_lua.callGlobalField("g_game", "onPlayerGoods", money, entries);
}

void ProtocolGame::parseCloseNpcTrade(const InputMessagePtr&)
{
    g_lua.callGlobalField("g_game", "onCloseNpcTrade");
}

// Shared by both sides of a player trade, whose messages have the same layout. It returns the
// formatted name and replaces the contents of items; the name has to be read first because it
// precedes the item count.
std::string ProtocolGame::readTradeItems(const InputMessagePtr& msg, std::vector<ItemPtr>& items)
{
    std::string name = g_game.formatCreatureName(msg->getString());
    items = readItems(msg, msg->getU8());
    return name;
}

void ProtocolGame::parseOwnTrade(const InputMessagePtr& msg)
{
    std::vector<ItemPtr> items;
    const std::string name = readTradeItems(msg, items);
    g_lua.callGlobalField("g_game", "onOwnTrade", name, items);
}

void ProtocolGame::parseCounterTrade(const InputMessagePtr& msg)
{
    std::vector<ItemPtr> items;
    const std::string name = readTradeItems(msg, items);
    g_lua.callGlobalField("g_game", "onCounterTrade", name, items);
}

void ProtocolGame::parseCloseTrade(const InputMessagePtr&)
{
    g_lua.callGlobalField("g_game", "onCloseTrade");
}

void ProtocolGame::parseItemInfo(const InputMessagePtr& msg)
{
    // Each entry is an id, a count of one or two bytes depending on GameCountU16, and a text. The
    // list count is a single byte.
    const auto entries = wire::readList(*msg, msg->getU8(), 0, [&msg] {
        const uint16_t id = msg->getU16();
        const uint16_t countOrSubType = g_game.getFeature(Qel::GameCountU16) ? msg->getU16() : msg->getU8();
        const ItemPtr item = itemWithCount(id, countOrSubType);
        return std::tuple<ItemPtr, std::string>{item, msg->getString()};
    });
    g_lua.callGlobalField("g_game", "onItemInfo", entries);
}

// Sums the entries per item and tier, then replaces the player's counts in one step. A count above
// the limit drops the whole message and leaves the previous counts untouched.
void ProtocolGame::parsePlayerInventory(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    if (count > MaxInventoryEntries) {
        g_logger.warning("[game_actionBar][parsePlayerInventory]: inventory size {} exceeds maximum allowed {}", count,
                         MaxInventoryEntries);
        // The refused entries are no records of their own: they go with the rest of the message.
        msg->skipBytes(static_cast<uint16_t>(std::max(msg->getUnreadSize(), 0)));
        return;
    }
    const bool variableCounts = g_game.getProtocolVersion() >= 1500;
    // The smallest entry has an id of 2 bytes, a tier of 1 and a count of 1 in the variable form
    // or 2 in the fixed form, giving 4 or 5. The check comes before the loop so that an impossible
    // count is caught before entries are gathered.
    msg->checkCount(count, variableCounts ? 4 : 5);
    std::map<std::pair<uint16_t, uint8_t>, uint32_t> counts;
    for (int i = 0; i < count; ++i) {
        const uint16_t itemId = msg->getU16();
        const uint8_t tier = msg->getU8();
        const uint32_t amount = variableCounts ? getVariableCount(msg) : msg->getU16();
        // The tier is part of the key only for classified items. For others it is folded to 0, so
        // entries of one id with different tier bytes add up in one place. A new key starts at 0.
        uint32_t& sum = counts[{itemId, isClassifiedItem(itemId) ? tier : uint8_t{0}}];
        // Adds with a ceiling instead of wrapping. With a sum of 4294967290 there is room for 5,
        // so an amount of 10 gives 4294967295.
        sum = amount > 0xFFFFFFFF - sum ? 0xFFFFFFFF : sum + amount;
    }
    const auto& player = g_game.getLocalPlayer();
    if (!player) return;
    // The counts are stored before Lua is called, so the script can read the new values from the
    // player.
    player->setInventoryItemCounts(std::move(counts));
    g_lua.callGlobalField("g_game", "updateInventoryItems");
}

void ProtocolGame::parseQuickLootContainers(const InputMessagePtr& msg)
{
    const bool flag = msg->getU8() != 0;
    const uint8_t count = msg->getU8();
    // Before 1332 an entry has only one id. The second is then 0, so Lua receives tuples of three
    // values from either layout.
    const bool secondId = clientVersion() >= 1332;
    const auto entries = wire::readList(*msg, count, 0, [&msg, secondId] {
        const uint8_t kind = msg->getU8();
        const uint16_t first = msg->getU16();
        const uint16_t second = secondId ? msg->getU16() : 0;
        return std::tuple<uint8_t, uint16_t, uint16_t>{kind, first, second};
    });
    g_lua.callGlobalField("g_game", "onQuickLootContainers", flag, entries);
}

void ProtocolGame::parseSupplyStash(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    // An entry takes 6 bytes: a u16 id, widened for the tuple, and a u32 number.
    const auto entries = wire::readList(*msg, count, 6, [&msg] {
        const uint16_t id = msg->getU16();
        return std::tuple<uint32_t, uint32_t>{id, msg->getU32()};
    });
    if (g_game.getProtocolVersion() < 1410) msg->getU16();
    g_lua.callGlobalField("g_game", "onSupplyStashEnter", entries);
}

// Moves the cursor past a counted list without keeping anything. Each entry is a u32, a byte and a
// kind byte that selects the layout of the rest, so a wrong width in one branch would misread the
// entries after it.
void ProtocolGame::skipItemList(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    const auto pair = [&msg] {
        msg->getU8();
        msg->getU8();
    };
    for (int i = 0; i < count; ++i) {
        msg->getU32();
        msg->getU8();
        switch (msg->getU8()) {
        case 0: {
            // The text decides whether the numbers further on exist. A non-empty one brings 4 + 8
            // bytes, and 8 more if the flag is set; an empty one brings none, though the flag and
            // the byte after it are still there.
            const bool named = !msg->getString().empty();
            const bool flag = msg->getU8() != 0;
            msg->getU8();
            if (named) {
                msg->getU32();
                msg->getU64();
                if (flag) msg->getU64();
            }
            break;
        }
        case 2:
            msg->getString();
            msg->getU32();
            if (msg->getU8() != 0) pair();
            break;
        case 3: {
            msg->getString();
            msg->getU32();
            // Kept in a local because the flag governs two separate places: the pair right after
            // it and one more byte at the end of the entry.
            const bool first = msg->getU8() != 0;
            if (first) pair();
            msg->getU32();
            msg->getString();
            msg->getU8();
            msg->getU64();
            if (msg->getU8() != 0) pair();
            if (first) msg->getU8();
            break;
        }
        case 4:
            msg->getString();
            msg->getU32();
            // Both outcomes carry data: a set flag is followed by 2 + 4 + 1 = 7 bytes, a clear one
            // by 4.
            if (msg->getU8() != 0) {
                pair();
                msg->getU32();
                msg->getU8();
            } else {
                msg->getU32();
            }
            break;
        default:
            break;
        }
    }
}
