#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <regex>

#include "../net/nettest.h"
#include "relayfixture.h"
#include "support/fakeproxy.h"
#include "support/logcapture.h"

using namespace fakeproxy;

namespace {

// What a session hands its owner, collected across the relay thread.
struct SessionLog
{
    std::mutex mutex;
    std::vector<std::string> messages;
    std::vector<std::error_code> errors;

    std::function<void(const RelayMessage&)> receiver()
    {
        return [this](const RelayMessage& m) {
            std::lock_guard lock(mutex);
            messages.emplace_back(m->begin(), m->end());
        };
    }
    std::function<void(const std::error_code&)> closer()
    {
        return [this](const std::error_code& e) {
            std::lock_guard lock(mutex);
            errors.push_back(e);
        };
    }
    std::vector<std::string> received()
    {
        std::lock_guard lock(mutex);
        return messages;
    }
    std::vector<std::error_code> ended()
    {
        std::lock_guard lock(mutex);
        return errors;
    }
};

RelayMessage message(const std::string& bytes)
{
    return std::make_shared<std::vector<uint8_t>>(bytes.begin(), bytes.end());
}

// A game message as the relay carries it: its own 2-byte length, then the body.
std::string gameMessage(const std::string& body)
{
    return le16(uint32_t(body.size())) + body;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms)
{
    return nettest::pollUntil(done, limit);
}

int threadCount()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

class ProxyTest : public RelayFixture
{
protected:
    void addReady(FakeProxy& proxy, int priority = 0)
    {
        g_proxy.addProxy("127.0.0.1", proxy.port(), priority);
        ASSERT_TRUE(waitFor([&] { return relayHeardPong(proxy.port()); }));
    }

    // Sessions still open at the end are ended by TearDown, which tells their
    // owners: the logs must outlive the test body.
    SessionLog log, quiet, fed;
};

} // namespace

TEST(ProxySelection, ChoosesByScore)
{
    // Scores 10, 50, 60; two slots.
    std::vector<ProxyCandidate> active{{true, false, 10}, {true, false, 50}, {true, false, 60}};
    ProxySelection s = selectProxies(active, 0, 2);
    EXPECT_EQ(s.added, 0);
    active[0].used = true;
    s = selectProxies(active, 1, 2);
    EXPECT_EQ(s.added, 1);
    active[1].used = true;
    s = selectProxies(active, 2, 2);
    EXPECT_EQ(s.added, -1); // full, and 60 is no better
    EXPECT_EQ(s.closed, -1);

    active[2].score = 30; // 50 is not more than 30 + 20
    s = selectProxies(active, 2, 2);
    EXPECT_EQ(s.added, -1);
    active[2].score = 29;
    s = selectProxies(active, 2, 2);
    EXPECT_EQ(s.added, 2);
    EXPECT_EQ(s.closed, 1);

    // A used proxy that stopped being ready leaves without a frame; the best
    // free one takes its place.
    active = {{false, true, 10}, {true, true, 50}, {true, false, 60}};
    s = selectProxies(active, 2, 2);
    EXPECT_EQ(s.dropped, std::vector<std::size_t>{0});
    EXPECT_EQ(s.added, 2);
    EXPECT_EQ(s.closed, -1);

    // One distinct used proxy: no trade, however good the candidate.
    active = {{true, true, 500}, {true, false, 1}};
    s = selectProxies(active, 1, 1);
    EXPECT_EQ(s.added, -1);
}

