// The player's actions end to end: the g_game action, the real ProtocolGame and its
// connection, and the fake game server, which reads the frames on its own. Each row
// logs in at its version, starts the game, switches its features on and makes one
// call; the server must read exactly the row's message, typed by hand from the
// message tables with one field per string.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/game/game.h"
#include "client/protocol/protocolgame.h"
#include "client/world/item.h"
#include "framework/net/netsettings.h"
#include "support/fakegameserver.h"
#include "support/gamewire.h"
#include "support/logcapture.h"
#include "support/rsatestkey.h"

namespace {

using nlohmann::json;
using ::testing::StartsWith;

constexpr uint16_t PlainItem = 3031;      // "D7 0B", classification 0
constexpr uint16_t ClassifiedItem = 3000; // "B8 0B", classification 1

struct WireRow
{
    const char* name;
    uint16_t version; // client and protocol version
    std::vector<int> features;
    std::function<void()> call;
    // The message body the server reads: opcode and fields.
    std::vector<std::string> fields;
};

std::string joined(const std::vector<std::string>& fields)
{
    std::string text;
    for (const auto& field : fields) text += (text.empty() ? "" : " ") + field;
    return text;
}

// A plain item on the map at (100, 200, 7) "64 00 C8 00 07", stack position 1.
ItemPtr groundItem()
{
    const ItemPtr item = Item::create(PlainItem);
    item->setPosition(Position(100, 200, 7));
    item->setStackPos(1);
    return item;
}

class GameActionsWireTest : public GameWireTest
{
protected:
    void SetUp() override
    {
        GameWireTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(loadItems({{ClassifiedItem, 1}, {PlainItem, 0}}));
    }

    // The login answer the client reads at this version.
    static std::string loginSuccess(uint16_t version)
    {
        std::string message = "17 01 00 00 10 32 00 01"; // opcode, player id, beat 50, can report bugs
        if (version >= 1054) message += " 00";           // unused
        if (version >= 1058) message += " 00";           // unused
        if (version >= 1281) message += " 00";           // exiva options not allowed
        return message;
    }

    // Logs in to a fresh server, starts the game, makes the row's call and answers
    // what the server read after the fight modes of the game start.
    std::vector<std::string> messagesAfterGameStart(const WireRow& row)
    {
        g_game.setClientVersion(0);
        g_game.setProtocolVersion(0);
        g_game.setClientVersion(row.version);
        g_game.setProtocolVersion(row.version);
        // Checksum, account names, the challenge and the RSA block with XTEA.
        const std::vector<int> loginFeatures = {1, 2, 3, 63};
        for (const int feature : loginFeatures) g_game.enableFeature(feature);
        // The challenge carries one more byte from 1405 on.
        const std::string challenge =
            row.version >= NetSettings::BlockFramingVersion ? "1F 44 33 22 11 55 07" : "1F 44 33 22 11 55";
        const json plan = {{"version", row.version},
                           {"features", loginFeatures},
                           {"rsa", {{"n", m_key.modulus()}, {"d", m_key.privateExponent()}}},
                           {"steps", json::array({{{"send", challenge}},
                                                  {{"expect", "login"}},
                                                  {{"send", loginSuccess(row.version)}},
                                                  {{"send", "0F"}},
                                                  {{"expect", "A0"}, {"prefix", true}},
                                                  {{"record", true}}})}};
        FakeGameServer server(plan);
        EXPECT_NE(server.port(), 0) << "the fake game server did not start";
        g_game.loginWorld("acc", "pw", "Veldor", "127.0.0.1", server.port(), "Knight", "", "", "");
        EXPECT_TRUE(pollUntil([&] { return g_game.canAct() || server.finished(); })) << server.errors();
        EXPECT_TRUE(g_game.canAct()) << server.errors();

        for (const int feature : row.features) g_game.enableFeature(feature);
        m_log.restart();
        row.call();
        EXPECT_TRUE(m_log.errors().empty()) << m_log.all();
        // The fight modes and the row's message; anything more shows after the close.
        pollUntil([&] { return server.messages().size() >= 2 || server.finished(); });
        g_game.processDisconnect();
        EXPECT_TRUE(pollUntil([&] { return server.finished(); }));
        EXPECT_EQ(server.errors(), "");
        auto messages = server.messages();
        if (messages.empty()) return messages;
        EXPECT_THAT(messages.front(), StartsWith("A0"));
        messages.erase(messages.begin());
        return messages;
    }

    void expectRows(const std::vector<WireRow>& rows)
    {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(messagesAfterGameStart(row), std::vector<std::string>{joined(row.fields)});
        }
    }

    const RsaTestKey m_key;
    LogCapture m_log;
};

