#include "logger.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "framework/core/eventdispatcher.h"
#include "framework/stdext/thread.h"

namespace {

constexpr auto ConsolePattern = "[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] %v";
constexpr auto FilePattern = "[%Y-%m-%d %H:%M:%S.%e] [%l] %v";

constexpr std::string_view consolePrefix(Fw::LogLevel level)
{
    switch (level) {
    case Fw::LogWarning:
        return "WARNING: ";
    case Fw::LogError:
        return "ERROR: ";
    case Fw::LogFatal:
        return "FATAL ERROR: ";
    default:
        return "";
    }
}

spdlog::level::level_enum spdlogLevel(Fw::LogLevel level)
{
    switch (level) {
    case Fw::LogFine:
        return spdlog::level::trace;
    case Fw::LogDebug:
        return spdlog::level::debug;
    case Fw::LogWarning:
        return spdlog::level::warn;
    case Fw::LogError:
        return spdlog::level::err;
    case Fw::LogFatal:
        return spdlog::level::critical;
    default:
        return spdlog::level::info;
    }
}

// Created by the first message that needs it; empty for the rest of the run if creation fails.
std::shared_ptr<spdlog::logger> spdlogger()
{
    static const std::shared_ptr<spdlog::logger> logger = []() -> std::shared_ptr<spdlog::logger> {
        try {
            auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::always);
            sink->set_pattern(ConsolePattern);
            auto logger = std::make_shared<spdlog::logger>("lumora", sink);
            logger->set_level(spdlog::level::trace);
            logger->flush_on(spdlog::level::warn);
            spdlog::set_default_logger(logger);
            return logger;
        } catch (...) {
            return nullptr;
        }
    }();
    return logger;
}

// The sink of the last setLogFile; only one log file is written at a time.
std::shared_ptr<spdlog::sinks::sink> currentFileSink;

std::atomic<bool> fatalFlag{false};

int64_t wallSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// While the event thread exists the logger's state belongs to it alone.
bool onForeignThread()
{
    const int16_t eventThread = g_eventThreadId.load(std::memory_order_relaxed);
    return eventThread >= 0 && eventThread != stdext::getThreadId();
}

// Keeps the log callback from hearing about its own failures.
class OnLogGuard
{
public:
    explicit OnLogGuard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~OnLogGuard() { m_flag = false; }
    OnLogGuard(const OnLogGuard&) = delete;
    OnLogGuard& operator=(const OnLogGuard&) = delete;

private:
    bool& m_flag;
};

} // namespace

void Logger::log(Fw::LogLevel level, std::string_view message)
{
    if (level < Fw::LogInfo || level < getLevel() || (fatalFlag && level < Fw::LogWarning)) return;

    if (onForeignThread()) {
        if (level == Fw::LogFatal) {
            // A fatal caller never returns, and the event thread may be the one
            // that is stuck: the line is written and the process ends from here.
            // The sinks are thread-safe; the history and callback are not touched.
            write(level, std::string(message));
            fatalExit(message);
        }
        g_dispatcher.addEvent([this, level, copy = std::string(message)] { log(level, copy); });
        return;
    }

    const std::string text = spdlogger() ? std::string(message) : fmt::format("{}{}", consolePrefix(level), message);
    write(level, text);

    const int64_t now = wallSeconds();
    {
        // Until the event thread exists, every thread records its own lines.
        const std::lock_guard lock(m_recordMutex);
        if (m_outFile.good()) m_outFile << text << std::endl;
        m_history.push_back({level, text, now});
        if (m_history.size() > MaxHistory) m_history.pop_front();
    }

    if (m_onLog && !m_inOnLog) postOnLog(level, text, now);

    if (level == Fw::LogFatal) fatalExit(message);
}

void Logger::write(Fw::LogLevel level, const std::string& text)
{
    if (const auto logger = spdlogger()) {
        logger->log(spdlogLevel(level), text);
        if (level >= Fw::LogError) logger->flush();
    } else {
        std::cout << text << std::endl;
    }
}

