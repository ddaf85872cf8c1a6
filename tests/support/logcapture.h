#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/logger.h"

// The lines logged since the capture began. The on-log callback runs later,
// through the dispatcher, so tests read the logger's history instead. The history
// keeps its last Logger::MaxHistory lines; once it is full, indices no longer mark
// a place in it, so the capture also remembers the last line by address (a deque
// keeps its elements in place while lines are appended and the oldest dropped).
class LogCapture
{
public:
    LogCapture() { restart(); }

    // Other threads may log while a test reads: every read holds the logger's lock.
    void restart()
    {
        g_logger.readHistory([this](const std::deque<LogMessage>& history) {
            m_start = history.size();
            m_last = history.empty() ? nullptr : &history.back();
        });
    }

    std::vector<std::string> messages() const
    {
        return collect([](Fw::LogLevel) { return true; });
    }
    std::vector<std::string> messages(Fw::LogLevel level) const
    {
        return collect([level](Fw::LogLevel logged) { return logged == level; });
    }
    std::vector<std::string> errors() const { return messages(Fw::LogError); }
    bool empty() const
    {
        return g_logger.readHistory(
            [this](const std::deque<LogMessage>& history) { return start(history) == history.size(); });
    }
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
    template <typename Keep> std::vector<std::string> collect(Keep keep) const
    {
        return g_logger.readHistory([&](const std::deque<LogMessage>& history) {
            std::vector<std::string> out;
            for (std::size_t i = start(history); i < history.size(); ++i)
                if (keep(history[i].level)) out.push_back(history[i].message);
            return out;
        });
    }

    std::size_t start(const std::deque<LogMessage>& history) const
    {
        if (history.size() < Logger::MaxHistory) return m_start;
        for (std::size_t i = history.size(); i-- > 0;)
            if (&history[i] == m_last) return i + 1;
        // The last line seen has been dropped: everything kept is newer.
        return 0;
    }

    std::size_t m_start = 0;
    const LogMessage* m_last = nullptr;
};
