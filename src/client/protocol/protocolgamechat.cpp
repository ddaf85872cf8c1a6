/*
 * Reads the chat messages of the server and passes each result to a Lua callback on g_game. Talk
 * and text messages carry a server mode code that is first translated to a client mode; this mode
 * decides which fields stand before the text, so a mode in the wrong group makes the text
 * unreadable. Channel, rule violation and NPC window messages have simpler layouts, some of which
 * vary with version or feature. Text messages can also put numbers on the map.
 */
#include <array>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "client/game/game.h"
#include "client/map/map.h"
#include "client/protocol/protocolgame.h"
#include "client/world/animatedtext.h"
#include "framework/core/logger.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/net/inputmessage.h"
#include "framework/net/wirereaders.h"
#include "framework/stdext/exception.h"

namespace {

// Client modes of a talk message, by the field that follows the mode byte.
enum class TalkGroup
{
    // A map position follows, and Lua receives it.
    Position,
    Channel,
    Plain,
    // A u32 follows that is read and thrown away.
    Dropped,
    // It is not known what follows, so parseTalk cannot find the text and throws.
    Unknown
};

// Takes the translated client mode, not the code from the wire. A new talk mode has to be added
// here under the field it carries, or parseTalk rejects it.
TalkGroup talkGroup(uint8_t mode)
{
    switch (mode) {
    case 1:
    case 2:
    case 3:
    case 9:
    case 11:
    case 34:
    case 35:
    case 43:
    case 44:
    case 51:
    case 56:
        return TalkGroup::Position;
    case 6:
    case 7:
    case 8:
    case 13:
        return TalkGroup::Channel;
    case 4:
    case 5:
    case 10:
    case 12:
    case 14:
    case 48:
    case 49:
        return TalkGroup::Plain;
    case 47:
        return TalkGroup::Dropped;
    default:
        return TalkGroup::Unknown;
    }
}

void addNumber(const Position& position, const std::string& text, uint8_t color)
{
    g_map.addAnimatedText(std::make_shared<AnimatedText>(text, color), position);
}

// Handed to Lua for talk without a place. It holds the largest values of two 16-bit coordinates
// and an 8-bit floor.
const Position InvalidPosition{65535, 65535, 255};

struct NpcChatWindowButton
{
    // One byte on the wire, widened when the window is read.
    uint16_t id;
    std::string text;
};

struct NpcChatWindowData
{
    std::vector<uint32_t> npcIds;
    std::vector<NpcChatWindowButton> buttons;
};

// A button is a record the scripts read by name.
int push_luavalue(const NpcChatWindowButton& button)
{
    // The table stays on the Lua stack while a value is pushed above it; setField then finds the
    // table at -2 and takes the value off again. The leading :: is needed because the overloads in
    // this namespace hide the global ones for plain types.
    g_lua.createTable(0, 2);
    ::push_luavalue(button.id);
    g_lua.setField(-2, "id");
    ::push_luavalue(button.text);
    g_lua.setField(-2, "text");
    // One value, the table, is left on the stack.
    return 1;
}

// Builds the outer table in the same way; the button vector goes through the global overload for
// lists.
int push_luavalue(const NpcChatWindowData& data)
{
    g_lua.createTable(0, 2);
    ::push_luavalue(data.npcIds);
    g_lua.setField(-2, "npcIds");
    ::push_luavalue(data.buttons);
    g_lua.setField(-2, "buttons");
    return 1;
}

} // namespace

// The fields before the mode depend on features and version, the field after it on the mode. The
// text comes last, so it can be read only when all of them were consumed correctly.
void ProtocolGame::parseTalk(const InputMessagePtr& msg)
{
    uint32_t marker = 0;
    if (g_game.getFeature(Qel::GameMessageStatement)) marker = msg->getU32();
    const std::string name = g_game.formatCreatureName(msg->getString());
    // The extra byte needs both conditions: with a marker of 0 it is absent even on version 1281
    // and later. Without the feature the marker stays 0, so the byte is not read then either.
    if (marker != 0 && clientVersion() >= 1281) msg->getU8();
    uint16_t number = 0;
    if (g_game.getFeature(Qel::GameMessageLevel)) number = msg->getU16();
    const uint8_t code = msg->getU8();
    // The raw code is kept beside the translated mode so that the error can name what the server
    // sent.
    const uint8_t mode = translateMessageModeFromServer(code);

    uint16_t channelId = 0;
    Position position = InvalidPosition;
    switch (talkGroup(mode)) {
    case TalkGroup::Position:
        position = getPosition(msg);
        break;
    case TalkGroup::Channel:
        channelId = msg->getU16();
        break;
    case TalkGroup::Dropped:
        msg->getU32();
        break;
    case TalkGroup::Plain:
        break;
    case TalkGroup::Unknown:
        throw stdext::exception(fmt::format("ProtocolGame::parseTalk: unknown message mode {}", code));
    }
    const std::string text = msg->getString();
    g_lua.callGlobalField("g_game", "onTalk", name, number, mode, text, channelId, position);
}

void ProtocolGame::parseChannelList(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<std::tuple<uint16_t, std::string>> channels;
    for (int i = 0; i < count; ++i) {
        // Read in a statement of its own, since the order in which function arguments are
        // evaluated is not fixed and the id must come before the name.
        const uint16_t id = msg->getU16();
        channels.emplace_back(id, msg->getString());
    }
    g_lua.callGlobalField("g_game", "onChannelList", channels);
}

