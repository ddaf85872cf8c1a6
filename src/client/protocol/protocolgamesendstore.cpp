/*
 * Builds the client's outgoing requests for the store, coin transfers, transaction history and the
 * market. A request is an opcode byte followed by its fields, and the order of the add calls is
 * the wire format, so moving one changes what the server reads. Features, the client version, the
 * request kind and the item's classification decide which fields are written and how wide they
 * are. Nothing is stored between calls: the message is filled from the arguments and handed to
 * send.
 */
#include "client/appearance/thingtype.h"
#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/protocol/protocolcodes.h"
#include "client/protocol/protocolgame.h"
#include "framework/net/outputmessage.h"

// Store, coin and market requests.

void ProtocolGame::sendOpenStore(uint8_t serviceType, const std::string& category)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::OpenStore);
    // Without the feature the message is the opcode alone, and both arguments are ignored.
    if (g_game.getFeature(Qel::GameStoreServiceType)) {
        msg->addU8(serviceType);
        msg->addString(category);
    }
    send(msg, false);
}

void ProtocolGame::sendRequestStore(uint8_t request, const std::string& text, const std::string& secondText,
                                    uint8_t first, uint8_t second, uint32_t offerId)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::RequestStore);
    msg->addU8(request);
    // The kind decides which arguments reach the wire; the rest are dropped silently. Kind 4 with
    // offer 7, first 1 and second 2 writes 4, then 7 as a u32, then 1 and 2. An unlisted kind
    // sends no more than the opcode and the kind itself.
    switch (request) {
    case 1:
        // A fixed byte of this kind, not one of the parameters.
        msg->addU8(1);
        break;
    case 2:
        msg->addString(text);
        msg->addString(secondText);
        msg->addU8(first);
        msg->addU8(second);
        break;
    case 3:
        msg->addU8(first);
        break;
    case 4:
        msg->addU32(offerId);
        msg->addU8(first);
        msg->addU8(second);
        break;
    case 5:
        msg->addString(text);
        msg->addU8(first);
        msg->addU8(second);
        break;
    default:
        break;
    }
    send(msg, false);
}

void ProtocolGame::sendBuyStoreOffer(uint32_t offerId, uint8_t productType, const std::string& text, uint8_t byte,
                                     const std::string& secondText)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::BuyStoreOffer);
    msg->addU32(offerId);
    msg->addU8(productType);
    // Kinds 1 to 5 ask for a name; 3 and 5 also for a choice, 5 for a second name.
    if (productType >= 1 && productType <= 5) msg->addString(text);
    if (productType == 3 || productType == 5) msg->addU8(byte);
    if (productType == 5) msg->addString(secondText);
    send(msg, false);
}

void ProtocolGame::sendTransferCoins(const std::string& recipient, uint32_t amount)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::TransferCoins);
    msg->addString(recipient);
    msg->addU32(amount);
    send(msg, false);
}

void ProtocolGame::sendOpenTransactionHistory(uint8_t entriesPerPage)
{
    sendOpcodeU8(ClientOpcode::OpenTransactionHistory, entriesPerPage);
}

void ProtocolGame::sendRequestTransactionHistory(uint32_t page, uint32_t entriesPerPage)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::RequestTransactionHistory);
    // The two fields trade widths between the layouts. The casts keep the low bits, so callers
    // must stay in range: 300 entries per page would go out as 44 in the newer layout.
    if (clientVersion() > 1096) {
        msg->addU32(page);
        msg->addU8(static_cast<uint8_t>(entriesPerPage));
    } else {
        msg->addU16(static_cast<uint16_t>(page));
        msg->addU32(entriesPerPage);
    }
    send(msg, false);
}

void ProtocolGame::sendMarketLeave()
{
    sendOpcode(ClientOpcode::MarketLeave);
}

void ProtocolGame::sendMarketBrowse(uint8_t browseId, uint16_t itemId, uint8_t tier)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::MarketBrowse);
    // The older layout has no room for the browse id or the tier. In the newer one, an item id of
    // 0 ends the message after the browse id.
    if (clientVersion() < 1251) {
        msg->addU16(itemId);
    } else {
        msg->addU8(browseId);
        if (itemId != 0) {
            msg->addU16(itemId);
            // Browse id 3 is one item's offers.
            if (browseId == 3 && isClassifiedItem(itemId)) msg->addU8(tier);
        }
    }
    send(msg, false);
}

void ProtocolGame::sendMarketCreateOffer(uint8_t type, uint16_t itemId, uint8_t tier, uint16_t amount, uint64_t price,
                                         bool anonymous)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::MarketCreateOffer);
    msg->addU8(type);
    msg->addU16(itemId);
    // The tier is left out, not sent as 0, for an item without classification. A tier byte the
    // reader does not expect would shift the amount and the price.
    if (isClassifiedItem(itemId)) msg->addU8(tier);
    msg->addU16(amount);
    msg->addU64(price);
    msg->addU8(anonymous ? 1 : 0);
    send(msg, false);
}

void ProtocolGame::sendMarketCancelOffer(uint32_t timestamp, uint16_t counter)
{
    const auto msg = OutputMessage::create();
    // Cancelling and accepting both name the offer by the same pair, timestamp first and counter
    // second.
    msg->addU8(ClientOpcode::MarketCancelOffer);
    msg->addU32(timestamp);
    msg->addU16(counter);
    send(msg, false);
}

void ProtocolGame::sendMarketAcceptOffer(uint32_t timestamp, uint16_t counter, uint16_t amount)
{
    const auto msg = OutputMessage::create();
    msg->addU8(ClientOpcode::MarketAcceptOffer);
    msg->addU32(timestamp);
    msg->addU16(counter);
    msg->addU16(amount);
    send(msg, false);
}
