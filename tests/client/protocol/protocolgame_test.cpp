#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/error.hpp>
#include <sys/stat.h>

#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/itemtypes.h"
#include "client/map/map.h"
#include "client/protocol/protocolgame.h"
#include "client/world/animatedtext.h"
#include "client/world/localplayer.h"
#include "framework/core/crypt.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/core/stats.h"
#include "framework/net/inputmessage.h"
#include "framework/net/outputmessage.h"
#include "support/gamesession.h"
#include "support/gametestaccess.h"
#include "support/logcapture.h"
#include "support/rsatestkey.h"

namespace {

std::string bytes(const std::string& hex)
{
    std::string out;
    std::istringstream in(hex);
    std::string pair;
    while (in >> pair) out += static_cast<char>(std::stoi(pair, nullptr, 16));
    return out;
}

std::string hex(std::string_view data)
{
    std::string out;
    char buffer[4];
    for (const unsigned char byte : data) {
        std::snprintf(buffer, sizeof buffer, "%02X ", byte);
        out += buffer;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

std::string zeros(int count)
{
    return std::string(static_cast<std::size_t>(count), '\0');
}

// The session's protocol without a socket: received messages go straight in,
// sent message bodies are kept.
class TestProtocolGame : public ProtocolGame
{
public:
    using ProtocolGame::onError;
    using ProtocolGame::onRecv;

    void send(const OutputMessagePtr& message, bool) override
    {
        if (failSends) throw std::out_of_range("send failed");
        sent.emplace_back(message->getBuffer());
        message->reset();
    }
    // As the block framing delivers a message it did not decrypt: its fill byte in front of the body.
    void receive(const std::string& body, bool fillByte = false)
    {
        const auto message = std::make_shared<InputMessage>();
        message->setBuffer(body);
        message->setHeaderPos(message->getMaxHeaderSize() - (fillByte ? 1 : 0));
        message->setMessageSize(static_cast<uint32_t>(body.size()) + (fillByte ? 1 : 0));
        onRecv(message);
    }
    void recv() override {}
    bool credentialsGone() const
    {
        return m_accountName.empty() && m_accountPassword.empty() && m_authenticatorToken.empty() &&
               m_sessionKey.empty() && m_characterName.empty();
    }
    void firstMessageDone() { m_firstRecv = false; }

    std::vector<std::string> sent;
    bool failSends = false;
};

class ProtocolGameTest : public GameEventsTest
{
protected:
    void SetUp() override
    {
        GameEventsTest::SetUp();
        g_gameConfig.setLastSupportedVersion(1523);
        protocol = std::make_shared<TestProtocolGame>();
        player = std::make_shared<LocalPlayer>();
        GameTestAccess::setSession(protocol, player);
        g_lua.registerClass<Protocol>();
        g_lua.registerClass<ProtocolGame, Protocol>();
        g_lua.registerClass<TestProtocolGame, ProtocolGame>();
        g_lua.registerClass<InputMessage>();
        g_lua.bindClassMemberFunction<InputMessage>("getU8", &InputMessage::getU8);
        g_lua.bindClassMemberFunction<InputMessage>("getUnreadSize", &InputMessage::getUnreadSize);
    }
    void TearDown() override
    {
        GameTestAccess::setSession(nullptr, nullptr);
        GameEventsTest::TearDown();
    }

    void version(uint16_t number, std::initializer_list<int> features = {})
    {
        // Through 0, so the features of the version before are gone; never while online.
        g_game.processDisconnect();
        g_game.setClientVersion(0);
        g_game.setClientVersion(number);
        g_game.setProtocolVersion(number);
        for (const int feature : features) g_game.enableFeature(feature);
        GameTestAccess::setSession(protocol, player);
    }
    // A fresh protocol for the session; the first message of the connection is behind it.
    void freshProtocol()
    {
        protocol = std::make_shared<TestProtocolGame>();
        protocol->firstMessageDone();
        GameTestAccess::setSession(protocol, player);
    }
    // Runs Lua with the protocol as `protocol`.
    void withProtocol(const std::string& code)
    {
        g_lua.loadBuffer("local protocol = ...\n" + code, "@protocolgame");
        g_lua.pushObject(protocol);
        g_lua.safeCall(1, 0);
    }

    std::shared_ptr<TestProtocolGame> protocol;
    LocalPlayerPtr player;
    LogCapture log;
};

TEST_F(ProtocolGameTest, LoginMessagesByTheirFields)
{
    // Without a key, an encrypted login is not built: nothing goes out and the session ends.
    ASSERT_EQ(g_crypt.rsaGetSize(), 0);
    version(1098, {63});
    protocol->setAccountPassword("pw");
    protocol->sendLoginPacket(0, 0);
    EXPECT_TRUE(protocol->sent.empty());
    EXPECT_TRUE(protocol->credentialsGone());
    EXPECT_THAT(events(), ::testing::Contains("onLoginError(\"Unable to build the login message\")"));
    EXPECT_EQ(g_game.getProtocolGame(), nullptr);

    const RsaTestKey key;
    struct Case
    {
        uint16_t version;
        std::vector<int> features;
        const char* account;
        const char* extendedData;
        std::string expected;
    };
    // Field by field: opcode, OS 10, protocol version, [fields up to the block], block, zeros to 128.
    const std::string block860 = bytes("00 39 30 00 00 03 00 42 6F 62 02 00 70 77");
    const Case cases[] = {
        // 860, no features: account 12345 as a u32, character "Bob", password "pw".
        {860, {}, "12345", "", bytes("0A 0A 00 5C 03") + block860 + zeros(114)},
        // A text that is not a number goes as 0.
        {860, {}, "abc", "", bytes("0A 0A 00 5C 03 00 00 00 00 00 03 00 42 6F 62 02 00 70 77") + zeros(114)},
        // Feature 69: session key and character only.
        {860, {69}, "abc", "", bytes("0A 0A 00 5C 03 00 02 00 73 6B 03 00 42 6F 62") + zeros(118)},
        // Extended data from the script goes last; an empty result adds nothing.
        {860, {}, "12345", "xy", bytes("0A 0A 00 5C 03") + block860 + bytes("02 00 78 79") + zeros(110)},
        {860, {}, "12345", "", bytes("0A 0A 00 5C 03") + block860 + zeros(114)},
        // 1334: version text and the appearances hash (what earlier loads left), no content revision despite 65.
        // The hash field is put in at send time: "#" stands for it.
        {1334, {65}, "12345", "", bytes("0A 0A 00 36 05 04 00 31 33 33 34") + "#" + block860 + zeros(114)},
    };
    for (const auto& c : cases) {
        version(c.version, {});
        for (const int feature : c.features) g_game.enableFeature(feature);
        freshProtocol();
        protocol->setWorldHost("world.example");
        protocol->setAccountName(c.account);
        protocol->setAccountPassword("pw");
        protocol->setCharacterName("Bob");
        protocol->setSessionKey("sk");
        withProtocol(std::string("protocol.getLoginExtendedData = function() return '") + c.extendedData + "' end");
        log.restart();
        protocol->sendLoginPacket(0, 0);
        ASSERT_EQ(protocol->sent.size(), 1u) << c.version;
        std::string expected = c.expected;
        if (const auto at = expected.find('#'); c.version == 1334 && at != std::string::npos) {
            const std::string& hash = g_things.getAppearancesHash();
            expected.replace(at, 1, std::string{char(hash.size() & 0xFF), char(hash.size() >> 8)} + hash);
        }
        EXPECT_EQ(hex(protocol->sent[0]), hex(expected)) << c.version << " " << c.account;
        EXPECT_TRUE(protocol->credentialsGone());
        // One warning, naming the host and no credential.
        const auto warnings = log.messages(Fw::LogWarning);
        ASSERT_EQ(warnings.size(), 1u) << log.all();
        EXPECT_NE(warnings[0].find("world.example"), std::string::npos);
        EXPECT_EQ(log.all().find("pw"), std::string::npos);
    }

    // 1098 with features 1, 2, 3, 63: the login answers the challenge, in an RSA block.
    version(1098, {1, 2, 3, 63});
    freshProtocol();
    protocol->setAccountName("acc");
    protocol->setAccountPassword("pw");
    protocol->setCharacterName("Knight");
    log.restart();
    protocol->receive(bytes("1F 44 33 22 11 55"));
    ASSERT_EQ(protocol->sent.size(), 1u) << log.all();
    const std::string& login = protocol->sent[0];
    ASSERT_EQ(login.size(), 5u + 128u);
    EXPECT_EQ(hex(login.substr(0, 5)), "0A 0A 00 4A 04");
    const std::string block = key.decrypt(std::string_view(login).substr(5));
    ASSERT_EQ(block.size(), 128u);
    EXPECT_EQ(block[0], '\0');
    const auto words = protocol->getXteaKey();
    std::string keyBytes;
    for (const uint32_t word : words)
        for (int i = 0; i < 4; ++i) keyBytes += static_cast<char>(word >> (8 * i));
    EXPECT_EQ(hex(block.substr(1, 16)), hex(keyBytes));
    EXPECT_NE(words, (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(hex(block.substr(17)),
              hex(bytes("00 03 00 61 63 63 06 00 4B 6E 69 67 68 74 02 00 70 77 44 33 22 11 55") + zeros(88)));
    EXPECT_TRUE(log.messages(Fw::LogWarning).empty()) << log.all();
    EXPECT_TRUE(protocol->credentialsGone());

    // A second challenge is logged and ignored: no second login, no new key.
    protocol->receive(bytes("1F 01 02 03 04 05"));
    EXPECT_EQ(protocol->sent.size(), 1u);
    EXPECT_EQ(protocol->getXteaKey(), words);
}

TEST_F(ProtocolGameTest, ClientMessagesOfTheSession)
{
    version(1098);
    protocol->sendLogout();
    protocol->sendPing();
    g_game.enableFeature(50); // the PvP mode byte
    protocol->sendChangeFightModes(1, 2, 0, 3);
    protocol->sendExtendedOpcode(5, "ab");
    EXPECT_EQ(log.errors(),
              std::vector<std::string>{"Unable to send extended opcode 5, extended opcodes are not enabled"});
    // Extended opcode 0 from the server enables them; its buffer is ignored.
    protocol->receive(bytes("32 00 01 00 7A"));
    protocol->sendExtendedOpcode(5, "ab");
    std::vector<std::string> sent;
    for (const auto& body : protocol->sent) sent.push_back(hex(body));
    EXPECT_THAT(sent, ::testing::ElementsAre("14", "1D", "A0 01 02 00 03", "32 05 02 00 61 62"));
}

TEST_F(ProtocolGameTest, UnknownOpcodeIsReportedAndEndsTheMessage)
{
    version(1098);
    protocol->firstMessageDone();
    std::string tail;
    for (int i = 0; i < 40; ++i) tail += static_cast<char>(i);
    protocol->receive(bytes("1A 01 99") + tail);
    std::string next;
    for (int i = 0; i < 32; ++i) next += hex(std::string(1, static_cast<char>(i))) + " ";
    EXPECT_EQ(log.messages(Fw::LogWarning),
              std::vector<std::string>{"[1098] Unhandled opcode 0x99 (153) with 40 unread bytes; previous opcode: "
                                       "0x1A (26); next bytes: " +
                                       next});
    EXPECT_TRUE(g_game.canReportBugs());

    // As the first record the previous opcode is -1.
    log.restart();
    protocol->receive(bytes("05"));
    EXPECT_EQ(log.messages(Fw::LogWarning),
              std::vector<std::string>{"[1098] Unhandled opcode 0x05 (5) with 0 unread bytes; previous opcode: "
                                       "0x-1 (-1); next bytes: "});
}

// The main log shows the first 64 unread bytes of a failed message and the count of them all;
// "packet.log" keeps every one.
TEST_F(ProtocolGameTest, AParseErrorLogsSixtyFourOfItsUnreadBytes)
{
    const auto dir = std::filesystem::temp_directory_path() / ("protocolgame-bytes-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    g_resources.init(nullptr);
    ASSERT_TRUE(g_resources.setWriteDir(dir.string()));
    version(1098);
    protocol->firstMessageDone();

    for (const int unread : {64, 65, 300}) {
        SCOPED_TRACE(unread);
        log.restart();
        std::string tail;
        for (int i = 0; i < unread; ++i) tail += static_cast<char>(i);
        // A block count past the message: the error leaves the whole tail unread.
        protocol->receive(bytes("63 FF FF FF FF") + tail);
        ASSERT_EQ(log.errors().size(), 1u) << log.all();
        const std::string line = log.errors()[0];
        EXPECT_THAT(line, ::testing::HasSubstr("(" + std::to_string(unread + 5) + " bytes, " + std::to_string(unread) +
                                               " unread at pos "));
        EXPECT_THAT(line, ::testing::EndsWith("\nNext unread bytes: " + hex(tail.substr(0, 64)) + " \n"));
    }
    std::ifstream file(dir / "packet.log");
    std::stringstream content;
    content << file.rdbuf();
    std::string tail;
    for (int i = 0; i < 300; ++i) tail += static_cast<char>(i);
    EXPECT_THAT(content.str(), ::testing::EndsWith("\nBytes: " + hex(tail) + " \n"));

    g_resources.terminate();
    std::filesystem::remove_all(dir);
}

TEST_F(ProtocolGameTest, ParseErrorsEndOnlyTheirMessage)
{
    const auto dir = std::filesystem::temp_directory_path() / ("protocolgame-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    g_resources.init(nullptr);
    ASSERT_TRUE(g_resources.setWriteDir(dir.string()));
    version(1098);
    protocol->firstMessageDone();

    protocol->receive(bytes("1F 01 02"));
    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 1u) << log.all();
    EXPECT_THAT(errors[0], ::testing::StartsWith("ProtocolGame parse message exception (3 bytes, 2 unread at pos "));
    EXPECT_THAT(errors[0], ::testing::HasSubstr("last opcode: 0x1F (31), prev opcode: 0x-1 (-1), protocol: 1098"));
    EXPECT_THAT(errors[0], ::testing::EndsWith("): InputMessage eof reached\nNext unread bytes: 01 02 \n"));
    std::ifstream file(dir / "packet.log");
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_THAT(content.str(), ::testing::StartsWith("[EXCEPTION] 2 unread bytes at pos: "));
    EXPECT_THAT(content.str(), ::testing::EndsWith("error: InputMessage eof reached\nBytes: 01 02 \n"));
    struct stat info
    {
    };
    ASSERT_EQ(::stat((dir / "packet.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The next message is parsed; a count beyond the message allocates nothing and is the same error.
    protocol->receive(bytes("1A 01"));
    EXPECT_TRUE(g_game.canReportBugs());
    log.restart();
    protocol->receive(bytes("63 FF FF FF FF 01"));
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_THAT(log.errors()[0], ::testing::HasSubstr("): InputMessage eof reached\nNext unread bytes: 01 \n"));

    // Any standard exception from a handler, here the answer to a ping, ends the message alike.
    log.restart();
    protocol->failSends = true;
    protocol->receive(bytes("1E 1A 00"));
    protocol->failSends = false;
    ASSERT_EQ(log.errors().size(), 1u) << log.all();
    EXPECT_THAT(log.errors()[0], ::testing::HasSubstr("last opcode: 0x1E (30), prev opcode: 0x-1 (-1)"));
    EXPECT_THAT(log.errors()[0], ::testing::EndsWith("): send failed\nNext unread bytes: 1A 00 \n"));
    EXPECT_TRUE(g_game.canReportBugs()) << "the rest of the message is dropped";
    protocol->receive(bytes("1A 00"));
    EXPECT_FALSE(g_game.canReportBugs());

    // An error from the script hook takes the same road: nothing leaves onRecv.
    log.restart();
    g_lua.registerClass<LocalPlayer>();
    withProtocol("protocol.onOpcode = function(self, opcode, msg) msg:getU8(); msg:getU8(); return true end");
    protocol->receive(bytes("1A"));
    const auto parseErrors = log.errors();
    EXPECT_EQ(std::count_if(parseErrors.begin(), parseErrors.end(),
                            [](const std::string& line) { return line.rfind("ProtocolGame parse message", 0) == 0; }),
              1)
        << log.all();

    g_resources.terminate();
    std::filesystem::remove_all(dir);
}

TEST_F(ProtocolGameTest, RecordsAreTimedOnlyWhileStatisticsRun)
{
    version(1098);
    protocol->firstMessageDone();
    // The report leaves out timings that sum to 0 µs: the hook gives the record some work.
    withProtocol("protocol.onOpcode = function() local n = 0 for i = 1, 200000 do n = n + i end return false end");
    g_stats.clear(Stats::Protocol);
    g_stats.pause();
    protocol->receive(bytes("1A 01"));
    EXPECT_EQ(g_stats.get(Stats::Protocol, 10, false).find("26 (0x1A)"), std::string::npos);
    g_stats.resume();
    protocol->receive(bytes("1A 01"));
    EXPECT_NE(g_stats.get(Stats::Protocol, 10, false).find("26 (0x1A)"), std::string::npos);
    g_stats.clear(Stats::Protocol);
}

TEST_F(ProtocolGameTest, ScriptHookResults)
{
    version(1098);
    protocol->firstMessageDone();
    struct Case
    {
        const char* result;
        bool handled;
    };
    // The hook reads the permission byte; when it counts as handled the native handler never sees the record.
    const Case cases[] = {{"true", true}, {"1", true}, {"{}", true}, {"false", false}, {"", false}};
    for (const auto& c : cases) {
        g_game.setCanReportBugs(false);
        log.restart();
        withProtocol(std::string("protocol.onOpcode = function(self, opcode, msg) msg:getU8() return ") + c.result +
                     " end");
        protocol->receive(bytes("1A 01"));
        EXPECT_EQ(g_game.canReportBugs(), !c.handled) << c.result;
        EXPECT_TRUE(log.empty()) << c.result << log.all();
    }
}

TEST_F(ProtocolGameTest, ScriptHookIsOfferedEveryRecordWhileSet)
{
    version(1098);
    protocol->firstMessageDone();
    // Two permission records between a walk lock and a supply-stash record.
    const std::string message = bytes("1A 01 B6 10 00 1A 01 2A 01");
    struct Step
    {
        const char* script;
        const char* offered; // the opcodes the hook saw, in order
        bool reportsBugs;    // whether a permission record reached its handler
    };
    // The hook takes the permission records and declines the others, which their handlers then read
    // from just behind the opcode. Without the hook, or once it is cleared while other fields
    // remain, every record goes to its handler.
    const Step steps[] = {
        {"offered = ''", "", true},
        {"protocol.onExtendedOpcode = function() end\n"
         "protocol.onOpcode = function(self, opcode, msg)\n"
         "  offered = offered .. string.format('%02X ', opcode)\n"
         "  if opcode == 0x1A then msg:getU8() return true end\n"
         "  return false\n"
         "end",
         "1A B6 1A 2A ", false},
        {"protocol.onOpcode = nil offered = ''", "", true},
    };
    for (const Step& step : steps) {
        g_game.setCanReportBugs(false);
        log.restart();
        withProtocol(step.script);
        protocol->receive(message);
        g_lua.getGlobal("offered");
        EXPECT_EQ(g_lua.popString(), step.offered) << step.script;
        EXPECT_EQ(g_game.canReportBugs(), step.reportsBugs) << step.script;
        EXPECT_TRUE(log.empty()) << step.script << log.all();
    }
}

TEST_F(ProtocolGameTest, AClassHookIsOfferedEveryRecordAndTheObjectsOwnHookWins)
{
    version(1098);
    protocol->firstMessageDone();
    const std::string message = bytes("1A 01 B6 10 00 1A 01");
    runLua("seen = '' function mark(tag) return function(self, opcode) seen = seen .. tag .. string.format('%02X ', "
           "opcode) end end");
    struct Step
    {
        const char* script;
        const char* seen;
    };
    // A hook on a class of the object's chain is read through its metatable like any method; a
    // write to any table on the chain, or to the object, makes the kept answer stale.
    const Step steps[] = {
        {"ProtocolGame.onOpcode = mark('C')", "C1A CB6 C1A "},
        {"protocol.onOpcode = mark('O')", "O1A OB6 O1A "},
        {"protocol.onOpcode = nil", "C1A CB6 C1A "},
        {"ProtocolGame.onOpcode = nil Protocol.onOpcode = mark('P')", "P1A PB6 P1A "},
        {"Protocol.onOpcode = nil TestProtocolGame.onOpcode = mark('T')", "T1A TB6 T1A "},
        {"TestProtocolGame.onOpcode = nil", ""},
        {"LuaObject.onOpcode = mark('L')", "L1A LB6 L1A "},
        {"LuaObject.onOpcode = nil", ""},
    };
    for (const Step& step : steps) {
        log.restart();
        withProtocol(std::string("seen = '' ") + step.script);
        protocol->receive(message);
        g_lua.getGlobal("seen");
        EXPECT_EQ(g_lua.popString(), step.seen) << step.script;
        EXPECT_TRUE(log.empty()) << step.script << log.all();
    }
}

TEST_F(ProtocolGameTest, AHookSetWhileAMessageIsReadIsOfferedItsLaterRecords)
{
    // The message's first record above 0x32 starts the game, and the start's handler sets the
    // hook, through the object or through its fields table. The object holds another field, so
    // the hook was looked for, and missed, at the first record.
    struct Case
    {
        const char* name;
        const char* set;
    };
    const Case cases[] = {{"through the object", "protocol.onOpcode = hook"},
                          {"through its fields table", "protocol:getFieldsTable().onOpcode = hook"}};
    for (const Case& c : cases) {
        version(1100);
        freshProtocol();
        withProtocol(std::string("offered = ''\n"
                                 "protocol.onExtendedOpcode = function() end\n"
                                 "local function hook(self, opcode, msg)\n"
                                 "  offered = offered .. string.format('%02X ', opcode)\n"
                                 "  return false\n"
                                 "end\n"
                                 "g_game.onGameStart = function() ") +
                     c.set + " end");
        protocol->receive(bytes("1A 01 9A 1A 01"));
        g_lua.getGlobal("offered");
        EXPECT_EQ(g_lua.popString(), "9A 1A ") << c.name;
        runLua("g_game.onGameStart = nil");
    }
}

TEST_F(ProtocolGameTest, SmallMessagesReadExactlyTheirFields)
{
    const std::vector<std::string> records = {
        "19 01 02",                                                                      // two bytes
        "63 02 00 00 00 AA BB",                                                          // u32 count, that many bytes
        "98 01 02 03 04 05",                                                             // u32, u8
        "9A",                                                                            // nothing
        "9D 01 02 03 04",                                                                // u32
        "A8 01",                                                                         // u8
        "C3 01 02 03 04 01 05 06",                                                       // u32, kind 1, two bytes
        "C3 01 02 03 04 02 05",                                                          // u32, kind 2, one byte
        "C6 01 02 03 04 01 02 03 04 05 06 07 01 02 03 04 02 00 01 02 03 04 05 06 07 08", // ... u16 n, n u32
        "D9 01 02",                                                                      // u16
        "E1 01 02 03 04 05",                                                             // u32, u8
        "2A 01",                                                                         // availability (below 1220)
        "B6 10 00",                                                                      // walk lock, 16 ms
    };
    version(1100);
    for (const auto& record : records) {
        freshProtocol();
        g_game.setCanReportBugs(false);
        log.restart();
        protocol->receive(bytes(record + " 1A 01"));
        EXPECT_TRUE(g_game.canReportBugs()) << record << log.all();
        EXPECT_TRUE(log.empty()) << record << log.all();
    }
    EXPECT_TRUE(player->isSupplyStashAvailable());

    // From 1220 the availability carries one more byte.
    version(1220);
    freshProtocol();
    g_game.setCanReportBugs(false);
    protocol->receive(bytes("2A 00 07 1A 01"));
    EXPECT_FALSE(player->isSupplyStashAvailable());
    EXPECT_TRUE(g_game.canReportBugs());
}

TEST_F(ProtocolGameTest, TheGameStartsOncePerProtocol)
{
    struct Case
    {
        std::initializer_list<int> features;
        const char* records;
        int startsAfterFirst;
        int startsAfterSecond; // a second message of one record above 0x32
    };
    const Case cases[] = {
        {{}, "32 07 00 00", 0, 1}, // the extended opcode belongs to the login phase
        {{}, "9A 9A", 1, 1},       // the first record above 0x32, once
        {{35}, "9A", 0, 0},        // with 35 only enter game starts it
        {{35}, "0F 0F", 1, 1},
    };
    for (const auto& c : cases) {
        version(1100, c.features);
        freshProtocol();
        clearEvents();
        const auto starts = [] {
            const auto all = events();
            return std::count(all.begin(), all.end(), "onGameStart()");
        };
        protocol->receive(bytes(c.records));
        EXPECT_EQ(starts(), c.startsAfterFirst) << c.records;
        protocol->receive(bytes("9A"));
        EXPECT_EQ(starts(), c.startsAfterSecond) << c.records;
    }
    // A new protocol object after a reconnect starts the game again.
    version(1100);
    freshProtocol();
    clearEvents();
    protocol->receive(bytes("9A"));
    EXPECT_THAT(events(), ::testing::Contains("onGameStart()"));
}

TEST_F(ProtocolGameTest, SessionMessagesRaiseTheirEvents)
{
    struct Case
    {
        uint16_t version;
        std::initializer_list<int> features;
        std::string body;
        std::vector<std::string> events;
        std::vector<std::string> sent;
    };
    const std::string twenty = "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14";
    const Case cases[] = {
        // 0x17: player id 0x10203040, beat 50, bug reports 1, then the end.
        {1000, {}, "17 40 30 20 10 32 00 01", {"onLogin()"}, {}},
        // 0x0A without 35 is the same login; with 35 a pending game, answered by 0x0F.
        {1000, {}, "0A 40 30 20 10 32 00 01", {"onLogin()"}, {}},
        {1000, {35}, "0A", {"onPendingGame()"}, {"0F"}},
        // 0x17 at 1100 with store (73): two unused bytes, store text "s" and value 7.
        {1100, {73}, "17 01 00 00 00 32 00 01 00 00 01 00 73 07 00", {"onStoreInit(\"s\", 7)", "onLogin()"}, {}},
        // 0x0B: 23 bytes at 845, 20 at 1100, a string at 1200.
        {845,
         {},
         "0B " + twenty + " 15 16 17",
         {"onGMActions({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, "
          "16, 17, 18, 19, 20, 21, 22, 23})"},
         {}},
        {1100,
         {},
         "0B " + twenty,
         {"onGMActions({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, "
          "19, 20})"},
         {}},
        {1200, {}, "0B 01 00 41", {}, {}},
        {1100, {}, "11 02 00 75 70", {"onUpdateNeeded(\"up\")"}, {}},
        // 0x14: the extra byte from 1523 only when one follows.
        {1523, {}, "14 01 00 65 09", {"onLoginError(\"e\")"}, {}},
        {1523, {}, "14 01 00 65", {"onLoginError(\"e\")"}, {}},
        {1100, {}, "15 01 00 61", {"onLoginAdvice(\"a\")"}, {}},
        {1100, {}, "16 01 00 77 05", {"onLoginWait(\"w\", 5)"}, {}},
        {1100, {}, "18 03", {"onSessionEnd(3)"}, {}},
        // Pings: 0x1E is the server's ping, unless feature 24 swaps them.
        {1100, {}, "1E", {"onPing()"}, {"1E"}},
        {1100, {24}, "1D", {"onPing()"}, {"1E"}},
        {1100, {35}, "ED 04 02 00 6F 6B", {"onServerError(4, \"ok\")"}, {}},
    };
    for (const auto& c : cases) {
        version(c.version, c.features);
        freshProtocol();
        clearEvents();
        log.restart();
        protocol->receive(bytes(c.body));
        auto all = events();
        all.erase(std::remove(all.begin(), all.end(), "onGameStart()"), all.end());
        EXPECT_EQ(all, c.events) << c.body;
        std::vector<std::string> sent;
        for (const auto& body : protocol->sent) sent.push_back(hex(body));
        EXPECT_EQ(sent, c.sent) << c.body;
        EXPECT_TRUE(log.errors().empty()) << c.body << log.all();
        g_game.processDisconnect();
        GameTestAccess::setSession(protocol, player);
    }
    version(1000);
    freshProtocol();
    protocol->receive(bytes("17 40 30 20 10 32 00 01"));
    EXPECT_EQ(player->getId(), 0x10203040u);
    EXPECT_EQ(g_game.getServerBeat(), 50);
    EXPECT_TRUE(g_game.canReportBugs());

    // Extended opcode 5 reaches the script, 2 never does.
    withProtocol("protocol.onExtendedOpcode = function(self, opcode, buffer) g_game.onExtended(opcode, buffer) end");
    clearEvents();
    protocol->receive(bytes("32 05 01 00 78 32 02 00 00"));
    EXPECT_EQ(events(), std::vector<std::string>{"onExtended(5, \"x\")"});
}

TEST_F(ProtocolGameTest, FirstMessageAndConnectionEnd)
{
    // Feature 61: a size that does not match ends the session like a connection error.
    version(1100, {61});
    clearEvents();
    protocol->receive(bytes("05 00 1A 01"));
    EXPECT_THAT(events(), ::testing::Contains(::testing::StartsWith("onConnectionError(")));
    EXPECT_EQ(g_game.getProtocolGame(), nullptr);
    EXPECT_TRUE(log.contains("invalid message size"));

    // A matching size is skipped and the records parsed.
    g_game.setCanReportBugs(false);
    protocol = std::make_shared<TestProtocolGame>();
    GameTestAccess::setSession(protocol, player);
    protocol->receive(bytes("02 00 1A 01"));
    EXPECT_TRUE(g_game.canReportBugs());

    // From 1405 the fill byte in front of the first message is skipped without a check, feature 61
    // or not; a replayed message starts at its payload and loses nothing.
    for (const bool fillByte : {true, false}) {
        version(1412, {61});
        g_game.setCanReportBugs(false);
        protocol = std::make_shared<TestProtocolGame>();
        GameTestAccess::setSession(protocol, player);
        protocol->receive(bytes("1A 01"), fillByte);
        EXPECT_TRUE(g_game.canReportBugs()) << fillByte;
    }

    // The orderly close raises no error event; a reset does. Both end the session.
    for (const auto& [error, raised] : {std::pair{std::error_code(asio::error::eof), false},
                                        std::pair{std::error_code(asio::error::connection_reset), true}}) {
        freshProtocol();
        clearEvents();
        protocol->onError(error);
        const auto all = events();
        EXPECT_EQ(std::count_if(all.begin(), all.end(),
                                [](const std::string& e) { return e.rfind("onConnectionError(", 0) == 0; }),
                  raised ? 1 : 0);
        EXPECT_EQ(g_game.getProtocolGame(), nullptr);
    }
    // Another protocol's error leaves the session alone.
    freshProtocol();
    const auto other = std::make_shared<TestProtocolGame>();
    other->onError(std::error_code(asio::error::connection_reset));
    EXPECT_EQ(g_game.getProtocolGame(), protocol);
}

} // namespace

namespace {

// The server's byte for a client mode at the current version, as hex text.
std::string wireMode(Qel::MessageMode mode)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02X", ProtocolGame::translateMessageModeToServer(mode));
    return text;
}

// The animated texts the messages put on the map, as "text@colour".
std::vector<std::string> animatedTexts()
{
    g_textDispatcher.poll();
    std::vector<std::string> texts;
    for (const auto& text : g_map.getAnimatedTexts())
        texts.push_back(text->getText() + "@" + std::to_string(text->getColor() == Color::from8bit(180) ? 180 : -1));
    return texts;
}

} // namespace

class ProtocolGameMessagesTest : public ProtocolGameTest
{
protected:
    // The events of the messages, without the session's own.
    static std::vector<std::string> messageEvents()
    {
        auto all = events();
        std::erase_if(all, [](const std::string& event) {
            return event == "onGameStart()" || event.starts_with("onClientVersionChange") ||
                   event.starts_with("onProtocolVersionChange");
        });
        return all;
    }

    struct MessageCase
    {
        uint16_t version;
        std::initializer_list<int> features;
        std::string body;
        std::vector<std::string> events;
    };
    // Each message alone on a fresh protocol: its events, and no error line.
    template <std::size_t N> void expectMessages(const MessageCase (&cases)[N])
    {
        for (const auto& c : cases) {
            version(c.version, c.features);
            freshProtocol();
            clearEvents();
            log.restart();
            protocol->receive(bytes(c.body));
            EXPECT_EQ(messageEvents(), c.events) << c.version << ": " << c.body;
            EXPECT_TRUE(log.errors().empty()) << c.body << log.all();
        }
    }
};

TEST_F(ProtocolGameMessagesTest, ChatMessagesByMode)
{
    using Case = MessageCase;
    version(1100);
    const std::string channel = wireMode(static_cast<Qel::MessageMode>(7));
    const std::string plain = wireMode(static_cast<Qel::MessageMode>(4));
    const Case cases[] = {
        // Marker 0, "bob", say (1) at (100, 100, 7), "hi".
        {1100,
         {45},
         "AA 00 00 00 00 03 00 62 6F 62 01 64 00 64 00 07 02 00 68 69",
         {"onTalk(\"bob\", 0, 1, \"hi\", 0, (100, 100, 7))"}},
        // A non-zero marker skips the byte after the name from 1281 only.
        {1281,
         {45},
         "AA 01 00 00 00 03 00 62 6F 62 FF 01 64 00 64 00 07 02 00 68 69",
         {"onTalk(\"bob\", 0, 1, \"hi\", 0, (100, 100, 7))"}},
        {1280,
         {45},
         "AA 01 00 00 00 03 00 62 6F 62 01 64 00 64 00 07 02 00 68 69",
         {"onTalk(\"bob\", 0, 1, \"hi\", 0, (100, 100, 7))"}},
        // Marker 0 at 1281: no skipped byte.
        {1281,
         {45},
         "AA 00 00 00 00 03 00 62 6F 62 01 64 00 64 00 07 02 00 68 69",
         {"onTalk(\"bob\", 0, 1, \"hi\", 0, (100, 100, 7))"}},
        // Feature 46: number 9; channel mode: channel 5, no position; feature 22 capitalises.
        {1100,
         {46, 22},
         "AA 06 00 62 6F 62 20 6F 78 09 00 " + channel + " 05 00 01 00 61",
         {"onTalk(\"Bob Ox\", 9, 7, \"a\", 5, nil)"}},
        // Mode 47 has a wire byte at 740 to 860 only (6, then 9); its four bytes are dropped.
        {740, {}, "AA 01 00 62 06 01 02 03 04 01 00 61", {"onTalk(\"b\", 0, 47, \"a\", 0, nil)"}},
        {840, {}, "AA 01 00 62 09 01 02 03 04 01 00 61", {"onTalk(\"b\", 0, 47, \"a\", 0, nil)"}},
        // Plain mode: nothing after the mode.
        {1100, {}, "AA 01 00 62 " + plain + " 01 00 61", {"onTalk(\"b\", 0, 4, \"a\", 0, nil)"}},
        // Channels: an empty list; two entries.
        {1100, {}, "AB 00", {"onChannelList({})"}},
        {1100, {}, "AB 02 01 00 01 00 61 02 00 00 00", {"onChannelList({{1, \"a\"}, {2, \"\"}})"}},
        // Feature 11: two name lists after the name, dropped; 0xB2 shares the layout.
        {1100, {11}, "AC 03 00 01 00 63 00 00 00 00", {"onOpenChannel(3, \"c\")"}},
        {1100, {11}, "B2 03 00 01 00 63 01 00 01 00 78 02 00 00 00 01 00 79", {"onOpenOwnPrivateChannel(3, \"c\")"}},
        {1100, {}, "AC 03 00 01 00 63", {"onOpenChannel(3, \"c\")"}},
        {1100, {22}, "AD 03 00 61 6C 79", {"onOpenPrivateChannel(\"Aly\")"}},
        {1100, {}, "B3 04 00", {"onCloseChannel(4)"}},
        {1100, {}, "AE 04 00", {"onRuleViolationChannel(4)"}},
        {1100, {}, "AF 01 00 72", {"onRuleViolationRemove(\"r\")"}},
        // From 1200 the remove notice is 16 bytes that nothing shows.
        {1200, {}, "AF 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 B3 04 00", {"onCloseChannel(4)"}},
        {1100, {}, "B0 01 00 72", {"onRuleViolationCancel(\"r\")"}},
        {1100, {}, "B1", {"onRuleViolationLock()"}},
        {1100, {}, "F3 02 00 01 00 6E 03", {"onChannelEvent(2, \"n\", 3)"}},
        {1100, {}, "1C 01", {"onNpcChatWindowClose()"}},
    };
    expectMessages(cases);

    // The NPC window's record: ids and buttons ({id, text}) in wire order, or two empty lists.
    version(1100);
    freshProtocol();
    clearEvents();
    protocol->receive(bytes("1C 00 02 01 00 00 00 02 00 00 00 01 07 02 00 6F 6B"));
    runLua("local d = g_game.args.onNpcChatWindow[1]\n"
           "g_game.onWindow(d.npcIds[1], d.npcIds[2], #d.npcIds, d.buttons[1].id, d.buttons[1].text, #d.buttons)");
    protocol->receive(bytes("1C 00 00 00"));
    runLua("local d = g_game.args.onNpcChatWindow[1]; g_game.onWindow(#d.npcIds, #d.buttons)");
    EXPECT_THAT(messageEvents(), ::testing::ElementsAre("onNpcChatWindow({})", "onWindow(1, 2, 2, 7, \"ok\", 1)",
                                                        "onNpcChatWindow({})", "onWindow(0, 0)"));

    // An unmapped talk mode ends the message with its wire byte, and raises nothing.
    version(1100);
    freshProtocol();
    ASSERT_EQ(ProtocolGame::translateMessageModeFromServer(0xFE), 255);
    clearEvents();
    log.restart();
    protocol->receive(bytes("AA 01 00 62 FE 01 00 61"));
    EXPECT_THAT(log.all(), ::testing::HasSubstr("ProtocolGame::parseTalk: unknown message mode 254"));
    EXPECT_THAT(messageEvents(), ::testing::Not(::testing::Contains(::testing::StartsWith("onTalk"))));
}

TEST_F(ProtocolGameMessagesTest, TextMessagesAndTheirNumbers)
{
    g_textDispatcher.init(2);
    struct Case
    {
        uint16_t version;
        std::string body;
        std::vector<std::string> events;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        // 21 (wire 0x17): at (100, 100, 7) 10 in colour 180, then 0 in colour 0, "hit".
        {1100,
         "B4 17 64 00 64 00 07 0A 00 00 00 B4 00 00 00 00 00 03 00 68 69 74",
         {"onTextMessage(21, \"hit\")"},
         {"10@180"}},
        // Both values 0: no text, the event still raised.
        {1100, "B4 17 64 00 64 00 07 00 00 00 00 B4 00 00 00 00 00 00 00", {"onTextMessage(21, \"\")"}, {}},
        // Two values in different colours stay two texts.
        {1100,
         "B4 17 64 00 64 00 07 05 00 00 00 B4 07 00 00 00 01 00 00",
         {"onTextMessage(21, \"\")"},
         {"5@180", "7@-1"}},
        // One value (23, wire 0x19) 0 still shows "0"; an empty text and the next record right behind.
        {1100,
         "B4 19 64 00 64 00 07 00 00 00 00 B4 00 00 B3 04 00",
         {"onTextMessage(23, \"\")", "onCloseChannel(4)"},
         {"0@180"}},
    };
    for (const auto& c : cases) {
        version(c.version);
        freshProtocol();
        clearEvents();
        log.restart();
        g_map.cleanTexts();
        protocol->receive(bytes(c.body));
        EXPECT_EQ(messageEvents(), c.events) << c.body;
        EXPECT_EQ(animatedTexts(), c.texts) << c.body;
        EXPECT_TRUE(log.errors().empty()) << c.body << log.all();
    }

    // Large values (24): four bytes below 1332, eight from it.
    for (const uint16_t number : {1331, 1332}) {
        version(number);
        freshProtocol();
        clearEvents();
        g_map.cleanTexts();
        const std::string value = number >= 1332 ? "00 E4 0B 54 02 00 00 00" : "40 42 0F 00";
        protocol->receive(
            bytes("B4 " + wireMode(static_cast<Qel::MessageMode>(24)) + " 64 00 64 00 07 " + value + " B4 01 00 78"));
        EXPECT_EQ(messageEvents(), std::vector<std::string>{"onTextMessage(24, \"x\")"}) << number;
        EXPECT_EQ(animatedTexts(), std::vector<std::string>{number >= 1332 ? "10000000000@180" : "1000000@180"});
    }

    // Channel modes drop the channel id; an unmapped mode ends the message before any text.
    version(1100);
    freshProtocol();
    clearEvents();
    g_map.cleanTexts();
    protocol->receive(bytes("B4 " + wireMode(static_cast<Qel::MessageMode>(6)) + " 09 00 01 00 63"));
    log.restart();
    protocol->receive(bytes("B4 FE 64 00 64 00 07 0A 00 00 00 B4 00 00"));
    EXPECT_EQ(messageEvents(), std::vector<std::string>{"onTextMessage(6, \"c\")"});
    EXPECT_TRUE(animatedTexts().empty());
    EXPECT_THAT(log.all(), ::testing::HasSubstr("ProtocolGame::parseTextMessage: unknown message mode 254"));
    g_map.cleanTexts();
    g_textDispatcher.shutdown();
}

// The text is read before any number is made: a text message cut off in its text or its length
// shows no number and raises nothing.
TEST_F(ProtocolGameMessagesTest, ATextMessageCutOffInItsTextShowsNoNumber)
{
    g_textDispatcher.init(2);
    version(1331);
    const std::string large = wireMode(static_cast<Qel::MessageMode>(24));
    const std::string bodies[] = {
        "B4 17 64 00 64 00 07 0A 00 00 00 B4 07 00 00 00 01 03 00 68",
        "B4 19 64 00 64 00 07 05 00 00 00 B4 05 00",
        "B4 19 64 00 64 00 07 05 00 00 00 B4",
        "B4 " + large + " 64 00 64 00 07 40 42 0F 00 B4 02 00 78",
    };
    version(1331);
    for (const auto& body : bodies) {
        freshProtocol();
        clearEvents();
        log.restart();
        g_map.cleanTexts();
        protocol->receive(bytes(body));
        EXPECT_TRUE(animatedTexts().empty()) << body;
        EXPECT_TRUE(messageEvents().empty()) << body;
        EXPECT_THAT(log.all(), ::testing::HasSubstr("InputMessage eof reached")) << body;
    }
    g_map.cleanTexts();
    g_textDispatcher.shutdown();
}

TEST_F(ProtocolGameMessagesTest, ContainerAndTradeMessages)
{
    // 100 plain, 101 stackable, 102 a container.
    const LoadedItemTypes types(
        {itemType(), itemType(assets::attr(ThingAttrStackable)), itemType(assets::attr(ThingAttrContainer))});
    ASSERT_TRUE(types.isLoaded());
    g_lua.bindClassMemberFunction<Item>("getId", &Item::getId);
    g_lua.bindClassMemberFunction<Item>("getCount", &Item::getCount);

    // Without feature 40: id 3, container item 102, "bg", capacity 20, no parent, items 100 and 101 x5.
    version(1100);
    freshProtocol();
    log.restart();
    protocol->receive(bytes("6E 03 66 00 02 00 62 67 14 00 02 64 00 65 00 05"));
    const ContainerPtr container = g_game.getContainer(3);
    ASSERT_TRUE(container) << log.all();
    EXPECT_EQ(container->getName(), "bg");
    EXPECT_EQ(container->getCapacity(), 20);
    EXPECT_FALSE(container->hasParent());
    EXPECT_TRUE(container->isUnlocked());
    EXPECT_FALSE(container->hasPages());
    EXPECT_EQ(container->getSize(), 0);
    EXPECT_EQ(container->getFirstIndex(), 0);
    ASSERT_EQ(container->getItemsCount(), 2);
    EXPECT_EQ(container->getItems()[1]->getCount(), 5);

    // Close of an unknown id: nothing; of the open one: closed and gone from the map.
    clearEvents();
    protocol->receive(bytes("6F 09"));
    EXPECT_FALSE(container->isClosed());
    protocol->receive(bytes("6F 03"));
    EXPECT_TRUE(container->isClosed());
    EXPECT_FALSE(g_game.getContainer(3));

    // Inventory slot 1 set to 101 x7, then cleared.
    protocol->receive(bytes("78 01 65 00 07"));
    ASSERT_TRUE(player->getInventoryItem(1));
    EXPECT_EQ(player->getInventoryItem(1)->getCount(), 7);
    protocol->receive(bytes("79 01"));
    EXPECT_FALSE(player->getInventoryItem(1));
    EXPECT_TRUE(log.errors().empty()) << log.all();

    using Case = MessageCase;
    // Each record is followed by 0x7C, which shows where the record ended.
    const Case cases[] = {
        // With feature 40 and last item id 0, a remove is five bytes; no container, no change.
        {1100, {40}, "72 03 00 00 00 00 7C", {"onCloseNpcTrade()"}},
        {1100, {}, "72 03 00 7C", {"onCloseNpcTrade()"}},
        {1100, {40}, "70 03 00 00 64 00 71 03 01 00 64 00 7C", {"onCloseNpcTrade()"}},
        // NPC entry 100 x1, "", then all ones, all ones and 5: the first kept, the second dropped to 0.
        {1100,
         {},
         "7A 01 00 64 00 01 00 00 FF FF FF FF FF FF FF FF 05 00 00 00",
         {"onOpenNpcTrade({{object, \"\", 4294967295, 0, 5}})"}},
        {1100, {}, "7D 03 00 62 6F 62 01 64 00", {"onOwnTrade(\"bob\", {object})"}},
        {1100, {22}, "7E 03 00 62 6F 62 00 7F", {"onCounterTrade(\"Bob\", {})", "onCloseTrade()"}},
        {1100, {}, "F4 01 65 00 03 01 00 64", {"onItemInfo({{object, \"d\"}})"}},
        {1100, {}, "C0 01 01 02 05 00 7C", {"onQuickLootContainers(true, {{2, 5, 0}})", "onCloseNpcTrade()"}},
        {1332, {}, "C0 00 01 02 05 00 06 00 7C", {"onQuickLootContainers(false, {{2, 5, 6}})", "onCloseNpcTrade()"}},
        // The stash at 1409 has two bytes after its entries, at 1410 none.
        {1409, {}, "29 01 00 64 00 07 00 00 00 AA BB 7C", {"onSupplyStashEnter({{100, 7}})", "onCloseNpcTrade()"}},
        {1410, {}, "29 01 00 64 00 07 00 00 00 7C", {"onSupplyStashEnter({{100, 7}})", "onCloseNpcTrade()"}},
        // Item list: kind 0 with an empty name and its flag set reads nothing more; kind 2 with its pair.
        {1100, {}, "C7 01 00 01 00 00 00 05 00 00 00 01 09 7C", {"onCloseNpcTrade()"}},
        {1100, {}, "C7 01 00 01 00 00 00 05 02 00 00 01 00 00 00 01 08 09 7C", {"onCloseNpcTrade()"}},
    };
    expectMessages(cases);

    // An unknown item id in a trade entry is an item of id 0; the count is set on it.
    version(1100);
    freshProtocol();
    clearEvents();
    const std::string unknownEntry = "99 09 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    const std::string knownEntry = "65 00 04 00 00 01 00 00 00 02 00 00 00 03 00 00 00";
    protocol->receive(bytes("7A 02 00 " + unknownEntry + " " + knownEntry));
    runLua("local e = g_game.args.onOpenNpcTrade[1]\n"
           "g_game.onIds(e[1][1]:getId(), e[2][1]:getId(), e[2][1]:getCount())");
    EXPECT_EQ(messageEvents().back(), "onIds(0, 101, 4)");

    // A count beyond what the message holds ends it before any list of that size; a bad item id too.
    for (const char* body : {"7A FF FF 64 00", "6E 03 66 00 00 00 14 00 FF 64 00", "78 01 99 09"}) {
        clearEvents();
        log.restart();
        protocol->receive(bytes(body));
        EXPECT_TRUE(messageEvents().empty()) << body;
        EXPECT_EQ(log.errors().size(), 1u) << body << log.all();
    }
    EXPECT_THAT(log.all(), ::testing::HasSubstr("unable to create item with invalid id 2457"));
}
