// The login's HTTP exchanges, through cpp-httplib.
#include "framework/net/loginhttp.h"

#include <filesystem>

#include <httplib.h>

#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/net/http.h"

namespace {

// Runs as the client's logger, which httplib calls once a response has arrived, so a request that
// got no answer leaves no exchange here.
void logHttpExchange(const httplib::Request& request, const httplib::Response& response)
{
    // Leaves before the copies below, which duplicate both bodies and all headers, when debug
    // lines would not be shown.
    if (g_logger.getLevel() > Fw::LogDebug) return;
    LoginHttp::Exchange exchange{.method = request.method,
                                 .path = request.path,
                                 .requestBody = request.body,
                                 .requestHeaders = {request.headers.begin(), request.headers.end()},
                                 .version = response.version,
                                 .status = response.status,
                                 .reason = response.reason,
                                 .responseBody = response.body,
                                 .location = response.location,
                                 .responseHeaders = {response.headers.begin(), response.headers.end()}};
    for (const auto& line : LoginHttp::describeExchange(exchange)) g_logger.debug(line);
}

// The certificate authorities trusted for the login: "cacert.pem" of the work
// directory when there is one, else the system store (an empty path).
std::string caFile()
{
    const std::string workDir = g_resources.getWorkDir();
    if (workDir.empty()) return {};
    std::error_code ec;
    const auto candidate = std::filesystem::path(workDir) / "cacert.pem";
    // With the error code overload a missing or unreadable path yields false instead of throwing,
    // and so ends in the empty path.
    return std::filesystem::is_regular_file(candidate, ec) ? candidate.string() : std::string();
}

// Shared by both transports, since SSLClient derives from ClientImpl. Only errorMessage of the
// outcome is written here, and a 200 leaves it untouched; the body goes back unparsed.
LoginHttp::HttpResponse send(httplib::ClientImpl& client, LoginHttp::Outcome& outcome, const std::string& path,
                             const std::string& body, bool https)
{
    const char* const scheme = https ? "HTTPS" : "HTTP";
    client.set_logger(logHttpExchange);
    const httplib::Headers headers{{"User-Agent", Http::LoginUserAgent}};
    const httplib::Result result = client.Post(path, headers, body, "application/json");
    // No response at all: the result must not be dereferenced. A refused connection, a timeout and
    // a rejected certificate all land here with the same message, and only the log tells them
    // apart. The default response carries received false and status -1.
    if (!result) {
        outcome.errorMessage = fmt::format("Failed to connect to server ({}). Check the address and port.", scheme);
        g_logger.warning("{} error: {}", scheme, httplib::to_string(result.error()));
        return {};
    }
    if (result->status == 200) {
        g_logger.debug("{} status: HTTP {}", scheme, result->status);
    } else {
        // A 503 without a reason phrase becomes "HTTP 503 - Unknown status". Redirects count as
        // failures too, as httplib does not follow them unless told to.
        outcome.errorMessage =
            fmt::format("HTTP {} - {}", result->status, result->reason.empty() ? "Unknown status" : result->reason);
        g_logger.warning("{} request returned HTTP {} {}", scheme, result->status, result->reason);
    }
    return {true, result->status, result->reason, result->body};
}

} // namespace

LoginHttp::HttpResponse LoginHttp::loginHttpsJson(Outcome& outcome, const std::string& host, const std::string& path,
                                                  uint16_t port, const std::string& email, const std::string& password,
                                                  const std::string& token)
{
    httplib::SSLClient client(host, port);
    // Has to precede the request, because the authorities are loaded for the TLS handshake.
    // Without a file the call is skipped and httplib's default store applies.
    if (const std::string authorities = caFile(); !authorities.empty()) client.set_ca_cert_path(authorities);
    client.enable_server_certificate_verification(true);
    return send(client, outcome, path, requestBody(email, password, token, true), true);
}

LoginHttp::HttpResponse LoginHttp::loginHttpJson(Outcome& outcome, const std::string& host, const std::string& path,
                                                 uint16_t port, const std::string& email, const std::string& password,
                                                 const std::string& token)
{
    // ClientImpl itself speaks unencrypted HTTP, so no certificate setup is needed; the false
    // arguments select the matching body and log wording.
    httplib::ClientImpl client(host, port);
    return send(client, outcome, path, requestBody(email, password, token, false), false);
}
