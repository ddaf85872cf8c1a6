#pragma once

#include <cstdint>

#include "client/thing.h"

// A short animation on a tile. The map keeps it in the tile's effect list; it
// removes itself from the map once its duration has passed.
class Effect : public Thing
{
public:
    Effect();

    bool isEffect() const override { return true; }
    void setId(uint32_t id) override { m_id = static_cast<uint16_t>(id); }
    ThingType* getThingType() const override;
    void onAppear() override;

    // When the animation timer last started, clock milliseconds.
    int64_t getStartTime() const { return m_startTime; }
    uint16_t getDuration() const { return m_duration; }
    // Milliseconds after the start before the effect is drawn.
    uint16_t getDelay() const { return m_delay; }
    void setDelay(uint16_t delay) { m_delay = delay; }
    bool isPermanent() const { return m_permanent; }
    void setPermanent(bool permanent) { m_permanent = permanent; }

protected:
    int64_t m_startTime;
    uint16_t m_duration{0};
    uint16_t m_delay{0};
    bool m_permanent{false};
};

// A projectile in flight; the map keeps it in its floor's missile list.
class Missile : public Thing
{
public:
    bool isMissile() const override { return true; }
    void setId(uint32_t id) override { m_id = static_cast<uint16_t>(id); }
    ThingType* getThingType() const override;
};
