/*
 * Logs in to a server by posting JSON over HTTP or HTTPS and hands the result to the EnterGame
 * script. httpLogin queues the blocking exchange as a pool task that works on an Outcome of its
 * own; report then judges the reply and queues a dispatcher event, and only that event copies the
 * results into the object and calls Lua. A failure passes through describeFailure, which settles
 * on one message and one code. The remaining functions build the request body and turn an exchange
 * into log lines with its secrets masked.
 */
#include "framework/net/loginhttp.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "framework/core/eventdispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"

using json = nlohmann::json;

namespace {

constexpr std::string_view InvalidJsonMessage = "Invalid response received from server (expected JSON).";

// Matches substrings after lowering the key only, so the parts must be given in lower case:
// "authenticatorToken" matches "token".
bool containsAny(std::string key, std::initializer_list<std::string_view> parts)
{
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::any_of(parts.begin(), parts.end(),
                       [&](std::string_view part) { return key.find(part) != std::string::npos; });
}

// The server's "errorCode". A number is taken as an int whatever its size or
// fraction (beyond the range it saturates); anything else converts as the
// library does or throws json::type_error.
int errorCodeOf(const json& code)
{
    if (!code.is_number()) return code.get<int>();
    const double value = code.get<double>();
    // The clamp comes before the cast because casting a double outside int's range is undefined.
    // 3e9 becomes 2147483647 and 4.7 becomes 4.
    return static_cast<int>(
        std::clamp(value, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// Masks in place at every depth. A sensitive key loses its whole value, even an object or array,
// so nothing below it is visited; assigning to an existing item leaves the iteration valid.
void maskJson(json& value, bool request)
{
    if (value.is_array()) {
        for (auto& item : value) maskJson(item, request);
        return;
    }
    if (!value.is_object()) return;
    for (auto& [key, item] : value.items()) {
        const bool sensitive = request ? containsAny(key, {"password", "token", "session"})
                                       : containsAny(key, {"token", "session", "cookie"});
        if (sensitive)
            item = "***";
        else
            maskJson(item, request);
    }
}

// Compares whole names, unlike containsAny, so a new secret header has to be added here by its
// full lower-case name.
bool isSensitiveHeader(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name == "authorization" || name == "proxy-authorization" || name == "cookie" || name == "set-cookie" ||
           name == "x-auth-token";
}

void describeHeaders(std::vector<std::string>& lines, const LoginHttp::Exchange::Headers& headers)
{
    for (const auto& [name, value] : headers)
        lines.push_back(fmt::format("{}\t{}", name, isSensitiveHeader(name) ? std::string("***") : value));
}

} // namespace

void LoginHttp::httpLogin(const std::string& host, const std::string& path, uint16_t port, const std::string& email,
                          const std::string& password, int requestId, bool plainHttp, const std::string& token)
{
    m_errorMessage.clear();
    // The shared pointer travels through the task into the dispatcher event, so the object
    // outlives a script that drops it while the login is running.
    auto self = std::static_pointer_cast<LoginHttp>(asLuaObject());
    postToThreadPool([self, host, path, port, email, password, requestId, plainHttp, token] {
        Outcome outcome;
        // HTTPS never falls back to plain HTTP: that would send the password in clear.
        const HttpResponse response = plainHttp ? loginHttpJson(outcome, host, path, port, email, password, token)
                                                : loginHttpsJson(outcome, host, path, port, email, password, token);
        report(self, requestId, response, std::move(outcome));
    });
}

// Success needs a received reply, status 200 and a body that parseJsonResponse accepts. When the
// parser refuses the body, the reason it left in outcome.errorMessage is what describeFailure
// starts from. requestId is passed through unchanged, which lets the script match a result to its
// call.
void LoginHttp::report(const LoginHttpPtr& self, int requestId, const HttpResponse& response, Outcome&& outcome)
{
    if (response.received && response.status == 200 && parseJsonResponse(outcome, response.body)) {
        g_dispatcher.addEvent([self, requestId, outcome = std::move(outcome)] {
            self->m_session = outcome.session;
            self->m_worlds = outcome.worlds;
            self->m_characters = outcome.characters;
            g_lua.callGlobalField("EnterGame", "loginSuccess", requestId, self->m_session, self->m_worlds,
                                  self->m_characters);
        });
        return;
    }

    auto [message, code] = describeFailure(response, outcome.errorMessage);
    outcome.errorMessage = std::move(message);
    g_dispatcher.addEventEx("Event", [self, requestId, code = code, outcome = std::move(outcome)] {
        self->m_errorMessage = outcome.errorMessage;
        g_lua.callGlobalField("EnterGame", "loginFailed", requestId, self->m_errorMessage, code);
    });
}

// The message is the first non-empty one of the error already known, the body's "errorMessage" and
// a generic text. The code starts at -1, becomes the HTTP status once a reply arrived, and gives
// way to the body's "errorCode": status 200 with errorCode 3 reports 3.
std::pair<std::string, int> LoginHttp::describeFailure(const HttpResponse& response, const std::string& errorMessage)
{
    std::string message = errorMessage;
    int code = -1;
    if (response.received) {
        code = response.status;
        try {
            // A body that is not JSON, such as an HTML error page, throws here and leaves the
            // status as the code. An "errorCode" of the wrong type throws later, after the message
            // has been taken.
            const json body = json::parse(response.body);
            if (message.empty()) message = body.value("errorMessage", std::string());
            if (const auto it = body.find("errorCode"); it != body.end()) code = errorCodeOf(*it);
        } catch (const json::exception&) {
        }
        if (message.empty()) {
            if (code == 200)
                message = InvalidJsonMessage;
            else
                message =
                    fmt::format("HTTP {} - {}", code, response.reason.empty() ? "Unknown status" : response.reason);
        }
    } else if (message.empty()) {
        message = "Failed to connect to login server.";
    }
    return {message, code};
}

// Returns true only with session, characters and worlds all set, each as JSON text for the script
// to decode; otherwise errorMessage says why. An "errorCode" of 0 counts as no error.
bool LoginHttp::parseJsonResponse(Outcome& outcome, const std::string& body)
{
    try {
        const json response = json::parse(body);
        if (response.is_object() && response.contains("errorCode") && errorCodeOf(response["errorCode"]) != 0) {
            const int code = errorCodeOf(response["errorCode"]);
            outcome.errorMessage = response.value("errorMessage", std::string("Authenticator token required."));
            g_logger.debug("Error code: {}, message: {}", code, outcome.errorMessage);
            return false;
        }
        if (response.is_object() && response.contains("session") && response.contains("playdata")) {
            // The const operator[] must not be given a missing key, so the contains checks have to
            // stay ahead of these lookups.
            const json& playdata = response["playdata"];
            if (playdata.is_object() && playdata.contains("characters") && playdata.contains("worlds")) {
                outcome.session = response["session"].dump();
                outcome.characters = playdata["characters"].dump();
                outcome.worlds = playdata["worlds"].dump();
                return true;
            }
            outcome.errorMessage = "Missing characters or worlds.";
            return false;
        }
        outcome.errorMessage = "Missing session or playdata.";
        return false;
    } catch (const json::exception&) {
        g_logger.warning("Failed to parse json response");
        outcome.errorMessage = InvalidJsonMessage;
        return false;
    }
}

std::string LoginHttp::requestBody(const std::string& email, const std::string& password, const std::string& token,
                                   bool https)
{
    // Each inner pair starts with a string, which makes the library build an object here instead
    // of an array.
    json body = {{"email", email}, {"password", password}, {"stayloggedin", true}, {"type", "login"}};
    if (!token.empty()) {
        body["token"] = token;
        if (https) body["authenticatorToken"] = token;
    }
    return body.dump();
}

std::string LoginHttp::maskBody(std::string_view body, bool request)
{
    if (body.empty()) return {};
    json value = json::parse(body, nullptr, false);
    // Text that does not parse cannot be masked by key, so only its length reaches the log.
    if (value.is_discarded()) return fmt::format("[unparsed-body] {} bytes", body.size());
    maskJson(value, request);
    return value.dump();
}

// Empty fields still take a line, so the request's first five lines keep their places; the header
// lines after them vary in number.
std::vector<std::string> LoginHttp::describeExchange(const Exchange& exchange)
{
    std::vector<std::string> lines{"======= HTTP LOG =======", "-- REQUEST --", exchange.method, exchange.path,
                                   maskBody(exchange.requestBody, true)};
    describeHeaders(lines, exchange.requestHeaders);
    lines.emplace_back("-- RESPONSE --");
    lines.push_back(exchange.version);
    lines.push_back(std::to_string(exchange.status));
    lines.push_back(exchange.reason);
    lines.push_back(maskBody(exchange.responseBody, false));
    lines.push_back(exchange.location);
    describeHeaders(lines, exchange.responseHeaders);
    lines.emplace_back("=========");
    return lines;
}
