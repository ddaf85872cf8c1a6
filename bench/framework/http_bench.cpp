// A 64 MB download through g_http (transfer thread, progress throttling, CRC-32,
// hand-over to the logic thread and the script event) against a bare
// synchronous Beast GET of the same body from the same local server.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility> // Boost.Asio's awaitable uses std::exchange without including it

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "../../tests/support/peerprocess.h" // NOLINT: the bench shares the tests' peer launcher
#include "framework/core/eventdispatcher.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/net/http.h"

namespace {

// 64 shifted by 20 bits is 67,108,864 bytes.
constexpr std::size_t BodySize = 64u << 20;

std::string peerScript()
{
    // The variable names the directory that holds the script. Without it the path is derived from
    // where this source file was compiled, so the source tree must still be there at run time.
    if (const char* dir = std::getenv("LUMORA_SUPPORT")) return (std::filesystem::path(dir) / "httppeer.py").string();
    return (std::filesystem::path(__FILE__).parent_path() / "../tests/support/httppeer.py").string();
}

// One server and one running facade for the whole run.
struct HttpBenchPeer
{
    // The server member starts before the body runs. The handler comes last, since it is assigned
    // into the g_http table and needs both the interpreter and the registered bindings.
    HttpBenchPeer() : server({"python3", peerScript()})
    {
        g_dispatcher.init(2);
        g_lua.init();
        luafunctions::registerHttp();
        g_http.init();
        // The handler stores err in a global, and any value but nil ends the wait, so a failed
        // download that reports an error ends it too.
        g_lua.loadBuffer("g_http.onDownload = function(id, url, err, path, crc) finished = err end", "bench");
        g_lua.safeCall(0, 0);
    }
    std::string path() const { return fmt::format("/bytes/{}", BodySize); }

    peerprocess::PeerProcess server;
};

HttpBenchPeer& peer()
{
    static HttpBenchPeer instance;
    return instance;
}

bool downloadFinished()
{
    // Asks the script for a boolean: no arguments, one result, which popBoolean takes off the
    // stack again.
    g_lua.loadBuffer("return finished ~= nil", "bench");
    g_lua.safeCall(0, 1);
    return g_lua.popBoolean();
}

void BM_HttpFacadeDownload64MB(benchmark::State& state)
{
    auto& server = peer();
    // Clears the flag in the same chunk that starts the download. Otherwise the value left by the
    // previous round would end the next wait at once.
    const std::string code = fmt::format("finished = nil g_http.download('http://127.0.0.1:{}{}', '/bench.bin', 60)",
                                         server.server.port(), server.path());
    for (auto _ : state) {
        g_lua.loadBuffer(code, "bench");
        g_lua.safeCall(0, 0);
        while (!downloadFinished()) {
            // The script event arrives through this thread's polling, so the loop must keep
            // polling while it waits. The pause avoids spinning and can add about 200 microseconds
            // to a round.
            g_dispatcher.poll();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BodySize));
}
// Measured by wall clock, because this thread mostly sleeps while the transfer runs elsewhere, and
// its processor time would miss that.
BENCHMARK(BM_HttpFacadeDownload64MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareBeastGet64MB(benchmark::State& state)
{
    namespace beast = boost::beast;
    namespace http = beast::http;
    auto& server = peer();
    boost::asio::io_context context;
    for (auto _ : state) {
        boost::asio::ip::tcp::resolver resolver(context);
        // Opens a new connection in each round, so connecting is part of the time.
        beast::tcp_stream stream(context);
        stream.connect(resolver.resolve("127.0.0.1", std::to_string(server.server.port())));
        // 11 is Beast's notation for HTTP/1.1.
        http::request<http::empty_body> request{http::verb::get, server.path(), 11};
        request.set(http::field::host, "127.0.0.1");
        http::write(stream, request);
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        // Beast's default limit for a response body is 8 MB, and the read would fail on this one
        // without a higher limit.
        parser.body_limit(BodySize + 1);
        http::read(stream, buffer, parser);
        benchmark::DoNotOptimize(parser.get().body().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BodySize));
}
BENCHMARK(BM_BareBeastGet64MB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
