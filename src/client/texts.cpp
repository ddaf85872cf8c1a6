/*
 * Gives displayed texts their lifetime and joins those that belong together. An animated text
 * schedules its own removal from the map when it appears, and a numeric one can absorb another
 * soon afterwards. A static text collects messages, each with its own expiry.
 */
#include <algorithm>

#include "client/animatedtext.h"
#include "client/gameconfig.h"
#include "client/map.h"
#include "client/statictext.h"
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/stdext/string.h"

namespace {

// Halves text lifetimes while the frame rate is low and optimisation is on.
bool shortensTexts()
{
    return g_app.isOptimized() && static_cast<uint8_t>(g_app.getMaxFps()) >= g_app.getFps() && g_app.getFps() < 58;
}

// A minus counts only in first place: "-15" passes, "+15" does not. An empty text and a lone "-"
// pass too, so integerValue has to turn them into 0.
bool readsAsInteger(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '-' ? i != 0 : (text[i] < '0' || text[i] > '9')) return false;
    }
    return true;
}

int64_t integerValue(const std::string& text)
{
    if (text.empty() || text == "-") return 0;
    return std::stoll(text);
}

} // namespace

AnimatedText::AnimatedText(std::string text, uint8_t color)
    : m_color(Color::from8bit(color)), m_startTime(g_clock.millis()), m_text(std::move(text))
{
}

// Adds numbers of the same colour: "20" and "15" become "35". With a 1000 ms duration this works
// up to 400 ms after the start; the pending removal stays as it is, so merging does not prolong
// the text.
bool AnimatedText::merge(const AnimatedTextPtr& other)
{
    if (!other || other->m_color != m_color) return false;
    if (g_clock.millis() - m_startTime > g_gameConfig.getAnimatedTextDuration() * 0.4) return false;
    if (!readsAsInteger(m_text) || !readsAsInteger(other->m_text)) return false;
    m_text = std::to_string(integerValue(m_text) + integerValue(other->m_text));
    return true;
}

void AnimatedText::onAppear()
{
    m_startTime = g_clock.millis();
    int duration = g_gameConfig.getAnimatedTextDuration();
    if (shortensTexts()) duration /= 2;
    // The event holds this pointer, so the text stays alive until its removal has run.
    auto self = std::static_pointer_cast<AnimatedText>(shared_from_this());
    g_textDispatcher.scheduleEventEx(
        "ScheduledEvent", [self] { g_map.removeAnimatedText(self); }, duration);
}

bool StaticText::addMessage(const std::string& name, uint8_t mode, const std::string& text)
{
    if (!m_messages.empty()) {
        if (name != m_name || mode != m_mode) return false;
        // At most eleven messages are held: the next one drops them all and starts over.
        if (m_messages.size() > 10) m_messages.clear();
    }
    if (m_messages.empty()) {
        m_name = name;
        m_mode = mode;
    }
    int64_t duration = std::max<int64_t>(int64_t(g_gameConfig.getStaticDurationPerCharacter()) * text.size(),
                                         g_gameConfig.getMinStaticTextDuration());
    if (mode == 3 || mode == 35 || mode == 43) duration *= 2;
    if (shortensTexts()) duration /= 2;
    m_messages.push_back({text, g_clock.millis() + duration});
    return true;
}
