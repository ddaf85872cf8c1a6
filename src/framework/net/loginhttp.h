#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/luaengine/luaobject.h"

class LoginHttp;
using LoginHttpPtr = std::shared_ptr<LoginHttp>;

// The account login of the login screen: one JSON POST on a worker thread,
// reported to the script table "EnterGame" on the logic thread.
class LoginHttp : public LuaObject
{
public:
    struct HttpResponse
    {
        bool received{false};
        int status{-1};
        std::string reason;
        std::string body;
    };

    // What one login task learns. The task fills its own; the object takes the
    // values over on the logic thread, when the outcome is reported.
    struct Outcome
    {
        std::string errorMessage;
        std::string session;
        std::string worlds;
        std::string characters;
    };

    // One logged HTTP exchange, in the terms the exchange log shows.
    struct Exchange
    {
        using Headers = std::vector<std::pair<std::string, std::string>>;
        std::string method;
        std::string path;
        std::string requestBody;
        Headers requestHeaders;
        std::string version;
        int status{0};
        std::string reason;
        std::string responseBody;
        std::string location;
        Headers responseHeaders;
    };

    static LoginHttpPtr create() { return std::make_shared<LoginHttp>(); }

    void httpLogin(const std::string& host, const std::string& path, uint16_t port, const std::string& email,
                   const std::string& password, int requestId, bool plainHttp, const std::string& token);

    static HttpResponse loginHttpsJson(Outcome& outcome, const std::string& host, const std::string& path,
                                       uint16_t port, const std::string& email, const std::string& password,
                                       const std::string& token);
    static HttpResponse loginHttpJson(Outcome& outcome, const std::string& host, const std::string& path, uint16_t port,
                                      const std::string& email, const std::string& password, const std::string& token);
    static bool parseJsonResponse(Outcome& outcome, const std::string& body);
    // The message and code "loginFailed" reports for a response that was no success.
    static std::pair<std::string, int> describeFailure(const HttpResponse& response, const std::string& errorMessage);

    // The request body: compact JSON, keys in alphabetical order.
    static std::string requestBody(const std::string& email, const std::string& password, const std::string& token,
                                   bool https);
    // Every sensitive value becomes "***"; a body that is no JSON shows only its size.
    static std::string maskBody(std::string_view body, bool request);
    // The lines the debug log shows for one exchange.
    static std::vector<std::string> describeExchange(const Exchange& exchange);

    const std::string& getCharacters() const { return m_characters; }
    const std::string& getWorlds() const { return m_worlds; }
    const std::string& getSession() const { return m_session; }
    const std::string& getErrorMessage() const { return m_errorMessage; }

private:
    static void report(const LoginHttpPtr& self, int requestId, const HttpResponse& response, Outcome&& outcome);

    std::string m_characters;
    std::string m_worlds;
    std::string m_session;
    std::string m_errorMessage;
};
