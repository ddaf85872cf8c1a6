/*
 * Makes a short text rise from a map position and fade out, with its place and alpha worked out
 * from its age at each draw. The constructor picks the font and colour, onAppear restarts the age
 * and schedules the removal from the map, and drawText does the placing. merge folds a second
 * number into a text that is still young, so one sum is shown in place of two texts.
 */
#include "client/world/animatedtext.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "client/game/game.h"       // the session's features
#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "client/map/map.h"         // a finished text leaves the map
#include "client/world/configuredfont.h"
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/luaengine/luavaluecasts.h"

namespace {

constexpr int OptimisedFrameRate = 58;

// The integer the text spells: digits with at most one leading minus; the empty text is 0.
// Texts that do not fit 64 bits do not count as numbers either.
std::optional<int64_t> readInteger(const std::string& text)
{
    if (text.empty()) return 0;
    if (text == "-") return std::nullopt;
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that is not part of the number, so 12a parses as 12
    // but leaves stop short of the end and is refused.
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

bool optimising()
{
    return g_app.isOptimized() && g_app.getMaxFps() >= g_app.getFps() && g_app.getFps() < OptimisedFrameRate;
}

} // namespace

AnimatedText::AnimatedText(const std::string& text, uint8_t colorIndex)
    : m_color(Color::from8bit(colorIndex, 1.0f)), m_startTime(g_clock.millis())
{
    m_cachedText.setFont(configuredFont(g_gameConfig.getAnimatedTextFontSetting()));
    m_cachedText.setAlign(Fw::AlignLeft);
    m_cachedText.setText(text);
}

void AnimatedText::drawText(const Point& dest, const Rect& visibleRect)
{
    const auto age = static_cast<float>(g_clock.millis() - m_startTime);
    const float duration = g_gameConfig.getAnimatedTextDuration();
    const float scale = g_app.getAnimatedTextScale();
    const Size& size = m_cachedText.getTextSize();
    // Without a duration the text stands at its end: risen and faded.
    const float progress = duration > 0 ? age / duration : 1.0f;

    // At scale 1, a text 20 wide with dest.x at 100 starts at 24 - 10 + 100 = 114. Vertically it
    // starts 8 below dest.y and has risen 48 by the end of its duration.
    int x = static_cast<int>(24 / scale - size.width() * 0.5f + dest.x);
    if (g_game.getFeature(Qel::GameAnimatedTextDrift))
        x = static_cast<int>(x - (8 * scale * progress * progress + 4 * scale * progress));
    x += m_offset.x;
    int y = static_cast<int>(8 / scale - 48 * scale * progress + dest.y) + m_offset.y;

    const Rect rect(x, y, size.width(), size.height());
    if (!visibleRect.contains(rect.topLeft()) || !visibleRect.contains(rect.bottomRight()) ||
        !visibleRect.contains(rect.topRight()) || !visibleRect.contains(rect.bottomLeft()))
        return;

    // Both lines amount to a division by the scale: at scale 2 a position of 200 becomes 100. The
    // visibility test above works on the undivided position.
    if (scale != 1.0f) {
        x = static_cast<int>(x - x * (1 - 1 / scale));
        y = static_cast<int>(y - y * (1 - 1 / scale));
    }

    Color color = m_color;
    // The text keeps its colour's alpha for five sixths of the duration. With 1200 the fade starts
    // at 1000, and at age 1100 the alpha is 0.5, stored as 127.
    const float fadeStart = duration * 5 / 6;
    if (age > fadeStart) {
        const float alpha = duration > fadeStart ? 1 - (age - fadeStart) / (duration - fadeStart) : 0.0f;
        color.setAlpha(static_cast<int>(std::clamp(alpha, 0.0f, 1.0f) * 255));
    }
    m_cachedText.draw(Rect(x, y, size.width(), size.height()), color);
}

void AnimatedText::onAppear()
{
    m_startTime = g_clock.millis();
    int duration = g_gameConfig.getAnimatedTextDuration();
    if (optimising()) duration /= 2;
    // The captured pointer keeps the text alive until the removal has run.
    g_textDispatcher.scheduleEventEx(
        "ScheduledEvent", [self = asAnimatedText()] { g_map.removeAnimatedText(self); }, duration);
}

bool AnimatedText::merge(const AnimatedTextPtr& other)
{
    if (other->m_color.rgba() != m_color.rgba() || other->m_cachedText.getFont() != m_cachedText.getFont())
        return false;
    // The receiver's age decides: with a duration of 1000 it accepts numbers up to age 400. A
    // merge does not restart the age, so the sum fades on the receiver's schedule.
    if (g_clock.millis() - m_startTime > g_gameConfig.getAnimatedTextDuration() * 0.4) return false;

    const auto mine = readInteger(getText());
    const auto theirs = readInteger(other->getText());
    if (!mine || !theirs) return false;
    // Server numbers near the 64-bit limits must not overflow into a wrong sum.
    int64_t total = 0;
    if (__builtin_add_overflow(*mine, *theirs, &total)) return false;
    const std::string sum = std::to_string(total);
    if (sum != getText()) m_cachedText.setText(sum);
    return true;
}
