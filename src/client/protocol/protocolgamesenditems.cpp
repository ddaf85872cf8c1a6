/*
 * Turns actions on things into messages for the server. A method either fills a fresh
 * OutputMessage, opcode byte first, and passes it to send, or leaves a request with a single value
 * to the sendOpcode helpers. The fields carry no tags, so their order and width are the whole
 * contract with the server. A thing is mostly named by position, id and stack position, written in
 * that order by addThingAt, while addCount picks the width of a count from an enabled feature. The
 * methods here store nothing.
 */
#include "client/game/game.h"
#include "client/protocol/protocolcodes.h"
#include "client/protocol/protocolgame.h"
#include "framework/net/outputmessage.h"

// Requests on things: looking, moving, using, containers, the supply stash and quick loot.

namespace {

// The count takes two bytes with GameCountU16 and one byte without it, where it can hold at most
// 255. Both sides must agree on the feature, or every field after the count would be read one byte
// off.
void addCount(const OutputMessagePtr& msg, uint16_t count)
{
    if (g_game.getFeature(Qel::GameCountU16))
        msg->addU16(count);
    else
        msg->addU8(static_cast<uint8_t>(count));
}

// Looking, moving, rotating, wrapping, using and the stash actions share this layout, so a change
// here changes all of those messages at once.
void addThingAt(const OutputMessagePtr& msg, const Position& position, uint16_t thingId, uint8_t stackPos)
{
    ProtocolGame::addPosition(msg, position);
    msg->addU16(thingId);
    msg->addU8(stackPos);
}

} // namespace

void ProtocolGame::sendLook(const Position& position, uint16_t thingId, uint8_t stackPos)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::Look);
    addThingAt(msg, position, thingId, stackPos);
    send(msg, false);
}

void ProtocolGame::sendLookCreature(uint32_t creatureId)
{
    sendOpcodeU32(ClientOpcode::LookCreature, creatureId);
}

// The source is a full thing, but the target is only a position. The count comes last, so its
// varying width shifts no other field.
void ProtocolGame::sendMove(const Position& fromPos, uint16_t thingId, uint8_t stackPos, const Position& toPos,
                            uint16_t count)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::Move);
    addThingAt(msg, fromPos, thingId, stackPos);
    addPosition(msg, toPos);
    addCount(msg, count);
    send(msg, false);
}

void ProtocolGame::sendRotateItem(const Position& position, uint16_t itemId, uint8_t stackPos)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::RotateItem);
    addThingAt(msg, position, itemId, stackPos);
    send(msg, false);
}

void ProtocolGame::sendWrapItem(const Position& position, uint16_t itemId, uint8_t stackPos)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::WrapItem);
    addThingAt(msg, position, itemId, stackPos);
    send(msg, false);
}

void ProtocolGame::sendUseItem(const Position& position, uint16_t itemId, uint8_t stackPos, uint8_t index)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::UseItem);
    addThingAt(msg, position, itemId, stackPos);
    msg->addU8(index);
    send(msg, false);
}

// Two full things follow the opcode, the used item first and its target second. Nothing in the
// message marks which is which, so the order alone tells them apart.
void ProtocolGame::sendUseItemWith(const Position& fromPos, uint16_t itemId, uint8_t fromStackPos,
                                   const Position& toPos, uint16_t toThingId, uint8_t toStackPos)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::UseItemWith);
    addThingAt(msg, fromPos, itemId, fromStackPos);
    addThingAt(msg, toPos, toThingId, toStackPos);
    send(msg, false);
}

// The target is named by its creature id instead of a second position, id and stack position.
void ProtocolGame::sendUseOnCreature(const Position& position, uint16_t itemId, uint8_t stackPos, uint32_t creatureId)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::UseOnCreature);
    addThingAt(msg, position, itemId, stackPos);
    msg->addU32(creatureId);
    send(msg, false);
}

// Uses the same opcode as sendEquipItemWithCountOrSubType, and no byte tells the two forms apart.
// The caller has to pick the one that fits the item and the server.
void ProtocolGame::sendEquipItemWithTier(uint16_t itemId, uint8_t tier)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::EquipItem);
    msg->addU16(itemId);
    msg->addU8(tier);
    send(msg, false);
}

