#pragma once

// The records of the store and market messages. Each entry of a message gets a fresh record,
// so every field a layout does not carry stays 0, false or empty.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "client/luafunctions/clientrecords.h"

// The offer type chooses the type's own fields; other values carry none.
enum StoreOfferType : uint8_t
{
    StoreOfferIcon = 0,
    StoreOfferMount = 1,
    StoreOfferOutfit = 2,
    StoreOfferItem = 3,
    StoreOfferHireling = 4,
};
// An offer or sub-offer in this state carries its time limit and base price.
constexpr uint8_t StoreStateTimed = 2;

struct StoreCategory
{
    std::string name;
    std::vector<StoreCategory> subCategories;
    uint8_t state{0};
    std::vector<std::string> icons;
    std::string parent;
};

struct StoreHomeOffer
{
    std::string name;
    uint8_t unknownByte{0};
    uint32_t id{0};
    uint16_t unknownU16{0};
    uint32_t price{0};
    uint8_t coinType{0};
    uint16_t disabledReasonIndex{0};
    uint8_t unknownByte2{0};
    uint8_t type{0};
    std::string icon;
    uint16_t mountClientId{0};
    uint16_t itemType{0};
    uint16_t sexId{0};
    uint8_t lookHead{0};
    uint8_t lookBody{0};
    uint8_t lookLegs{0};
    uint8_t lookFeet{0};
    uint8_t tryOnType{0};
    uint16_t collection{0};
    uint16_t popularityScore{0};
    uint32_t stateNewUntil{0};
    uint8_t userConfiguration{0};
    uint16_t productsCapacity{0};
};

struct StoreBanner
{
    std::string image;
    uint8_t bannerType{0};
    uint32_t offerId{0};
    uint8_t unknownByte1{0};
    uint8_t unknownByte2{0};
};

struct StoreSubOffer
{
    uint32_t id{0};
    uint16_t count{0};
    uint32_t price{0};
    uint8_t coinType{0};
    bool disabled{false};
    uint16_t disabledReason{0};
    uint16_t reasonIdDisable{0};
    uint8_t state{0};
    uint32_t validUntil{0};
    uint32_t basePrice{0};
    std::string name;
    std::string description;
    std::vector<std::string> icons;
    std::string parent;
};

struct StoreOffer
{
    std::string name;
    std::vector<StoreSubOffer> subOffers;
    uint32_t id{0};
    std::string description;
    uint32_t price{0};
    uint8_t state{0};
    uint32_t basePrice{0};
    bool disabled{false};
    std::string reasonIdDisable;
    uint8_t type{0};
    std::string icon;
    uint16_t mountId{0};
    uint16_t itemId{0};
    uint16_t outfitId{0};
    uint8_t sex{0};
    uint16_t maleOutfitId{0};
    uint16_t femaleOutfitId{0};
    uint8_t outfitHead{0};
    uint8_t outfitBody{0};
    uint8_t outfitLegs{0};
    uint8_t outfitFeet{0};
    uint8_t tryOnType{0};
    uint16_t collection{0};
    uint16_t popularityScore{0};
    uint32_t stateNewUntil{0};
    bool configurable{false};
    uint16_t productsCapacity{0};
};

struct StoreData
{
    std::string categoryName;
    uint32_t redirectId{0};
    std::vector<std::string> disableReasons;
    std::vector<StoreHomeOffer> homeOffers;
    std::vector<StoreOffer> offers;
    std::vector<StoreBanner> banners;
    uint8_t bannerDelay{0};
    bool tooManyResults{false};
    std::vector<std::string> menuFilter;
};

// time, value A, amount, value B, description.
using StoreHistoryEntry = std::tuple<uint32_t, uint8_t, int32_t, uint8_t, std::string>;

struct MarketOffer
{
    uint32_t timestamp{0};
    uint16_t counter{0};
    uint8_t action{0};
    uint16_t itemId{0};
    uint16_t amount{0};
    uint64_t price{0};
    std::string playerName;
    uint8_t state{0};
    uint16_t browseValue{0};
    uint8_t tier{0};
};

// Plain rows the market events pass as arrays, values in this order.
// [itemId, tier, count] and [itemId, count] of the enter message.
using MarketEnterItem = std::tuple<uint16_t, uint8_t, uint16_t>;
using MarketEnterLegacyItem = std::tuple<uint16_t, uint16_t>;
// [dayTime, statisticsType, transactions, value1, value2, value3].
using MarketStatisticsRow = std::tuple<uint32_t, uint8_t, uint32_t, uint64_t, uint64_t, uint64_t>;
// [action, amount, counter, itemId, price, state, timestamp, browseValue, tier].
using MarketBrowseRow =
    std::tuple<uint8_t, uint16_t, uint16_t, uint16_t, uint64_t, uint8_t, uint32_t, uint16_t, uint8_t>;
