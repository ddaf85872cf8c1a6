/*
 * Runs logins from Lua against the live peers and checks both ends: what the callbacks heard and
 * what the server received. Stub EnterGame callbacks append one joined line per outcome to the Lua
 * table results, login() pumps events until the first line appears, and the peer's log shows the
 * request. Since login() reads results[1], a test that logs in again must empty results first, or
 * it gets the earlier answer. The last test also feeds the log formatter a hand-made exchange.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "framework/core/logger.h"
#include "framework/net/loginhttp.h"
#include "httpfixture.h"
#include "peers.h"
#include "support/logcapture.h"

namespace {

// One constant serves the login call, the expected bodies and the search through the captured log,
// so they can't drift apart.
constexpr const char* Password = "Pa55-word-secret";

class LoginHttpTest : public HttpScriptTest
{
protected:
    void SetUp() override
    {
        HttpScriptTest::SetUp();
        // Peers outlive a test, so their logs are emptied here; the tests compare whole logs and
        // count lines.
        HttpPeers::clearLogs();
        // Joining with '|' turns a callback into one comparable string: id 7, a message and code
        // 404 become "failed|7|message|404".
        runString(R"(
            EnterGame = {
                loginSuccess = function(...) results[#results + 1] = table.concat({'ok', ...}, '|') end,
                loginFailed = function(...) results[#results + 1] = table.concat({'failed', ...}, '|') end,
            }
            return '')");
    }

    // Logs in and hands back what EnterGame heard.
    static std::string login(uint16_t port, const std::string& path, bool plain, const std::string& token = "T")
    {
        // The Lua global login keeps the object referenced while the request is under way. The 7
        // is the request id, which comes back as the second field of each result.
        runString(fmt::format("login = LoginHttp.create() login:httpLogin('127.0.0.1', '{}', {}, 'a@b.c', '{}', 7, {}, "
                              "'{}') return ''",
                              path, port, Password, plain ? "true" : "false", token));
        std::string heard;
        // The assignment inside the condition keeps the text that ended the wait. If nothing
        // arrives within drive's default limit, heard stays empty and the caller's comparison
        // fails.
        drive([&] { return !(heard = runString("return results[1] or ''")).empty(); });
        return heard;
    }
};

// Compares the body byte for byte, so key order counts too; the doubled braces are fmt escapes for
// single ones. The body expected on the HTTPS port carries the token twice, as authenticatorToken
// and token, the plain one only as token.
TEST_F(LoginHttpTest, SuccessSendsTheExactBodyAndHandsOnTheTexts)
{
    EXPECT_EQ(R"(ok|7|{"key":"S3"}|[{"id":1}]|[{"name":"Ann"}])", login(HttpPeers::https, "/login/ok", false));
    EXPECT_EQ(fmt::format("POST /login/ok "
                          R"({{"authenticatorToken":"T","email":"a@b.c","password":"{}","stayloggedin":true,)"
                          R"("token":"T","type":"login"}})"
                          "\n",
                          Password),
              HttpPeers::log(HttpPeers::https));

    runString("results = {} return ''");
    EXPECT_EQ(R"(ok|7|"abc"|[]|[])", login(HttpPeers::plain, "/login/stringsession", true));
    EXPECT_EQ(fmt::format("POST /login/stringsession "
                          R"({{"email":"a@b.c","password":"{}","stayloggedin":true,"token":"T","type":"login"}})"
                          "\n",
                          Password),
              HttpPeers::log(HttpPeers::plain));

    runString("results = {} return ''");
    login(HttpPeers::plain, "/login/ok", true, "");
    // An empty token drops the key altogether, so "type" directly follows "stayloggedin". The log
    // now holds two requests, hence a search instead of a full comparison; the first has a token
    // between those keys and can't match.
    EXPECT_NE(std::string::npos, HttpPeers::log(HttpPeers::plain).find(R"("stayloggedin":true,"type":"login"})"));
}

// Login servers expect a browser; the peer hands the User-Agent back as the session.
TEST_F(LoginHttpTest, LoginGoesOutAsABrowser)
{
    EXPECT_EQ(R"(ok|7|"Mozilla/5.0"|[]|[])", login(HttpPeers::https, "/login/agent", false));
    runString("results = {} return ''");
    EXPECT_EQ(R"(ok|7|"Mozilla/5.0"|[]|[])", login(HttpPeers::plain, "/login/agent", true));
}

// The last field is the code: the server's own error code, the HTTP status, or -1 when no
// connection was made. A reply that isn't JSON still reports 200, because the HTTP exchange itself
// worked.
TEST_F(LoginHttpTest, FailuresCarryTheirMessagesAndCodes)
{
    const struct
    {
        const char* name;
        uint16_t port;
        std::string path;
        bool plain;
        // The whole line expected from login(), message and code included.
        std::string heard;
    } cases[] = {
        {"error code", HttpPeers::https, "/login/errorcode", false, "failed|7|Authenticator token required.|3"},
        {"error code past the int range", HttpPeers::https, "/login/hugecode", false,
         "failed|7|Authenticator token required.|2147483647"},
        {"not json", HttpPeers::https, "/login/notjson", false,
         "failed|7|Invalid response received from server (expected JSON).|200"},
        {"status with reason", HttpPeers::plain, "/status/404", true, "failed|7|HTTP 404 - Not Found|404"},
        {"status without reason", HttpPeers::plain, "/status/404?reason=", true,
         "failed|7|HTTP 404 - Unknown status|404"},
        {"no server", httptest::freePort(), "/login/ok", false,
         "failed|7|Failed to connect to server (HTTPS). Check the address and port.|-1"},
        {"no plain server", httptest::freePort(), "/login/ok", true,
         "failed|7|Failed to connect to server (HTTP). Check the address and port.|-1"},
    };
    // All cases share one test and one results table, so each empties it first; the trace names
    // the case that failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runString("results = {} return ''");
        EXPECT_EQ(c.heard, login(c.port, c.path, c.plain));
    }
}

TEST_F(LoginHttpTest, HttpsFailuresNeverFallBackToPlainHttp)
{
    // A certificate of an authority the work directory does not trust: the
    // client drops the one connection before sending anything.
    EXPECT_EQ("failed|7|Failed to connect to server (HTTPS). Check the address and port.|-1",
              login(HttpPeers::foreign, "/login/ok", false));
    // The peer writes its line on its own thread, maybe after the client gave up.
    drive([] { return !HttpPeers::log(HttpPeers::foreign).empty(); });
    // SetUp emptied this log, so an exact match means one connection and no request on it.
    EXPECT_EQ("NO-REQUEST\n", HttpPeers::log(HttpPeers::foreign));

    runString("results = {} return ''");
    EXPECT_EQ("failed|7|HTTP 503 - Service Unavailable|503", login(HttpPeers::https, "/login/unavailable", false));
    drive([] { return !HttpPeers::log(HttpPeers::https).empty(); });
    const std::string log = HttpPeers::log(HttpPeers::https);
    // Each logged attempt ends in a newline, so a repeat on this port would raise the count to
    // two.
    EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n')) << log;
    EXPECT_TRUE(log.starts_with("POST /login/unavailable ")) << log;
}

TEST_F(LoginHttpTest, NoSecretReachesTheLog)
{
    // Has to exist before the logins whose messages it collects; one succeeds and one fails, to
    // cover both paths.
    LogCapture capture;
    login(HttpPeers::https, "/login/ok", false);
    runString("results = {} return ''");
    login(HttpPeers::https, "/login/unavailable", false);
    for (const auto& line : capture.messages()) EXPECT_EQ(std::string::npos, line.find(Password)) << line;

    // Built by hand to mix secret and harmless fields: a key nested in an array, a session that is
    // an object, and a header name in capitals.
    LoginHttp::Exchange exchange{
        .method = "POST",
        .path = "/login",
        .requestBody = fmt::format(
            R"({{"email":"a@b.c","password":"{}","token":"T0k3n","nested":[{{"sessionKey":"k"}}]}})", Password),
        .requestHeaders = {{"AUTHORIZATION", "Bearer abc"}, {"X-Auth-Token", "tok"}, {"Accept", "*/*"}},
        .version = "HTTP/1.1",
        .status = 200,
        .reason = "OK",
        .responseBody = R"({"session":{"sessionkey":"12345678901234567890"},"cookieJar":"c","name":"Ann"})",
        .location = "",
        .responseHeaders = {{"Set-Cookie", "id=1"}, {"Content-Type", "application/json"}},
    };
    // Secrets are matched by name at any depth, and a masked object such as session is replaced
    // whole. Body keys come out sorted, so nested moves ahead of password, while headers keep
    // their order. The empty line after the response body is the empty location.
    const std::vector<std::string> expected{
        "======= HTTP LOG =======",
        "-- REQUEST --",
        "POST",
        "/login",
        R"({"email":"a@b.c","nested":[{"sessionKey":"***"}],"password":"***","token":"***"})",
        "AUTHORIZATION\t***",
        "X-Auth-Token\t***",
        "Accept\t*/*",
        "-- RESPONSE --",
        "HTTP/1.1",
        "200",
        "OK",
        R"({"cookieJar":"***","name":"Ann","session":"***"})",
        "",
        "Set-Cookie\t***",
        "Content-Type\tapplication/json",
        "=========",
    };
    EXPECT_EQ(expected, LoginHttp::describeExchange(exchange));
    // "password=pw" isn't JSON, so only its length of 11 is told. An empty body stays empty and
    // gets no such note.
    EXPECT_EQ("[unparsed-body] 11 bytes", LoginHttp::maskBody("password=pw", true));
    EXPECT_EQ("", LoginHttp::maskBody("", false));
}

} // namespace
