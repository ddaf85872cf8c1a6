/*
 * Queues messages for one speaker and mode, stamping each with its expiry time; the first message
 * into an empty queue decides which speaker and mode that is.
 */
#include "client/statictext.h"

#include <algorithm>

#include "client/gameconfig.h"
#include "framework/core/clock.h"
#include "framework/core/graphicalapplication.h"

namespace {

// Messages live half as long while the frame rate is low and optimisation is on.
bool shortensMessages()
{
    return g_app.isOptimized() && static_cast<uint8_t>(g_app.getMaxFps()) >= g_app.getFps() && g_app.getFps() < 58;
}

} // namespace

bool StaticText::addMessage(const std::string& name, uint8_t mode, const std::string& text)
{
    if (!m_messages.empty()) {
        if (name != m_name || mode != m_mode) return false;
        if (m_messages.size() > 10) m_messages.clear();
    }
    if (m_messages.empty()) {
        m_name = name;
        m_mode = mode;
    }
    int64_t duration = std::max<int64_t>(int64_t(g_gameConfig.getStaticDurationPerCharacter()) * text.size(),
                                         g_gameConfig.getMinStaticTextDuration());
    // Doubling and halving come after the minimum: at 60 ms per character and a 3000 ms minimum,
    // 20 characters give 1200, raised to 3000, which halving may cut to 1500.
    if (mode == 3 || mode == 35 || mode == 43) duration *= 2;
    if (shortensMessages()) duration /= 2;
    m_messages.push_back({text, g_clock.millis() + duration});
    return true;
}