TEST_F(ProxyTest, SpeaksTheFrameFormat)
{
    FakeProxy proxy;
    addReady(proxy);
    const auto pings = proxy.frames();
    ASSERT_GE(pings.size(), 1u);
    EXPECT_EQ(pings[0].wireSize, 18u);
    EXPECT_EQ(pings[0].session, 0u);
    EXPECT_EQ(pings[0].number, 0u);
    EXPECT_EQ(pings[0].rest, le32(0)); // no ping measured yet
    ASSERT_TRUE(waitFor([&] { return proxy.frames().size() >= 2; }));
    EXPECT_EQ(proxy.frames()[1].third, pings[0].third); // one instance id per run

    const uint32_t id = g_proxy.addSession(7171, log.receiver(), log.closer());
    EXPECT_NE(id, 0u);
    ASSERT_TRUE(waitFor([&] { return !proxy.sessionFrames().empty(); }));
    const Frame open = proxy.sessionFrames()[0];
    EXPECT_EQ(open.wireSize, 14u);
    EXPECT_EQ(open.session, id);
    EXPECT_EQ(open.number, 0u);
    EXPECT_EQ(open.third, 7171u);

    g_proxy.send(id, message(gameMessage("ab")));
    g_proxy.send(id, message(gameMessage("cd")));
    ASSERT_TRUE(waitFor([&] { return proxy.sessionFrames().size() >= 3; }));
    auto frames = proxy.sessionFrames();
    EXPECT_EQ(frames[1].number, 1u);
    EXPECT_EQ(frames[1].third, 0u);
    EXPECT_EQ(frames[1].rest, gameMessage("ab"));
    EXPECT_EQ(frames[2].number, 2u);

    proxy.send(frame(id, 1, 2, gameMessage("xyz")));
    ASSERT_TRUE(waitFor([&] { return log.received().size() == 1; }));
    EXPECT_EQ(log.received()[0], gameMessage("xyz"));
    g_proxy.send(id, message(gameMessage("ef")));
    ASSERT_TRUE(waitFor([&] { return proxy.sessionFrames().size() >= 4; }));
    EXPECT_EQ(proxy.sessionFrames()[3].third, 1u); // acknowledges what came in order

    g_proxy.removeSession(id);
    ASSERT_TRUE(waitFor([&] { return proxy.sessionFrames().size() >= 5; }));
    const Frame close = proxy.sessionFrames()[4];
    EXPECT_EQ(close.wireSize, 14u);
    EXPECT_EQ(close.number, 0xFFFFFFFFu);
    EXPECT_EQ(close.third, 0u);
    ASSERT_EQ(log.ended().size(), 1u);
    EXPECT_EQ(log.ended()[0], asio::error::eof);
}

TEST_F(ProxyTest, MeasuresPingAndDescribesItself)
{
    FakeProxy proxy;
    proxy.setPongDelay(20ms);
    g_proxy.addProxy("127.0.0.1", proxy.port(), 10);
    g_proxy.addProxy("127.0.0.1", proxy.port(), 99); // the same proxy again
    EXPECT_EQ(g_proxy.getPing(), 0);
    ASSERT_TRUE(waitFor([] { return g_proxy.getPing() != 0; }));
    EXPECT_GE(g_proxy.getPing(), 20);
    EXPECT_EQ(g_proxy.getProxies().size(), 1u);

    const auto info = g_proxy.getProxiesDebugInfo();
    ASSERT_EQ(info.size(), 1u);
    std::smatch match;
    const std::string line = info.begin()->second;
    ASSERT_TRUE(std::regex_match(
        line, match,
        std::regex(R"(P: (\d+) RP: (\d+) In: \d+ \(\d+\)  Out: \d+ \(\d+\) Conns: 1 Sess: 0 R: 127\.0\.0\.1)")))
        << line;
    EXPECT_EQ(std::stoi(match[1]), std::stoi(match[2]) + 10);

    FakeProxy other;
    g_proxy.addProxy("127.0.0.1", other.port(), 0);
    EXPECT_EQ(g_proxy.getProxies().size(), 2u);
    g_proxy.removeProxy("127.0.0.1", other.port());
    EXPECT_EQ(g_proxy.getProxies().size(), 1u);
}

TEST_F(ProxyTest, BadLengthDropsAndReconnects)
{
    FakeProxy proxy;
    addReady(proxy);
    EXPECT_EQ(proxy.connections(), 1);
    proxy.send(le16(11) + std::string(11, '\0'));
    ASSERT_TRUE(waitFor([&] { return proxy.connections() >= 2; }));
    const auto info = g_proxy.getProxiesDebugInfo().begin()->second;
    EXPECT_NE(info.find("Conns: 2"), std::string::npos) << info;
}

TEST_F(ProxyTest, SessionsUseAtLeastOneProxy)
{
    for (const int limit : {0, -5}) {
        SCOPED_TRACE(limit);
        FakeProxy a, b;
        addReady(a);
        addReady(b);
        g_proxy.setMaxActiveProxies(limit);
        const uint32_t id = g_proxy.addSession(1, log.receiver(), log.closer());
        ASSERT_TRUE(waitFor([&] { return a.sessionFrames().size() + b.sessionFrames().size() >= 1; }));
        nettest::pollFor(100ms);
        EXPECT_EQ(a.sessionFrames().size() + b.sessionFrames().size(), 1u);
        g_proxy.removeSession(id);
        g_proxy.clear();
    }
}

