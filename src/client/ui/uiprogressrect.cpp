/*
 * Draws a clock-like wipe as triangles fanned out from the widget's centre and runs an optional
 * countdown that drives it. start() resets the time and calls updateStep, which derives the
 * percent from the elapsed time, raises onProgressUpdate and schedules itself again after
 * StepDelay until the duration is used up; then it stops and raises onProgressFinish. stop()
 * cancels the pending step. A script may call start() or stop() from inside the events, which is
 * why the step checks its state again after raising them.
 */
#include "client/ui/uiprogressrect.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/scheduledevent.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/klml/klmlnode.h"
#include "framework/luaengine/luaobject_calls.h"

namespace {

constexpr int32_t StepDelay = 100;
// Below this alpha the background counts as invisible.
constexpr float MinVisibleAlpha = 0.003f;

} // namespace

UIProgressRect::~UIProgressRect()
{
    if (m_updateEvent) m_updateEvent->cancel();
}

void UIProgressRect::setPercent(float percent)
{
    // NaN would pass through std::clamp unchanged and, being unequal to itself, defeat the
    // comparison below, so it becomes 0 first.
    percent = std::isnan(percent) ? 0.0f : std::clamp(percent, 0.0f, 100.0f);
    if (percent == m_percent) return;
    m_percent = percent;
    g_drawPool.repaint(DrawPoolType::ForegroundUI);
}

void UIProgressRect::setPercentReverse(bool reverse)
{
    if (reverse == m_percentReverse) return;
    m_percentReverse = reverse;
    g_drawPool.repaint(DrawPoolType::ForegroundUI);
}

void UIProgressRect::showProgress(bool show)
{
    if (show == m_showProgress) return;
    m_showProgress = show;
    g_drawPool.repaint(DrawPoolType::ForegroundUI);
}

void UIProgressRect::showTime(bool show)
{
    if (show == m_showTime) return;
    m_showTime = show;
    // With no countdown running, switching the time on leaves the text as it is. setDuration may
    // have put the duration below the elapsed time, where the unsigned subtraction would wrap,
    // hence the comparison.
    if (!show)
        setText("");
    else if (m_running)
        writeTime(m_duration > m_elapsed ? m_duration - m_elapsed : 0);
}

std::string UIProgressRect::timeText(uint32_t remaining)
{
    // 12345 gives 12s, 2500 gives 2.5s and 340 gives 0.34s. The format is chosen before rounding,
    // so 9990 reads 10.0s rather than 10s.
    if (remaining == 0) return {};
    const double seconds = remaining * 0.001;
    if (seconds >= 10) return fmt::format("{:.0f}s", seconds);
    if (seconds >= 1) return fmt::format("{:.1f}s", seconds);
    return fmt::format("{:.2f}s", seconds);
}

void UIProgressRect::writeTime(uint32_t remaining)
{
    if (m_showTime) setText(timeText(remaining));
}

void UIProgressRect::start()
{
    stop();
    // A countdown started from a handler of the one running ends that one's chain (see updateStep).
    ++m_run;
    // A zero duration has nothing to count: the wipe goes straight to 100 and both events are
    // raised within this call, without m_running being set.
    if (m_duration == 0) {
        setPercent(100);
        if (m_showTime) setText("");
        callLuaField("onProgressUpdate", 100.0f, 0u, 0u);
        callLuaField("onProgressFinish");
        return;
    }
    m_running = true;
    m_startTime = g_clock.millis();
    m_elapsed = 0;
    setPercent(0);
    if (m_showTime) setText("");
    updateStep();
}

void UIProgressRect::updateStep()
{
    if (!m_running) return;
    // Measured from the start time instead of summed over the steps, so late steps add no drift.
    // The clamping to between 0 and the duration keeps the subtraction for the remaining time from
    // wrapping.
    const int64_t since = std::max<int64_t>(g_clock.millis() - m_startTime, 0);
    m_elapsed = static_cast<uint32_t>(std::min<int64_t>(m_duration, since));
    // With a duration of 4000 and 1000 elapsed this gives 25 percent and 3000 remaining. The
    // duration can be set to 0 during a run, which counts as finished instead of dividing by zero.
    setPercent(m_duration == 0 ? 100.0f : static_cast<float>(m_elapsed) * 100.0f / static_cast<float>(m_duration));
    const uint32_t remaining = m_duration - m_elapsed;
    writeTime(remaining);
    // Copied before the event, because a handler that calls start() raises m_run.
    const uint32_t run = m_run;
    callLuaField("onProgressUpdate", m_percent, remaining, m_elapsed);
    // A script may have stopped the countdown from the event, or started a new one, whose own
    // chain is already scheduled.
    if (!m_running || run != m_run) return;
    if (m_elapsed < m_duration) {
        // Held weakly: the pending step must neither keep the widget alive nor raise events on it once destroyed.
        const std::weak_ptr<UIProgressRect> weak = std::static_pointer_cast<UIProgressRect>(shared_from_this());
        m_updateEvent = g_dispatcher.scheduleEvent(
            [weak] {
                const auto self = weak.lock();
                if (!self || self->isDestroyed()) return;
                self->m_updateEvent.reset();
                self->updateStep();
            },
            StepDelay);
        return;
    }
    // Stopping comes before the event, so a handler sees isRunning() as false and can call start()
    // without this step ending the new countdown afterwards.
    stop();
    callLuaField("onProgressFinish");
}

