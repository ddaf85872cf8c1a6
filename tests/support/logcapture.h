#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/logger.h"

// The lines logged since the capture began. The on-log callback runs later,
// through the dispatcher, so tests read the logger's history instead.
class LogCapture
{
public:
    LogCapture() : m_start(g_logger.history().size()) {}

    void restart() { m_start = g_logger.history().size(); }

    std::vector<std::string> messages() const { return collect([](Fw::LogLevel) { return true; }); }
    std::vector<std::string> messages(Fw::LogLevel level) const
    {
        return collect([level](Fw::LogLevel logged) { return logged == level; });
    }
    std::vector<std::string> errors() const { return messages(Fw::LogError); }
    bool empty() const { return g_logger.history().size() == m_start; }
    bool contains(std::string_view text) const
    {
        for (const auto& message : messages())
            if (message.find(text) != std::string::npos) return true;
        return false;
    }
    // Every captured line, each ended by a line feed, for failure messages.
    std::string all() const
    {
        std::string text;
        for (const auto& message : messages()) text += message + "\n";
        return text;
    }

private:
    template<typename Keep>
    std::vector<std::string> collect(Keep keep) const
    {
        std::vector<std::string> out;
        const auto& history = g_logger.history();
        for (std::size_t i = m_start; i < history.size(); ++i)
            if (keep(history[i].level)) out.push_back(history[i].message);
        return out;
    }

    std::size_t m_start;
};