TEST_F(ProxyTest, OrdersDeduplicatesAndReplays)
{
    FakeProxy a;
    // Opened before any proxy: messages wait and follow the open frame.
    const uint32_t id = g_proxy.addSession(7, log.receiver(), log.closer());
    for (int i = 1; i <= 7; ++i) g_proxy.send(id, message(gameMessage(std::string(1, char('0' + i)))));
    addReady(a);
    ASSERT_TRUE(waitFor([&] { return a.sessionFrames().size() >= 8; }));
    auto frames = a.sessionFrames();
    EXPECT_EQ(frames[0].number, 0u);
    for (uint32_t i = 1; i <= 7; ++i) EXPECT_EQ(frames[i].number, i);

    // 2 and 3 before 1; 2 again later: 1, 2, 3 once each.
    a.send(frame(id, 2, 0, gameMessage("B")));
    a.send(frame(id, 3, 0, gameMessage("C")));
    nettest::pollFor(50ms);
    EXPECT_TRUE(log.received().empty());
    a.send(frame(id, 1, 5, gameMessage("A")));
    a.send(frame(id, 2, 0, gameMessage("B")));
    ASSERT_TRUE(waitFor([&] { return log.received().size() >= 3; }));
    nettest::pollFor(50ms);
    EXPECT_EQ(log.received(), (std::vector<std::string>{gameMessage("A"), gameMessage("B"), gameMessage("C")}));

    // The acknowledgement of 5 left only 6 and 7 for a proxy chosen now.
    FakeProxy b;
    addReady(b);
    ASSERT_TRUE(waitFor([&] { return b.sessionFrames().size() >= 3; }));
    frames = b.sessionFrames();
    EXPECT_EQ(frames[0].number, 0u);
    EXPECT_EQ(frames[1].number, 6u);
    EXPECT_EQ(frames[2].number, 7u);
    nettest::pollFor(50ms);
    EXPECT_EQ(b.sessionFrames().size(), 3u);

    // A copy over the second proxy arrives once.
    a.send(frame(id, 4, 0, gameMessage("D")));
    b.send(frame(id, 4, 0, gameMessage("D")));
    ASSERT_TRUE(waitFor([&] { return log.received().size() >= 4; }));
    nettest::pollFor(50ms);
    EXPECT_EQ(log.received().size(), 4u);
}

// A removed proxy leaves the sessions that use it at once, and the next check
// takes the best free proxy in its place and brings it up to date.
TEST_F(ProxyTest, RemovedProxyIsReplacedAtTheNextCheck)
{
    FakeProxy a, b, c;
    addReady(a, 0);
    addReady(b, 10);
    addReady(c, 100);
    const uint32_t id = g_proxy.addSession(7, log.receiver(), log.closer());
    g_proxy.send(id, message(gameMessage("one")));
    ASSERT_TRUE(waitFor([&] { return a.sessionFrames().size() >= 2 && b.sessionFrames().size() >= 2; }));
    // Full, and the free proxy is no better: it waits.
    nettest::pollFor(50ms);
    ASSERT_TRUE(c.sessionFrames().empty());

    // Checks at their own pace now: a second check would come too late.
    ProxyManager::timings().sessionCheck = 500ms;
    nettest::pollFor(20ms);
    g_proxy.removeProxy("127.0.0.1", a.port());
    g_proxy.send(id, message(gameMessage("two")));
    ASSERT_TRUE(waitFor([&] { return c.sessionFrames().size() >= 3; }, 800ms)) << "no replacement at the next check";
    const auto frames = c.sessionFrames();
    EXPECT_EQ(frames[0].number, 0u);
    EXPECT_EQ(frames[0].third, 7u);
    EXPECT_EQ(frames[1].rest, gameMessage("one"));
    EXPECT_EQ(frames[2].rest, gameMessage("two"));
}