void Logger::postOnLog(Fw::LogLevel level, const std::string& text, int64_t when)
{
    g_dispatcher.addEvent([this, level, text, when] {
        if (!m_onLog || m_inOnLog) return;
        // A copy runs, so a callback that replaces itself is not destroyed mid-call.
        const OnLogCallback onLog = m_onLog;
        const OnLogGuard guard(m_inOnLog);
        try {
            onLog(level, text, when);
        } catch (const std::exception& e) {
            error("Log callback failed: {}", e.what());
        } catch (...) {
            error("Log callback failed with an unknown exception");
        }
    });
}

void Logger::fatalExit(std::string_view message)
{
    // Exiting again from an exit handler would be undefined.
    if (fatalFlag.exchange(true)) std::_Exit(-1);

    if (const FatalErrorHandler handler = m_fatalErrorHandler.load()) {
        try {
            handler(message);
        } catch (...) {
            std::fprintf(stderr, "FATAL ERROR: %.*s\n", static_cast<int>(message.size()), message.data());
        }
    } else {
        std::fprintf(stderr, "FATAL ERROR: %.*s\n", static_cast<int>(message.size()), message.data());
        std::fflush(stderr);
    }
    std::exit(-1);
}

void Logger::fatal(std::string_view what)
{
    log(Fw::LogFatal, what);
    // Only reached when a configured level above fatal dropped the line.
    fatalExit(what);
}

void Logger::logFunc(Fw::LogLevel level, std::string_view message, std::string_view function)
{
    const bool foreign = onForeignThread();
    if (foreign && level != Fw::LogFatal) {
        g_dispatcher.addEvent(
            [this, level, m = std::string(message), f = std::string(function)] { logFunc(level, m, f); });
        return;
    }

    std::string_view name = function.substr(0, function.find('('));
    if (const auto space = name.rfind(' '); space != std::string_view::npos) name = name.substr(space + 1);

    std::string text(message);
    if (!name.empty()) {
        // The Lua state may only be read on the thread that owns it.
        if (const TracebackProvider traceback = m_tracebackProvider.load(); traceback && !foreign) text += traceback();
        fmt::format_to(std::back_inserter(text), "\nat:\n\t[C++]: {}", name);
    }
    log(level, text);
}

void Logger::setLogFile(std::string_view file)
{
    if (onForeignThread()) {
        g_dispatcher.addEvent([this, path = std::string(file)] { setLogFile(path); });
        return;
    }

    // Linux paths are bytes and the program's strings are UTF-8, so the name is
    // used as given; a Latin-1 conversion would create a different file.
    const std::string path(file);

    if (const auto logger = spdlogger()) {
        try {
            auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
            sink->set_pattern(FilePattern);
            auto& sinks = logger->sinks();
            if (currentFileSink) sinks.erase(std::remove(sinks.begin(), sinks.end(), currentFileSink), sinks.end());
            currentFileSink = sink;
            sinks.push_back(sink);
            for (const LogMessage& entry : m_history)
                sink->log(spdlog::details::log_msg(logger->name(), spdlogLevel(entry.level), entry.message));
            logger->flush();
            return;
        } catch (const std::exception& e) {
            error("Unable to save log to '{}' using spdlog: {}", file, e.what());
        }
    }

    bool opened = false;
    {
        const std::lock_guard lock(m_recordMutex);
        if (m_outFile.is_open()) m_outFile.close();
        m_outFile.clear();
        m_outFile.open(path, std::ios::out | std::ios::app);
        opened = m_outFile.is_open() && m_outFile.good();
        if (opened) m_outFile.flush();
    }
    if (!opened) error("Unable to save log to '{}'", file);
}

void Logger::fireOldMessages()
{
    if (!m_onLog || m_inOnLog) return;
    // Walks a copy: whatever the callback logs would push into the history and
    // invalidate the walk.
    const std::deque<LogMessage> history = m_history;
    const OnLogCallback onLog = m_onLog;
    const OnLogGuard guard(m_inOnLog);
    for (const LogMessage& entry : history) onLog(entry.level, entry.message, entry.when);
}
