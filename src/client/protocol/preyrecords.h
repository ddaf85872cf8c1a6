#pragma once

// The records of the prey, reward, forge, imbuement, wheel and soulseal messages. Each entry of
// a message gets a fresh record, so every field a layout does not carry stays 0, false or empty.
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "client/appearance/outfit.h"
#include "client/declarations.h"
#include "client/luafunctions/clientrecords.h"

struct DailyRewardSelectable
{
    uint16_t itemId{0};
    std::string name;
    uint32_t weight{0};
};

struct DailyRewardBundle
{
    uint8_t bundleType{0};
    uint16_t itemId{0};
    std::string name;
    uint8_t count{0};
};

struct DailyRewardItems
{
    uint8_t redeemMode{0};
    uint8_t itemsToSelect{0};
    std::vector<DailyRewardSelectable> selectableItems;
    std::vector<DailyRewardBundle> bundleItems;
};

struct DailyRewardBonus
{
    std::string name;
    uint8_t id{0};
};

struct DailyRewardData
{
    uint8_t days{0};
    std::vector<DailyRewardItems> freeRewards;
    std::vector<DailyRewardItems> premiumRewards;
    std::vector<DailyRewardBonus> bonuses;
    uint8_t maxUnlockableDragons{0};
};

// A reward history row: [time, a flag, description, a value].
using RewardHistoryEntry = std::tuple<uint32_t, bool, std::string, uint16_t>;

// The task board's maps: numbers (a flag is 0 or 1), and the shop's decimal texts. Types of
// their own, so lists of them find their script conversion.
struct TaskBoardMap : std::map<std::string, uint32_t>
{
    using map::map;
};
struct TaskBoardTextMap : std::map<std::string, std::string>
{
    using map::map;
};

struct ForgeTierPrice
{
    uint8_t tier{0};
    uint64_t price{0};
};

struct ForgeClassPrices
{
    uint8_t classId{0};
    std::vector<ForgeTierPrice> tiers;
};

struct ForgeFusionGrade
{
    uint8_t tier{0};
    uint8_t exaltedCores{0};
};

struct ForgeConfigData
{
    std::vector<ForgeClassPrices> classPrices;
    std::vector<ForgeFusionGrade> fusionGrades;
    std::vector<ForgeTierPrice> convergenceFusionPrices;
    std::vector<ForgeTierPrice> convergenceTransferPrices;
    uint8_t dustPercent{0};
    uint8_t dustToSliver{0};
    uint8_t sliverToCore{0};
    uint8_t dustPercentUpgrade{0};
    uint16_t maxDustLevel{0};
    uint16_t maxDustCap{0};
    uint8_t normalDustFusion{0};
    uint8_t convergenceDustFusion{0};
    uint8_t normalDustTransfer{0};
    uint8_t convergenceDustTransfer{0};
    uint8_t fusionChanceBase{0};
    uint8_t fusionChanceImproved{0};
    uint8_t fusionReduceTierLoss{0};
    bool hasConvergence{false};
};

struct ForgeItemInfo
{
    uint16_t id{0};
    uint8_t tier{0};
    uint16_t count{0};
};

struct ForgeTransferData
{
    std::vector<ForgeItemInfo> donors;
    std::vector<ForgeItemInfo> receivers;
};

struct ForgeOpenData
{
    std::vector<ForgeItemInfo> fusionItems;
    std::vector<std::vector<ForgeItemInfo>> convergenceFusion;
    std::vector<ForgeTransferData> transfers;
    std::vector<ForgeTransferData> convergenceTransfers;
    uint16_t dustLevel{0};
};

struct ForgeResultData
{
    uint8_t actionType{0};
    bool convergence{false};
    bool success{false};
    uint16_t leftItemId{0};
    uint8_t leftTier{0};
    uint16_t rightItemId{0};
    uint8_t rightTier{0};
    uint8_t bonus{0};
    uint8_t coreCount{0};
};

struct ForgeHistoryEntry
{
    uint32_t createdAt{0};
    uint8_t actionType{0};
    std::string description;
    uint8_t bonus{0};
};

struct ImbuementSource
{
    std::string description;
    ItemPtr item;
};

struct Imbuement
{
    uint32_t id{0};
    std::string name;
    std::string description;
    std::string group;
    uint16_t imageId{0};
    uint32_t duration{0};
    bool premiumOnly{false};
    std::vector<ImbuementSource> sources;
    uint32_t cost{0};
    uint8_t successRate{0};
    uint32_t protectionCost{0};
};

// An occupied imbuement slot; the scripts get the array {imbuement, first, second}.
struct ImbuementSlot
{
    Imbuement imbuement;
    uint32_t first{0};
    uint32_t second{0};
};

struct DestinyWheelGem
{
    uint16_t gemID{0};
    uint8_t locked{0};
    uint8_t gemDomain{0};
    uint8_t gemType{0};
    uint8_t lesserBonus{0};
    uint8_t regularBonus{0};
    uint8_t supremeBonus{0};
};

struct SoulsealData
{
    std::string name;
    uint16_t raceId{0};
    uint16_t soulsealPoints{0};
    uint8_t category{0};
    bool done{false};
    Outfit outfit;
};
