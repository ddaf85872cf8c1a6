/*
 * Exercises Connection against real loopback sockets in a single thread: nothing moves until
 * pollFor or pollUntil runs, so a test decides by where it polls which operations are still
 * pending. Most tests use connectTo to pair a Connection with a listening Peer, then write, read
 * or close and check what arrived. Failures reach the tests through an error callback that appends
 * to the fixture's vector. After a close that callback has to be installed again before further
 * errors can be seen. The timeout is one setting for all connections, so the fixture restores it
 * after each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/core/logger.h"
#include "framework/net/connection.h"
#include "framework/stdext/exception.h"
#include "nettest.h"

using namespace nettest;

namespace {

class ConnectionTest : public ::testing::Test
{
protected:
    // The timeout belongs to the class, not to one connection, so a value such as 150ms set by one
    // test would otherwise stay in force for the next.
    void TearDown() override
    {
        Connection::setTimeout(Connection::DefaultTimeout);
        // Let the cancelled operations finish before the next test.
        pollFor(20ms);
    }

    // Starts the connect, lets the peer accept, then polls until the connect callback has run. The
    // checks are EXPECT because gtest's ASSERT macros need a function returning void, so a failed
    // connect still returns a connection and the test goes on. The error callback captures the
    // fixture and remains installed for the caller.
    ConnectionPtr connectTo(Peer& peer)
    {
        auto connection = std::make_shared<Connection>();
        bool connected = false;
        connection->setErrorCallback([this](const std::error_code& error) { errors.push_back(error); });
        connection->connect("127.0.0.1", peer.port(), [&] { connected = true; });
        EXPECT_TRUE(peer.accept());
        EXPECT_TRUE(pollUntil([&] { return connected; }));
        EXPECT_TRUE(connection->isConnected());
        return connection;
    }

    // Errors in order of arrival. Tests look at the first one for the cause and at the size where
    // a second report would be wrong; a test that runs several rounds has to clear it between
    // them.
    std::vector<std::error_code> errors;
};

} // namespace

TEST_F(ConnectionTest, WritesOfOnePassLeaveInOneSegment)
{
    Peer peer;
    auto connection = connectTo(peer);
    pollFor(20ms);
    // The baseline is read after a short poll, so that traffic left from connecting isn't counted.
    const uint32_t before = peer.dataSegmentsIn();
    // No poll between the two writes: 3 and 4 bytes gather in one batch and leave as a single
    // 7-byte segment. Polling in between would let the first leave alone.
    connection->write(reinterpret_cast<const uint8_t*>("abc"), 3);
    connection->write(reinterpret_cast<const uint8_t*>("defg"), 4);
    EXPECT_EQ("abcdefg", peer.read(7));
    pollFor(20ms);
    EXPECT_EQ(before + 1, peer.dataSegmentsIn());

    // The next pass starts a new batch and reuses the spare stream.
    connection->write(reinterpret_cast<const uint8_t*>("h"), 1);
    EXPECT_EQ("h", peer.read(1));
    EXPECT_TRUE(errors.empty());
}

TEST_F(ConnectionTest, WriteAndReadWhileNotConnectedAreDropped)
{
    auto connection = std::make_shared<Connection>();
    bool called = false;
    connection->write(reinterpret_cast<const uint8_t*>("x"), 1);
    connection->read(1, [&](uint8_t*, uint16_t) { called = true; });
    // Closing a connection that was never opened is allowed, and the poll after it gives a wrongly
    // queued read the chance to call back.
    connection->close();
    pollFor(20ms);
    EXPECT_FALSE(called);
    EXPECT_FALSE(connection->isConnected());
    EXPECT_FALSE(connection->isConnecting());
}

TEST_F(ConnectionTest, ReadsExactlyTheAskedCount)
{
    Peer peer;
    auto connection = connectTo(peer);
    std::string received;
    connection->read(5, [&](uint8_t* data, uint16_t size) { received.assign(reinterpret_cast<char*>(data), size); });
    // Two of the five bytes: the read must hold them back instead of delivering a partial result.
    peer.send("ab");
    pollFor(30ms);
    EXPECT_TRUE(received.empty());
    // Now seven bytes have come in. Five complete the first read, and the surplus "XY" has to stay
    // available for the next one.
    peer.send("cdeXY");
    ASSERT_TRUE(pollUntil([&] { return !received.empty(); }));
    EXPECT_EQ("abcde", received);

    received.clear();
    // The peer sends nothing more, so this read can finish only from the two bytes left over.
    connection->read(2, [&](uint8_t* data, uint16_t size) { received.assign(reinterpret_cast<char*>(data), size); });
    ASSERT_TRUE(pollUntil([&] { return !received.empty(); }));
    EXPECT_EQ("XY", received);
}

TEST_F(ConnectionTest, PeerThatNeverAcceptsTimesOut)
{
    // A listener whose backlog is full drops further handshakes: the connect hangs.
    asio::io_context io;
    // Port 0 lets the system pick a free port, which local_endpoint reports afterwards.
    asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    ::listen(acceptor.native_handle(), 0);
    const auto endpoint = acceptor.local_endpoint();
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
        // Nonblocking, so connect returns at once even if the handshake can't finish. The
        // descriptors stay open during the test to keep the queue occupied.
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(filler, endpoint.data(), static_cast<socklen_t>(endpoint.size()));
        fillers.push_back(filler);
    }
    Connection::setTimeout(200ms);

    auto connection = std::make_shared<Connection>();
    bool connected = false;
    connection->setErrorCallback([&](const std::error_code& error) { errors.push_back(error); });
    const auto start = std::chrono::steady_clock::now();
    connection->connect("127.0.0.1", endpoint.port(), [&] { connected = true; });
    ASSERT_TRUE(pollUntil([&] { return !errors.empty(); }, 3000ms));
    // Ten milliseconds below the limit of 200 as tolerance; an error that came much sooner would
    // not be the timeout.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
    EXPECT_EQ(asio::error::timed_out, errors.front());
    EXPECT_FALSE(connected);
    EXPECT_FALSE(connection->isConnecting());
    EXPECT_FALSE(connection->isConnected());
    // Further polling would bring out a second report, for instance from the aborted connect
    // itself.
    pollFor(50ms);
    EXPECT_EQ(1u, errors.size());
    for (int filler : fillers) ::close(filler);
}

TEST_F(ConnectionTest, SilentPeerTimesTheReadOut)
{
    Peer peer;
    auto connection = connectTo(peer);
    // Shortened after connecting, so the tight limit covers the read and not the handshake.
    Connection::setTimeout(150ms);
    bool received = false;
    connection->read(2, [&](uint8_t*, uint16_t) { received = true; });
    ASSERT_TRUE(pollUntil([&] { return !errors.empty(); }, 3000ms));
    EXPECT_EQ(asio::error::timed_out, errors.front());
    EXPECT_FALSE(received);
    EXPECT_FALSE(connection->isConnected());
    // The cause can still be queried once the connection is down.
    EXPECT_EQ(asio::error::timed_out, connection->getError());
}

TEST_F(ConnectionTest, RefusedConnectReportsTheError)
{
    uint16_t port;
    {
        // The inner scope destroys the Peer before the connect, leaving a port number on which it
        // no longer listens.
        Peer closed;
        port = closed.port();
    }
    auto connection = std::make_shared<Connection>();
    connection->setErrorCallback([&](const std::error_code& error) { errors.push_back(error); });
    connection->connect("127.0.0.1", port, [] { FAIL() << "connected to a closed port"; });
    ASSERT_TRUE(pollUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(asio::error::connection_refused, errors.front());
    EXPECT_FALSE(connection->isConnecting());
}

TEST_F(ConnectionTest, CloseSendsPendingOutputWhole)
{
    Peer peer;
    auto connection = connectTo(peer);
    // Larger than the socket buffers, so the write is still under way when close runs.
    std::string payload(4 << 20, '\0');
    // The factor 7 is odd, so the bytes run through all 256 values before repeating: i = 37 gives
    // 259, stored as 3. Lost or swapped pieces then show up, which a constant fill would hide.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
    connection->write(reinterpret_cast<const uint8_t*>(payload.data()), payload.size() / 2);
    // Long enough to get the first half going. The second half then queues behind a running write,
    // and close meets both.
    pollFor(5ms);
    connection->write(reinterpret_cast<const uint8_t*>(payload.data()) + payload.size() / 2, payload.size() / 2);
    connection->close();
    // The state changes at once, although megabytes are still to be sent.
    EXPECT_FALSE(connection->isConnected());

    const std::string received = peer.readAll(10000ms);
    ASSERT_EQ(payload.size(), received.size());
    // Compared as a bool, since EXPECT_EQ would print both payloads on a mismatch.
    EXPECT_TRUE(received == payload);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ConnectionTest, CloseWhileConnectingSilencesTheCallbacks)
{
    Peer peer;
    auto connection = std::make_shared<Connection>();
    bool connected = false;
    connection->setErrorCallback([&](const std::error_code& error) { errors.push_back(error); });
    connection->connect("127.0.0.1", peer.port(), [&] { connected = true; });
    // No poll has run since the connect, so its completion is still outstanding and must find no
    // callback to call.
    connection->close();
    EXPECT_FALSE(connection->isConnecting());
    pollFor(50ms);
    EXPECT_FALSE(connected);
    EXPECT_TRUE(errors.empty());

    // A closed connection can connect again.
    connection->setErrorCallback([&](const std::error_code& error) { errors.push_back(error); });
    // The peer needn't accept: the kernel completes the handshake for a listening socket, and the
    // client counts as connected while it waits in the queue.
    connection->connect("127.0.0.1", peer.port(), [&] { connected = true; });
    EXPECT_TRUE(pollUntil([&] { return connected; }));
}

TEST_F(ConnectionTest, PeerCloseIsReported)
{
    Peer peer;
    auto connection = connectTo(peer);
    // The pending read is what brings the peer's close to light, as end of file.
    connection->read(4, [](uint8_t*, uint16_t) { FAIL() << "nothing was sent"; });
    peer.close();
    ASSERT_TRUE(pollUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(asio::error::eof, errors.front());
    EXPECT_FALSE(connection->isConnected());
}

TEST_F(ConnectionTest, PeerAddressInNetworkOrder)
{
    Peer peer;
    auto connection = connectTo(peer);
    const int ip = connection->getIp();
    uint8_t bytes[4];
    std::memcpy(bytes, &ip, 4);
    EXPECT_EQ(127, bytes[0]);
    EXPECT_EQ(0, bytes[1]);
    EXPECT_EQ(0, bytes[2]);
    EXPECT_EQ(1, bytes[3]);
    connection->close();
    EXPECT_EQ(0, connection->getIp());
}

namespace {

// A name with two loopback addresses comes from a hosts file of the test's own: the test
// runs again in a user and mount namespace where that file stands in for /etc/hosts.
constexpr const char* TwoAddressName = "twoloop.lumora.test";
// Its presence tells the test that it is the inner run; the value isn't looked at.
constexpr const char* HostsVariable = "LUMORA_TEST_HOSTS";

// Starts this same executable again under unshare, limited to one test, and waits for it. Returns
// the exit code of that run, or -1 if it couldn't be started or waited for or ended by a signal,
// so 0 means that the inner run succeeded.
int runInNamespaceWithHosts(const std::string& hostsFile, const std::string& testName)
{
    char self[4096] = {};
    // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) return -1;
    const std::string filter = "--gtest_filter=" + testName;
    // After the script, sh takes the hosts file as $0 and the rest as "$@", here the executable
    // and its filter. Mapping to root inside the user namespace permits the bind mount, and exec
    // lets the test's exit code pass through the shell.
    const char* argv[] = {"unshare",
                          "--user",
                          "--map-root-user",
                          "--mount",
                          "sh",
                          "-c",
                          "mount --bind \"$0\" /etc/hosts && exec \"$@\"",
                          hostsFile.c_str(),
                          self,
                          filter.c_str(),
                          nullptr};
    ::setenv(HostsVariable, hostsFile.c_str(), 1);
    pid_t child = 0;
    // The child gets a copy of the environment, so the variable has to be set before this call and
    // can be removed right after it.
    const int spawned = ::posix_spawnp(&child, "unshare", nullptr, nullptr, const_cast<char* const*>(argv), environ);
    ::unsetenv(HostsVariable);
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// The first resolved address is the only one tried: when it refuses, the connect fails,
// though the second address listens.
TEST_F(ConnectionTest, OnlyTheFirstResolvedAddressIsTried)
{
    if (!std::getenv(HostsVariable)) {
        const auto hosts = std::filesystem::temp_directory_path() / fmt::format("nettest-hosts-{}", ::getpid());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the child mounts it. The process id in its name keeps parallel runs apart.
        std::ofstream(hosts) << "127.0.0.1 localhost\n127.0.0.2 " << TwoAddressName << "\n127.0.0.3 " << TwoAddressName
                             << "\n";
        const int status = runInNamespaceWithHosts(hosts.string(), "ConnectionTest.OnlyTheFirstResolvedAddressIsTried");
        std::filesystem::remove(hosts);
        EXPECT_EQ(0, status) << "the run inside the namespace (its output is above)";
        return;
    }

    asio::io_context io;
    asio::ip::tcp::resolver resolver(io);
    const auto results = resolver.resolve(TwoAddressName, "0", asio::ip::tcp::resolver::address_configured);
    ASSERT_EQ(2u, results.size()) << "the hosts file names two addresses";
    // Which address comes first is left to the resolver; the test takes the order as it finds it.
    const asio::ip::address first = results.begin()->endpoint().address();
    const asio::ip::address second = std::next(results.begin())->endpoint().address();
    ASSERT_NE(first, second);

    // Listens on the second address alone, so the same port on the first one refuses.
    asio::ip::tcp::acceptor listener(io, asio::ip::tcp::endpoint(second, 0));
    // With nonblocking accept, an empty queue shows as would_block at the end instead of hanging
    // the test.
    listener.non_blocking(true);
    auto connection = std::make_shared<Connection>();
    bool connected = false;
    connection->setErrorCallback([&](const std::error_code& error) { errors.push_back(error); });
    connection->connect(TwoAddressName, listener.local_endpoint().port(), [&] { connected = true; });
    // Stops on either outcome, so an unwanted success fails at once and not after the full wait.
    ASSERT_TRUE(pollUntil([&] { return !errors.empty() || connected; }));
    EXPECT_FALSE(connected);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(asio::error::connection_refused, errors.front());
    EXPECT_FALSE(connection->isConnecting());

    asio::ip::tcp::socket socket(io);
    std::error_code error;
    listener.accept(socket, error);
    EXPECT_EQ(asio::error::would_block, error) << "the second address was tried";
}

// A second connect ends the stream in use as close does: what was written to it still
// reaches its peer whole, and the new stream carries only its own bytes.
TEST_F(ConnectionTest, ConnectAgainSendsTheEarlierOutputFirst)
{
    // Larger than the socket buffers, so part of it is still under way when the connect comes.
    std::string payload(4 << 20, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 13);
    for (const bool closeFirst : {false, true}) {
        SCOPED_TRACE(closeFirst ? "close, then connect" : "connect while connected");
        // Both rounds share the fixture's vector, and the end of file from the first would satisfy
        // the wait in the second.
        errors.clear();
        Peer first;
        auto connection = connectTo(first);
        connection->write(reinterpret_cast<const uint8_t*>(payload.data()), payload.size() / 2);
        pollFor(5ms);
        connection->write(reinterpret_cast<const uint8_t*>(payload.data()) + payload.size() / 2, payload.size() / 2);
        // The other round keeps the callback from connectTo, which must survive a connect without
        // a close.
        if (closeFirst) {
            connection->close();
            connection->setErrorCallback([&](const std::error_code& error) { errors.push_back(error); });
        }

        Peer second;
        bool connected = false;
        connection->connect("127.0.0.1", second.port(), [&] { connected = true; });
        // The new attempt takes over the state immediately, while the earlier stream is still
        // sending in the background.
        EXPECT_FALSE(connection->isConnected());
        EXPECT_TRUE(connection->isConnecting());
        ASSERT_TRUE(second.accept());
        ASSERT_TRUE(pollUntil([&] { return connected; }));

        // The first peer starts reading only now, with the new stream already up, so most of the
        // payload had to outlive the switch.
        const std::string received = first.readAll(10000ms);
        ASSERT_EQ(payload.size(), received.size());
        EXPECT_TRUE(received == payload);

        connection->write(reinterpret_cast<const uint8_t*>("own bytes"), 9);
        EXPECT_EQ("own bytes", second.read(9));
        // The error callback reaches the new stream's end.
        connection->read(1, [](uint8_t*, uint16_t) {});
        // The one-byte read is still waiting, and this close ends it with end of file.
        second.close();
        ASSERT_TRUE(pollUntil([&] { return !errors.empty(); }));
        EXPECT_EQ(asio::error::eof, errors.front());
    }
}

TEST_F(ConnectionTest, ThrowingCallbackDoesNotLeavePoll)
{
    Peer peer;
    auto connection = connectTo(peer);
    connection->read(1, [](uint8_t*, uint16_t) { throw stdext::exception("handler broke"); });
    // "x" goes to the throwing handler; "y" stays behind to show afterwards that the connection
    // still works.
    peer.send("xy");
    EXPECT_NO_THROW(pollFor(50ms));
    const auto& history = g_logger.history();
    // The whole history is searched, since other messages may have been logged around this one.
    EXPECT_TRUE(std::any_of(history.begin(), history.end(), [](const LogMessage& entry) {
        return entry.message.find("network handler failed: handler broke") != std::string::npos;
    }));

    std::string received;
    connection->read(1, [&](uint8_t* data, uint16_t size) { received.assign(reinterpret_cast<char*>(data), size); });
    EXPECT_TRUE(pollUntil([&] { return !received.empty(); }));
    EXPECT_EQ("y", received);
}

TEST_F(ConnectionTest, ReconnectAfterCloseIgnoresTheAbandonedOperations)
{
    Peer first;
    auto connection = connectTo(first);
    connection->read(1, [](uint8_t*, uint16_t) { FAIL() << "the abandoned read completed"; });
    connection->close();

    // Before the aborted read has come back, the connection is in use again.
    Peer second;
    bool connected = false;
    // There has been no poll since close, so the old read's abort arrives while the new connect is
    // running and must not disturb it.
    connection->connect("127.0.0.1", second.port(), [&] { connected = true; });
    ASSERT_TRUE(second.accept());
    ASSERT_TRUE(pollUntil([&] { return connected; }));
    std::string received;
    connection->read(2, [&](uint8_t* data, uint16_t size) { received.assign(reinterpret_cast<char*>(data), size); });
    connection->write(reinterpret_cast<const uint8_t*>("ping"), 4);
    second.send("ok");
    EXPECT_TRUE(pollUntil([&] { return !received.empty(); }));
    EXPECT_EQ("ok", received);
    EXPECT_EQ("ping", second.read(4));
}

TEST_F(ConnectionTest, LingeringCloseIsBoundedByTheWriteGuard)
{
    Peer peer;
    auto connection = connectTo(peer);
    // Set after connecting and before the write, whose guard is to use it.
    Connection::setTimeout(1000ms);
    // The peer never reads: this cannot all be sent. Closed before the context runs, so the write and
    // its guard start inside close(), with no error callback left that a slow machine could reach.
    const std::string payload(16 << 20, 'z');
    connection->write(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    connection->close();
    // Once the test drops its own pointer, only pending operations can keep the connection alive,
    // so expiry shows that they have ended.
    std::weak_ptr<Connection> weak = connection;
    connection.reset();
    pollFor(50ms);
    EXPECT_FALSE(weak.expired()) << "still sending";
    EXPECT_TRUE(pollUntil([&] { return weak.expired(); }, 5000ms)) << "the guard ends the write and the socket";
    EXPECT_TRUE(errors.empty());
}

// A write that fails half way must not hand its unsent rest to the next connection.
TEST_F(ConnectionTest, ResetPeerLeavesNoBytesForTheNextConnection)
{
    Peer reset;
    auto first = connectTo(reset);
    // The peer never reads: most of this is still queued when it resets.
    const std::string bulk(18 << 20, 'r');
    first->write(reinterpret_cast<const uint8_t*>(bulk.data()), bulk.size());
    pollFor(20ms);
    // Linger with a zero timeout makes close send a reset and discard unsent data, where a normal
    // close would end the stream in order.
    reset.socket().set_option(asio::socket_base::linger(true, 0));
    reset.close();
    ASSERT_TRUE(pollUntil([&] { return !errors.empty(); }));
    EXPECT_FALSE(first->isConnected());

    errors.clear();
    Peer next;
    // A different Connection object, so leftover bytes could reach it only through something that
    // connections share.
    auto second = connectTo(next);
    second->write(reinterpret_cast<const uint8_t*>("own bytes"), 9);
    // Ends the stream, so readAll collects everything that was sent, including bytes beyond the
    // nine expected.
    second->close();
    const std::string received = next.readAll(5000ms);
    EXPECT_EQ(9u, received.size()) << "the first connection's bytes came along";
    // The cut at 20 characters keeps the failure message short should megabytes arrive.
    EXPECT_EQ("own bytes", received.substr(0, 20));
    EXPECT_TRUE(errors.empty());
}
