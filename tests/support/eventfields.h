/*
 * Serves two fixed tables of field names as plain text, one grouped by catalogue and one flat.
 * Each function builds its table on the first call and hands out a read-only reference to that
 * same table on later calls, so the functions need no set-up and can be called in either order.
 * Nothing here looks a name up or checks it: a misspelt name still compiles, and a repeated one
 * stays in the list twice.
 */
#pragma once

// The event fields that the catalogues of eventcatalogue.h must cover, copied from the lists of
// the events the client raises (not from the rows), so that a field without a row shows.
#include <vector>

namespace eventfields {

// The g_game fields, by catalogue: communication, cyclopedia, store and market, prey, session.
inline const std::vector<std::vector<const char*>>& gameFieldsByCatalogue()
{
    // The position of an inner list is the only thing that ties it to its catalogue: index 0 is
    // communication and index 4 is session, so a list put in the middle shifts those after it.
    // Keep the comma after each name, because C++ joins neighbouring literals: "onTalk"
    // "onTextMessage" would become the single entry onTalkonTextMessage without an error. Don't
    // pick fields by an "on" prefix either, as forgeResultData, forgeData and updateInventoryItems
    // lack it.
    static const std::vector<std::vector<const char*>> fields = {
        {"onTalk",
         "onTextMessage",
         "onChannelList",
         "onOpenChannel",
         "onOpenOwnPrivateChannel",
         "onOpenPrivateChannel",
         "onCloseChannel",
         "onChannelEvent",
         "onRuleViolationChannel",
         "onRuleViolationRemove",
         "onRuleViolationCancel",
         "onRuleViolationLock",
         "onAddVip",
         "onVipStateChange",
         "onVipGroupChange",
         "onOpenNpcTrade",
         "onPlayerGoods",
         "onCloseNpcTrade",
         "onOwnTrade",
         "onCounterTrade",
         "onCloseTrade",
         "onEditText",
         "onEditList",
         "onModalDialog",
         "onQuestLog",
         "onQuestLine",
         "onQuestTracker",
         "onUpdateQuestTracker",
         "onInspectionState",
         "onParseCharacterInspection",
         "onParseItemDetail",
         "onParseCyclopediaCharacterInspection",
         "onItemInfo",
         "onProcessHighscores",
         "onAddAutomapFlag",
         "onRemoveAutomapFlag",
         "onOpenOutfitWindow",
         "onReceiveExivaOptions",
         "onUnjustifiedPointsChange",
         "onNpcChatWindow",
         "onNpcChatWindowClose"},
        {"onParseCyclopediaCharacterGeneralStats",
         "onParseCyclopediaCharacterCombatStats",
         "onCyclopediaCharacterRecentDeaths",
         "onCyclopediaCharacterRecentKills",
         "onUpdateCyclopediaCharacterItemSummary",
         "onParseCyclopediaCharacterAppearances",
         "onParseCyclopediaStoreSummary",
         "onParseCyclopediaCharacterBadges",
         "onCyclopediaCharacterOffenceStats",
         "onCyclopediaCharacterDefenceStats",
         "onCyclopediaCharacterMiscStats",
         "onParseBestiaryRaces",
         "onParseBestiaryOverview",
         "onUpdateBestiaryMonsterData",
         "onUpdateBestiaryCharmsData",
         "onParseSendBosstiary",
         "onParseBosstiarySlots",
         "onBossCooldown",
         "onKillTracker",
         "onParseCyclopediaTracker",
         "onPartyAnalyzer",
         "onUpdateImbuementTracker",
         "onImpactTracker",
         "onLootStats",
         "onSupplyTracker",
         "onUpdateBlessDialog",
         "onRestingAreaState",
         "onPassiveData"},
        {"onStoreInit",
         "onParseStoreGetCategories",
         "onParseStoreGetCoin",
         "onParseStoreGetPurchaseStatus",
         "onParseStoreGetHistory",
         "onParseStoreCreateHome",
         "onParseStoreCreateProducts",
         "onParseStoreError",
         "onParseStoreOfferDescriptions",
         "onMarketEnter",
         "onMarketLeave",
         "onMarketDetail",
         "onMarketReadOffer",
         "onMarketBrowse",
         "forgeResultData",
         "forgeData",
         "onOpenForge",
         "onCloseForgeCloseWindows",
         "onBrowseForgeHistory",
         "onOpenRewardWall",
         "onDailyReward",
         "onDailyRewardCollectionState",
         "onRewardHistory",
         "onBountyTaskData",
         "onBountyPreferredData",
         "onWeeklyTaskData",
         "onTaskHuntingShopData",
         "onSoulsealsData",
         "onQuickLootContainers",
         "onSupplyStashEnter",
         "onResourcesBalanceChange"},
        {"onPreyLocked", "onPreyInactive", "onPreyActive", "onPreySelection", "onPreySelectionChangeMonster",
         "onPreyListSelection", "onPreyWildcardSelection", "onPreyFreeRerolls", "onPreyTimeLeft", "onPreyRerollPrice",
         "onOpenImbuementWindow", "onImbuementItem", "onImbuementScroll", "onCloseImbuementWindow", "onDestinyWheel",
         "onWeaponProficiencyExperience", "onWeaponProficiency", "onClientEvent"},
        // The session's events raised by one message and no state before it (a player's helpers
        // need a known creature, the open PvP situations an online game; both have tests of their own).
        {"onUpdateNeeded", "onLoginError", "onLoginAdvice", "onLoginWait", "onSessionEnd", "onPing", "onDeath",
         "onGMActions", "onWorldLightChange", "onSpellCooldown", "onSpellGroupCooldown", "onMultiUseCooldown",
         "onChangeWorldTime", "onMapChangeAwareRange", "onTutorialHint", "onServerError", "updateInventoryItems"},
    };
    // The static outlives the call, so the reference stays good while the program runs. The
    // entries are char pointers: compare them as std::string or std::string_view, since == between
    // two pointers compares addresses, not text.
    return fields;
}

// The fields of the game protocol's own script object.
inline const std::vector<const char*>& protocolFields()
{
    // This list is flat because these names belong to another object than g_game; adding them to
    // the table above would mix the two owners.
    static const std::vector<const char*> fields = {"onOpcode", "onExtendedOpcode"};
    return fields;
}

} // namespace eventfields
