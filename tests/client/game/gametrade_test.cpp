/*
 * Checks that each trade, market and store request on g_game turns into the expected protocol
 * message, with its values in the right order and width. The requests stand in one table of rows,
 * each with a name, an action and the messages it must send. One test runs the table on a session
 * that can act, the other runs the same table where nothing may happen, so a new row is covered by
 * both. The fixture loads three item types first, because whether an item is stackable or a fluid
 * container decides which number is sent for it.
 */
#include <memory>

#include "client/gameactionfixture.h"
#include "client/itemtypes.h"
#include "client/world/creature.h"
#include "client/world/item.h"

namespace {

// The three ids follow the order in which SetUp lists the types, starting at 100.
constexpr uint16_t Plain = 100;
constexpr uint16_t Stackable = 101;
constexpr uint16_t Fluid = 102;

// The creature id comes through the thing interface, as the protocol sets it.
struct TradePartner : Creature
{
    // Larger than 65535 on purpose: cut to 16 bits it would arrive as 4464 and the trade rows
    // would fail.
    uint32_t getId() const override { return 70000; }
};

class GameTradeTest : public GameActionTest
{
protected:
    // The base fixture comes first, since the types and the Lua binding are built on what it sets
    // up.
    void SetUp() override
    {
        GameActionTest::SetUp();
        m_types = std::make_unique<LoadedItemTypes>(std::vector<assets::DatThing>{
            itemType(), itemType(assets::attr(ThingAttrStackable)), itemType(assets::attr(ThingAttrFluidContainer))});
        ASSERT_TRUE(m_types->isLoaded());
        // The handler shows what had been sent when the event came.
        g_lua.bindGlobalFunction("sentCount", [this] { return static_cast<int>(m_protocol->calls().size()); });
        runLua(
            "function g_game.onMarketLeave() table.insert(g_game.events, 'onMarketLeave after ' .. sentCount()) end");
    }

    // The types are released before the base fixture takes down what they were loaded into.
    void TearDown() override
    {
        m_types.reset();
        GameActionTest::TearDown();
    }

    // One number serves as count or sub-type depending on the type of the item, so the types have
    // to be loaded before this is called.
    static ItemPtr item(uint16_t id, uint16_t countOrSubType)
    {
        auto made = Item::create(id);
        made->setCountOrSubType(countOrSubType);
        return made;
    }

