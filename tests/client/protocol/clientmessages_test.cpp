/*
 * Runs the client's request senders from a table and compares the bytes they produce. A row names
 * a send and gives its arguments as JSON; the name picks a wrapper from a map, which checks the
 * argument count, converts each value to the parameter's type and calls the member function. The
 * resulting messages are either captured in memory or sent over a real connection to a fake
 * server. Version, features and the exiva option live in the global g_game, so they must be set
 * before each call. Two further tests cover counts too large for their byte and messages too large
 * to build.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/appearance/outfit.h"
#include "client/protocol/protocolgame.h"
#include "framework/net/netsettings.h"
#include "framework/net/outputmessage.h"
#include "framework/stdext/exception.h"
#include "support/clientmessagetable.h"
#include "support/fakegameserver.h"
#include "support/gamewire.h"
#include "support/logcapture.h"
#include "support/rsatestkey.h"

namespace {

using clientmessages::hex;
using nlohmann::json;

// Table arguments become the send's parameter types; a number that does not
// fit its parameter is a fault of the table, never silently cut here.
template <typename T> T argument(const json& value);

// Lets argument() recognise a vector of whatever element type, which std::is_same_v cannot do
// because it needs the full type.
template <typename T> struct IsVector : std::false_type
{
};
template <typename T> struct IsVector<std::vector<T>> : std::true_type
{
};

// Reads the number as int64_t and throws unless it lies between 0 and the maximum of T. For
// uint8_t, 255 passes and 300 throws. Negative numbers throw for signed parameters as well.
template <typename T> T integer(const json& value)
{
    // Handled first because the JSON library throws a type error when a boolean is read as
    // int64_t. True becomes 1 and false 0.
    if (value.is_boolean()) return static_cast<T>(value.get<bool>());
    const auto number = value.get<int64_t>();
    if (number < 0 || static_cast<uint64_t>(number) > std::numeric_limits<T>::max())
        throw std::out_of_range("argument " + value.dump() + " does not fit");
    return static_cast<T>(number);
}

// The parameter type alone picks the branch, at compile time. An enum is checked only against the
// range of its underlying type, so a number without an enumerator still passes. A Position is
// written as [x, y, z], and z must fit a byte.
template <typename T> T argument(const json& value)
{
    // bool and uint64_t come before the general integral branch, which would also accept them.
    // There a 2 meant as true would throw, and so would a uint64_t above the int64_t maximum.
    if constexpr (std::is_same_v<T, bool>)
        return value.is_boolean() ? value.get<bool>() : value.get<int>() != 0;
    else if constexpr (std::is_same_v<T, uint64_t>)
        return value.get<uint64_t>();
    else if constexpr (std::is_enum_v<T>)
        return static_cast<T>(integer<std::underlying_type_t<T>>(value));
    else if constexpr (std::is_integral_v<T>)
        return integer<T>(value);
    else if constexpr (std::is_same_v<T, std::string>)
        return value.get<std::string>();
    else if constexpr (std::is_same_v<T, Position>)
        return Position(value.at(0).get<int32_t>(), value.at(1).get<int32_t>(), integer<uint8_t>(value.at(2)));
    else if constexpr (IsVector<T>::value) {
        // Each entry goes through argument() again with the element type, so one entry out of
        // range throws before the send is called.
        T list;
        for (const auto& entry : value) list.push_back(argument<typename T::value_type>(entry));
        return list;
    } else if constexpr (std::is_same_v<T, std::map<uint16_t, uint8_t>>) {
        // Written as a list of [key, value] pairs. A repeated key keeps its last value, and the
        // map sorts by key: [[3, 1], [2, 5]] is walked as 2, then 3.
        T map;
        for (const auto& pair : value) map[integer<uint16_t>(pair.at(0))] = integer<uint8_t>(pair.at(1));
        return map;
    } else if constexpr (std::is_same_v<T, Outfit>) {
        // Written as an object in which each key is optional. A missing key leaves the Outfit
        // default in place, and a key not named below is ignored without an error, so a misspelt
        // one goes unnoticed here.
        Outfit outfit;
        // The target's own type selects the conversion, so a number too large for its field throws
        // and the shader is read as a string.
        const auto field = [&](const char* key, auto& target) {
            if (value.contains(key)) target = argument<std::decay_t<decltype(target)>>(value.at(key));
        };
        field("type", outfit.type);
        field("head", outfit.head);
        field("body", outfit.body);
        field("legs", outfit.legs);
        field("feet", outfit.feet);
        field("addons", outfit.addons);
        field("mount", outfit.mount);
        field("familiar", outfit.familiar);
        field("wings", outfit.wings);
        field("auras", outfit.auras);
        field("effects", outfit.effects);
        field("shader", outfit.shader);
        return outfit;
    } else {
        // The condition depends on T, so it fails only when a send with an unsupported parameter
        // type is instantiated. Such a send needs a new branch above before it compiles.
        static_assert(sizeof(T) == 0, "no table form for this parameter");
    }
}

template <typename... Params, std::size_t... I>
void invokeWith(ProtocolGame& protocol, void (ProtocolGame::*send)(Params...), const json& args,
                std::index_sequence<I...>)
{
    (protocol.*send)(argument<std::decay_t<Params>>(args.at(I))...);
}

// Params are deduced from the member pointer, so a changed signature changes the conversions with
// no edit here. Default arguments do not apply through such a pointer, so a row must list every
// parameter. Without the count check, surplus arguments would be dropped unnoticed.
template <typename... Params>
void invoke(ProtocolGame& protocol, void (ProtocolGame::*send)(Params...), const json& args)
{
    if (args.size() != sizeof...(Params))
        throw std::invalid_argument(std::to_string(args.size()) + " arguments for " +
                                    std::to_string(sizeof...(Params)) + " parameters");
    invokeWith(protocol, send, args, std::index_sequence_for<Params...>{});
}

using Send = std::function<void(ProtocolGame&, const json&)>;

// Builds the map key and the member pointer from the same token, so the two cannot drift apart.
// The member must be a non-const, non-overloaded function returning void, or invoke() cannot
// deduce its parameters.
#define SEND(name)                                                                                                     \
    {                                                                                                                  \
#name, [](ProtocolGame & protocol, const json& args) { invoke(protocol, &ProtocolGame::name, args); }          \
    }

// Every client request by its name in the table.
const std::map<std::string, Send>& sends()
{
    // Built on the first call and kept for the rest of the run. A new request needs an entry here
    // before a row can name it; otherwise call() throws.
    static const std::map<std::string, Send> all = {
        SEND(sendLogout),
        SEND(sendPing),
        SEND(sendChangeFightModes),
        SEND(sendAutoWalk),
        SEND(sendWalk),
        SEND(sendTurn),
        SEND(sendStop),
        SEND(sendGmTeleport),
        SEND(sendChangeMapAwareRange),
        SEND(sendLook),
        SEND(sendLookCreature),
        SEND(sendMove),
        SEND(sendRotateItem),
        SEND(sendWrapItem),
        SEND(sendUseItem),
        SEND(sendUseItemWith),
        SEND(sendUseOnCreature),
        SEND(sendEquipItemWithTier),
        SEND(sendEquipItemWithCountOrSubType),
        SEND(sendBrowseField),
        SEND(sendRequestItemInfo),
        SEND(sendCloseContainer),
        SEND(sendUpContainer),
        SEND(sendRefreshContainer),
        SEND(sendSeekInContainer),
        SEND(sendStashWithdraw),
        SEND(sendStashAction),
        SEND(sendQuickLoot),
        SEND(sendQuickLootBlackWhiteList),
        SEND(sendOpenContainerQuickLoot),
        SEND(sendAttack),
        SEND(sendFollow),
        SEND(sendCancelAttackAndFollow),
        SEND(sendInviteToParty),
        SEND(sendJoinParty),
        SEND(sendRevokeInvitation),
        SEND(sendPassLeadership),
        SEND(sendLeaveParty),
        SEND(sendShareExperience),
        SEND(sendPartyAnalyzerAction),
        SEND(sendTalk),
        SEND(sendTyping),
        SEND(sendRequestChannels),
        SEND(sendJoinChannel),
        SEND(sendLeaveChannel),
        SEND(sendOpenPrivateChannel),
        SEND(sendCloseNpcChannel),
        SEND(sendOpenOwnChannel),
        SEND(sendInviteToOwnChannel),
        SEND(sendExcludeFromOwnChannel),
        SEND(sendOpenRuleViolation),
        SEND(sendCloseRuleViolation),
        SEND(sendCancelRuleViolation),
        SEND(sendBugReport),
        SEND(sendRuleViolation),
        SEND(sendDebugReport),
        SEND(sendRequestOutfit),
        SEND(sendChangeOutfit),
        SEND(sendMountStatus),
        SEND(sendAddVip),
        SEND(sendRemoveVip),
        SEND(sendEditVip),
        SEND(sendEditVipGroups),
        SEND(sendInspectNpcTrade),
        SEND(sendBuyItem),
        SEND(sendSellItem),
        SEND(sendCloseNpcTrade),
        SEND(sendRequestTrade),
        SEND(sendInspectTrade),
        SEND(sendAcceptTrade),
        SEND(sendRejectTrade),
        SEND(sendTutorialChangeVocation),
        SEND(sendStartOfflineTraining),
        SEND(sendEditText),
        SEND(sendEditList),
        SEND(sendRequestBless),
        SEND(sendRequestTrackerQuestLog),
        SEND(sendRequestQuestLog),
        SEND(sendRequestQuestLine),
        SEND(sendAnswerModalDialog),
        SEND(sendOpenStore),
        SEND(sendRequestStore),
        SEND(sendBuyStoreOffer),
        SEND(sendTransferCoins),
        SEND(sendOpenTransactionHistory),
        SEND(sendRequestTransactionHistory),
        SEND(sendMarketLeave),
        SEND(sendMarketBrowse),
        SEND(sendMarketCreateOffer),
        SEND(sendMarketCancelOffer),
        SEND(sendMarketAcceptOffer),
        SEND(sendCyclopediaHouseAuction),
        SEND(sendInspectionNormalObject),
        SEND(sendInspectionObject),
        SEND(sendInspectCharacter),
        SEND(sendCyclopediaRequestCharacterInfo),
        SEND(sendStatusTrackerBestiary),
        SEND(sendRequestBosstiaryInfo),
        SEND(sendRequestBossSlotInfo),
        SEND(sendRequestBossSlotAction),
        SEND(sendRequestHighscore),
        SEND(sendRequestBestiary),
        SEND(sendRequestBestiaryOverview),
        SEND(sendRequestBestiarySearch),
        SEND(sendBuyCharmRune),
        SEND(sendOpenRewardWall),
        SEND(sendOpenRewardHistory),
        SEND(sendGetRewardDaily),
        SEND(sendPreyAction),
        SEND(sendPreyRequest),
        SEND(sendTaskBoardAction),
        SEND(sendImbuementDurations),
        SEND(sendSelectImbuementTarget),
        SEND(sendForgeRequest),
        SEND(sendForgeBrowseHistory),
        SEND(sendApplyImbuement),
        SEND(sendClearImbuement),
        SEND(sendCloseImbuingWindow),
        SEND(sendOpenWheel),
        SEND(sendApplyWheelPoints),
        SEND(sendWheelGemAction),
        SEND(sendWeaponProficiencyAction),
        SEND(sendWeaponProficiencyApply),
        SEND(sendSoulsealFight),
        SEND(sendExivaOptions),
    };
    return all;
}

#undef SEND

// Keeps each message body as the protocol hands it to the connection.
class CapturingProtocolGame : public ProtocolGame
{
public:
    // Overrides the step that would hand the message to a connection, so the requests can be built
    // without one. The bytes are copied before reset(), so the stored body does not depend on what
    // the message holds afterwards.
    void send(const OutputMessagePtr& message, bool) override
    {
        sent.emplace_back(message->getBuffer());
        message->reset();
    }
    // One entry for each send, in call order. Nothing clears it, so a test that makes several
    // requests on one object sees them all.
    std::vector<std::string> sent;
};

// The session's Lua events and dispatcher, with items 3000 (classified), 3031
// and 3035 (plain) known to the thing-type manager.
class ClientMessagesTest : public GameWireTest
{
protected:
    void SetUp() override
    {
        GameWireTest::SetUp();
        // A fatal assertion inside loadItems() would only leave that function; the macro ends
        // SetUp() as well. Each pair is an item id and its classification, with 0 for a plain
        // item.
        ASSERT_NO_FATAL_FAILURE(loadItems({{3000, 2}, {3031, 0}, {3035, 0}}));
    }
    void TearDown() override
    {
        // The option is global and outlives the fixture, so it is switched off here for tests that
        // follow.
        g_game.setExivaOptions(false);
        GameWireTest::TearDown();
    }

    static void useVersion(uint16_t version, const std::vector<int>& features)
    {
        // Through 0, so the features of the version before are gone.
        g_game.setClientVersion(0);
        g_game.setProtocolVersion(0);
        g_game.setClientVersion(version);
        g_game.setProtocolVersion(version);
        // Comes after the version calls, because a change of version also changes the set of
        // features.
        for (const int feature : features) g_game.enableFeature(feature);
    }

    static void prepare(const clientmessages::Row& row)
    {
        useVersion(row.version, row.features);
        // A row that does not mention the option gets false, so a value set for an earlier row
        // cannot carry over.
        g_game.setExivaOptions(row.exivaOptions.value_or(false));
    }

    static void call(ProtocolGame& protocol, const clientmessages::Row& row)
    {
        const auto it = sends().find(row.send);
        // Throws instead of reporting a failure itself. The tests wrap the call in
        // ASSERT_NO_THROW, so an unknown name, a wrong argument count or a value out of range
        // stops the test and prints the row's name.
        if (it == sends().end()) throw std::invalid_argument("no send named " + row.send);
        it->second(protocol, row.args);
    }

    // The error lines logged since the last restart, up to their first line break.
    std::vector<std::string> errorHeads() const
    {
        std::vector<std::string> heads;
        // When a line has no break, find() returns npos and substr() keeps the whole line.
        for (const auto& line : m_log.errors()) heads.push_back(line.substr(0, line.find('\n')));
        return heads;
    }

    LogCapture m_log;
};

TEST_F(ClientMessagesTest, EveryRowOfTheTableBuildsItsBytes)
{
    const auto rows = clientmessages::readTable();
    // Without a lower bound, an empty or cut-off table would let the loop below pass with little
    // or nothing checked.
    ASSERT_GT(rows.size(), 100u);
    for (const auto& row : rows) {
        prepare(row);
        // A new object for each row, so sent holds only what this row produced.
        CapturingProtocolGame protocol;
        // Restarted after prepare(), so lines logged while switching versions are not counted
        // against the row.
        m_log.restart();
        ASSERT_NO_THROW(call(protocol, row)) << row.name;
        std::vector<std::string> sent;
        for (const auto& body : protocol.sent) sent.push_back(hex(body));
        // Empty bytes mean that the call must send nothing. Comparing whole lists also catches a
        // second, unexpected message. The log column works the same way: when it is empty, no
        // error line may appear.
        const std::vector<std::string> expected =
            row.bytes.empty() ? std::vector<std::string>{} : std::vector<std::string>{hex(row.bytes)};
        EXPECT_EQ(sent, expected) << row.name;
        const std::vector<std::string> logged = row.log.empty() ? std::vector<std::string>{} : std::vector{row.log};
        EXPECT_EQ(errorHeads(), logged) << row.name;
        // What the player wrote stays out of the log.
        for (const auto& arg : row.args)
            if (arg.is_string() && arg.get<std::string>().size() >= 3)
                EXPECT_FALSE(m_log.contains(arg.get<std::string>())) << row.name;
    }
}

TEST_F(ClientMessagesTest, CountBytesAreCutToWhatTheyHold)
{
    useVersion(1098, {96});
    CapturingProtocolGame protocol;
    std::map<uint16_t, uint8_t> rewards;
    // 300 entries do not fit a count byte: cut to its low eight bits, 300 would read 44. The
    // sender must write 255 and exactly that many entries.
    for (uint16_t id = 1; id <= 300; ++id) rewards[id] = 1;
    protocol.sendGetRewardDaily(0, rewards);
    // The two lists differ in length, 300 and 301, and are sent as pairs, of which 255 must
    // remain.
    protocol.sendWeaponProficiencyApply(7, std::vector<uint8_t>(300, 1), std::vector<uint8_t>(301, 2));
    protocol.sendEditVip(1, "", 0, false, std::vector<uint8_t>(256, 4));
    protocol.sendRequestTrackerQuestLog(std::vector<uint16_t>(256, 5), false, false, 0);
    protocol.sendAutoWalk(std::vector<Qel::Direction>(256, Qel::East));

    struct Expected
    {
        // countAt is the zero-based offset of the count byte in the body, and the entries start
        // right after it.
        const char* what;
        std::size_t countAt;
        std::size_t size; // the whole body: opcode, fields, 255 entries
    };
    // In the same order as the calls above. For the daily reward the count sits at offset 2, so
    // three bytes precede the entries; with a two-byte id and a one-byte amount each, the body is
    // 3 + 255 * 3 = 768 bytes.
    const Expected expected[] = {
        {"daily reward entries", 2, 3 + 255 * 3},
        {"weapon proficiency pairs", 4, 5 + 255 * 2},
        {"VIP groups", 12, 13 + 255},
        {"tracked quests", 1, 2 + 255 * 2},
        {"auto walk steps", 1, 2 + 255},
    };
    // Must be fatal, because the loop indexes both lists with the same i.
    ASSERT_EQ(protocol.sent.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // Without the cast, a platform with signed char would read the byte FF as -1, which does
        // not equal 255.
        EXPECT_EQ(static_cast<uint8_t>(protocol.sent[i][expected[i].countAt]), 255) << expected[i].what;
        EXPECT_EQ(protocol.sent[i].size(), expected[i].size) << expected[i].what;
    }
    // The first 255 reward entries in ascending order: the last one sent is item 255.
    EXPECT_EQ(hex(protocol.sent[0].substr(protocol.sent[0].size() - 3)), "FF 00 01");
}

TEST_F(ClientMessagesTest, OverflowsSendNothing)
{
    useVersion(1098, {});
    CapturingProtocolGame protocol;
    struct Case
    {
        const char* what;
        std::function<void()> call;
        std::string error;
    };
    // The string is one byte over its limit. The item list holds 33000 two-byte ids, 66000 bytes
    // in all. Every case uses the same protocol object, so leftovers from one failed build would
    // show in the checks that follow.
    const Case cases[] = {
        {"a string past 65536 bytes", [&] { protocol.sendEditText(1, std::string(65537, 'x')); },
         "string length > 65536"},
        {"a message past the buffer",
         [&] { protocol.sendQuickLootBlackWhiteList(0, 0, std::vector<uint16_t>(33000, 1)); },
         "OutputMessage max buffer size reached"},
        {"names past the buffer",
         [&] {
             // Stays on for the rest of this test; TearDown() switches it off.
             g_game.setExivaOptions(true);
             protocol.sendExivaOptions(false, false, false, false, false, false, std::vector<std::string>(40000, "a"),
                                       {}, {}, {});
         },
         "OutputMessage max buffer size reached"},
    };
    for (const auto& c : cases) {
        // A try block instead of EXPECT_THROW, because the text of the exception is compared too.
        // The failure line is reached only when the call returns normally.
        try {
            c.call();
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const stdext::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.error) << c.what;
        }
        EXPECT_TRUE(protocol.sent.empty()) << c.what;
    }
    // The protocol goes on with the next request.
    protocol.sendStop();
    // Compares the whole list, so bytes left by a failed build, in this message or in one before
    // it, would fail the test.
    EXPECT_EQ(protocol.sent, std::vector<std::string>{"\x69"});
}

// Every row over a real connection to the fake game server: logged in with the
// challenge and the RSA block, then checksum and XTEA below 1405, block framing,
// sequence numbers and XTEA from 1405. The server's transcript must hold exactly
// the table's messages, one per call, in order.
TEST_F(ClientMessagesTest, EveryRowReachesTheServerInOrder)
{
    // The plan below passes the modulus and the private exponent to the server, which needs them
    // to open the RSA block of the login.
    const RsaTestKey key;
    const auto rows = clientmessages::readTable();
    struct Link
    {
        // The version used for the login settles the framing of the connection; blockFraming then
        // selects the rows that may travel over it.
        uint16_t version;
        const char* challenge;
        bool blockFraming;
    };
    // The challenge carries one more byte from 1405 on.
    const Link links[] = {{1098, "1F 44 33 22 11 55", false}, {1412, "1F 44 33 22 11 55 07", true}};
    for (const auto& link : links) {
        // The same list goes to the client and into the server's plan, so both sides agree on the
        // features in force at login.
        const std::vector<int> features = {1, 2, 3, 63};
        useVersion(link.version, features);
        // The steps run in order: send the challenge, wait for the login, then start recording.
        // The login itself is therefore not part of the transcript compared below.
        const json plan = {
            {"version", link.version},
            {"features", features},
            {"rsa", {{"n", key.modulus()}, {"d", key.privateExponent()}}},
            {"steps", json::array({{{"send", link.challenge}}, {{"expect", "login"}}, {{"record", true}}})}};
        FakeGameServer server(plan);
        ASSERT_NE(server.port(), 0) << "the fake game server did not start";
        g_game.loginWorld("acc", "pw", "Veldor", "127.0.0.1", server.port(), "Knight", "", "", "");
        // Also stops waiting when the server ends early, so the next assertion can show the
        // server's own error instead of a bare timeout.
        ASSERT_TRUE(pollUntil([&] { return !server.events("login").empty() || server.finished(); })) << link.version;
        ASSERT_EQ(server.errors(), "") << link.version;
        const ProtocolGamePtr protocol = g_game.getProtocolGame();
        ASSERT_TRUE(protocol && protocol->isConnected()) << link.version;

        std::vector<std::string> expected;
        for (const auto& row : rows) {
            // prepare() changes the global version while the connection is open. Only rows on the
            // same side of BlockFramingVersion may run, or the client would change framing in
            // mid-session.
            if ((row.version >= NetSettings::BlockFramingVersion) != link.blockFraming) continue;
            prepare(row);
            ASSERT_NO_THROW(call(*protocol, row)) << row.name;
            // A row without bytes sends nothing, so an entry for it would leave the transcript one
            // message short.
            if (!row.bytes.empty()) expected.push_back(hex(row.bytes));
        }
        // A failed build reaches nothing of the wire, and the next request goes out as usual.
        EXPECT_THROW(protocol->sendEditText(1, std::string(65537, 'x')), stdext::exception);
        EXPECT_THROW(protocol->sendQuickLootBlackWhiteList(0, 0, std::vector<uint16_t>(33000, 1)), stdext::exception);
        protocol->sendStop();
        expected.push_back("69");

        // Waits for at least the expected number, since a surplus message should end the wait too;
        // the final comparison then reports it.
        ASSERT_TRUE(pollUntil([&] { return server.messages().size() >= expected.size() || server.finished(); }))
            << link.version;
        // Closing from the client's side lets the server run to its end. Errors and messages are
        // compared only after that, when the transcript can no longer grow.
        g_game.processDisconnect();
        ASSERT_TRUE(pollUntil([&] { return server.finished(); })) << link.version;
        EXPECT_EQ(server.errors(), "") << link.version;
        EXPECT_EQ(server.messages(), expected) << link.version;
    }
}

} // namespace
