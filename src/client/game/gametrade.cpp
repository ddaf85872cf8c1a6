/*
 * Sends the player's trade, market and store requests through the session's protocol object. Each
 * method tests canAct() first and drops the call silently if it fails; those that take an item or
 * a creature also drop a null one before reading from it. The store requests share
 * sendRequestStore, where the request number decides what the remaining arguments mean and unused
 * ones are 0 or empty. Answers are not handled here.
 */
#include "client/game/game.h"
#include "client/protocol/protocolgame.h" // the session's actions go out through the protocol
#include "client/world/creature.h"
#include "client/world/item.h"
#include "framework/core/position.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"

namespace {

// A thing without a place (the invalid position) travels at the inventory
// position with stack position 0; held items keep their own positions.
const Position NoPlace(65535, 0, 0);

// The six store requests share one message: request number, then its fields.
enum StoreRequest : uint8_t
{
    // These numbers are handed to the protocol as they are, so existing ones must keep their
    // values.
    StoreHome = 0,
    StorePremiumBoost = 1,
    StoreOffers = 2,
    StoreUsefulThings = 3,
    StoreOfferById = 4,
    StoreSearch = 5
};

} // namespace

void Game::inspectNpcTrade(const ItemPtr& item)
{
    if (!canAct() || !item) return;
    // A count only means something for a stackable type.
    m_protocolGame->sendInspectNpcTrade(item->getId(), item->getCount());
}

void Game::buyItem(const ItemPtr& item, uint16_t amount, bool ignoreCapacity, bool buyWithBackpack)
{
    if (!canAct() || !item) return;
    // The item's own count or subtype and the amount to buy are separate values: the first
    // describes the goods, the second says how many.
    m_protocolGame->sendBuyItem(item->getId(), item->getCountOrSubType(), amount, ignoreCapacity, buyWithBackpack);
}

void Game::sellItem(const ItemPtr& item, uint16_t amount, bool ignoreEquipped)
{
    if (!canAct() || !item) return;
    // Passes getSubType(), where buyItem passes getCountOrSubType(), so the two calls are not
    // interchangeable for the same item.
    m_protocolGame->sendSellItem(item->getId(), item->getSubType(), amount, ignoreEquipped);
}

void Game::closeNpcTrade()
{
    if (canAct()) m_protocolGame->sendCloseNpcTrade();
}

void Game::requestTrade(const ItemPtr& item, const CreaturePtr& creature)
{
    if (!canAct() || !item || !creature) return;
    // A default Position means the item has no place of its own, so NoPlace and stack position 0
    // stand in. In any other case the real position and stack position must go together.
    if (item->getPosition() == Position())
        m_protocolGame->sendRequestTrade(NoPlace, item->getId(), 0, creature->getId());
    else
        m_protocolGame->sendRequestTrade(item->getPosition(), item->getId(), item->getStackPos(), creature->getId());
}

void Game::inspectTrade(bool counterOffer, uint8_t index)
{
    if (canAct()) m_protocolGame->sendInspectTrade(counterOffer, index);
}

void Game::acceptTrade()
{
    if (canAct()) m_protocolGame->sendAcceptTrade();
}

void Game::rejectTrade()
{
    if (canAct()) m_protocolGame->sendRejectTrade();
}

void Game::leaveMarket()
{
    if (!canAct()) return;
    m_protocolGame->sendMarketLeave();
    // Raised at once, without waiting for an answer. If canAct() fails, neither the message nor
    // the event happens.
    g_lua.callGlobalField("g_game", "onMarketLeave");
}

void Game::browseMarket(uint8_t browseId, uint16_t itemId, uint8_t tier)
{
    if (canAct()) m_protocolGame->sendMarketBrowse(browseId, itemId, tier);
}

void Game::createMarketOffer(uint8_t type, uint16_t itemId, uint8_t tier, uint16_t amount, uint64_t price,
                             uint8_t anonymous)
{
    // The scripts' number becomes a flag: 0 gives false, anything from 1 to 255 gives true.
    if (canAct()) m_protocolGame->sendMarketCreateOffer(type, itemId, tier, amount, price, anonymous != 0);
}

void Game::cancelMarketOffer(uint32_t timestamp, uint16_t counter)
{
    // The timestamp and the counter together name the offer, in the same order as in
    // acceptMarketOffer.
    if (canAct()) m_protocolGame->sendMarketCancelOffer(timestamp, counter);
}

void Game::acceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount)
{
    if (canAct()) m_protocolGame->sendMarketAcceptOffer(timestamp, counter, amount);
}

void Game::openStore(uint8_t serviceType, const std::string& category)
{
    if (canAct()) m_protocolGame->sendOpenStore(serviceType, category);
}

void Game::sendRequestStoreHome()
{
    if (canAct()) m_protocolGame->sendRequestStore(StoreHome, "", "", 0, 0, 0);
}

void Game::sendRequestStorePremiumBoost()
{
    // The 1 is fixed and sits in the argument that the offer and search requests use for the sort
    // order.
    if (canAct()) m_protocolGame->sendRequestStore(StorePremiumBoost, "", "", 1, 0, 0);
}

void Game::requestStoreOffers(const std::string& category, const std::string& subCategory, uint8_t sortOrder,
                              uint8_t serviceType)
{
    if (canAct()) m_protocolGame->sendRequestStore(StoreOffers, category, subCategory, sortOrder, serviceType, 0);
}

void Game::sendRequestUsefulThings(uint8_t offer)
{
    // The offer takes the argument that carries the sort order in requestStoreOffers.
    if (canAct()) m_protocolGame->sendRequestStore(StoreUsefulThings, "", "", offer, 0, 0);
}

void Game::sendRequestStoreOfferById(uint32_t offerId, uint8_t sortOrder, uint8_t serviceType)
{
    // The offer id comes first in this method but last in the message call; it is the only store
    // request that fills that argument.
    if (canAct()) m_protocolGame->sendRequestStore(StoreOfferById, "", "", sortOrder, serviceType, offerId);
}

void Game::sendRequestStoreSearch(const std::string& text, uint8_t sortOrder, uint8_t serviceType)
{
    // The search text goes where requestStoreOffers puts the category. A search for "boots" with
    // sort order 2 and service type 0 is sent as (5, "boots", "", 2, 0, 0).
    if (canAct()) m_protocolGame->sendRequestStore(StoreSearch, text, "", sortOrder, serviceType, 0);
}

void Game::buyStoreOffer(uint32_t offerId, uint8_t productType, const std::string& text, uint8_t extra,
                         const std::string& secondText)
{
    // Which of the values travel depends on the product type: the message's concern.
    if (canAct()) m_protocolGame->sendBuyStoreOffer(offerId, productType, text, extra, secondText);
}

void Game::transferCoins(const std::string& recipient, uint16_t amount)
{
    if (canAct()) m_protocolGame->sendTransferCoins(recipient, amount);
}

void Game::openTransactionHistory(uint8_t entriesPerPage)
{
    if (canAct()) m_protocolGame->sendOpenTransactionHistory(entriesPerPage);
}

void Game::requestTransactionHistory(uint32_t page, uint32_t entriesPerPage)
{
    // The page and the page size go out as given, 0 included; no range is checked here.
    if (canAct()) m_protocolGame->sendRequestTransactionHistory(page, entriesPerPage);
}
