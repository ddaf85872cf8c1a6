/*
 * Moves one particle through its life in fixed steps. update() first decides whether the life is
 * over, then derives colour and size from the age and integrates the motion, and only then adds
 * the step to the age, so that all three see the same age. The colour index only moves forward, so
 * a particle cannot be rewound.
 */
#include "particle.h"

#include <algorithm>
#include <cmath>

#include "framework/graphics/animatedtexture.h"
#include "framework/graphics/particles/particletype.h"
#include "framework/stdext/random.h"

float particles::randomBetween(float a, float b)
{
    const float low = std::min(a, b);
    const float high = std::max(a, b);
    // Dropping the low 8 bits leaves an integer a float holds exactly. For bounds 10 and 2, a draw
    // of 2^31 becomes 2^23, half of the range, and gives 2 + 4 = 6.
    const uint32_t draw = stdext::random_generator()();
    return low + static_cast<float>(draw >> 8) * (high - low) * 5.9604645e-08f; // 2^-24
}

Particle::Particle(ParticleTypePtr type, const PointF& position, const PointF& velocity, const PointF& acceleration,
                   const Size& startSize, const Size& finalSize, float duration)
    : m_type(std::move(type)), m_position(position), m_velocity(velocity), m_acceleration(acceleration),
      m_startSize(startSize), m_finalSize(finalSize), m_duration(duration)
{
}

void Particle::update()
{
    // Tested before anything else, so a zero duration ends here and never reaches the divisions by
    // it below. A negative duration never ends. With 0.05 s the particle moves in four updates and
    // finishes in the fifth, at age 0.0664.
    if (m_duration >= 0 && m_elapsedTime >= m_duration) {
        m_finished = true;
        return;
    }
    // Its lock serialises this with the main loop's step of the same texture.
    if (m_type->animatedTexture) m_type->animatedTexture->update();

    updateColor();
    updateSize();
    // Comes after updateSize(), because the rectangle is centred using the new size.
    updatePosition();
    m_elapsedTime += particles::Step;
}

void Particle::updateColor()
{
    const std::vector<Color>& colors = m_type->colors;
    const std::vector<float>& stops = m_type->colorsStops;
    if (colors.size() - m_colorIndex <= 1) {
        m_color = colors[m_colorIndex];
        return;
    }

    const float t = m_elapsedTime / m_duration;
    const float from = stops[m_colorIndex];
    const float to = stops[m_colorIndex + 1];
    // Passing a stop leaves the colour of the previous step in place, and at most one stop is
    // passed per update.
    if (t >= to) {
        // The next update starts from the next stop.
        ++m_colorIndex;
        return;
    }
    const Color& a = colors[m_colorIndex];
    const Color& b = colors[m_colorIndex + 1];
    // Equal stops would divide by zero: the later colour holds. Before the first stop the
    // first colour holds, so no channel leaves 0..1.
    const float f = to == from ? 1.0f : std::clamp((t - from) / (to - from), 0.0f, 1.0f);
    // Halfway between a channel of 1 and one of 0 this gives 127.5, truncated to 127.
    const auto mix = [f](float x, float y) { return static_cast<int>(((1 - f) * x + f * y) * 255); };
    m_color = Color(mix(a.rF(), b.rF()), mix(a.gF(), b.gF()), mix(a.bF(), b.bF()), mix(a.aF(), b.aF()));
}

void Particle::updateSize()
{
    // The change per second is truncated to whole pixels before it is scaled by the age.
    const auto grow = [this](int start, int final) {
        // From 10 to 25 pixels in 2 s is 7.5, cut to 7 per second, so the last step before the end
        // gives 23, not 25. A change of less than one pixel per second does nothing.
        const int perSecond = static_cast<int>(static_cast<float>(final - start) / m_duration);
        return start + static_cast<int>(static_cast<float>(perSecond) * m_elapsedTime);
    };
    m_size.resize(grow(m_startSize.width(), m_finalSize.width()), grow(m_startSize.height(), m_finalSize.height()));
}

void Particle::updatePosition()
{
    const float ignoreAfter = m_type->ignorePhysicsAfter;
    if (ignoreAfter < 0 || m_elapsedTime < ignoreAfter) {
        // The position moves by the old velocity before the acceleration changes it. Once the
        // physics are ignored both stay frozen, while colour and size go on.
        m_position.x += m_velocity.x * particles::Step;
        m_position.y -= m_velocity.y * particles::Step;
        m_velocity.x += m_acceleration.x * particles::Step;
        m_velocity.y += m_acceleration.y * particles::Step;
    }
    const int width = m_size.width();
    const int height = m_size.height();
    m_rect =
        Rect(static_cast<int>(m_position.x) - width / 2, static_cast<int>(m_position.y) - height / 2, width, height);
}