void UIProgressRect::stop()
{
    if (m_updateEvent) {
        m_updateEvent->cancel();
        m_updateEvent.reset();
    }
    if (m_running) {
        // The duration may have been lowered since the last step, so the elapsed time is capped to
        // it.
        m_elapsed = std::min(m_elapsed, m_duration);
        m_running = false;
    }
}

uint32_t UIProgressRect::getTimeElapsed() const
{
    // A stopped countdown reports the time stored by its last step; a running one reads the clock
    // and is therefore finer than the step delay.
    if (!m_running) return std::min(m_elapsed, m_duration);
    const int64_t since = std::max<int64_t>(g_clock.millis() - m_startTime, 0);
    return static_cast<uint32_t>(std::min<int64_t>(m_duration, since));
}

void UIProgressRect::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::ForegroundUI) return;

    if (m_showProgress && m_backgroundColor.aF() > MinVisibleAlpha) drawWipe(getPaddingRect());

    drawImage(m_rect);
    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}

void UIProgressRect::drawWipe(const Rect& content)
{
    // Five triangles cover the rectangle clockwise: the top edge right of the centre, the right,
    // bottom and left edges, and the top edge left of the centre. They end at 12.5, 37.5, 62.5,
    // 87.5 and 100 percent. A half edge spans 12.5 points and a whole one 25, so the factors 0.08
    // and 0.04 turn points into a fraction of the edge.
    const int l = content.left(), t = content.top(), r = content.right(), b = content.bottom();
    const int w = r - l, h = b - t;
    const Point centre((l + r) / 2, (t + b) / 2);
    const int cx = centre.x;
    const float p = m_percent;
    const auto fill = [&](const Point& second, const Point& third) {
        g_drawPool.addFilledTriangle(centre, second, third, m_backgroundColor);
    };

    // Reversed, the part already passed is filled and grows from the top centre. At 25 percent the
    // first triangle is whole and the second reaches (25 - 12.5) * 0.04 = 0.5 of the way down the
    // right edge.
    if (m_percentReverse) {
        if (p >= 12.5f)
            fill({r + 1, t}, {cx, t});
        else if (p > 0)
            fill({cx + static_cast<int>((w - w / 2) * p * 0.08f), t}, {cx, t});
        if (p >= 37.5f)
            fill({r + 1, b + 1}, {r + 1, t});
        else if (p > 12.5f)
            fill({r + 1, t + static_cast<int>(h * (p - 12.5f) * 0.04f)}, {r + 1, t});
        if (p >= 62.5f)
            fill({l, b + 1}, {r + 1, b + 1});
        else if (p > 37.5f)
            fill({r - static_cast<int>(w * (p - 37.5f) * 0.04f) + 1, b + 1}, {r + 1, b + 1});
        if (p >= 87.5f)
            fill({l, t}, {l, b + 1});
        else if (p > 62.5f)
            fill({l, b - static_cast<int>(h * (p - 62.5f) * 0.04f) + 1}, {l, b + 1});
        if (p >= 100)
            fill({cx, t}, {l, t});
        else if (p > 87.5f)
            fill({l + static_cast<int>(w / 2 * (p - 87.5f) * 0.08f), t}, {l, t});
        return;
    }

    // Here the part still left is filled: everything at 0 percent, nothing at 100. The lambda
    // gives the whole points passed on an edge, 0 before the wipe reaches it. At 20 percent the
    // right edge has 7.5 points, cut to 7, so its triangle starts 0.28 of the way down.
    const auto whole = [&](float offset) { return std::max(static_cast<int>(p - offset), 0); };
    if (p < 12.5f) fill({r + 1, t}, {cx + static_cast<int>((w - w / 2) * whole(0) * 0.08f), t});
    if (p < 37.5f) fill({r + 1, b + 1}, {r + 1, t + static_cast<int>(h * whole(12.5f) * 0.04f)});
    if (p < 62.5f) fill({l, b + 1}, {r - static_cast<int>(w * whole(37.5f) * 0.04f) + 1, b + 1});
    if (p < 87.5f) fill({l, t}, {l, b - static_cast<int>(h * whole(62.5f) * 0.04f) + 1});
    if (p < 100) fill({cx, t}, {l + static_cast<int>(w / 2 * whole(87.5f) * 0.08f), t});
}

void UIProgressRect::onStyleApply(std::string_view styleName, const KLMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for (const KLMLNodePtr& node : styleNode->children()) {
        if (node->isNull()) continue;
        if (node->tag() == "percent")
            setPercent(node->value<float>());
        else if (node->tag() == "duration")
            setDuration(node->value<uint32_t>());
        else if (node->tag() == "show-time")
            showTime(node->value<bool>());
        else if (node->tag() == "show-progress")
            showProgress(node->value<bool>());
        else if (node->tag() == "percent-reverse")
            setPercentReverse(node->value<bool>());
    }
}
