/*
 * Tests the recording of a network session, its playback and the listening server offered to
 * scripts, over loopback sockets and real files. The recorder and the player use a records
 * directory under the working directory, so each test runs in a temporary directory of its own.
 * Asynchronous work advances in runUntil: a test starts something, runs the loop until
 * TestProtocol or a Lua table has noted the result, then compares. The clock, the dispatcher, the
 * client version and the Lua state are global, so the fixtures prepare them before a test starts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "../net/nettest.h"
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/net/inputmessage.h"
#include "framework/net/netsettings.h"
#include "framework/net/outputmessage.h"
#include "framework/net/packetplayer.h"
#include "framework/net/packetrecorder.h"
#include "framework/net/protocol.h"
#include "framework/net/server.h"
#include "support/logcapture.h"

using namespace nettest;
namespace fs = std::filesystem;

namespace {

// Keeps what reaches onRecv and onError, with the program time of each delivery.
class TestProtocol : public Protocol
{
public:
    std::vector<std::string> received;
    // Runs parallel to received: entry i is the program time, in milliseconds, at which message i
    // came.
    std::vector<int64_t> receivedAt;
    std::vector<std::error_code> errors;
    int connects = 0;
    // When true, onRecv asks for the next message itself. Playback delivers without such a
    // request, as RecordedSessionPlaysBack shows with false.
    bool keepReceiving = true;

protected:
    void onConnect() override
    {
        Protocol::onConnect();
        ++connects;
    }
    void onRecv(const InputMessagePtr& message) override
    {
        // Copied before the base class gets the message and may read from it. The unread size is
        // signed, and a negative one would turn into a huge length, so it is held at 0.
        received.emplace_back(reinterpret_cast<const char*>(message->getReadBuffer()),
                              std::max(message->getUnreadSize(), 0));
        receivedAt.push_back(g_clock.millis());
        Protocol::onRecv(message);
        if (keepReceiving) recv();
    }
    void onError(const std::error_code& error) override
    {
        errors.push_back(error);
        Protocol::onError(error);
    }
};

// Everything the code under test waits on: the clock, scheduled events and the sockets.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms)
{
    // The clock is updated before the dispatcher polls, so that due events are judged by the
    // current time. A condition that is never true runs the loop for the full limit; TearDown uses
    // this to drain leftovers.
    return pollUntil(
        [&] {
            g_clock.update();
            g_dispatcher.poll();
            return done();
        },
        limit);
}

std::string toHex(std::string_view data)
{
    std::string out;
    // unsigned char keeps bytes from 0x80 up from being formatted as negative numbers. Each byte
    // takes two digits, so 0x0A gives 0a.
    for (unsigned char c : data) out += fmt::format("{:02x}", c);
    return out;
}

void sendBody(Protocol& protocol, std::string_view body, bool raw = false)
{
    auto message = OutputMessage::create();
    message->addBytes(body);
    protocol.send(message, raw);
}

struct Line
{
    char direction;
    int64_t time;
    std::string hex;
};

std::vector<Line> readRecord(const std::string& name)
{
    std::vector<Line> lines;
    std::ifstream file(fs::path("records") / name);
    // One direction sign, a decimal time and lower-case hex digits, with single spaces between;
    // the hex part may be empty. A line that does not fit fails the test and is left out of the
    // result, since a failed match leaves match empty.
    const std::regex form(R"(([<>]) (\d+) ([0-9a-f]*))");
    std::string text;
    while (std::getline(file, text)) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(text, match, form)) << "malformed line: " << text;
        if (!match.empty()) lines.push_back({match[1].str()[0], std::stoll(match[2].str()), match[3].str()});
    }
    return lines;
}

class NetRecordTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The dispatcher is global and outlives the fixture, so only the first test initialises
        // it.
        static bool dispatcherReady = false;
        if (!dispatcherReady) g_dispatcher.init(2);
        dispatcherReady = true;
        g_clock.update();
        m_previousDir = fs::current_path();
        // The process id keeps parallel runs apart, the counter the tests within one run.
        m_dir = fs::temp_directory_path() / fmt::format("netrecord-{}-{}", ::getpid(), m_counter++);
        fs::create_directories(m_dir);
        fs::current_path(m_dir);
        NetSettings::setClientVersion(1098);
    }
    void TearDown() override
    {
        NetSettings::setClientVersion(0);
        NetSettings::setWorldName("");
        // Lets work that is still pending run while the test's directory exists; the next lines
        // step out of the directory before deleting it.
        runUntil([] { return false; }, 20ms);
        fs::current_path(m_previousDir);
        fs::remove_all(m_dir);
    }

    void writeRecord(const std::string& name, std::string_view text)
    {
        fs::create_directories("records");
        std::ofstream(fs::path("records") / name) << text;
    }

    fs::path m_dir;
    fs::path m_previousDir;
    static inline int m_counter = 0;
};

// Before 1200 the login is the first message; from 1200 the world-name line comes first
// and the login is the first framed message. Neither time may the login reach the file.
TEST_F(NetRecordTest, SessionIsRecordedWithoutTheLogin)
{
    for (const int version : {1098, 1200}) {
        SCOPED_TRACE(version);
        NetSettings::setClientVersion(version);
        NetSettings::setWorldName("Veldor");
        const std::string name = fmt::format("session{}.rec", version);
        Peer peer;
        auto protocol = std::make_shared<TestProtocol>();
        protocol->enableChecksum();
        // Set before connect, so that the world-name line sent at connection time is recorded too.
        protocol->setRecorder(std::make_shared<PacketRecorder>(name));
        protocol->connect("127.0.0.1", peer.port());
        ASSERT_TRUE(peer.accept());
        ASSERT_TRUE(runUntil([&] { return protocol->connects > 0; }));
        const std::string worldLine = version >= 1200 ? "Veldor\n" : "";
        EXPECT_EQ(hex(worldLine), hex(peer.read(worldLine.size())));

        const std::string login = bytes({0x0A}) + "account-secret";
        sendBody(*protocol, login);
        // Starts with the same 0x0A as the login but must be recorded: the login is known by its
        // position, not by its first byte.
        sendBody(*protocol, bytes({0x0A, 0x1B}));
        // Each frame has 6 bytes ahead of its body, 2 of length and 4 of checksum or sequence
        // number. The login is 1 + 14 = 15 bytes, so 21 + 8 = 29 bytes are expected.
        EXPECT_EQ(6 + login.size() + 6 + 2, peer.read(6 + login.size() + 6 + 2).size());

        protocol->recv();
        for (const std::string body : {"hello", "xyz"}) {
            // With sequence numbers the 4-byte field is not checked.
            peer.send(le16(4 + body.size()) + le32(version >= 1200 ? 0 : adler(body)) + body);
        }
        ASSERT_TRUE(runUntil([&] { return protocol->received.size() == 2; }));
        // Lets go of the protocol and the recorder it holds before the file is read back.
        protocol.reset();

        const auto lines = readRecord(name);
        std::vector<std::string> got;
        // Times differ from run to run, so they are left out here and checked below only for not
        // going backwards.
        for (const auto& line : lines) got.push_back(std::string(1, line.direction) + " " + line.hex);
        std::vector<std::string> expected;
        if (!worldLine.empty()) expected.push_back("> " + toHex(worldLine));
        expected.insert(expected.end(), {"> 0a1b", "< " + toHex("hello"), "< " + toHex("xyz")});
        EXPECT_EQ(expected, got);
        for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_LE(lines[i - 1].time, lines[i].time);

        std::ifstream file(fs::path("records") / name);
        const std::string text((std::istreambuf_iterator<char>(file)), {});
        // The file holds hex digits, so the search has to be for the hex form; the plain text
        // would not be found even if the login were there.
        EXPECT_EQ(std::string::npos, text.find(toHex("account-secret")));

        struct stat info
        {
        };
        ASSERT_EQ(0, ::stat(("records/" + name).c_str(), &info));
        EXPECT_EQ(0600u, info.st_mode & 0777);
    }
}

// A message marked secret is left out wherever it comes, not only as the first framed one.
TEST_F(NetRecordTest, SecretMessagesAreNeverRecorded)
{
    {
        PacketRecorder recorder("secret.rec");
        const auto message = [](const std::string& body, bool secret) {
            auto out = OutputMessage::create();
            out->addBytes(body);
            out->setSecret(secret);
            return out;
        };
        // The literal is split because \x takes every hex digit that follows, and the f of first
        // is one. The recorder drops the first framed message anyway, so it is the second one that
        // shows the flag at work.
        recorder.addOutputPacket(message("\x0A"
                                         "first-secret",
                                         true));
        recorder.addOutputPacket(message("\x0A"
                                         "second-secret",
                                         true));
        recorder.addOutputPacket(message("\x14", false));
    }
    std::vector<std::string> got;
    for (const auto& line : readRecord("secret.rec")) got.push_back(std::string(1, line.direction) + " " + line.hex);
    EXPECT_EQ(std::vector<std::string>{"> 14"}, got);
}

// What a session recorded comes back through onRecv of a fresh protocol, no server involved.
TEST_F(NetRecordTest, RecordedSessionPlaysBack)
{
    {
        // The recorder is destroyed at the end of this block, before the player opens its file.
        PacketRecorder recorder("replay.rec");
        auto message = InputMessage::create();
        for (const std::string body : {"first", "second"}) {
            message->reset();
            message->fillBuffer(reinterpret_cast<const uint8_t*>(body.data()), static_cast<uint16_t>(body.size()));
            recorder.addInputPacket(message);
        }
    }
    auto protocol = std::make_shared<TestProtocol>();
    protocol->keepReceiving = false;
    protocol->playRecord(std::make_shared<PacketPlayer>("replay.rec"));
    // playRecord reports the connection at once, before the loop has run, although no socket is
    // behind it and isConnected stays false.
    EXPECT_EQ(1, protocol->connects);
    EXPECT_FALSE(protocol->isConnected());
    ASSERT_TRUE(runUntil([&] { return !protocol->errors.empty(); }));
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), protocol->received);
    EXPECT_EQ(asio::error::make_error_code(asio::error::eof), protocol->errors.front());
}

// The first step runs 50 ms after the start; later packets wait for their own time.
// Sent messages ("> ") and unknown directions are never delivered; an empty message is.
TEST_F(NetRecordTest, PlaybackKeepsTheRecordedDelays)
{
    writeRecord("timed.rec", "< 0 01\n> 10 02\n<< 20 05\n< 30 \n< 100 03\n");
    auto protocol = std::make_shared<TestProtocol>();
    auto player = std::make_shared<PacketPlayer>("timed.rec");
    // Of the five lines only those that start with a single < count, at 0, 30 and 100 ms.
    EXPECT_EQ(3u, player->inputPacketCount());
    // Without this update start could be an old time, and the measured delays would come out too
    // long.
    g_clock.update();
    const int64_t start = g_clock.millis();
    protocol->playRecord(player);
    ASSERT_TRUE(runUntil([&] { return !protocol->errors.empty(); }));

    ASSERT_EQ((std::vector<std::string>{bytes({1}), "", bytes({3})}), protocol->received);
    // Delivery times in milliseconds from the start. The first step at 50 also takes the packet of
    // 30, which is due by then; the one of 100 waits until 100. The checks allow 2 ms too early
    // and 60 ms too late.
    const struct
    {
        int64_t expected;
        std::size_t index;
    } cases[] = {{50, 0}, {50, 1}, {100, 2}};
    for (const auto& c : cases) {
        const int64_t delay = protocol->receivedAt[c.index] - start;
        EXPECT_GE(delay, c.expected - 2) << "packet " << c.index;
        EXPECT_LE(delay, c.expected + 60) << "packet " << c.index;
    }
    EXPECT_EQ(1u, protocol->errors.size());
    EXPECT_EQ(asio::error::eof, protocol->errors.front().value());
}

// A time beyond the 32-bit delays refuses its line; the others play.
TEST_F(NetRecordTest, OutOfRangeTimeIsARefusedLine)
{
    // 2147483648 is 2^31, one more than a signed 32-bit number can hold.
    writeRecord("late.rec", "< 0 01\n< 2147483648 02\n< 10 03\n");
    auto player = std::make_shared<PacketPlayer>("late.rec");
    EXPECT_EQ(2u, player->inputPacketCount());
    auto protocol = std::make_shared<TestProtocol>();
    protocol->playRecord(player);
    EXPECT_TRUE(runUntil([&] { return !protocol->errors.empty(); }, 2000ms));
    EXPECT_EQ((std::vector<std::string>{bytes({1}), bytes({3})}), protocol->received);
}

// The logout message ends a playback at once; nothing sent during playback reaches a file or socket.
TEST_F(NetRecordTest, LogoutEndsPlayback)
{
    // The second packet is due after 5 seconds, so an end within the 1000 ms allowed below has to
    // come from the logout.
    writeRecord("long.rec", "< 0 01\n< 5000 02\n");
    auto protocol = std::make_shared<TestProtocol>();
    protocol->playRecord(std::make_shared<PacketPlayer>("long.rec"));
    ASSERT_TRUE(runUntil([&] { return protocol->received.size() == 1; }));
    // A missing message is refused before the player reads it.
    EXPECT_THROW(protocol->send(nullptr), stdext::exception);
    sendBody(*protocol, bytes({0x14}));
    ASSERT_TRUE(runUntil([&] { return !protocol->errors.empty(); }, 1000ms));
    EXPECT_EQ(asio::error::eof, protocol->errors.front().value());
    runUntil([] { return false; }, 50ms);
    EXPECT_EQ(1u, protocol->received.size());
    EXPECT_EQ(1u, protocol->errors.size());
}

// A recording that cannot be read plays nothing; the warning says which file and why.
TEST_F(NetRecordTest, UnreadableRecordingIsAWarning)
{
    fs::create_directories("records/folder.rec");
    const struct
    {
        const char* name;
        const char* reason;
    } cases[] = {
        {"missing.rec", "No such file or directory"},
        {"folder.rec", "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        const auto player = std::make_shared<PacketPlayer>(c.name);
        EXPECT_EQ(0u, player->inputPacketCount());
        const auto warnings = capture.messages(Fw::LogWarning);
        ASSERT_EQ(1u, warnings.size()) << capture.all();
        EXPECT_NE(std::string::npos, warnings[0].find(fmt::format("records/{}", c.name))) << warnings[0];
        EXPECT_NE(std::string::npos, warnings[0].find(c.reason)) << warnings[0];
    }
}

TEST_F(NetRecordTest, RecordNamesMustBePlain)
{
    // From inner, a name such as ../escape.rec taken as a path would land in the test's own
    // directory, which TearDown deletes.
    fs::create_directories("inner");
    fs::current_path("inner");
    for (const std::string name : {"../escape.rec", "sub/name.rec", "/tmp/abs.rec", "..", "", "a\\b"}) {
        SCOPED_TRACE(name);
        try {
            PacketRecorder recorder(name);
            ADD_FAILURE() << "recorder accepted the name";
        } catch (const stdext::exception& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find("invalid record file name")) << e.what();
        }
        // A bad name throws from the player as well, whereas a missing file only gives a warning.
        EXPECT_THROW(PacketPlayer player(name), stdext::exception);
    }
    EXPECT_FALSE(fs::exists(m_dir / "escape.rec"));
    EXPECT_FALSE(fs::exists(m_dir / "inner" / "records" / "sub"));
    fs::current_path(m_dir);
}

// Adds a Lua state to the recording fixture. SetUp loads a chunk that stays on the Lua stack as a
// function until listen calls it with the server; the chunk then sets onAccept and collects its
// calls in the global table accepts. That call uses the chunk up, so a test can call listen only
// once.
class ServerTest : public NetRecordTest
{
protected:
    void SetUp() override
    {
        NetRecordTest::SetUp();
        g_lua.init();
        g_lua.registerClass<Server>();
        g_lua.registerClass<Connection>();
        // Raised fields look up the classes of the protocols and messages too.
        g_lua.registerClass<Protocol>();
        g_lua.registerClass<TestProtocol, Protocol>();
        g_lua.registerClass<InputMessage>();
        g_lua.loadBuffer(R"(
local server = ...
accepts = {}
server.onAccept = function(self, connection, text, value)
    accepts[#accepts + 1] = { connection = connection, text = text, value = value }
end
)",
                         "@server_test");
    }
    void TearDown() override
    {
        g_lua.terminate();
        NetRecordTest::TearDown();
    }

    static uint16_t freePort()
    {
        // Port 0 makes the system choose a free port; the probe closes on return, which leaves the
        // number for the server to bind.
        asio::io_context io;
        asio::ip::tcp::acceptor probe(io, {asio::ip::address_v4::loopback(), 0});
        return probe.local_endpoint().port();
    }

    ServerPtr listen()
    {
        m_port = freePort();
        auto server = Server::create(m_port);
        if (!server) return nullptr;
        g_lua.pushObject(server);
        g_lua.safeCall(1, 0);
        return server;
    }

    int acceptCount()
    {
        g_lua.loadBuffer("return #accepts", "@server_test");
        g_lua.safeCall(0, 1);
        return g_lua.popValue<int>();
    }
    // The connection and error value of the n-th "onAccept" (1-based).
    std::pair<ConnectionPtr, int> accepted(int index)
    {
        // The chunk returns the connection first and the value second, so the value is on top of
        // the stack and is popped first. The connection is read in place and then popped; the
        // shared pointer keeps it alive for the caller.
        g_lua.loadBuffer(fmt::format("return accepts[{0}].connection, accepts[{0}].value", index), "@server_test");
        g_lua.safeCall(0, 2);
        const int value = g_lua.popValue<int>();
        auto connection = std::dynamic_pointer_cast<Connection>(g_lua.toObjectPtr(-1));
        g_lua.pop();
        return {connection, value};
    }

    uint16_t m_port{0};
};

// A protocol connects to a script's server; the accepted connection carries a protocol
// of its own, and messages go both ways.
TEST_F(ServerTest, AcceptedConnectionCarriesAProtocol)
{
    auto server = listen();
    ASSERT_TRUE(server);
    EXPECT_TRUE(server->isOpen());
    server->acceptNext();

    auto client = std::make_shared<TestProtocol>();
    client->keepReceiving = false;
    client->connect("127.0.0.1", m_port);
    // Both ends have to be waited for, since the client's connect and the script's accept finish
    // separately.
    ASSERT_TRUE(runUntil([&] { return client->connects > 0 && acceptCount() == 1; }));
    auto [connection, value] = accepted(1);
    ASSERT_TRUE(connection);
    EXPECT_EQ(0, value);
    EXPECT_TRUE(connection->isConnected());
    // The peer's address is there for the script: the loopback address in network order.
    EXPECT_EQ(htonl(INADDR_LOOPBACK), static_cast<uint32_t>(connection->getIp()));

    auto side = std::make_shared<TestProtocol>();
    side->keepReceiving = false;
    side->setConnection(connection);
    side->recv();
    client->recv();
    sendBody(*client, "ping");
    ASSERT_TRUE(runUntil([&] { return side->received.size() == 1; }));
    EXPECT_EQ("ping", side->received.front());
    sendBody(*side, "pong");
    ASSERT_TRUE(runUntil([&] { return client->received.size() == 1; }));
    EXPECT_EQ("pong", client->received.front());

    server->close();
    EXPECT_FALSE(server->isOpen());
    side->disconnect();
    client->disconnect();
}

// close cancels a pending accept: it arrives as "onAccept" with operation-aborted, and the
// connection keeps the flags the accept gave it. A second close finds no socket to cancel.
TEST_F(ServerTest, CloseCancelsPendingAccept)
{
    auto server = listen();
    ASSERT_TRUE(server);
    server->acceptNext();
    server->close();
    // The cancelled accept is reported from the loop, not from within close.
    ASSERT_TRUE(runUntil([&] { return acceptCount() == 1; }));
    auto [connection, value] = accepted(1);
    EXPECT_EQ(asio::error::operation_aborted, value);
    ASSERT_TRUE(connection);
    EXPECT_FALSE(connection->isConnected());
    EXPECT_TRUE(connection->isConnecting()) << "a failed accept leaves the flags as they are";
    // A try block instead of EXPECT_THROW, because the code and the text of the error are checked
    // too.
    try {
        server->close();
        ADD_FAILURE() << "a second close raised nothing";
    } catch (const std::system_error& e) {
        EXPECT_EQ(asio::error::bad_descriptor, e.code()) << e.what();
        EXPECT_NE(std::string::npos, std::string(e.what()).find("cancel")) << e.what();
    }

    // The port is free again once closed.
    auto again = Server::create(m_port);
    EXPECT_TRUE(again);
}

// Without an address the server listens on the loopback address only.
TEST_F(ServerTest, ListensOnLoopbackByDefault)
{
    auto server = listen();
    ASSERT_TRUE(server);
    asio::io_context io;
    asio::ip::tcp::acceptor other(io);
    // Opened without address reuse, so the bind below would fail if the server held the port on
    // every address.
    other.open(asio::ip::tcp::v4());
    std::error_code error;
    // Another address on the same port is free: the server holds 127.0.0.1 alone.
    other.bind({asio::ip::make_address("127.0.0.2"), m_port}, error);
    EXPECT_FALSE(error) << error.message();
    // Text that is no address gives a null server rather than an exception.
    EXPECT_FALSE(Server::create(m_port, "not an address"));
    server->close();
}

// A port another socket listens on (without address reuse) cannot be taken.
TEST_F(ServerTest, BusyPortGivesNoServer)
{
    asio::io_context io;
    // Port 0 lets the system choose, and the last argument turns address reuse off.
    asio::ip::tcp::acceptor holder(io, {asio::ip::address_v4::loopback(), 0}, false);
    LogCapture capture;
    EXPECT_FALSE(Server::create(holder.local_endpoint().port()));
    const auto errors = capture.messages(Fw::LogError);
    ASSERT_EQ(1u, errors.size()) << capture.all();
    EXPECT_TRUE(errors[0].starts_with("Failed to initialize server: bind: ")) << errors[0];
    EXPECT_NE(std::string::npos, errors[0].find(std::strerror(EADDRINUSE))) << errors[0];
}

} // namespace
