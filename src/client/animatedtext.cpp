#include "client/animatedtext.h"

#include <charconv>
#include <optional>
#include <string>

#include "client/gameconfig.h"
#include "client/map.h"
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"

namespace {

// Texts live half as long while the frame rate is low and optimisation is on.
bool shortensTexts()
{
    return g_app.isOptimized() && static_cast<uint8_t>(g_app.getMaxFps()) >= g_app.getFps() && g_app.getFps() < 58;
}

// Digits with at most a leading minus; the empty text is 0. Texts come from the
// server, so a number beyond 64 bits reads as no number rather than throwing.
std::optional<int64_t> integerValue(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '-' ? i != 0 : (text[i] < '0' || text[i] > '9')) return std::nullopt;
    }
    if (text.empty() || text == "-") return 0;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

AnimatedText::AnimatedText(std::string text, uint8_t color)
    : m_color(Color::from8bit(color)), m_startTime(g_clock.millis()), m_text(std::move(text))
{
}

bool AnimatedText::merge(const AnimatedTextPtr& other)
{
    if (!other || other->m_color != m_color) return false;
    if (g_clock.millis() - m_startTime > g_gameConfig.getAnimatedTextDuration() * 0.4) return false;
    const auto mine = integerValue(m_text);
    const auto theirs = integerValue(other->m_text);
    int64_t sum = 0;
    if (!mine || !theirs || __builtin_add_overflow(*mine, *theirs, &sum)) return false;
    m_text = std::to_string(sum);
    return true;
}

void AnimatedText::onAppear()
{
    m_startTime = g_clock.millis();
    int duration = g_gameConfig.getAnimatedTextDuration();
    if (shortensTexts()) duration /= 2;
    auto self = std::static_pointer_cast<AnimatedText>(shared_from_this());
    g_textDispatcher.scheduleEventEx(
        "ScheduledEvent", [self] { g_map.removeAnimatedText(self); }, duration);
}
