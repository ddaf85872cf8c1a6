// The login server's reply as LoginHttp reads it: the JSON of a 200 answer, the
// message and code a failed login reports for any body, and the masked body the
// exchange log shows. The first byte picks the status (0 is 200).
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/core/logger.h"
#include "framework/net/loginhttp.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_logger.setLevel(Fw::LogFatal);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const int status = data[0] == 0 ? 200 : 300 + data[0];
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

    LoginHttp::Outcome outcome;
    const bool success = status == 200 && LoginHttp::parseJsonResponse(outcome, body);
    volatile std::size_t sink = outcome.session.size() + outcome.worlds.size() + outcome.characters.size();
    if (!success) {
        const LoginHttp::HttpResponse response{true, status, "Reason", body};
        sink = sink + LoginHttp::describeFailure(response, outcome.errorMessage).first.size();
    }
    sink = sink + LoginHttp::maskBody(body, false).size() + LoginHttp::maskBody(body, true).size();
    (void)sink;
    return 0;
}