TEST_F(GameActionsWireTest, ItemAndCommunicationActionsReachTheServer)
{
    using P = Position;
    expectRows({
        {"move with count 0, the count in one byte",
         1098,
         {},
         [] { g_game.move(groundItem(), P(101, 201, 6), 0); },
         {"78",             // opcode
          "64 00 C8 00 07", // from (100, 200, 7)
          "D7 0B",          // item id 3031
          "01",             // stack position
          "65 00 C9 00 06", // to (101, 201, 6)
          "01"}},           // count 0 raised to 1
        {"move with count 0, the count in two bytes (feature 104)",
         1098,
         {104},
         [] { g_game.move(groundItem(), P(101, 201, 6), 0); },
         {"78",             // opcode
          "64 00 C8 00 07", // from (100, 200, 7)
          "D7 0B",          // item id 3031
          "01",             // stack position
          "65 00 C9 00 06", // to (101, 201, 6)
          "01 00"}},        // count 0 raised to 1, u16
        {"bug report at protocol 1000",
         1000,
         {},
         [] { g_game.reportBug("crash"); },
         {"E6",                     // opcode
          "05 00 63 72 61 73 68"}}, // comment "crash"
        {"bug report at protocol 1001",
         1001,
         {},
         [] { g_game.reportBug("crash"); },
         {"E6",                     // opcode
          "03",                     // report kind: a comment
          "05 00 63 72 61 73 68"}}, // comment "crash"
        {"edit a list",
         1098,
         {},
         [] { g_game.editList(7, 2, "x"); },
         {"8A",          // opcode
          "02",          // door id, before the list id
          "07 00 00 00", // list id 7
          "01 00 78"}},  // text "x"
        {"quick-loot list with a size that disagrees",
         1098,
         {},
         [] {
             g_game.requestQuickLootBlackWhiteList(1, 5, {100, 101});
         },
         {"91",            // opcode
          "01",            // filter
          "05 00",         // the size given, not the count of the ids that follow
          "64 00 65 00"}}, // item ids 100, 101
    });
}

TEST_F(GameActionsWireTest, TradeAndProgressionActionsReachTheServer)
{
    expectRows({
        {"transaction history page at 1096",
         1096,
         {},
         [] { g_game.requestTransactionHistory(258, 20); },
         {"FE",            // opcode
          "02 01",         // page 258, u16
          "14 00 00 00"}}, // entries per page 20, u32
        {"transaction history page at 1097",
         1097,
         {},
         [] { g_game.requestTransactionHistory(258, 20); },
         {"FE",          // opcode
          "02 01 00 00", // page 258, u32
          "14"}},        // entries per page 20, u8
        {"imbuement at 1509",
         1509,
         {},
         [] { g_game.applyImbuement(2, 70000, true); },
         {"D5",          // opcode
          "02",          // slot
          "70 11 01 00", // imbuement id 70000
          "01"}},        // protection
        {"imbuement at 1510",
         1510,
         {},
         [] { g_game.applyImbuement(2, 70000, true); },
         {"D5",            // opcode
          "02",            // slot
          "70 11 01 00"}}, // imbuement id 70000; no protection byte
        {"coins at 16 bits",
         1098,
         {},
         [] { g_game.transferCoins("a", 65535); },
         {"EF",            // opcode
          "01 00 61",      // recipient "a"
          "FF FF 00 00"}}, // amount 65535, u32
        {"market offer for classification 0",
         1098,
         {},
         [] { g_game.createMarketOffer(1, PlainItem, 3, 5, 1000, 1); },
         {"F6",                      // opcode
          "01",                      // offer kind
          "D7 0B",                   // item id 3031; no tier byte
          "05 00",                   // amount
          "E8 03 00 00 00 00 00 00", // price 1000, u64
          "01"}},                    // anonymous
        {"market offer for classification 1",
         1098,
         {},
         [] { g_game.createMarketOffer(1, ClassifiedItem, 3, 5, 1000, 1); },
         {"F6",                      // opcode
          "01",                      // offer kind
          "B8 0B",                   // item id 3000
          "03",                      // tier
          "05 00",                   // amount
          "E8 03 00 00 00 00 00 00", // price 1000, u64
          "01"}},                    // anonymous
        {"store offer of product type 0",
         1098,
         {},
         [] { g_game.buyStoreOffer(74565, 0, "Bob", 2, "Ann"); },
         {"FC",          // opcode
          "45 23 01 00", // offer id 74565
          "00"}},        // product type; nothing more
        {"store offer of product type 3",
         1098,
         {},
         [] { g_game.buyStoreOffer(74565, 3, "Bob", 2, "Ann"); },
         {"FC",             // opcode
          "45 23 01 00",    // offer id 74565
          "03",             // product type
          "03 00 42 6F 62", // name "Bob"
          "02"}},           // choice
        {"store offer of product type 5",
         1098,
         {},
         [] { g_game.buyStoreOffer(74565, 5, "Bob", 2, "Ann"); },
         {"FC",               // opcode
          "45 23 01 00",      // offer id 74565
          "05",               // product type
          "03 00 42 6F 62",   // name "Bob"
          "02",               // choice
          "03 00 41 6E 6E"}}, // second name "Ann"
    });
}

} // namespace
