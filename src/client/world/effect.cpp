/*
 * Plays an animation on a map tile, choosing pattern and frame at each draw, and has the effect
 * removed from the map when its time is up. setId() must come before setPosition(), which does
 * nothing while the id is 0. onAppear() works out the total duration, restarts m_animationTimer
 * and books the removal unless the effect is permanent; draw() reads the same timer to find the
 * frame. The session's animation feature decides whether the type's own phase durations or a fixed
 * tick length set the pace.
 */
#include "client/world/effect.h"

#include <algorithm>

#include "client/appearance/animationphases.h"
#include "client/appearance/thingtypemanager.h"
#include "client/client.h"
#include "client/game/game.h"       // the session's features
#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "client/map/map.h"         // a finished effect leaves the map
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/shadermanager.h"

namespace {

// The remainder in 0 ... count - 1, also for negative offsets.
int wrapped(int offset, int count)
{
    // The remainder takes the sign of the offset in C++, so -1 with a count of 4 gives -1 here and
    // 3 after the correction.
    const int remainder = offset % count;
    return remainder < 0 ? remainder + count : remainder;
}

} // namespace

Effect::Effect()
{
    m_animationTimer.restart(g_clock.millis());
}

ThingType* Effect::getThingType() const
{
    return g_things.getRawThingType(m_id, ThingCategoryEffect);
}

// An id of 65569 is treated as 33. Zero and ids beyond the table are ignored, leaving the previous
// id in place.
void Effect::setId(uint32_t id)
{
    // Thing-type ids are 16-bit: the table is asked about the low 16 bits, which are what is kept.
    const auto low = static_cast<uint16_t>(id);
    if (low == 0 || low >= g_things.getThingTypes(ThingCategoryEffect).size()) return;
    m_id = low;
}

// The position is stored even when the type has no patterns. The patterns set here come from the
// map position, so x = 5 with 4 patterns gives 1; draw() chooses its own through choosePattern().
void Effect::setPosition(const Position& position, uint8_t stackPos)
{
    if (m_id == 0) return;
    Thing::setPosition(position, stackPos);
    const ThingType* type = getThingType();
    const int px = type ? type->getNumPatternX() : 0;
    const int py = type ? type->getNumPatternY() : 0;
    if (px == 0 || py == 0) {
        g_logger.warning("Failed to send magic effect {}. No sprites declared.", m_id);
        return;
    }
    m_patternX = wrapped(position.x, px);
    m_patternY = wrapped(position.y, py);
}

uint16_t Effect::getTicksPerFrame() const
{
    const uint16_t ticks = g_gameConfig.getEffectTicksPerFrame();
    return m_id == SlowEffectId ? ticks * 4 : ticks;
}

// Computes how long the effect lasts and books its removal from the map.
void Effect::onAppear()
{
    const ThingType* type = getThingType();
    if (g_game.getFeature(Qel::GameAnimationPhases)) {
        const AnimationPhases* animator = type ? type->getIdleAnimator() : nullptr;
        if (!animator) return;
        int64_t total = 0;
        // Sums the longest time of each phase, so the removal allows for the slowest run: three
        // phases of up to 100 ms played twice last 600 ms.
        for (const auto& duration : animator->getDurations()) total += duration.maximum;
        total *= std::max<int>(1, animator->getLoopCount());
        // The duration field holds 16 bits: a longer total keeps its low ones.
        m_duration = static_cast<uint16_t>(total);
        if (animator->getCountedLoops() == 0 || animator->getCountedLoops() == -1) m_permanent = true;
    } else if (type) {
        m_duration = static_cast<uint16_t>(int64_t(getTicksPerFrame()) * type->getAnimationPhases());
    }

    // Restarted here because the constructor started it at creation, which may be earlier than the
    // arrival on the map.
    m_animationTimer.restart(g_clock.millis());
    if (m_permanent) return;
    // The event holds a shared pointer, so the effect still exists when it is removed.
    g_dispatcher.scheduleEventEx(
        "ScheduledEvent", [self = asEffect()] { g_map.removeThing(self); }, m_duration);
}

bool Effect::choosePattern(const ThingType& type, int& patternX, int& patternY) const
{
    const int px = type.getNumPatternX();
    const int py = type.getNumPatternY();
    // Zero counts are turned away before they are used as divisors below.
    if (px == 0 || py == 0) return false;
    const Position& centre = g_map.getCentralPosition();
    const int dx = m_position.x - centre.x;
    const int dy = m_position.y - centre.y;
    // With the feature, an effect one tile left of the camera centre gets pattern 3 of 4. Without
    // it x is mirrored: one tile right gives 4 - 1 - 1 = 2, and one tile left gives 0.
    if (g_game.getFeature(Qel::GameSignedEffectPatterns)) {
        patternX = wrapped(dx, px);
        patternY = wrapped(dy, py);
    } else {
        // Mirrored so that the pattern follows the screen, kept inside the pattern range.
        patternX = px - 1 - static_cast<int>(static_cast<uint32_t>(dx) % static_cast<uint32_t>(px));
        patternY = static_cast<int>(static_cast<uint32_t>(dy) % static_cast<uint32_t>(py));
    }
    return true;
}

void Effect::draw(const Point& dest, bool drawThings, LightView* lightView)
{
    if (!canDraw() || isOwnerHidden()) return;
    const int64_t now = g_clock.millis();
    // The delay counts from the last restart of the timer, and nothing is drawn before it has
    // passed.
    if (now - m_animationTimer.start < m_timeToStartDrawing) return;

    ThingType* type = getThingType();
    if (!type || type->isNull() || type->getAnimationPhases() == 0) return;

    int phase = 0;
    if (canAnimate()) {
        // With the feature the type's own animator plays the effect, without it a fixed pace does.
        const bool animated = g_game.getFeature(Qel::GameAnimationPhases);
        if (animated && !type->getIdleAnimator()) return;
        PhaseChoice choice;
        choice.animators = animated ? PhaseChoice::Animators::Idle : PhaseChoice::Animators::None;
        choice.fallback = PhaseChoice::Fallback::TimerOnce;
        choice.timer = &m_animationTimer;
        choice.ticks = getTicksPerFrame();
        phase = choosePhase(*type, choice, now);
    }

    int patternX = 0;
    int patternY = 0;
    if (!choosePattern(*type, patternX, patternY)) return;

    // A call without drawThings skips opacity and shader but still reaches the type's draw with
    // the light view.
    if (drawThings) {
        const float alpha = g_client.getEffectAlpha(m_source);
        // Fading applies to the map's draw pool, to known sources and to an alpha below 1.
        if (g_drawPool.getCurrentType() == DrawPoolType::Map && m_source < Client::EffectSourceCount && alpha < 1.0f)
            g_drawPool.setOpacity(alpha, true);
        if (m_shaderId != 0) g_drawPool.setShaderProgram(g_shaders.getShaderById(m_shaderId), true);
    }
    type->draw(dest, 0, patternX, patternY, 0, phase, Color::white, drawThings, lightView);
}
