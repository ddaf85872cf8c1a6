#pragma once

#include <string_view>

// Writes a report to "crashreport.log" in the working directory when the
// process dies of SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT, then lets the
// signal's default action end the process. The handler runs on an alternate
// stack (a stack overflow still gets its report) and uses only
// async-signal-safe calls: everything it needs is copied in beforehand.
namespace CrashHandler {

struct BuildInfo
{
    std::string_view version;
    std::string_view compiler;
    std::string_view arch;
    std::string_view date;
    std::string_view type;
    std::string_view revision;
    std::string_view commit;
};

void install(std::string_view appName, const BuildInfo& build);
// Kept apart so that a renamed application reports its new name.
void setAppName(std::string_view appName);
void uninstall();

} // namespace CrashHandler
