#pragma once

#include <string>
#include <vector>

#include "framework/core/logger.h"

// The error lines logged since the capture began (the on-log callback runs later,
// through the dispatcher, so the history is read instead).
class LogCapture
{
public:
    LogCapture() : m_start(g_logger.history().size()) {}
    void restart() { m_start = g_logger.history().size(); }
    std::vector<std::string> errors() const
    {
        std::vector<std::string> lines;
        const auto& history = g_logger.history();
        for (std::size_t i = m_start; i < history.size(); ++i)
            if (history[i].level == Fw::LogError) lines.push_back(history[i].message);
        return lines;
    }

private:
    std::size_t m_start;
};
