/*
 * Writes the requests for character progression and the information pages around it. The plain
 * ones go through the sendOpcode helpers; the rest build an OutputMessage field by field and pass
 * it to send. In many of them an action or type byte near the front decides which fields follow,
 * so one signature covers several layouts, and arguments the chosen layout has no place for are
 * ignored. Lists written behind a count are cut to what it can hold, so that count and entries
 * agree. Two methods can end without sending: an unknown task board action, and exiva options
 * without the grant.
 */
#include <algorithm>

#include "client/game/game.h"
#include "client/protocol/protocolcodes.h"
#include "client/protocol/protocolgame.h"
#include "framework/core/logger.h"
#include "framework/net/outputmessage.h"

// Cyclopedia, bestiary, rewards, prey, task board, forge, imbuement, wheel,
// weapon proficiency, soulseal and exiva requests.

namespace {

// Marks an empty gem place in the arguments of sendApplyWheelPoints. It is not written to the
// message, and 0 stays usable as a real gem value.
constexpr uint16_t NoGem = 65535;

// Saturates instead of wrapping: 300 becomes 255, where a bare cast would give 44. The explicit
// template type is needed because UINT8_MAX is an int and std::min wants both arguments of one
// type.
uint8_t cappedU8(uint16_t value)
{
    return static_cast<uint8_t>(std::min<uint16_t>(value, UINT8_MAX));
}

// Writes a u16 count and that many names; a longer list is cut to what the count holds.
void addNames(const OutputMessagePtr& msg, const std::vector<std::string>& names)
{
    const std::size_t count = std::min<std::size_t>(names.size(), UINT16_MAX);
    msg->addU16(static_cast<uint16_t>(count));
    for (std::size_t i = 0; i < count; ++i) msg->addString(names[i]);
}

} // namespace

// Type 0 of the inspect opcode, followed by a position. The types that name an item by id and
// count go through sendInspectionObject.
void ProtocolGame::sendInspectionNormalObject(const Position& position)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::InspectObject);
    msg->addU8(0);
    addPosition(msg, position);
    send(msg, false);
}

// Shares its opcode with sendInspectionNormalObject, where type 0 is followed by a position, so
// this method is for the other types.
void ProtocolGame::sendInspectionObject(uint8_t type, uint16_t itemId, uint8_t count)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::InspectObject);
    msg->addU8(type);
    msg->addU16(itemId);
    msg->addU8(count);
    send(msg, false);
}

void ProtocolGame::sendInspectCharacter(uint8_t detail, uint32_t creatureId)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::InspectCharacter);
    msg->addU8(detail);
    msg->addU32(creatureId);
    send(msg, false);
}

void ProtocolGame::sendCyclopediaRequestCharacterInfo(uint32_t playerId, uint8_t type, uint16_t entriesPerPage,
                                                      uint16_t page)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::CyclopediaCharacterInfo);
    msg->addU32(playerId);
    msg->addU8(type);
    // The two paged pages: recent deaths and recent kills.
    if (type == 3 || type == 4) {
        msg->addU16(entriesPerPage);
        msg->addU16(page);
    }
    send(msg, false);
}

void ProtocolGame::sendCyclopediaHouseAuction(uint8_t type, uint32_t first, uint32_t second, uint64_t amount,
                                              const std::string& text)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::CyclopediaHouseAuction);
    msg->addU8(type);
    // The type picks which arguments are written. Type 3 uses all four, with the text between
    // second and amount, so the order differs from the parameter list. Types 4 to 7 need only
    // first, and an unlisted type goes out with no fields after it.
    switch (type) {
    case 0:
        msg->addString(text);
        break;
    case 1:
        msg->addU32(first);
        msg->addU64(amount);
        break;
    case 2:
        msg->addU32(first);
        msg->addU32(second);
        break;
    case 3:
        msg->addU32(first);
        msg->addU32(second);
        msg->addString(text);
        msg->addU64(amount);
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        msg->addU32(first);
        break;
    default:
        break;
    }
    send(msg, false);
}

