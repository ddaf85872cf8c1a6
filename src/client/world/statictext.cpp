/*
 * Queues what one speaker says in one mode and shows it as a single wrapped, centred text. Adding
 * a message stamps its expiry, rebuilds the text and starts a timer if none is pending. The timer
 * drops the oldest message, rebuilds the text and arms itself for the next one, until the last
 * message queues the bubble's removal from the map. The timer captures a shared handle, so the
 * bubble must be owned by a shared pointer before its first message.
 */
#include "client/world/statictext.h"

#include <algorithm>

#include "client/game/gameconfig.h"
#include "client/map/map.h"
#include "client/world/configuredfont.h"
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/logger.h"
#include "framework/graphics/text/fontmanager.h"

namespace {

// Modes whose messages stay twice as long (yells and their kin).
bool isLongMode(uint8_t mode)
{
    return mode == 3 || mode == 35 || mode == 43;
}

} // namespace

StaticText::StaticText()
{
    m_cachedText.setFont(configuredFont(g_gameConfig.getStaticTextFontSetting()));
    m_cachedText.setAlign(Fw::AlignCenter);
}

StaticText::~StaticText()
{
    cancelUpdate();
}

int64_t StaticText::messageDuration(std::size_t length, uint8_t mode)
{
    // The length is in bytes. If a byte were worth 60 ms and the minimum were 3000, 40 bytes would
    // stay 3000 ms and 100 bytes 6000 ms, or 12000 in a long mode.
    int64_t duration = std::max<int64_t>(int64_t(g_gameConfig.getStaticDurationPerCharacter()) * int64_t(length),
                                         g_gameConfig.getMinStaticTextDuration());
    // Doubling and halving come after the minimum, so a halved message can stay for less than it.
    if (isLongMode(mode)) duration *= 2;
    // A slow frame rate under optimisation shortens the bubbles so fewer pile up.
    if (g_app.isOptimized() && g_app.getMaxFps() >= g_app.getFps() && g_app.getFps() < 58) duration /= 2;
    return duration;
}

bool StaticText::addMessage(const std::string& name, uint8_t mode, const std::string& text)
{
    if (!m_messages.empty()) {
        // A refusal leaves the bubble as it was; the caller has to put the message elsewhere.
        if (name != m_name || mode != m_mode) return false;
        // The eleventh message finds 10 and still fits; the twelfth finds 11 and starts afresh.
        // The timer must go too, since it was set for the old front message and would drop the new
        // one too early.
        if (m_messages.size() > MaxMessages) {
            m_messages.clear();
            cancelUpdate();
        }
    }
    if (m_messages.empty()) {
        m_name = name;
        m_mode = mode;
    }

    m_messages.emplace_back(text, g_clock.millis() + messageDuration(text.size(), mode));
    compose();
    // A pending timer belongs to the front message, which appending does not change.
    if (!m_updateEvent) scheduleUpdate();
    return true;
}

void StaticText::setText(const std::string& text)
{
    m_cachedText.setText(text);
}

void StaticText::setFont(const std::string& fontName)
{
    m_cachedText.setFont(g_fonts.getFont(fontName));
}

void StaticText::cancelUpdate()
{
    if (!m_updateEvent) return;
    m_updateEvent->cancel();
    m_updateEvent = nullptr;
}

void StaticText::scheduleUpdate()
{
    // Needs a non-empty queue. The front may be overdue already: if the first message expires at
    // 9000 and the second at 5000, the second reaches the front at 9000 and gets a delay of 0.
    const int64_t delay = std::max<int64_t>(m_messages.front().second - g_clock.millis(), 0);
    auto self = std::static_pointer_cast<StaticText>(shared_from_this());
    m_updateEvent = g_dispatcher.scheduleEvent(
        [self] {
            // Cleared before the update, which may store a new event here; clearing afterwards
            // would lose that handle.
            self->m_updateEvent = nullptr;
            self->update();
        },
        static_cast<int32_t>(std::min<int64_t>(delay, INT32_MAX)));
}

void StaticText::update()
{
    if (m_messages.empty()) return;
    m_messages.pop_front();
    // The text is not rebuilt for an empty queue, so the last message stays readable until the
    // queued removal runs.
    if (m_messages.empty()) {
        auto self = std::static_pointer_cast<StaticText>(shared_from_this());
        g_textDispatcher.addEvent([self] { g_map.removeStaticText(self); });
        return;
    }
    compose();
    scheduleUpdate();
}

void StaticText::compose()
{
    std::string text;
    switch (m_mode) {
    case 1:
        text = m_name + " says:\n";
        m_color = Color(239, 239, 0);
        break;
    case 2:
        text = m_name + " whispers:\n";
        m_color = Color(239, 239, 0);
        break;
    case 3:
        text = m_name + " yells:\n";
        m_color = Color(239, 239, 0);
        break;
    // These modes show the bare message without a line naming the speaker.
    case 9:
    case 34:
    case 35:
    case 43:
    case 44:
        m_color = Color(254, 101, 0);
        break;
    case 10:
    case 51:
        text = m_name + " says:\n";
        m_color = Color(95, 247, 247);
        break;
    default:
        // The message is still shown, without a heading and in whatever colour the bubble had.
        g_logger.warning("Unknown speak type: {}", static_cast<int>(m_mode));
        break;
    }

    for (std::size_t i = 0; i < m_messages.size(); ++i) {
        if (i > 0) text += "\n";
        text += m_messages[i].first;
    }

    m_cachedText.setText(text);
    m_cachedText.wrapText();
}

void StaticText::drawText(const Point& dest, const Rect& parentRect)
{
    const Size& textSize = m_cachedText.getTextSize();
    const float scale = g_app.getStaticTextScale();
    // The text is centred on the point, then moved 20 pixels right, less at larger scales: a width
    // of 100 at x 300 starts at 270 for scale 1 and at 260 for scale 2.
    const int left = dest.x - textSize.width() / 2 + static_cast<int>(20 / scale);
    const int bottomEdge = dest.y + static_cast<int>(5 / scale);
    Rect rect(left, bottomEdge - textSize.height(), textSize.width(), textSize.height());

    // Scaled bubbles are placed by the caller's own transform, so only scale 1 is kept inside.
    if (scale == 1.0f && rect.isValid() && parentRect.isValid()) {
        // Left and top are corrected last, so a text larger than the parent keeps its beginning in
        // view and runs over on the right and bottom.
        if (rect.right() > parentRect.right()) rect.translate(parentRect.right() - rect.right(), 0);
        if (rect.bottom() > parentRect.bottom()) rect.translate(0, parentRect.bottom() - rect.bottom());
        if (rect.left() < parentRect.left()) rect.translate(parentRect.left() - rect.left(), 0);
        if (rect.top() < parentRect.top()) rect.translate(0, parentRect.top() - rect.top());
    }

    m_cachedText.draw(rect, m_color);
}