TEST_F(ProxyTest, RefusesForeignAndOversizedFrames)
{
    g_proxy.setMaxActiveProxies(1);
    FakeProxy used, outsider;
    addReady(used);
    const uint32_t id = g_proxy.addSession(7, log.receiver(), log.closer());
    ASSERT_TRUE(waitFor([&] { return !used.sessionFrames().empty(); }));
    addReady(outsider);
    LogCapture capture;
    outsider.send(frame(id, 1, 0, gameMessage("X")));
    outsider.send(frame(id, 2, 0, gameMessage("Y")));
    outsider.send(frame(id, 0xFFFFFFFF, 0));
    used.send(frame(id, 1, 0, le16(5) + "abcd")); // claims 5 bytes, holds 4
    used.send(frame(id, 1, 0, "a"));              // no room for the length
    nettest::pollFor(100ms);
    EXPECT_TRUE(log.received().empty());
    EXPECT_TRUE(log.ended().empty());
    // One line for the outsider, however many frames it sends.
    const auto warnings = capture.messages(Fw::LogWarning);
    EXPECT_EQ(1, std::count_if(warnings.begin(), warnings.end(),
                               [&](const std::string& line) {
                                   return line.find(fmt::format("proxy 127.0.0.1:{}, which it does not use",
                                                                outsider.port())) != std::string::npos;
                               }))
        << capture.all();
    // Number 1 is still awaited: none of the frames above was taken.
    used.send(frame(id, 1, 0, gameMessage("ok")));
    ASSERT_TRUE(waitFor([&] { return log.received().size() == 1; }));

    // Under block framing the length counts 8-byte blocks plus the 4-byte field.
    NetSettings::setClientVersion(1405);
    const std::string block = le16(1) + std::string(8 + 4, 'b');
    used.send(frame(id, 2, 0, block));
    ASSERT_TRUE(waitFor([&] { return log.received().size() == 2; }));
    EXPECT_EQ(log.received()[1], block);
}

TEST_F(ProxyTest, InvalidSendsEndTheSession)
{
    for (const std::size_t size : {std::size_t{0}, std::size_t{65522}}) {
        SessionLog ended; // the session ends here, before the log goes
        SessionLog& log = ended;
        const uint32_t id = g_proxy.addSession(7, log.receiver(), log.closer());
        g_proxy.send(id, message(std::string(size, 'x')));
        ASSERT_TRUE(waitFor([&] { return !log.ended().empty(); })) << size;
        EXPECT_EQ(log.ended()[0], asio::error::eof);
    }
}

TEST_F(ProxyTest, SilenceEndsASessionOnce)
{
    // The relay reads silence on the steady clock, so the limit is set from the test's own
    // readings instead of pacing frames against it. Both sessions start together; the fed one
    // hears a frame Apart later; the limit then goes just below the time since the start. The
    // quiet session ends at its next check. The fed one ends only when the limit has passed
    // since its frame, as the relay's clock reads it in the session's end: however late either
    // thread runs, that bound holds, and a frame that did not count would end it at once.
    constexpr auto Apart = 1000ms;
    using SteadyClock = std::chrono::steady_clock;
    ProxyManager::timings().sessionSilenceLimit = 1h;
    FakeProxy proxy;
    addReady(proxy);
    auto fedEnd = std::make_shared<std::atomic<SteadyClock::time_point>>();
    g_proxy.addSession(1, quiet.receiver(), quiet.closer());
    const uint32_t fedId =
        g_proxy.addSession(2, fed.receiver(), [fedEnd, closeFed = fed.closer()](const std::error_code& error) {
            fedEnd->store(SteadyClock::now());
            closeFed(error);
        });
    // Both have started (and last heard) once their openings reach the proxy.
    ASSERT_TRUE(waitFor([&] { return proxy.sessionFrames().size() >= 2; }));
    const auto started = SteadyClock::now();
    nettest::pollFor(Apart);
    const auto frameSent = SteadyClock::now();
    proxy.send(frame(fedId, 1, 0, gameMessage("k")));
    ASSERT_TRUE(waitFor([&] { return fed.received().size() == 1; }));
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started) - 1ms;
    ProxyManager::timings().sessionSilenceLimit = limit;

    ASSERT_TRUE(waitFor([&] { return !quiet.ended().empty() && !fed.ended().empty(); }));
    ASSERT_EQ(quiet.ended().size(), 1u);
    EXPECT_EQ(quiet.ended()[0], std::error_code(asio::error::timed_out));
    ASSERT_EQ(fed.ended().size(), 1u);
    EXPECT_EQ(fed.ended()[0], std::error_code(asio::error::timed_out));
    EXPECT_GE(fedEnd->load() - frameSent, limit) << "the frame did not count as heard";
}

// A joined thread can stay listed in /proc/self/task for a moment while the kernel ends it, so
// each count is waited for.
TEST_F(ProxyTest, TerminateJoinsTheRelayThread)
{
    const int running = threadCount();
    g_proxy.terminate();
    ASSERT_TRUE(waitFor([&] { return threadCount() < running; }));
    const int before = threadCount();
    g_proxy.start();
    EXPECT_TRUE(waitFor([&] { return threadCount() == before + 1; })) << threadCount() << " threads";
    g_proxy.terminate();
    EXPECT_TRUE(waitFor([&] { return threadCount() == before; })) << threadCount() << " threads";
    g_proxy.start();
}