void ProtocolGame::sendRequestBestiary()
{
    sendOpcode(ClientOpcode::RequestBestiary);
}

void ProtocolGame::sendRequestBestiaryOverview(const std::string& category, bool search,
                                               const std::vector<uint16_t>& raceIds)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::RequestBestiaryOverview);
    msg->addU8(search ? 1 : 0);
    // The flag just written tells the server which form follows: a counted list of race ids, or
    // one category name. The argument of the other form is ignored. A search with no ids still
    // writes a count of 0.
    if (search) {
        const std::size_t count = std::min<std::size_t>(raceIds.size(), UINT16_MAX);
        msg->addU16(static_cast<uint16_t>(count));
        for (std::size_t i = 0; i < count; ++i) msg->addU16(raceIds[i]);
    } else {
        msg->addString(category);
    }
    send(msg, false);
}

void ProtocolGame::sendRequestBestiarySearch(uint16_t raceId)
{
    sendOpcodeU16(ClientOpcode::RequestBestiarySearch, raceId);
}

void ProtocolGame::sendBuyCharmRune(uint8_t action, uint8_t charmId, uint16_t raceId)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::BuyCharmRune);
    msg->addU8(action);
    msg->addU8(charmId);
    msg->addU16(raceId);
    send(msg, false);
}

void ProtocolGame::sendStatusTrackerBestiary(uint16_t raceId, bool status)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::StatusTrackerBestiary);
    msg->addU16(raceId);
    msg->addU8(status ? 1 : 0);
    send(msg, false);
}

void ProtocolGame::sendRequestBosstiaryInfo()
{
    sendOpcode(ClientOpcode::RequestBosstiaryInfo);
}

void ProtocolGame::sendRequestBossSlotInfo()
{
    sendOpcode(ClientOpcode::RequestBossSlotInfo);
}

void ProtocolGame::sendRequestBossSlotAction(uint8_t action, uint32_t raceId)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::RequestBossSlotAction);
    msg->addU8(action);
    // The race id takes four bytes here, but two in the bestiary and charm requests.
    msg->addU32(raceId);
    send(msg, false);
}

// Every field is written whatever the type is, so the caller must supply a value even for those
// that do not matter to its request.
void ProtocolGame::sendRequestHighscore(uint8_t type, uint8_t category, uint32_t vocation, const std::string& world,
                                        uint8_t worldType, uint8_t battlEye, uint16_t page, uint8_t totalPages)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::RequestHighscore);
    msg->addU8(type);
    msg->addU8(category);
    msg->addU32(vocation);
    msg->addString(world);
    msg->addU8(worldType);
    msg->addU8(battlEye);
    msg->addU16(page);
    msg->addU8(totalPages);
    send(msg, false);
}

void ProtocolGame::sendOpenRewardWall()
{
    sendOpcode(ClientOpcode::OpenRewardWall);
}

void ProtocolGame::sendOpenRewardHistory()
{
    sendOpcode(ClientOpcode::OpenRewardHistory);
}

void ProtocolGame::sendGetRewardDaily(uint8_t bonusShrine, const std::map<uint16_t, uint8_t>& items)
{
    // The map keeps its keys in ascending order, the order the server expects.
    const std::size_t count = std::min<std::size_t>(items.size(), UINT8_MAX);
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::GetRewardDaily);
    msg->addU8(bonusShrine);
    msg->addU8(static_cast<uint8_t>(count));
    auto it = items.begin();
    // The iterator moves in step with the capped count and so cannot pass the end. Of 300 items,
    // the 255 with the lowest keys are sent.
    for (std::size_t i = 0; i < count; ++i, ++it) {
        msg->addU16(it->first);
        msg->addU8(it->second);
    }
    send(msg, false);
}

