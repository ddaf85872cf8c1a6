/*
 * Reads the hunting tracker messages and passes their contents to handlers on the Lua table
 * g_game. A parser takes its whole message into local records before it raises its event, so the
 * scripts do not see half-read data. Only the party analyzer keeps something between messages: the
 * time of its last event, which limits how often the scripts are called. skipItemCounts raises no
 * event and just moves past a list of counts.
 */
#include <string>
#include <utility>
#include <vector>

#include "client/appearance/outfit.h"
#include "client/game/game.h"
#include "client/luafunctions/clientrecords.h" // events push their records to Lua
#include "client/protocol/cyclopediarecords.h"
#include "client/protocol/protocolgame.h"
#include "client/world/item.h"
#include "framework/core/clock.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/net/inputmessage.h"

// The hunting trackers: kills, the party analyzer, imbuements, impacts, supplies and loot.

namespace {

// From here item counts carry tiers and 64-bit counts.
constexpr uint16_t TieredItemCountsVersion = 1281;
// The party analyzer's event comes at most this often.
constexpr int64_t PartyAnalyzerPeriod = 1000;

constexpr uint8_t ImpactWithValue = 1;
constexpr uint8_t ImpactWithText = 2;

} // namespace

void ProtocolGame::parseKillTracker(const InputMessagePtr& msg)
{
    const std::string name = msg->getString();
    const Outfit outfit = getOutfit(msg, false);
    std::vector<ItemPtr> items;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) items.push_back(getItem(msg));
    g_lua.callGlobalField("g_game", "onKillTracker", name, outfit, items);
}

void ProtocolGame::parsePartyAnalyzer(const InputMessagePtr& msg)
{
    const uint32_t first = msg->getU32();
    const uint32_t second = msg->getU32();
    const uint8_t value = msg->getU8();

    std::vector<PartyMemberData> members;
    const uint8_t memberCount = msg->getU8();
    for (int i = 0; i < memberCount; ++i) {
        PartyMemberData member;
        member.memberID = msg->getU32();
        member.highlight = msg->getU8();
        member.loot = msg->getU64();
        member.supply = msg->getU64();
        member.damage = msg->getU64();
        member.healing = msg->getU64();
        members.push_back(member);
    }
    std::vector<PartyMemberName> names;
    // Names are an optional second list, present when this flag is not 0. Scripts join them to the
    // members by memberID, as the two lists have separate counts.
    if (msg->getU8() != 0) {
        const uint8_t nameCount = msg->getU8();
        for (int i = 0; i < nameCount; ++i) {
            PartyMemberName name;
            name.memberID = msg->getU32();
            name.memberName = msg->getString();
            names.push_back(std::move(name));
        }
    }

    // The program clock: one value per loop turn, and what tests set. A state inside the window
    // is dropped once read.
    const int64_t now = g_clock.millis();
    // The time moves on only when an event goes out, so a steady stream cannot hold events back
    // for good. After an event at 5000, a state at 5900 is dropped and one at 6000 passes, because
    // 1000 is no longer below the period.
    if (now - m_partyAnalyzerTime < PartyAnalyzerPeriod) return;
    m_partyAnalyzerTime = now;
    g_lua.callGlobalField("g_game", "onPartyAnalyzer", first, second, value, members, names);
}

void ProtocolGame::parseImbuementTracker(const InputMessagePtr& msg)
{
    std::vector<ImbuementTrackerItem> items;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        ImbuementTrackerItem tracked;
        tracked.slot = msg->getU8();
        tracked.item = getItem(msg);
        tracked.totalSlots = msg->getU8();
        for (int index = 0; index < tracked.totalSlots; ++index) {
            // An empty slot is a lone 0 byte. The index still advances, so an id is the slot's
            // position: flags 0, 1, 0 give a single entry with key 1.
            if (msg->getU8() == 0) continue;
            ImbuementTrackerSlot slot;
            slot.id = static_cast<uint8_t>(index);
            slot.name = msg->getString();
            slot.iconId = msg->getU16();
            slot.duration = msg->getU32();
            slot.state = msg->getU8() != 0;
            tracked.slots.emplace(slot.id, std::move(slot));
        }
        items.push_back(std::move(tracked));
    }
    g_lua.callGlobalField("g_game", "onUpdateImbuementTracker", items);
}

void ProtocolGame::parseImpactTracker(const InputMessagePtr& msg)
{
    const uint8_t kind = msg->getU8();
    const uint32_t number = msg->getU32();
    uint8_t value = 0;
    std::string text;
    // Kind 2 carries the byte and then the text, kind 1 the byte alone, and other kinds neither.
    // What is not sent reaches the scripts as 0 or an empty text.
    if (kind == ImpactWithValue || kind == ImpactWithText) value = msg->getU8();
    if (kind == ImpactWithText) text = msg->getString();
    g_lua.callGlobalField("g_game", "onImpactTracker", kind, number, value, text);
}

// Consumes the list so that the caller can read what comes after it. An entry takes 6 bytes in the
// old form and 10 or 11 in the tiered one.
void ProtocolGame::skipItemCounts(const InputMessagePtr& msg)
{
    const bool tiered = clientVersion() >= TieredItemCountsVersion;
    const uint16_t count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        const uint16_t itemId = msg->getU16();
        if (!tiered) {
            msg->getU32();
            continue;
        }
        // The message does not say whether a tier byte follows; that depends on the item's
        // classification, so an item is created just to ask for it. A wrong answer would shift the
        // entries behind it by a byte.
        if (Item::create(itemId)->getClassification() > 0) msg->getU8();
        msg->getU64();
    }
}

void ProtocolGame::parseSupplyTracker(const InputMessagePtr& msg)
{
    g_lua.callGlobalField("g_game", "onSupplyTracker", msg->getU16());
}

void ProtocolGame::parseLootStats(const InputMessagePtr& msg)
{
    // The item and the text are read into locals first, since two reads among the call's arguments
    // could run in either order.
    const ItemPtr item = getItem(msg);
    const std::string text = msg->getString();
    g_lua.callGlobalField("g_game", "onLootStats", item, text);
}
