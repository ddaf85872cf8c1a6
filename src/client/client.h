#pragma once

#include <array>
#include <cstdint>

// The game layer's own settings that scripts change: the transparency of magic effects by
// who caused them, and of missiles.
class Client
{
public:
    static constexpr uint8_t EffectSourceCount = 5;

    // Kinds 0 to 4; another kind draws opaque.
    float getEffectAlpha(uint8_t source) const { return source < EffectSourceCount ? m_effectAlpha[source] : 1.0f; }
    void setEffectAlpha(float alpha) { setOwnSpellEffectAlpha(alpha); }
    void setOwnSpellEffectAlpha(float alpha) { m_effectAlpha[1] = alpha; }
    void setOtherPlayerSpellEffectAlpha(float alpha) { m_effectAlpha[2] = alpha; }
    void setCreatureSpellEffectAlpha(float alpha) { m_effectAlpha[3] = alpha; }
    void setBossAreaCreatureEffectAlpha(float alpha) { m_effectAlpha[4] = alpha; }
    float getMissileAlpha() const { return m_missileAlpha; }
    void setMissileAlpha(float alpha) { m_missileAlpha = alpha; }

private:
    std::array<float, EffectSourceCount> m_effectAlpha{1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float m_missileAlpha{1.0f};
};

extern Client g_client;
