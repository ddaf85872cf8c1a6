/*
 * Starts the server processes and the engine singletons once for the whole test program, then lets
 * tests run Lua and pump events. A global gtest environment fills the HttpPeers statics; ready is
 * set in the last line of its SetUp, so it stays false if an assertion there returns early. Tests
 * pass Lua source to runString, runInt or runBool and wait through drive, which polls g_dispatcher
 * on the calling thread. The port is the key to a peer's log.
 */
#include "httpfixture.h"

#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "framework/core/eventdispatcher.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/net/http.h"
#include "peers.h"

using namespace httptest;

fs::path HttpPeers::work;
bool HttpPeers::ready = false;
uint16_t HttpPeers::https = 0;
uint16_t HttpPeers::plain = 0;
uint16_t HttpPeers::foreign = 0;
uint16_t HttpPeers::echo = 0;
uint16_t HttpPeers::websocketd = 0;
uint16_t HttpPeers::websocketdTls = 0;

namespace {

// Port 8080 gives peer-8080.log, the link that startLogged makes. The WebSocket peers get no such
// link.
fs::path logPath(uint16_t port)
{
    return HttpPeers::work / fmt::format("peer-{}.log", port);
}

class PeerEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The process id keeps parallel runs apart; remove_all clears what an earlier process with
        // the same id left behind.
        HttpPeers::work = fs::temp_directory_path() / fmt::format("lumora-http-{}", ::getpid());
        fs::remove_all(HttpPeers::work);
        fs::create_directories(HttpPeers::work);
        const fs::path& work = HttpPeers::work;
        std::ofstream(work / "init.lua") << "-- start\n";
        makeCertificates(work, "trusted");
        makeCertificates(work, "foreign");
        // Only the first authority goes into cacert.pem, which is what makes the other one foreign
        // to the client.
        fs::copy_file(work / "trusted-ca.pem", work / "cacert.pem");
        m_savedCwd = fs::current_path();
        fs::current_path(work);
        g_resources.init("test_http");
        ASSERT_TRUE(g_resources.discoverWorkDir("init.lua"));

        const std::string peer = supportScript("httppeer.py");
        const auto tlsOf = [&](const std::string& name) {
            return std::vector<std::string>{"--cert", (work / (name + "-server.pem")).string(), "--key",
                                            (work / (name + "-server.key")).string()};
        };
        // Each peer logs to a file named by its port, known only once it listens.
        HttpPeers::https = startLogged(peer, tlsOf("trusted"));
        // With no certificate arguments the same script serves plain HTTP.
        HttpPeers::plain = startLogged(peer, {});
        HttpPeers::foreign = startLogged(peer, tlsOf("foreign"));

        m_peers.push_back(
            std::make_unique<PeerProcess>(std::vector<std::string>{"python3", supportScript("wsecho.py")}));
        HttpPeers::echo = m_peers.back()->port();
        HttpPeers::websocketd = startWebsocketd({});
        HttpPeers::websocketdTls = startWebsocketd({"--ssl", "--sslcert=" + (work / "trusted-server.pem").string(),
                                                    "--sslkey=" + (work / "trusted-server.key").string()});
        // A zero port ends SetUp here, before the engine starts and ready is set.
        for (uint16_t port : {HttpPeers::https, HttpPeers::plain, HttpPeers::foreign, HttpPeers::echo,
                              HttpPeers::websocketd, HttpPeers::websocketdTls})
            ASSERT_NE(0, port);

        // Lua has to be up before the two register calls add their bindings to it.
        g_dispatcher.init(2);
        g_lua.init();
        luafunctions::registerLoginHttp();
        luafunctions::registerHttp();
        g_http.init();
        HttpPeers::ready = true;
    }

    // Takes down the client side first, while the peers still run, and the peers before the
    // directory that holds their logs.
    void TearDown() override
    {
        g_http.terminate();
        g_lua.terminate();
        g_dispatcher.shutdown();
        m_peers.clear();
        g_resources.terminate();
        // Must come before remove_all, or the process would sit in a directory that is being
        // deleted.
        fs::current_path(m_savedCwd);
        fs::remove_all(HttpPeers::work);
    }