void ProtocolGame::sendPreyAction(uint8_t slot, uint8_t action, uint16_t option)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::PreyAction);
    msg->addU8(slot);
    msg->addU8(action);
    // The width of the option depends on the action: one byte for 2 and 5, two bytes for 4. Other
    // actions send no option at all.
    if (action == 2 || action == 5)
        msg->addU8(static_cast<uint8_t>(option));
    else if (action == 4)
        msg->addU16(option);
    send(msg, false);
}

void ProtocolGame::sendPreyRequest()
{
    sendOpcode(ClientOpcode::PreyRequest);
}

void ProtocolGame::sendTaskBoardAction(uint8_t action, uint16_t first, uint16_t second)
{
    // Anything above 16 is logged and dropped before a message is built. A new action needs this
    // bound raised as well as a case below.
    if (action > 16) {
        g_logger.error("Unknown task board action option {}", action);
        return;
    }
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::TaskBoardAction);
    msg->addU8(action);
    // Actions 0, 1, 3, 4, 6 and 10 are valid but carry nothing, so they fall to the default and go
    // out as the bare action.
    switch (action) {
    case 2:
    case 5:
    case 7:
    case 8:
    case 9:
        // These fields are one byte on the wire although the parameters are wider, so a value
        // above 255 is sent as 255.
        msg->addU8(cappedU8(first));
        break;
    case 11:
        msg->addU8(cappedU8(first));
        msg->addU8(cappedU8(second));
        break;
    case 12:
    case 13:
    case 14:
        msg->addU16(first);
        break;
    case 15:
    case 16:
        msg->addU16(first);
        msg->addU16(second);
        break;
    default:
        break;
    }
    send(msg, false);
}

// The generic parameters are written in the order they are declared, with second and fourth as two
// bytes each. Actions 0 and 1 thus make a message of ten bytes, and any other action one of two.
void ProtocolGame::sendForgeRequest(uint8_t action, uint8_t first, uint16_t second, uint8_t third, uint16_t fourth,
                                    uint8_t fifth, uint8_t sixth)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::ForgeRequest);
    msg->addU8(action);
    // Fusion and transfer name their items; the conversions name nothing.
    if (action == 0 || action == 1) {
        msg->addU8(first);
        msg->addU16(second);
        msg->addU8(third);
        msg->addU16(fourth);
        msg->addU8(fifth);
        msg->addU8(sixth);
    }
    send(msg, false);
}

void ProtocolGame::sendForgeBrowseHistory(uint16_t page)
{
    sendOpcodeU8(ClientOpcode::ForgeBrowseHistory, static_cast<uint8_t>(page & 0xFF));
}

void ProtocolGame::sendImbuementDurations(bool isOpen)
{
    sendOpcodeU8(ClientOpcode::ImbuementDurations, isOpen ? 1 : 0);
}

void ProtocolGame::sendSelectImbuementTarget(uint8_t type, uint16_t itemId, const Position& position, uint8_t stackPos)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::SelectImbuementTarget);
    msg->addU8(type);
    // Type 1 is an item on the map or in a container; type 2 the scroll, which needs no place.
    if (type == 1) {
        // The position comes before the item id, the same order the item requests use to name a
        // thing.
        addPosition(msg, position);
        msg->addU16(itemId);
        msg->addU8(stackPos);
    }
    send(msg, false);
}

void ProtocolGame::sendApplyImbuement(uint8_t slot, uint32_t imbuementId, bool protection)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::ApplyImbuement);
    msg->addU8(slot);
    msg->addU32(imbuementId);
    // From version 1510 on the message ends with the imbuement id, and the protection argument has
    // no effect.
    if (clientVersion() < 1510) msg->addU8(protection ? 1 : 0);
    send(msg, false);
}

void ProtocolGame::sendClearImbuement(uint8_t slot)
{
    sendOpcodeU8(ClientOpcode::ClearImbuement, slot);
}

void ProtocolGame::sendCloseImbuingWindow()
{
    sendOpcode(ClientOpcode::CloseImbuingWindow);
}

void ProtocolGame::sendOpenWheel(uint32_t playerId)
{
    sendOpcodeU32(ClientOpcode::OpenWheel, playerId);
}

