#pragma once

#include <cstdint>
#include <memory>

#include "framework/ui/uiwidget.h"

class ScheduledEvent;

// A clockwise clock wipe over the padded rectangle, which can count itself down over a duration,
// writing the remaining time as its text.
class UIProgressRect : public UIWidget
{
public:
    static std::shared_ptr<UIProgressRect> create() { return std::make_shared<UIProgressRect>(); }
    ~UIProgressRect() override;

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const KLMLNodePtr& styleNode) override;

    void setPercent(float percent);
    float getPercent() const { return m_percent; }
    void setDuration(uint32_t duration) { m_duration = duration; }
    uint32_t getDuration() const { return m_duration; }
    void setPercentReverse(bool reverse);
    bool isPercentReverse() const { return m_percentReverse; }
    void showProgress(bool show);
    void showTime(bool show);

    void start();
    void stop();
    uint32_t getTimeElapsed() const;
    bool isRunning() const { return m_running; }

    // The text of a remaining time in milliseconds: empty at 0.
    static std::string timeText(uint32_t remaining);

private:
    void updateStep();
    void writeTime(uint32_t remaining);
    void drawWipe(const Rect& content);

    float m_percent{0};
    std::shared_ptr<ScheduledEvent> m_updateEvent;
    // Counts the starts, so that an update knows whether its countdown is still the current one.
    uint32_t m_run{0};
    uint32_t m_duration{0};
    uint32_t m_elapsed{0};
    int64_t m_startTime{0};
    bool m_showTime{true};
    bool m_showProgress{true};
    bool m_running{false};
    bool m_percentReverse{false};
};
