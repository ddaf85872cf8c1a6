#pragma once

#include <cstdint>

namespace Qel {

// Operating-system codes reported at login.
enum OperatingSystem_t : uint16_t
{
    OsLinux = 10,
    OsWindows = 11
};

// Client message modes; the protocol maps them to the server's numbers per version.
enum MessageMode : uint8_t
{
    MessageNone = 0,
    MessageSay = 1
};

// Kinds that scripts pass to the information and forge requests. The server
// gives the values their meaning; the client sends them as one byte.
enum InspectObjectTypes : uint8_t
{
};
enum CyclopediaCharacterInfoType_t : uint8_t
{
};
enum CyclopediaHouseAuctionType_t : uint8_t
{
};
enum ForgeAction_t : uint8_t
{
};
// The fields a VIP group edit carries: a name, a group id and a name, a group id.
enum GroupsEditInfoType_t : uint8_t
{
    VipGroupNone = 0,
    VipGroupAdd = 1,
    VipGroupEdit = 2,
    VipGroupRemove = 3
};

} // namespace Qel
