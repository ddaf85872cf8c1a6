#include "logger.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

Logger g_logger;

namespace {

constexpr std::string_view consolePrefix(Fw::LogLevel level)
{
    switch (level) {
        case Fw::LogWarning: return "WARNING: ";
        case Fw::LogError: return "ERROR: ";
        case Fw::LogFatal: return "FATAL ERROR: ";
        default: return "";
    }
}

spdlog::level::level_enum spdlogLevel(Fw::LogLevel level)
{
    switch (level) {
        case Fw::LogFine: return spdlog::level::trace;
        case Fw::LogDebug: return spdlog::level::debug;
        case Fw::LogWarning: return spdlog::level::warn;
        case Fw::LogError: return spdlog::level::err;
        case Fw::LogFatal: return spdlog::level::critical;
        default: return spdlog::level::info;
    }
}

// Created by the first message that needs it; empty for the rest of the run if creation fails.
std::shared_ptr<spdlog::logger> spdlogger()
{
    static const std::shared_ptr<spdlog::logger> logger = []() -> std::shared_ptr<spdlog::logger> {
        try {
            auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::always);
            sink->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] %v");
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

std::atomic<bool> fatalFlag{false};

} // namespace

void Logger::log(Fw::LogLevel level, std::string_view message)
{
    if (level < Fw::LogInfo || level < m_level || (fatalFlag && level < Fw::LogWarning))
        return;

    const auto logger = spdlogger();
    std::string text = logger ? std::string(message) : fmt::format("{}{}", consolePrefix(level), message);

    if (logger) {
        logger->log(spdlogLevel(level), text);
        if (level >= Fw::LogError)
            logger->flush();
    } else {
        std::cout << text << std::endl;
    }

    if (m_outFile.good()) {
        m_outFile << text << std::endl;
    }

    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    m_history.push_back({level, std::move(text), now});
    if (m_history.size() > MaxHistory)
        m_history.pop_front();

    if (level == Fw::LogFatal) {
        fatalFlag = true;
        std::fprintf(stderr, "FATAL ERROR: %.*s\n", static_cast<int>(message.size()), message.data());
        std::exit(-1);
    }
}

void Logger::fatal(std::string_view what)
{
    log(Fw::LogFatal, what);
    // log() ends the process at level 5; this only runs if the level filter dropped the message.
    std::exit(-1);
}

void Logger::logFunc(Fw::LogLevel level, std::string_view message, std::string_view function)
{
    std::string_view name = function.substr(0, function.find('('));
    if (const auto space = name.rfind(' '); space != std::string_view::npos)
        name = name.substr(space + 1);
    std::string text(message);
    if (!name.empty())
        fmt::format_to(std::back_inserter(text), "\nat:\n\t[C++]: {}", name);
    log(level, text);
}

void Logger::setLogFile(std::string_view file)
{
    m_outFile.open(std::string(file), std::ios::out | std::ios::app);
    if (!m_outFile.is_open() || !m_outFile.good())
        error("Unable to save log to '{}'", file);
}

void Logger::fireOldMessages()
{
    if (!m_onLog)
        return;
    for (const auto& entry : m_history)
        m_onLog(entry.level, entry.message, entry.when);
}
