#pragma once

#include <cstdint>

namespace Qel {

// Protocol and data capabilities, named by number; game modules enable them per client version.
enum GameFeature : uint8_t
{
    GamePlayerMounts = 12,
    GameSpritesU32 = 18,
    GameFormatCreatureName = 22,
    GameClientPing = 24,
    GameExtendedClientPing = 25,
    GameSpritesAlphaChannel = 56,
    GameLoadSprInsteadProtobuf = 100,
    LastGameFeature = 138
};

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