void ProtocolGame::sendEquipItemWithCountOrSubType(uint16_t itemId, uint16_t countOrSubType)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::EquipItem);
    msg->addU16(itemId);
    // Without GameCountU16 this message is four bytes long, just like the tier form; with it,
    // five.
    addCount(msg, countOrSubType);
    send(msg, false);
}

void ProtocolGame::sendRequestItemInfo(uint8_t subType, uint16_t itemId, uint8_t index)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::RequestItemInfo);
    msg->addU8(subType);
    msg->addU16(itemId);
    msg->addU8(index);
    send(msg, false);
}

void ProtocolGame::sendBrowseField(const Position& position)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::BrowseField);
    addPosition(msg, position);
    send(msg, false);
}

void ProtocolGame::sendCloseContainer(uint8_t containerId)
{
    sendOpcodeU8(ClientOpcode::CloseContainer, containerId);
}

void ProtocolGame::sendUpContainer(uint8_t containerId)
{
    sendOpcodeU8(ClientOpcode::UpContainer, containerId);
}

void ProtocolGame::sendRefreshContainer(uint8_t containerId)
{
    sendOpcodeU8(ClientOpcode::RefreshContainer, containerId);
}

void ProtocolGame::sendSeekInContainer(uint8_t containerId, uint16_t index)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::SeekInContainer);
    msg->addU8(containerId);
    msg->addU16(index);
    // The extra byte exists only with GameContainerCategories and is a fixed 0, so callers cannot
    // choose a value for it.
    if (g_game.getFeature(Qel::GameContainerCategories)) msg->addU8(0);
    send(msg, false);
}

void ProtocolGame::sendStashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackPos)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::StashAction);
    // Action 3 has a layout of its own, without a position, so it cannot go through
    // sendStashAction, which writes a full thing right after the action.
    msg->addU8(3);
    msg->addU16(itemId);
    msg->addU32(count);
    msg->addU8(stackPos);
    send(msg, false);
}

void ProtocolGame::sendStashAction(uint8_t action, const Position& position, uint16_t itemId, uint8_t stackPos,
                                   uint32_t count)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::StashAction);
    msg->addU8(action);
    addThingAt(msg, position, itemId, stackPos);
    // Only action 0 carries a count; for other actions the argument is ignored.
    if (action == 0) msg->addU32(count);
    send(msg, false);
}

void ProtocolGame::sendQuickLoot(uint8_t variant, const Position& position, uint16_t itemId, uint8_t stackPos)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::QuickLoot);
    if (clientVersion() >= 1332) msg->addU8(variant);
    // Only the null position becomes zeros: a container slot or an open corpse keeps its x of 65535.
    addPosition(msg, position == Position() ? Position(0, 0, 0) : position);
    // Variant 2 names a position alone. The variant shapes the message even below 1332, where its
    // own byte is left out: variant 2 is then just the opcode and the position.
    if (variant != 2) {
        msg->addU16(itemId);
        msg->addU8(stackPos);
    }
    send(msg, false);
}

void ProtocolGame::sendQuickLootBlackWhiteList(uint8_t filter, uint16_t size, const std::vector<uint16_t>& itemIds)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::QuickLootBlackWhiteList);
    msg->addU8(filter);
    // The size is the caller's, kept as given even when it differs from the list.
    msg->addU16(size);
    for (const uint16_t id : itemIds) msg->addU16(id);
    send(msg, false);
}

void ProtocolGame::sendOpenContainerQuickLoot(uint8_t action, uint8_t category, const Position& position,
                                              uint16_t itemId, uint8_t stackPos, bool useMainAsFallback)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::OpenContainerQuickLoot);
    msg->addU8(action);
    // The action decides the rest of the message: 0 and 4 name a category and a thing, 3 sends
    // only the fallback flag, 1 and 5 only the category. Other values go out as the bare action,
    // and arguments without a place are ignored.
    switch (action) {
    case 0:
    case 4:
        msg->addU8(category);
        addThingAt(msg, position, itemId, stackPos);
        break;
    case 3:
        msg->addU8(useMainAsFallback ? 1 : 0);
        break;
    case 1:
    case 5:
        msg->addU8(category);
        break;
    default:
        break;
    }
    send(msg, false);
}