// The two lists of names that may follow a channel's name are not shown anywhere.
std::pair<uint16_t, std::string> ProtocolGame::readChannel(const InputMessagePtr& msg)
{
    const uint16_t channelId = msg->getU16();
    std::string name = msg->getString();
    if (g_game.getFeature(Qel::GameChannelPlayerList)) {
        // Both lists must be consumed to the end, or the next record would start inside them.
        for (int list = 0; list < 2; ++list) {
            const uint16_t count = msg->getU16();
            for (int i = 0; i < count; ++i) msg->getString();
        }
    }
    return {channelId, std::move(name)};
}

void ProtocolGame::parseOpenChannel(const InputMessagePtr& msg)
{
    const auto [channelId, name] = readChannel(msg);
    g_lua.callGlobalField("g_game", "onOpenChannel", channelId, name);
}

void ProtocolGame::parseOpenOwnPrivateChannel(const InputMessagePtr& msg)
{
    const auto [channelId, name] = readChannel(msg);
    g_lua.callGlobalField("g_game", "onOpenOwnPrivateChannel", channelId, name);
}

void ProtocolGame::parseOpenPrivateChannel(const InputMessagePtr& msg)
{
    g_lua.callGlobalField("g_game", "onOpenPrivateChannel", g_game.formatCreatureName(msg->getString()));
}

void ProtocolGame::parseCloseChannel(const InputMessagePtr& msg)
{
    g_lua.callGlobalField("g_game", "onCloseChannel", msg->getU16());
}

void ProtocolGame::parseRuleViolationChannel(const InputMessagePtr& msg)
{
    g_lua.callGlobalField("g_game", "onRuleViolationChannel", msg->getU16());
}

// From version 1200 on the message is two u64 values instead of a name. They are dropped and Lua
// is not called.
void ProtocolGame::parseRuleViolationRemove(const InputMessagePtr& msg)
{
    if (clientVersion() >= 1200) {
        msg->getU64();
        msg->getU64();
        return;
    }
    g_lua.callGlobalField("g_game", "onRuleViolationRemove", msg->getString());
}

void ProtocolGame::parseRuleViolationCancel(const InputMessagePtr& msg)
{
    g_lua.callGlobalField("g_game", "onRuleViolationCancel", msg->getString());
}

void ProtocolGame::parseRuleViolationLock(const InputMessagePtr&)
{
    g_lua.callGlobalField("g_game", "onRuleViolationLock");
}

// The mode picks which fields precede the text. A mode without a case has none, and its text is
// read straight after the code.
void ProtocolGame::parseTextMessage(const InputMessagePtr& msg)
{
    const uint8_t code = msg->getU8();
    const uint8_t mode = translateMessageModeFromServer(code);
    g_logger.debug("[ProtocolGame::parseTextMessage] code: {}, mode: {}", code, mode);
    // Set by the modes that also store a number; for the others the count stays 0 and it is not
    // used.
    Position position;
    // The numbers of the mode's group, shown only once the text behind them is read.
    std::array<std::pair<uint64_t, uint8_t>, 2> numbers{};
    std::size_t count = 0;
    switch (mode) {
    case 6:
    case 31:
    case 32:
    case 33:
        msg->getU16();
        break;
    case 21:
    case 22:
    case 25: {
        position = getPosition(msg);
        const uint32_t value = msg->getU32();
        const uint8_t color = msg->getU8();
        const uint32_t secondValue = msg->getU32();
        const uint8_t secondColor = msg->getU8();
        // A zero is left out and the next value moves up: 0 and 25 store just 25, at index 0. Both
        // pairs have been read by then, so skipping one does not shift the stream.
        if (value != 0) numbers[count++] = {value, color};
        if (secondValue != 0) numbers[count++] = {secondValue, secondColor};
        break;
    }
    case 23:
    case 26:
    case 41: {
        position = getPosition(msg);
        const uint32_t value = msg->getU32();
        // Unlike the modes with two values, a zero is stored here and shown as "0".
        numbers[count++] = {value, msg->getU8()};
        break;
    }
    case 24:
    case 27: {
        position = getPosition(msg);
        // The field is eight bytes from version 1332 on and four before; the shorter one is
        // widened to the same type.
        const uint64_t value = clientVersion() >= 1332 ? msg->getU64() : msg->getU32();
        numbers[count++] = {value, msg->getU8()};
        break;
    }
    case 255:
        throw stdext::exception(fmt::format("ProtocolGame::parseTextMessage: unknown message mode {}", code));
    default:
        break;
    }
    const std::string text = msg->getString();
    for (std::size_t i = 0; i < count; ++i) addNumber(position, std::to_string(numbers[i].first), numbers[i].second);
    g_lua.callGlobalField("g_game", "onTextMessage", mode, text);
}

void ProtocolGame::parseChannelEvent(const InputMessagePtr& msg)
{
    const uint16_t channelId = msg->getU16();
    const std::string text = msg->getString();
    const uint8_t kind = msg->getU8();
    g_lua.callGlobalField("g_game", "onChannelEvent", channelId, text, kind);
}

// A nonzero first byte closes the window and nothing else is read. Otherwise a counted list of u32
// ids follows, then a counted list of buttons.
void ProtocolGame::parseNpcChatWindow(const InputMessagePtr& msg)
{
    if (msg->getU8() != 0) {
        g_lua.callGlobalField("g_game", "onNpcChatWindowClose");
        return;
    }
    NpcChatWindowData data;
    data.npcIds = wire::readCountedValues<uint8_t, uint32_t>(*msg);
    const uint8_t buttonCount = msg->getU8();
    for (int i = 0; i < buttonCount; ++i) {
        const uint8_t id = msg->getU8();
        data.buttons.push_back({id, msg->getString()});
    }
    g_lua.callGlobalField("g_game", "onNpcChatWindow", data);
}
