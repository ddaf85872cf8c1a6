#pragma once

#include <cstdint>

#include "client/world/thing.h"
#include "framework/graphics/animationtimer.h"

// A short animation on a tile. It removes itself from the map when its animation is over,
// unless it is permanent.
class Effect : public Thing
{
public:
    static constexpr uint16_t SlowEffectId = 33;

    Effect();

    static EffectPtr create() { return std::make_shared<Effect>(); }

    // Accepted for 0 < id < the number of effect types; otherwise the id stays.
    void setId(uint32_t id) override;
    // Chooses the pattern from the position; an id of 0 leaves the position unset.
    void setPosition(const Position& position, uint8_t stackPos = 0) override;
    bool isEffect() const override { return true; }
    ThingType* getThingType() const override;
    void onAppear() override;
    void draw(const Point& dest, bool drawThings = true, LightView* lightView = nullptr) override;

    void setPermanent(bool permanent) { m_permanent = permanent; }
    bool isPermanent() const { return m_permanent; }
    // Milliseconds after the effect appeared before it is drawn (set behind other effects).
    void setTimeToStartDrawing(uint16_t delay) { m_timeToStartDrawing = delay; }
    uint16_t getTimeToStartDrawing() const { return m_timeToStartDrawing; }
    // The map's names for the same delay.
    void setDelay(uint16_t delay) { m_timeToStartDrawing = delay; }
    uint16_t getDelay() const { return m_timeToStartDrawing; }
    // When the animation last started, clock milliseconds.
    int64_t getStartTime() const { return m_animationTimer.start; }
    void setSource(uint8_t source) { m_source = source; }
    uint8_t getSource() const { return m_source; }
    uint16_t getDuration() const { return m_duration; }

private:
    EffectPtr asEffect() { return std::static_pointer_cast<Effect>(shared_from_this()); }
    uint16_t getTicksPerFrame() const;
    // The pattern for the effect's offset from the camera; false when the type has none.
    bool choosePattern(const ThingType& type, int& patternX, int& patternY) const;

    AnimationTimer m_animationTimer;
    uint16_t m_duration{0};
    uint16_t m_timeToStartDrawing{0};
    uint8_t m_source{0};
    bool m_permanent{false};
};
