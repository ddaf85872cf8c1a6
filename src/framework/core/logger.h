#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "framework/const.h"

struct LogMessage
{
    Fw::LogLevel level;
    std::string message;
    int64_t when; // wall clock, seconds since the epoch
};

// The program's single log. Not thread-safe by itself: while the event thread
// exists, calls from any other thread are re-posted to g_dispatcher.
class Logger
{
public:
    using OnLogCallback = std::function<void(Fw::LogLevel, std::string_view, int64_t)>;
    // Shows the fatal message to the user; the window layer installs its message box.
    using FatalErrorHandler = void (*)(std::string_view message);
    // The script traceback to append to a trace message: empty unless a native
    // function called from Lua is running. The Lua engine installs it.
    using TracebackProvider = std::string (*)();

    static constexpr std::size_t MaxHistory = 1000;

    void log(Fw::LogLevel level, std::string_view message);
    void logFunc(Fw::LogLevel level, std::string_view message, std::string_view function);

    void fine(std::string_view what) { log(Fw::LogFine, what); }
    void debug(std::string_view what) { log(Fw::LogDebug, what); }
    void info(std::string_view what) { log(Fw::LogInfo, what); }
    void warning(std::string_view what) { log(Fw::LogWarning, what); }
    void error(std::string_view what) { log(Fw::LogError, what); }
    [[noreturn]] void fatal(std::string_view what);

    template <typename... Args>
    requires(sizeof...(Args) > 0) void debug(fmt::format_string<Args...> format, Args&&... args)
    {
        log(Fw::LogDebug, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    requires(sizeof...(Args) > 0) void info(fmt::format_string<Args...> format, Args&&... args)
    {
        log(Fw::LogInfo, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    requires(sizeof...(Args) > 0) void warning(fmt::format_string<Args...> format, Args&&... args)
    {
        log(Fw::LogWarning, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    requires(sizeof...(Args) > 0) void error(fmt::format_string<Args...> format, Args&&... args)
    {
        log(Fw::LogError, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    requires(sizeof...(Args) > 0) [[noreturn]] void fatal(fmt::format_string<Args...> format, Args&&... args)
    {
        fatal(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
    }

    // The appended function name is the trace method's own, as its signature text gives it.
    void traceDebug(std::string_view what) { logFunc(Fw::LogDebug, what, __PRETTY_FUNCTION__); }
    void traceWarning(std::string_view what) { logFunc(Fw::LogWarning, what, __PRETTY_FUNCTION__); }
    void traceError(std::string_view what) { logFunc(Fw::LogError, what, __PRETTY_FUNCTION__); }
    template <typename... Args>
    requires(sizeof...(Args) > 0) void traceDebug(fmt::format_string<Args...> format, Args&&... args)
    {
        logFunc(Fw::LogDebug, fmt::format(format, std::forward<Args>(args)...), __PRETTY_FUNCTION__);
    }
    template <typename... Args>
    requires(sizeof...(Args) > 0) void traceWarning(fmt::format_string<Args...> format, Args&&... args)
    {
        logFunc(Fw::LogWarning, fmt::format(format, std::forward<Args>(args)...), __PRETTY_FUNCTION__);
    }
    template <typename... Args>
    requires(sizeof...(Args) > 0) void traceError(fmt::format_string<Args...> format, Args&&... args)
    {
        logFunc(Fw::LogError, fmt::format(format, std::forward<Args>(args)...), __PRETTY_FUNCTION__);
    }

    void setLogFile(std::string_view file);
    void fireOldMessages();
    void setOnLog(const OnLogCallback& onLog) { m_onLog = onLog; }
    void setLevel(Fw::LogLevel level) { m_level.store(level, std::memory_order_relaxed); }
    Fw::LogLevel getLevel() const { return m_level.load(std::memory_order_relaxed); }

    const std::deque<LogMessage>& history() const { return m_history; }
    // Runs `read` on the history while no thread can record a line: for readers on another
    // thread than the ones logging.
    template <typename Read> auto readHistory(Read&& read) const
    {
        const std::lock_guard lock(m_recordMutex);
        return read(m_history);
    }

    void setFatalErrorHandler(FatalErrorHandler handler) { m_fatalErrorHandler.store(handler); }
    void setTracebackProvider(TracebackProvider provider) { m_tracebackProvider.store(provider); }

private:
    void write(Fw::LogLevel level, const std::string& text);
    void postOnLog(Fw::LogLevel level, const std::string& text, int64_t when);
    [[noreturn]] void fatalExit(std::string_view message);

    std::deque<LogMessage> m_history;
    // Guards the history and the log file while threads log before the event thread exists.
    mutable std::mutex m_recordMutex;
    OnLogCallback m_onLog;
    // Set while the log callback runs: what it logs is not handed back to it.
    bool m_inOnLog{false};
    std::atomic<FatalErrorHandler> m_fatalErrorHandler{nullptr};
    std::atomic<TracebackProvider> m_tracebackProvider{nullptr};
    std::ofstream m_outFile;
    // Set by scripts on the logic thread, read by every thread that logs.
    std::atomic<Fw::LogLevel> m_level{Fw::LogDebug};
};

extern Logger g_logger;
