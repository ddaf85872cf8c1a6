/*
 * Adds the requests for game services to g_game: store, market, prey and tasks, forge, imbuements,
 * stash, bestiary, rewards, wheel and others. The function makes no class of its own but extends
 * the one registerGame has set up, and registerGame calls it as its last step. Scripts see a
 * single table and cannot tell which of the two functions bound a name.
 */
#include "client/game/game.h"
#include "client/luafunctions/clientcasts.h"
#include "framework/core/position.h"
#include "client/world/item.h"

namespace clientluafunctions {

// Registered right after the session's own names of g_game.
void registerGameServices()
{
    // A second binder with the same class name and the same object as in registerGame. The class
    // is not registered again here, so calling this function on its own would leave out that step.
    const auto bindGame = luabinder::singleton_binder("g_game", &g_game);
    bindGame("buyStoreOffer", &Game::buyStoreOffer);
    // Search, offer by id, premium boost, useful things and home are separate names for separate
    // methods, so a script chooses the kind of request by name and not by a number.
    bindGame("sendRequestStoreSearch", &Game::sendRequestStoreSearch);
    bindGame("sendRequestStoreOfferById", &Game::sendRequestStoreOfferById);
    bindGame("sendRequestStorePremiumBoost", &Game::sendRequestStorePremiumBoost);
    bindGame("sendRequestUsefulThings", &Game::sendRequestUsefulThings);
    bindGame("sendRequestStoreHome", &Game::sendRequestStoreHome);
    // Not another name for openTransactionHistory below: the two are bound to different methods,
    // so one cannot stand in for the other.
    bindGame("requestTransactionHistory", &Game::requestTransactionHistory);
    bindGame("requestStoreOffers", &Game::requestStoreOffers);
    bindGame("openStore", &Game::openStore);
    bindGame("transferCoins", &Game::transferCoins);
    bindGame("openTransactionHistory", &Game::openTransactionHistory);
    bindGame("leaveMarket", &Game::leaveMarket);
    bindGame("browseMarket", &Game::browseMarket);
    bindGame("createMarketOffer", &Game::createMarketOffer);
    bindGame("cancelMarketOffer", &Game::cancelMarketOffer);
    bindGame("acceptMarketOffer", &Game::acceptMarketOffer);
    bindGame("preyAction", &Game::preyAction);
    bindGame("preyRequest", &Game::preyRequest);
    bindGame("bountyTaskAction", &Game::bountyTaskAction);
    bindGame("weeklyTaskAction", &Game::weeklyTaskAction);
    bindGame("taskHuntingShopRequest", &Game::taskHuntingShopRequest);
    bindGame("taskHuntingShopPurchase", &Game::taskHuntingShopPurchase);
    bindGame("bountyTalismanUpgrade", &Game::bountyTalismanUpgrade);
    bindGame("bountyPreferredAction", &Game::bountyPreferredAction);
    bindGame("soulsealFightAction", &Game::soulsealFightAction);
    bindGame("openPortableForgeRequest", &Game::openPortableForgeRequest);
    bindGame("forgeRequest", &Game::forgeRequest);
    bindGame("sendForgeBrowseHistoryRequest", &Game::sendForgeBrowseHistoryRequest);
    // Applying and clearing have a method each, as does closing the window; binding them together
    // implies no order, so the script decides when to call which.
    bindGame("applyImbuement", &Game::applyImbuement);
    bindGame("clearImbuement", &Game::clearImbuement);
    bindGame("closeImbuingWindow", &Game::closeImbuingWindow);
    bindGame("selectImbuementItem", &Game::selectImbuementItem);
    bindGame("selectImbuementScroll", &Game::selectImbuementScroll);
    bindGame("imbuementDurations", &Game::imbuementDurations);
    bindGame("stashWithdraw", &Game::stashWithdraw);
    bindGame("stashStowItem", &Game::stashStowItem);
    bindGame("requestHighscore", &Game::requestHighscore);
    bindGame("requestBless", &Game::requestBless);
    bindGame("sendQuickLoot", &Game::sendQuickLoot);
    bindGame("requestQuickLootBlackWhiteList", &Game::requestQuickLootBlackWhiteList);
    bindGame("openContainerQuickLoot", &Game::openContainerQuickLoot);
    bindGame("sendGmTeleport", &Game::sendGmTeleport);
    // Three inspection methods under three names; they are easy to mix up, as the first two differ
    // by one word.
    bindGame("inspectionNormalObject", &Game::inspectionNormalObject);
    bindGame("inspectionObject", &Game::inspectionObject);
    bindGame("inspectCharacter", &Game::inspectCharacter);
    bindGame("requestBestiary", &Game::requestBestiary);
    bindGame("requestBestiaryOverview", &Game::requestBestiaryOverview);
    bindGame("requestBestiarySearch", &Game::requestBestiarySearch);
    // The capital B is part of the name: Lua tells upper from lower case, so buyCharmRune would be
    // nil.
    bindGame("BuyCharmRune", &Game::BuyCharmRune);
    bindGame("requestCharacterInfo", &Game::requestCharacterInfo);
    bindGame("requestBosstiaryInfo", &Game::requestBosstiaryInfo);
    // Scripts must spell "Sloot" as here, while the next name has "Slot"; the strings have to
    // change together with their callers.
    bindGame("requestBossSlootInfo", &Game::requestBossSlootInfo);
    bindGame("requestBossSlotAction", &Game::requestBossSlotAction);
    bindGame("sendStatusTrackerBestiary", &Game::sendStatusTrackerBestiary);
    bindGame("sendCyclopediaHouseAuction", &Game::sendCyclopediaHouseAuction);
    bindGame("sendOpenRewardWall", &Game::sendOpenRewardWall);
    bindGame("requestOpenRewardHistory", &Game::requestOpenRewardHistory);
    bindGame("requestGetRewardDaily", &Game::requestGetRewardDaily);
    bindGame("sendRequestTrackerQuestLog", &Game::sendRequestTrackerQuestLog);
    bindGame("openWheel", &Game::openWheel);
    bindGame("sendApplyWheelPoints", &Game::sendApplyWheelPoints);
    bindGame("gemAction", &Game::gemAction);
    // Action and Apply are bound to two methods, so a change to one leaves the other as it is.
    bindGame("sendWeaponProficiencyAction", &Game::sendWeaponProficiencyAction);
    bindGame("sendWeaponProficiencyApply", &Game::sendWeaponProficiencyApply);
    bindGame("sendStartOfflineTraining", &Game::sendStartOfflineTraining);
    // A further service request can be added after this line; its string must differ from the
    // names bound in registerGame too.
    bindGame("sendTutorialChangeVocation", &Game::sendTutorialChangeVocation);
}

} // namespace clientluafunctions
