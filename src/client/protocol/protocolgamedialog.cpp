/*
 * Turns server messages into calls: Lua events on g_game for inspection, text editing, quests and
 * modal dialogs, and process methods of the game object for the outfit window and VIP changes.
 * Fields are read one after another from the message, with the client version and feature flags
 * deciding which of them are on the wire. Nothing marks where a field starts, so even a value
 * nobody uses has to be read, and a read that is added, dropped or moved shifts whatever follows
 * it. Results are held in locals, and no handler keeps state for the next message.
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
#include "client/world/localplayer.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/net/inputmessage.h"
#include "framework/net/wirereaders.h"

// The messages that open dialogs and fill the inspection, outfit, quest and VIP windows.

namespace {

// From here the edit text message carries a whole item where it used to carry a bare u16 id.
constexpr uint16_t EditTextItemVersion = 1010;
// From here the outfit window's lists carry modes and counts are u16.
constexpr uint16_t OutfitModesVersion = 1281;
constexpr uint16_t EditTextSkipVersion = 1281;
constexpr uint16_t QuestLineIdVersion = 1200;
constexpr uint16_t QuestTrackerIdVersion = 1410;
// Up to here the modal dialog's button ids come in the other order.
constexpr uint16_t LastButtonsInOrderVersion = 970;

constexpr uint8_t InspectCharacter = 1;
constexpr uint8_t QuestTrackerUpdate = 0;
constexpr uint8_t QuestTrackerList = 1;
// An entry of the outfit window in this mode is followed by a u32.
constexpr uint8_t OutfitModeWithValue = 1;
constexpr uint32_t VipOnline = 1;
constexpr uint32_t VipOffline = 0;

// Serves the outfit and mount lists. The familiar list and the four extension lists have counts of
// a fixed width and don't go through here.
uint16_t readOutfitWindowCount(const InputMessagePtr& msg)
{
    return ProtocolGame::clientVersion() >= OutfitModesVersion ? msg->getU16() : msg->getU8();
}

// Older clients get mode 0 without a byte being read. The u32 behind mode 1 is dropped, but it has
// to be consumed or the next entry would start four bytes early.
uint8_t readOutfitWindowMode(const InputMessagePtr& msg)
{
    if (ProtocolGame::clientVersion() < OutfitModesVersion) return 0;
    const uint8_t mode = msg->getU8();
    if (mode == OutfitModeWithValue) msg->getU32();
    return mode;
}

// The two reads may share one braced initializer because its elements are evaluated left to right:
// the id, then the name.
OutfitWindowList readOutfitWindowList(const InputMessagePtr& msg)
{
    return wire::readList(*msg, msg->getU8(), 0, [&msg] {
        const uint16_t id = msg->getU16();
        return OutfitWindowList::value_type{id, msg->getString()};
    });
}

// Buttons and choices: text first on the wire, id first in the entry.
std::vector<ModalDialogChoice> readModalDialogChoices(const InputMessagePtr& msg)
{
    return wire::readList(*msg, msg->getU8(), 0, [&msg] {
        // Read into a local first: inside the braces the id byte would be taken before the text,
        // against the wire order.
        std::string text = msg->getString();
        return ModalDialogChoice{msg->getU8(), std::move(text)};
    });
}

} // namespace

// Kind, type and creature id are common to both forms. Kind 1 goes on as a character inspection,
// and any other value is read as an item.
void ProtocolGame::parseInspection(const InputMessagePtr& msg)
{
    const uint8_t kind = msg->getU8();
    const uint8_t inspectionType = msg->getU8();
    const uint32_t creatureId = msg->getU32();
    if (kind == InspectCharacter) {
        // The item count comes before the character data, so it is read here and passed down to
        // getCharacterInspection.
        const uint8_t itemCount = msg->getU8();
        const CharacterInspection inspection = getCharacterInspection(msg, itemCount, creatureId);
        g_lua.callGlobalField("g_game", "onParseCharacterInspection", inspection);
        return;
    }
    ItemInspection inspection;
    inspection.inspectionType = inspectionType;
    inspection.creatureId = creatureId;
    msg->getU8();
    inspection.name = msg->getString();
    inspection.item = getItem(msg);
    inspection.imbuements = wire::readCountedValues<uint8_t, uint16_t>(*msg);
    inspection.descriptions = getInspectionDescriptions(msg, msg->getU8());
    g_lua.callGlobalField("g_game", "onParseItemDetail", inspection);
}

void ProtocolGame::parseInspectionState(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t state = msg->getU8();
    g_lua.callGlobalField("g_game", "onInspectionState", id, state);
}

// Versions and features change the layout in three places, yet the event keeps the same six
// arguments, with an empty third text when the title feature is off.
void ProtocolGame::parseEditText(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    uint16_t itemId;
    if (clientVersion() >= EditTextItemVersion || g_game.getFeature(Qel::GameItemShaders))
        itemId = getItem(msg)->getId();
    else
        itemId = msg->getU16();
    const uint16_t number = msg->getU16();
    const std::string first = msg->getString();
    const std::string second = msg->getString();
    if (clientVersion() >= EditTextSkipVersion) msg->getU8();
    const std::string third = g_game.getFeature(Qel::GameEditTextTitle) ? msg->getString() : std::string();
    g_lua.callGlobalField("g_game", "onEditText", id, itemId, number, first, second, third);
}

// On the wire the byte comes before the id; the event passes the id first.
void ProtocolGame::parseEditList(const InputMessagePtr& msg)
{
    const uint8_t value = msg->getU8();
    const uint32_t id = msg->getU32();
    const std::string text = msg->getString();
    g_lua.callGlobalField("g_game", "onEditList", id, value, text);
}

// Reads the current outfit, then the lists of outfits, mounts, familiars and extensions in that
// wire order. A list whose feature is off consumes no bytes and stays empty, except outfits, which
// fall back to an id range.
void ProtocolGame::parseOpenOutfitWindow(const InputMessagePtr& msg)
{
    const bool modes = clientVersion() >= OutfitModesVersion;
    const Outfit current = getOutfit(msg, true);
    if (modes) {
        // getOutfit reads these four bytes only after a mount.
        if (current.mount == 0) msg->getU32();
        msg->getU16();
    }

    OutfitWindowOutfits outfits;
    if (g_game.getFeature(Qel::GameOutfitList)) {
        const uint16_t count = readOutfitWindowCount(msg);
        for (int i = 0; i < count; ++i) {
            const uint16_t id = msg->getU16();
            // The name gets its own statement because the order in which function arguments are
            // evaluated is unspecified. With a single read left inside emplace_back, the wire
            // order holds.
            std::string name = msg->getString();
            const uint8_t addons = msg->getU8();
            outfits.emplace_back(id, std::move(name), addons, readOutfitWindowMode(msg));
        }
    } else {
        const bool wide = g_game.getFeature(Qel::GameLookTypeU16);
        const int first = wide ? msg->getU16() : msg->getU8();
        const int last = wide ? msg->getU16() : msg->getU8();
        // The range includes both ends: 128 and 134 give seven outfits without names, addons or
        // modes, and a last id below the first gives none. The int counter matters, since a u16
        // one would wrap after 65535 and never pass a last id of 65535.
        for (int id = first; id <= last; ++id) outfits.emplace_back(static_cast<uint16_t>(id), std::string(), 0, 0);
    }

    OutfitWindowMounts mounts;
    if (g_game.getFeature(Qel::GamePlayerMounts)) {
        const uint16_t count = readOutfitWindowCount(msg);
        for (int i = 0; i < count; ++i) {
            const uint16_t id = msg->getU16();
            std::string name = msg->getString();
            mounts.emplace_back(id, std::move(name), readOutfitWindowMode(msg));
        }
    }

    OutfitWindowList familiars;
    if (g_game.getFeature(Qel::GameFamiliars)) {
        // Here the count is u16 and the mode byte is read at any client version; the mode isn't
        // kept in the entry.
        const uint16_t count = msg->getU16();
        for (int i = 0; i < count; ++i) {
            const uint16_t id = msg->getU16();
            familiars.emplace_back(id, msg->getString());
            if (msg->getU8() == OutfitModeWithValue) msg->getU32();
        }
    }

    if (modes)
        for (int i = 0; i < 3; ++i) msg->getU8();

    OutfitWindowList wings, auras, effects, shaders;
    if (g_game.getFeature(Qel::GameOutfitExtension)) {
        // The four lists share one layout, so the order of these lines alone decides which list is
        // which.
        wings = readOutfitWindowList(msg);
        auras = readOutfitWindowList(msg);
        effects = readOutfitWindowList(msg);
        shaders = readOutfitWindowList(msg);
    }
    g_game.processOpenOutfitWindow(current, outfits, mounts, familiars, wings, auras, effects, shaders);
}

void ProtocolGame::parseExivaOptions(const InputMessagePtr& msg)
{
    bool flags[6];
    for (bool& flag : flags) flag = msg->getU8() != 0;
    // Separate statements fix the order of the four lists; as arguments of the call below they
    // could be read in any order.
    const auto first = wire::readCountedValues<uint16_t, std::string>(*msg);
    const auto second = wire::readCountedValues<uint16_t, std::string>(*msg);
    const auto third = wire::readCountedValues<uint16_t, std::string>(*msg);
    const auto fourth = wire::readCountedValues<uint16_t, std::string>(*msg);
    g_lua.callGlobalField("g_game", "onReceiveExivaOptions", flags[0], flags[1], flags[2], flags[3], flags[4], flags[5],
                          first, second, third, fourth);
}

void ProtocolGame::parseQuestLog(const InputMessagePtr& msg)
{
    std::vector<QuestLogEntry> quests;
    const uint16_t count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        const uint16_t id = msg->getU16();
        std::string name = msg->getString();
        quests.emplace_back(id, std::move(name), msg->getU8() != 0);
    }
    g_lua.callGlobalField("g_game", "onQuestLog", quests);
}

// The id leads each entry on the wire but goes last into the record, and is 0 before version 1200.
void ProtocolGame::parseQuestLine(const InputMessagePtr& msg)
{
    const uint16_t questId = msg->getU16();
    std::vector<QuestLineEntry> entries;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        const uint16_t id = clientVersion() >= QuestLineIdVersion ? msg->getU16() : 0;
        std::string first = msg->getString();
        entries.emplace_back(std::move(first), msg->getString(), id);
    }
    g_lua.callGlobalField("g_game", "onQuestLine", questId, entries);
}

// A kind other than 0 or 1 reads nothing more and raises no event.
void ProtocolGame::parseQuestTracker(const InputMessagePtr& msg)
{
    const bool ids = clientVersion() >= QuestTrackerIdVersion;
    const uint8_t kind = msg->getU8();
    if (kind == QuestTrackerUpdate) {
        // In an update the newer id is first on the wire, while in a list entry it is second.
        // Older clients get 0 for it in both.
        const uint16_t first = ids ? msg->getU16() : 0;
        const uint16_t second = msg->getU16();
        const std::string text = ids ? msg->getString() : std::string();
        const std::string secondText = msg->getString();
        const std::string thirdText = msg->getString();
        g_lua.callGlobalField("g_game", "onUpdateQuestTracker", first, second, text, secondText, thirdText);
    } else if (kind == QuestTrackerList) {
        const uint8_t value = msg->getU8();
        std::vector<QuestTrackerEntry> entries;
        const uint8_t count = msg->getU8();
        for (int i = 0; i < count; ++i) {
            // A wire pair of 500 and 12 becomes an entry that starts with 12, 500; without the
            // newer id it starts with 0, 500.
            const uint16_t first = msg->getU16();
            const uint16_t second = ids ? msg->getU16() : 0;
            std::string text = msg->getString();
            std::string secondText = msg->getString();
            // Both events carry the newer id first.
            entries.emplace_back(second, first, std::move(text), std::move(secondText), msg->getString());
        }
        g_lua.callGlobalField("g_game", "onQuestTracker", value, entries);
    }
}

void ProtocolGame::parseVipAdd(const InputMessagePtr& msg)
{
    const uint32_t playerId = msg->getU32();
    const std::string name = g_game.formatCreatureName(msg->getString());
    std::string description;
    uint32_t iconId = 0;
    bool notifyLogin = false;
    // Without the details feature these fields are not on the wire, and the empty text, icon 0 and
    // false go on to processVipAdd. The status byte follows in either case.
    if (g_game.getFeature(Qel::GameVipDetails)) {
        description = msg->getString();
        iconId = msg->getU32();
        notifyLogin = msg->getU8() != 0;
    }
    const uint8_t status = msg->getU8();
    std::vector<uint8_t> groups;
    if (g_game.getFeature(Qel::GameVipGroups)) {
        groups = wire::readCountedValues<uint8_t, uint8_t>(*msg);
    }
    g_game.processVipAdd(playerId, name, status, description, iconId, notifyLogin, groups);
}

void ProtocolGame::parseVipState(const InputMessagePtr& msg)
{
    const uint32_t playerId = msg->getU32();
    // Without the login-pending feature the message has no status byte, and its arrival alone
    // means the player is online. The offline counterpart is in parseVipGroupData.
    const uint32_t status = g_game.getFeature(Qel::GameLoginPending) ? msg->getU8() : VipOnline;
    g_game.processVipStateChange(playerId, status);
}

void ProtocolGame::parseVipGroupData(const InputMessagePtr& msg)
{
    // The feature decides what this message is: without VIP groups it holds just the id of a
    // player who went offline.
    if (!g_game.getFeature(Qel::GameVipGroups)) {
        g_game.processVipStateChange(msg->getU32(), VipOffline);
        return;
    }
    std::vector<VipGroupEntry> groups;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        const uint8_t id = msg->getU8();
        std::string name = msg->getString();
        groups.emplace_back(id, std::move(name), msg->getU8() != 0);
    }
    // This byte follows the whole list, so it can be read only after the last group.
    const uint8_t value = msg->getU8();
    g_lua.callGlobalField("g_game", "onVipGroupChange", groups, value);
}

void ProtocolGame::parseModalDialog(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const std::string title = msg->getString();
    const std::string message = msg->getString();
    const auto buttons = readModalDialogChoices(msg);
    const auto choices = readModalDialogChoices(msg);
    uint8_t buttonA = msg->getU8();
    uint8_t buttonB = msg->getU8();
    // Wire bytes 5 and 7 give buttonA 7 and buttonB 5 from version 971 on, but 5 and 7 up to 970.
    if (clientVersion() > LastButtonsInOrderVersion) std::swap(buttonA, buttonB);
    const bool flag = msg->getU8() != 0;
    g_lua.callGlobalField("g_game", "onModalDialog", id, title, message, buttons, buttonA, buttonB, choices, flag);
}

void ProtocolGame::parseOfflineTrainingDialog(const InputMessagePtr&)
{
    // The message has no fields to read. The callback is a field of the local player, not of
    // g_game, and nothing happens while there is no player.
    if (const auto& player = g_game.getLocalPlayer()) player->callLuaField("onMultiOfflineTrainingDialog");
}

void ProtocolGame::parseTutorialHint(const InputMessagePtr& msg)
{
    g_lua.callGlobalField("g_game", "onTutorialHint", msg->getU8());
}
