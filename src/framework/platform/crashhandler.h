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

// Also gives the calling thread its alternate stack.
void install(std::string_view appName, const BuildInfo& build);
// An alternate stack covers only the thread that set it: every thread the
// program starts calls this first, so that its stack overflow is reported too.
void prepareThread();
// Kept apart so that a renamed application reports its new name.
void setAppName(std::string_view appName);
void uninstall();

// A window cannot be opened from a signal handler: once the report is in its file, the
// handler starts this executable again with the option and the report's path, and the
// crash goes on when that process ends. Only a program whose entry answers the option
// with showCrashBox may enable it.
inline constexpr std::string_view CrashBoxOption = "--crash-box";
void enableCrashBox();
// The "Application crashed" box for the report at the path, until the user closes it.
void showCrashBox(std::string_view reportPath);

} // namespace CrashHandler