private:
    // The log file goes by a name the peer gets before its port is known; a
    // link under the port's name lets tests find it.
    uint16_t startLogged(const std::string& peer, std::vector<std::string> extra)
    {
        // The count is read before the new peer is added, so the names run peer-start-0.log,
        // peer-start-1.log and so on.
        const fs::path log = HttpPeers::work / fmt::format("peer-start-{}.log", m_peers.size());
        std::vector<std::string> args{"python3", peer, "--log", log.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        m_peers.push_back(std::make_unique<PeerProcess>(args));
        const uint16_t port = m_peers.back()->port();
        // Creates the log if the peer has not written yet; append mode keeps lines that are
        // already there.
        std::ofstream(log, std::ios::app).flush();
        std::error_code ec;
        fs::create_symlink(log, logPath(port), ec);
        return port;
    }

    uint16_t startWebsocketd(std::vector<std::string> extra)
    {
        // websocketd takes its port as an argument, so one is picked beforehand, unlike the Python
        // peers, which are asked for theirs after the start.
        const uint16_t port = freePort();
        std::vector<std::string> args{"websocketd", fmt::format("--port={}", port), "--address=127.0.0.1"};
        args.insert(args.end(), extra.begin(), extra.end());
        // The command follows the options; cat sends each line back, which makes this an echo
        // server.
        args.emplace_back("cat");
        m_peers.push_back(std::make_unique<PeerProcess>(args, port));
        return m_peers.back()->port();
    }

    std::vector<std::unique_ptr<PeerProcess>> m_peers;
    fs::path m_savedCwd;
};

// The initializer registers the environment before main runs the tests. gtest owns the object and
// deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new PeerEnvironment);

} // namespace

std::string HttpPeers::log(uint16_t port)
{
    return readFile(logPath(port));
}

// Truncating through the link empties the peer's own file.
void HttpPeers::clearLogs()
{
    for (uint16_t port : {https, plain, foreign}) std::ofstream(logPath(port), std::ios::trunc).flush();
}

void HttpScriptTest::SetUp()
{
    ASSERT_TRUE(HttpPeers::ready) << "the peers did not start";
    runString("results = {} return ''");
}

void HttpScriptTest::TearDown()
{
    // The condition never holds, so this polls for about 20 ms and late events land in this test,
    // not in the next.
    drive([] { return false; }, std::chrono::milliseconds(20));
    runString(R"(
        for _, name in ipairs({'onGet', 'onPost', 'onDownload', 'onGetProgress', 'onPostProgress',
                               'onDownloadProgress', 'onWsOpen', 'onWsMessage', 'onWsClose', 'onWsError'}) do
            g_http[name] = nil
        end
        return '')");
}

// The call asks for one result and popString takes it off the stack, so a chunk run only for its
// effects ends in "return ''".
std::string HttpScriptTest::runString(std::string_view code)
{
    g_lua.loadBuffer(code, "test chunk");
    g_lua.safeCall(0, 1);
    return g_lua.popString();
}

int HttpScriptTest::runInt(std::string_view code)
{
    g_lua.loadBuffer(code, "test chunk");
    g_lua.safeCall(0, 1);
    return g_lua.popInteger();
}

bool HttpScriptTest::runBool(std::string_view code)
{
    g_lua.loadBuffer(code, "test chunk");
    g_lua.safeCall(0, 1);
    return g_lua.popBoolean();
}

// Polls and tests before looking at the clock, so done runs at least once even with a zero limit.
bool HttpScriptTest::drive(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        g_dispatcher.poll();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool HttpScriptTest::driveLua(std::string_view condition, std::chrono::milliseconds limit)
{
    // "#results > 0" becomes "return (#results > 0)", compiled and run anew after each poll.
    const std::string code = fmt::format("return ({})", condition);
    return drive([&] { return runBool(code); }, limit);
}

std::string HttpScriptTest::url(uint16_t port, std::string_view path, std::string_view scheme, std::string_view host)
{
    return fmt::format("{}://{}:{}{}", scheme, host, port, path);
}