void ProtocolGame::sendApplyWheelPoints(const std::vector<uint16_t>& slotPoints, uint16_t greenGem, uint16_t redGem,
                                        uint16_t aquaGem, uint16_t purpleGem)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::ApplyWheelPoints);
    // Always every slot of the wheel: missing points are 0, points past the last slot are dropped.
    for (std::size_t i = 0; i < static_cast<std::size_t>(WheelSlots); ++i)
        msg->addU16(i < slotPoints.size() ? slotPoints[i] : 0);
    // The gem places have no names on the wire, so the order green, red, aqua, purple is what
    // identifies them. Each starts with a byte telling whether an id follows: with only a green
    // gem 7, the bytes are 1, the two bytes of 7, then 0, 0, 0.
    for (const uint16_t gem : {greenGem, redGem, aquaGem, purpleGem}) {
        if (gem == NoGem) {
            msg->addU8(0);
        } else {
            msg->addU8(1);
            msg->addU16(gem);
        }
    }
    msg->addU8(0);
    send(msg, false);
}

void ProtocolGame::sendWheelGemAction(uint8_t actionType, uint16_t parameter, uint8_t position)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::WheelGemAction);
    msg->addU8(actionType);
    // Actions 0, 2 and 3 send the parameter as two bytes, action 1 and those above 3 as one.
    if (actionType == 1 || actionType > 3)
        msg->addU8(static_cast<uint8_t>(parameter));
    else
        msg->addU16(parameter);
    // Only action 4 sends a position, after its one-byte parameter.
    if (actionType == 4) msg->addU8(position);
    send(msg, false);
}

void ProtocolGame::sendWeaponProficiencyAction(uint8_t action, uint16_t itemId)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::WeaponProficiency);
    msg->addU8(action);
    // Actions 0 and 2 name an item. Action 3 has a longer layout under the same opcode, which
    // sendWeaponProficiencyApply builds.
    if (action == 0 || action == 2) msg->addU16(itemId);
    send(msg, false);
}

void ProtocolGame::sendWeaponProficiencyApply(uint16_t itemId, const std::vector<uint8_t>& firstList,
                                              const std::vector<uint8_t>& secondList)
{
    // One pair per entry of the shorter list, at most what the count byte holds.
    const std::size_t pairs = std::min({firstList.size(), secondList.size(), std::size_t{UINT8_MAX}});
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::WeaponProficiency);
    msg->addU8(3);
    msg->addU16(itemId);
    msg->addU8(static_cast<uint8_t>(pairs));
    // The lists go out interleaved, one entry of each per step, and not one after the other. With
    // 3 entries in the first and 5 in the second, 3 pairs are sent and the last two entries are
    // left out.
    for (std::size_t i = 0; i < pairs; ++i) {
        msg->addU8(firstList[i]);
        msg->addU8(secondList[i]);
    }
    send(msg, false);
}

void ProtocolGame::sendSoulsealFight(uint16_t raceId)
{
    sendOpcodeU16(ClientOpcode::SoulsealFight, raceId);
}

void ProtocolGame::sendExivaOptions(bool first, bool second, bool third, bool fourth, bool fifth, bool sixth,
                                    const std::vector<std::string>& firstNames,
                                    const std::vector<std::string>& secondNames,
                                    const std::vector<std::string>& thirdNames,
                                    const std::vector<std::string>& fourthNames)
{
    // The server grants these options at login; asking without the grant is not sent.
    if (!g_game.canExivaOptions()) return;
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::ExivaOptions);
    for (const bool flag : {first, second, third, fourth, fifth, sixth}) msg->addU8(flag ? 1 : 0);
    // Looping over pointers avoids copying the four vectors into the initializer list. An empty
    // list still writes its count of 0, so the four lists keep their places in the message.
    for (const auto* names : {&firstNames, &secondNames, &thirdNames, &fourthNames}) addNames(msg, *names);
    send(msg, false);
}