    // Builds fresh items on every call, so the tests share none. The actions run after this method
    // has returned, which is why they capture with [=]: the copied pointers keep the items alive,
    // where references to the locals would dangle.
    static std::vector<ActionRow> rows()
    {
        // A count of 7 on a type that is not stackable: the inspect row still expects 1 to be
        // sent.
        const auto plain = item(Plain, 7);
        const auto stack = item(Stackable, 7);
        const auto fluid = item(Fluid, 3);
        const auto onMap = item(Stackable, 7);
        // On the map the stack position is set separately from the tile, and the trade row expects
        // this 2.
        onMap->setPosition(Position(100, 200, 7));
        onMap->setStackPos(2);
        const auto held = item(Plain, 1);
        // 0x41 is 0x40 with container id 1, and z is slot 3. For a held item the slot is also sent
        // as the stack position, hence the second 3 in its row.
        held->setPosition(Position(65535, 0x41, 3));
        // Never given a position: its row expects x 65535 with zeros for the rest, and stack
        // position 0.
        const auto nowhere = item(Plain, 1);
        const CreaturePtr partner = std::make_shared<TradePartner>();
        // Several numbers are chosen to show a lost width: 300 does not fit in 8 bits, 70000 not
        // in 16, and 5000000000 not in 32. Buying sends the item's own number, 7 for the stack,
        // while selling sends it for the fluid but 0 for the stack. The store requests share one
        // message whose first value, 0 to 5, tells them apart, with empty text or 0 for what a
        // request does not use. Rows with a null item or partner expect no message at all.
        return {
            {"inspect a non-stackable item", [=] { g_game.inspectNpcTrade(plain); }, {"sendInspectNpcTrade(100, 1)"}},
            {"inspect a stackable item", [=] { g_game.inspectNpcTrade(stack); }, {"sendInspectNpcTrade(101, 7)"}},
            {"inspect no item", [] { g_game.inspectNpcTrade(nullptr); }, {}},
            {"buy by count", [=] { g_game.buyItem(stack, 300, true, false); }, {"sendBuyItem(101, 7, 300, 1, 0)"}},
            {"buy by sub-type", [=] { g_game.buyItem(fluid, 2, false, true); }, {"sendBuyItem(102, 3, 2, 0, 1)"}},
            {"buy no item", [] { g_game.buyItem(nullptr, 1, false, false); }, {}},
            {"sell a fluid by sub-type", [=] { g_game.sellItem(fluid, 4, true); }, {"sendSellItem(102, 3, 4, 1)"}},
            {"sell a stack, no sub-type",
             [=] { g_game.sellItem(stack, 300, false); },
             {"sendSellItem(101, 0, 300, 0)"}},
            {"sell no item", [] { g_game.sellItem(nullptr, 1, false); }, {}},
            {"close the NPC trade", [] { g_game.closeNpcTrade(); }, {"sendCloseNpcTrade()"}},
            {"trade an item on the map",
             [=] { g_game.requestTrade(onMap, partner); },
             {"sendRequestTrade((100, 200, 7), 101, 2, 70000)"}},
            {"trade a held item",
             [=] { g_game.requestTrade(held, partner); },
             {"sendRequestTrade((65535, 65, 3), 100, 3, 70000)"}},
            {"trade an item without a place",
             [=] { g_game.requestTrade(nowhere, partner); },
             {"sendRequestTrade((65535, 0, 0), 100, 0, 70000)"}},
            {"trade with nobody", [=] { g_game.requestTrade(onMap, nullptr); }, {}},
            {"trade no item", [=] { g_game.requestTrade(nullptr, partner); }, {}},
            {"inspect a trade item", [] { g_game.inspectTrade(true, 4); }, {"sendInspectTrade(1, 4)"}},
            {"accept the trade", [] { g_game.acceptTrade(); }, {"sendAcceptTrade()"}},
            {"reject the trade", [] { g_game.rejectTrade(); }, {"sendRejectTrade()"}},
            {"leave the market",
             [] { g_game.leaveMarket(); },
             {"sendMarketLeave()"},
             "",
             "",
             {"onMarketLeave after 1"}},
            {"browse the market", [] { g_game.browseMarket(3, 3031, 2); }, {"sendMarketBrowse(3, 3031, 2)"}},
            {"create an offer",
             [] { g_game.createMarketOffer(1, 3031, 2, 300, 5000000000, 1); },
             {"sendMarketCreateOffer(1, 3031, 2, 300, 5000000000, 1)"}},
            {"cancel an offer",
             [] { g_game.cancelMarketOffer(1700000000, 7); },
             {"sendMarketCancelOffer(1700000000, 7)"}},
            {"accept an offer",
             [] { g_game.acceptMarketOffer(1700000000, 7, 300); },
             {"sendMarketAcceptOffer(1700000000, 7, 300)"}},
            {"open the store", [] { g_game.openStore(2, "Mounts"); }, {R"(sendOpenStore(2, "Mounts"))"}},
            {"store home", [] { g_game.sendRequestStoreHome(); }, {R"(sendRequestStore(0, "", "", 0, 0, 0))"}},
            {"premium boost",
             [] { g_game.sendRequestStorePremiumBoost(); },
             {R"(sendRequestStore(1, "", "", 1, 0, 0))"}},
            {"offers",
             [] { g_game.requestStoreOffers("Outfits", "Rare", 3, 4); },
             {R"(sendRequestStore(2, "Outfits", "Rare", 3, 4, 0))"}},
            {"useful things", [] { g_game.sendRequestUsefulThings(9); }, {R"(sendRequestStore(3, "", "", 9, 0, 0))"}},
            {"offer by id",
             [] { g_game.sendRequestStoreOfferById(70000, 3, 4); },
             {R"(sendRequestStore(4, "", "", 3, 4, 70000))"}},
            {"search",
             [] { g_game.sendRequestStoreSearch("wand", 3, 4); },
             {R"(sendRequestStore(5, "wand", "", 3, 4, 0))"}},
            {"buy product type 0",
             [] { g_game.buyStoreOffer(70000, 0, "Ann", 4, "Bea"); },
             {R"(sendBuyStoreOffer(70000, 0, "Ann", 4, "Bea"))"}},
            {"buy product type 3",
             [] { g_game.buyStoreOffer(70000, 3, "Ann", 4, "Bea"); },
             {R"(sendBuyStoreOffer(70000, 3, "Ann", 4, "Bea"))"}},
            {"buy product type 5",
             [] { g_game.buyStoreOffer(70000, 5, "Ann", 4, "Bea"); },
             {R"(sendBuyStoreOffer(70000, 5, "Ann", 4, "Bea"))"}},
            {"transfer coins",
             [] { g_game.transferCoins("a", 65535); },
             {R"(sendTransferCoins("a", 65535))"}},
            {"open the history", [] { g_game.openTransactionHistory(20); }, {"sendOpenTransactionHistory(20)"}},
            {"a history page",
             [] { g_game.requestTransactionHistory(70000, 300); },
             {"sendRequestTransactionHistory(70000, 300)"}},
        };
    }

    // A pointer rather than a plain member, so that the types can be created after the base SetUp
    // and released before the base TearDown.
    std::unique_ptr<LoadedItemTypes> m_types;
};

// Rows with an empty message list matter here too: they show that null arguments are refused even
// when the session can act.
TEST_F(GameTradeTest, EachRequestSendsItsValues)
{
    expectRows(rows());
}

// Uses the same actions, but the messages and events listed in the rows must not appear.
TEST_F(GameTradeTest, NothingHappensWhileTheSessionCannotAct)
{
    expectSilentWhileUnableToAct(rows());
}

} // namespace
