/*
 * Moves a creature smoothly between tiles and computes the visual offsets around it: step timing,
 * walk frames, elevation, jumps and bouncing. onAppear() turns a move to a neighbouring tile into
 * walk(), which records the step and enters nextWalkUpdate(); that runs updateWalk() and books
 * itself again until a full sprite width is covered and terminateWalk() resets the state. Timing
 * rests on getStepDuration() and its cache, m_stepCache. The creature's position is already the
 * destination while it walks, so the offset starts one tile back and shrinks to zero.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "client/appearance/thingtype.h"
#include "client/game/game.h"       // the session's version, features, beat and targets
#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "client/map/map.h"         // steps move creatures between the map's tiles
#include "client/map/tile.h"        // things find their tile on the map
#include "client/world/creature.h"
#include "client/world/localplayer.h"
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/luaengine/luavaluecasts.h"

namespace {

constexpr uint16_t MissingGroundSpeed = 150;

bool isDiagonal(Qel::Direction direction)
{
    // Relies on the enum keeping the four diagonals next to each other, with NorthEast first and
    // NorthWest last.
    return direction >= Qel::NorthEast && direction <= Qel::NorthWest;
}

int64_t elapsedMillis(const AnimationTimer& timer)
{
    return g_clock.millis() - timer.start;
}

// Takes the handle by reference and clears it, so that a null handle means nothing is pending.
void cancelEvent(EventPtr& event)
{
    if (!event) return;
    event->cancel();
    event = nullptr;
}

} // namespace

// Gives the milliseconds one step takes, or 0 for a creature without speed. The ground is read at
// the last step's target, or at the neighbouring tile when a direction is passed. Whether the
// diagonal time applies is decided by the last step's direction.
uint16_t Creature::getStepDuration(bool ignoreDiagonal, Qel::Direction direction)
{
    if (m_speed == 0) return 0;

    Position target =
        direction == Qel::InvalidDirection ? m_lastStepToPosition : m_position.translatedToDirection(direction);
    // A default position means there is no step target, so the creature's own tile supplies the
    // ground.
    if (target == Position()) target = m_position;

    uint16_t groundSpeed = 0;
    if (const TilePtr& tile = g_map.getTile(target)) groundSpeed = tile->getGroundSpeed();
    if (groundSpeed == 0) groundSpeed = MissingGroundSpeed;

    // The three cached times are computed together and kept until the ground speed or m_speed
    // differs from the stored pair, because this method is called several times per walk update.
    if (groundSpeed != m_stepCache.groundSpeed || m_speed != m_stepCache.speed) {
        m_stepCache.groundSpeed = groundSpeed;
        m_stepCache.speed = m_speed;

        const SpeedFormula& law = speedFormula();
        const bool speedLaw = g_game.getFeature(Qel::GameNewSpeedLaw) && law.a != 0 && law.b != 0 && law.c != 0;
        const uint32_t speed = speedLaw ? m_stepSpeed : m_speed;
        // A step speed of 0 gives no duration: the step ends at once.
        uint32_t duration = speed == 0 ? 0 : uint32_t(groundSpeed) * 1000u / speed;

        const bool newFormula = g_gameConfig.isForcingNewWalkingFormula();
        const uint32_t beat = static_cast<uint32_t>(g_game.getServerBeat());
        // Rounds up to whole server beats. Ground speed 150 at speed 220 gives 150000 / 220 = 681
        // ms; with a beat of 50 that becomes 730 / 50 * 50 = 700. The test for a positive beat
        // also guards the division.
        if ((newFormula || g_game.getClientVersion() >= 860) && beat > 0)
            duration = (duration + beat - 1) / beat * beat;

        // The durations are 16-bit fields: a longer one keeps its low bits.
        m_stepCache.duration = static_cast<uint16_t>(duration);
        // The pause between walk updates is about the time per pixel, at most 16 ms. With 32-pixel
        // sprites, 320 ms gives 10, while 700 ms gives 21 and is cut to 16.
        m_stepCache.walkDuration =
            static_cast<uint16_t>(std::min<uint32_t>(duration / g_gameConfig.getSpriteSize(), 16));

        // Up to client version 810, unless the new formula is forced, a diagonal step takes twice
        // the straight time, so 681 ms becomes 1362. Otherwise the configuration supplies the
        // factor, one for players and one for other creatures.
        double factor = 2.0;
        if (g_game.getClientVersion() > 810 || newFormula)
            factor =
                isPlayer() ? g_gameConfig.getPlayerDiagonalWalkSpeed() : g_gameConfig.getCreatureDiagonalWalkSpeed();
        // The factor comes from the setup file: only a finite product converts, to its low 16 bits.
        const double diagonal = std::trunc(duration * factor);
        m_stepCache.diagonalDuration =
            std::isfinite(diagonal) ? static_cast<uint16_t>(static_cast<int32_t>(std::fmod(diagonal, 65536.0))) : 0;
    }

    uint64_t duration =
        ignoreDiagonal || !isDiagonal(m_lastStepDirection) ? m_stepCache.duration : m_stepCache.diagonalDuration;
    // The followed view scrolls a little behind the predicted steps.
    if (m_cameraFollowing && isLocalPlayer())
        duration += 10 * std::max<uint64_t>(1, static_cast<const LocalPlayer*>(this)->getPreWalkCount());
    // The camera delay added above is at least 10 ms, and 30 ms with three predicted steps. The
    // sum is cut back to 16 bits here.
    return static_cast<uint16_t>(duration);
}

// The fraction is not capped, so it passes 1 once the straight step time is over. A zero duration
// counts as finished, which also avoids dividing by zero.
float Creature::getStepProgress()
{
    const uint16_t duration = getStepDuration(true);
    if (duration == 0) return 1.0f;
    return static_cast<float>(elapsedMillis(m_walkTimer)) / static_cast<float>(duration);
}

// Uses the diagonal time where it applies, and turns negative once the step is overdue.
float Creature::getStepTicksLeft()
{
    return static_cast<float>(getStepDuration(false)) - static_cast<float>(elapsedMillis(m_walkTimer));
}

int64_t Creature::getWalkTicksElapsed() const
{
    return elapsedMillis(m_walkTimer);
}

// Starts a step. Direction, target and timer must be set before nextWalkUpdate(), because that
// call runs the first updateWalk() at once and reads them all.
void Creature::walk(const Position& oldPos, const Position& newPos)
{
    if (oldPos == newPos) return;

    m_lastStepDirection = getDirectionFromPos(oldPos, newPos);
    m_lastStepFromPosition = oldPos;
    m_lastStepToPosition = newPos;
    setDirection(m_lastStepDirection);

    m_walking = true;
    m_walkTimer.restart(g_clock.millis());
    // updateWalk() keeps the larger of the old and new pixel counts, so a leftover value would
    // start this step part of the way along.
    m_walkedPixels = 0;
    m_walkTurnDirection = Qel::InvalidDirection;

    // The end of the previous step may have booked a return to the standing frame. Cancelling it
    // lets the walk frames run on into this step.
    cancelEvent(m_walkFinishAnimEvent);
    nextWalkUpdate();
}

void Creature::stopWalk()
{
    if (m_walking) terminateWalk();
}

void Creature::cancelWalkUpdate()
{
    cancelEvent(m_walkUpdateEvent);
}

// Does one update and books the next. updateWalk() may finish the step through terminateWalk(),
// which clears m_walking, and then nothing more is booked.
void Creature::nextWalkUpdate()
{
    if (m_walkUpdateEvent) m_walkUpdateEvent->cancel();

    updateWalk();
    onWalkStepUpdate();
    if (!m_walking) return;

    // The captured pointer keeps the creature alive until the event has run.
    const auto self = asCreature();
    auto next = [self] {
        // Cleared first, so that nextWalkUpdate() does not try to cancel the event that is running
        // it.
        self->m_walkUpdateEvent = nullptr;
        self->nextWalkUpdate();
    };
    // While the camera follows, every logic frame moves the view for smooth scrolling.
    if (m_cameraFollowing)
        m_walkUpdateEvent = g_dispatcher.addEvent(std::move(next));
    else
        m_walkUpdateEvent = g_dispatcher.scheduleEvent(std::move(next), std::max<int32_t>(1, m_stepCache.walkDuration));
}

// Turns elapsed time into pixels: 350 of 700 ms on a 32-pixel sprite gives 16. The straight
// duration is used for diagonal steps too. The offset must be updated before the walking tile,
// because updateWalkingTile() reads m_walkOffset.
void Creature::updateWalk()
{
    const int spriteSize = g_gameConfig.getSpriteSize();
    const uint16_t duration = getStepDuration(true);

    // With a zero duration the whole tile is covered at once and the step ends in this same
    // update.
    int pixels = spriteSize;
    if (duration > 0) {
        const float elapsed = static_cast<float>(elapsedMillis(m_walkTimer));
        pixels = std::min(static_cast<int>(elapsed * static_cast<float>(spriteSize) / static_cast<float>(duration)),
                          spriteSize);
    }
    // A change of speed or ground during the step can lower the computed count; taking the maximum
    // keeps the creature from sliding back. The count is held in 8 bits, so the end test below
    // needs a sprite size of at most 255.
    m_walkedPixels = static_cast<uint8_t>(std::max<int>(m_walkedPixels, pixels));

    updateWalkAnimation();
    const bool moved = updateWalkOffset(m_walkedPixels);
    updateWalkingTile();

    if (m_cameraFollowing && moved) g_map.invalidateMapViews();
    if (m_walkedPixels == spriteSize) terminateWalk();
}

// Advances the walk frame for real steps and for static walking. Frame 0 is standing, and walking
// cycles from 1 to the phase count. A mount's type, if there is one, decides that count instead of
// the creature's own.
void Creature::updateWalkAnimation()
{
    if (m_outfit.category != ThingCategoryCreature) return;

    const ThingType* type = getMountType();
    if (!type) type = getThingType();
    if (!type) return;

    const bool animations = g_game.getFeature(Qel::GameAnimationPhases);
    int phases = type->getAnimationPhases();
    // A type with three phases then counts as two, so walking alternates frames 1 and 2 and frame
    // 0 stays for standing.
    if (!animations && phases > 2) --phases;
    if (phases == 0) return;

    // The offset is done but the server's step time is not: the creature stands.
    const uint16_t stepDuration = getStepDuration(false);
    // A diagonal step can get here: with a straight time of 681 ms and a diagonal time of 1362,
    // the pixels are complete about halfway through.
    if (elapsedMillis(m_walkTimer) < stepDuration && m_walkedPixels == g_gameConfig.getSpriteSize()) {
        m_walkAnimationPhase = 0;
        return;
    }

    // The frame interval spreads the phases over the step, within limits. With the feature, 8
    // phases over 300 ms give 5 steps of 60 ms; without it, 3 phases count as 2 and give 150 ms. A
    // static walk's duration replaces the step's.
    const bool smooth = animations && phases > 2;
    const int duration = m_staticWalkDuration != 0 ? m_staticWalkDuration : stepDuration;
    const int steps = smooth ? static_cast<int>(phases * 2.0 / 3.0) : phases;
    const int minInterval = smooth ? 30 : 20;
    const int maxInterval = phases > 2 ? 80 : 205;
    const int interval = std::clamp(duration / std::max(1, steps), minInterval, maxInterval);

    // This timer is separate from the step timer and walk() does not restart it, so the frame pace
    // carries over from one step to the next.
    if (elapsedMillis(m_walkAnimTimer) >= interval) {
        m_walkAnimationPhase = m_walkAnimationPhase >= phases ? 1 : m_walkAnimationPhase + 1;
        m_walkAnimTimer.restart(g_clock.millis());
    }
}

// Points the offset back towards the tile being left: going east with 8 of 32 pixels walked, x is
// -24. Returns whether it changed, so the caller can skip redrawing the view. It follows
// m_direction, which is why a turn waiting in m_walkTurnDirection is applied at the end of the
// step.
bool Creature::updateWalkOffset(uint8_t walkedPixels)
{
    const int spriteSize = g_gameConfig.getSpriteSize();
    const int towards = spriteSize - walkedPixels;
    Point offset;
    switch (m_direction) {
    case Qel::North:
        offset.y = towards;
        break;
    case Qel::South:
        offset.y = -towards;
        break;
    case Qel::East:
        offset.x = -towards;
        break;
    case Qel::West:
        offset.x = towards;
        break;
    case Qel::NorthEast:
        offset = {-towards, towards};
        break;
    case Qel::SouthEast:
        offset = {-towards, -towards};
        break;
    case Qel::SouthWest:
        offset = {towards, -towards};
        break;
    case Qel::NorthWest:
        offset = {towards, towards};
        break;
    default:
        break;
    }
    if (offset == m_walkOffset) return false;
    m_walkOffset = offset;
    return true;
}

// Registers the creature with the tile its image currently falls on, which can differ from the
// tile of its position. Going east with 32-pixel sprites and no displacement, the offset starts at
// -32, so px is 31 and the western tile is chosen; one pixel later px is 32 and it is the
// creature's own tile.
void Creature::updateWalkingTile()
{
    const int spriteSize = g_gameConfig.getSpriteSize();
    int dx = 0;
    int dy = 0;
    if (!g_game.getFeature(Qel::GameSignedDisplacement)) {
        dx = getDisplacementX();
        dy = getDisplacementY();
    }

    // The bottom-right pixel of the drawing area, counted from the tile north-west of the creature's.
    const int px = 2 * spriteSize - 1 + m_walkOffset.x - dx;
    const int py = 2 * spriteSize - 1 + m_walkOffset.y - dy;
    const auto cell = [spriteSize](int pixel) -> int {
        if (pixel >= 0 && pixel < spriteSize) return -1;
        if (pixel >= spriteSize && pixel < 2 * spriteSize) return 0;
        // Pixels outside the two tiles, on either side, give 1, which leaves the candidate empty
        // below. Going west starts there: 63 + 32 = 95.
        return 1;
    };

    TilePtr candidate;
    const int column = cell(px);
    const int row = cell(py);
    if (column <= 0 && row <= 0)
        candidate = g_map.getOrCreateTile(Position(m_position.x + column, m_position.y + row, m_position.z));

    // In the first half of these two diagonals the pixel rule is overridden: north-west keeps the
    // current walking tile or takes the destination, and south-east stays on the tile it came
    // from.
    if (m_walkedPixels < spriteSize / 2) {
        if (m_direction == Qel::NorthWest)
            candidate = m_walkingTile ? m_walkingTile : g_map.getTile(m_position);
        else if (m_direction == Qel::SouthEast)
            candidate = g_map.getOrCreateTile(Position(m_position.x - 1, m_position.y - 1, m_position.z));
    }

    if (candidate == m_walkingTile) return;

    const auto self = asCreature();
    // The old tile is left before the new one is joined, so the creature is not listed on both.
    // Its flags are recomputed from what remains, while joining just adds the creature's flags.
    if (m_walkingTile) {
        m_walkingTile->removeWalkingCreature(self);
        m_walkingTile->recomputeThingFlags();
    }
    if (candidate) {
        candidate->addWalkingCreature(self);
        candidate->addThingFlags(self);
        const Position& at = candidate->getPosition();
        if (m_cameraFollowing && at.x >= 0 && at.x <= 65534 && at.y >= 0 && at.y <= 65534 &&
            at.z <= g_gameConfig.getMapMaxZ())
            g_map.notifyTileUpdate(at);
    }
    m_walkingTile = candidate;
}

// Ends the step and clears its state. The pending update goes first, so it cannot run on the reset
// values; then a turn requested during the step takes effect.
void Creature::terminateWalk()
{
    cancelWalkUpdate();

    if (m_walkTurnDirection != Qel::InvalidDirection) {
        setDirection(m_walkTurnDirection);
        m_walkTurnDirection = Qel::InvalidDirection;
    }

    if (m_walkingTile) {
        m_walkingTile->removeWalkingCreature(asCreature());
        m_walkingTile->recomputeThingFlags();
        m_walkingTile = nullptr;
    }

    m_walkedPixels = 0;
    m_walkOffset = {};
    m_walking = false;

    // Phases run on when the next step starts within the beat.
    cancelEvent(m_walkFinishAnimEvent);
    const auto self = asCreature();
    m_walkFinishAnimEvent = g_dispatcher.scheduleEvent(
        [self] {
            self->m_walkAnimationPhase = 0;
            self->m_walkFinishAnimEvent = nullptr;
        },
        g_game.getServerBeat());
}

// Plays the walk frames on the spot until called with 0. It shares m_walkUpdateEvent with real
// steps, so any pending update is cancelled first.
void Creature::setStaticWalking(uint16_t duration)
{
    if (!canDraw()) return;

    cancelWalkUpdate();
    m_staticWalkDuration = duration;
    if (duration == 0) {
        m_walkAnimationPhase = 0;
        return;
    }

    const auto self = asCreature();
    // Checks for a new frame every 1 to 16 ms: with 32-pixel sprites, a duration of 160 gives 5.
    // updateWalkAnimation() itself decides when the frame changes.
    const int32_t period = std::max<int32_t>(1, std::min<int32_t>(duration / g_gameConfig.getSpriteSize(), 16));
    m_walkUpdateEvent = g_dispatcher.cycleEvent(
        [self] {
            self->updateWalkAnimation();
            // Only this event still holds the creature: nobody can see it walk.
            if (self.use_count() == 1 && self->m_walkUpdateEvent) self->cancelWalkUpdate();
        },
        period);
}

// Decides whether an arrival is a return after removal, an unchanged position, a step or a
// relocation, by comparing with the position saved in onDisappear(). Cancelling the pending
// disappearance comes first; otherwise it would mark the creature as removed after it has arrived.
void Creature::onAppear()
{
    cancelEvent(m_disappearEvent);

    if (m_cameraFollowing && m_position != m_oldPosition) g_map.invalidateMapViews();

    if (m_removed) {
        stopWalk();
        m_removed = false;
        callLuaField("onAppear");
        return;
    }
    if (m_position == m_oldPosition) return;

    const bool nextTile = m_oldPosition.z == m_position.z && std::abs(m_oldPosition.x - m_position.x) <= 1 &&
                          std::abs(m_oldPosition.y - m_position.y) <= 1;
    // The permission is used up by one step and has to be granted again for the next.
    if (nextTile && m_allowAppearWalk) {
        m_allowAppearWalk = false;
        walk(m_oldPosition, m_position);
        callLuaField("onWalk", m_oldPosition, m_position);
        return;
    }

    // Longer moves, floor changes and steps without permission are shown to scripts as leaving and
    // coming back.
    stopWalk();
    callLuaField("onDisappear");
    callLuaField("onAppear");
}

// Saves the position and defers the actual removal to an event. If onAppear() runs before it, the
// event is cancelled and the creature counts as moved rather than gone.
void Creature::onDisappear()
{
    if (m_disappearEvent) m_disappearEvent->cancel();

    m_oldPosition = m_position;
    const auto self = asCreature();
    m_disappearEvent = g_dispatcher.addEvent([self] {
        self->m_removed = true;
        self->stopWalk();
        self->callLuaField("onDisappear");
        // Comes after stopWalk() and the script call, so both still work with the last position.
        // The local player keeps its position.
        if (!self->isLocalPlayer()) self->setPosition(Position());
        self->m_oldPosition = Position();
        self->m_disappearEvent = nullptr;

        if (g_game.getAttackingCreature() == self)
            g_game.cancelAttack();
        else if (g_game.getFollowingCreature() == self)
            g_game.cancelFollow();
    });
}

// While walking with the blend feature, moves linearly between the elevations of the two tiles:
// from 0 to 8 after 350 of 700 ms gives 4. If a tile is absent or both are equal, the walking
// tile's value is used.
int Creature::getDrawElevation()
{
    if (!m_walkingTile) {
        const TilePtr& tile = g_map.getTile(m_position);
        return tile ? tile->getDrawElevation() : 0;
    }

    if (g_game.getFeature(Qel::GameWalkElevationBlend)) {
        const TilePtr& from = g_map.getTile(m_lastStepFromPosition);
        const TilePtr& to = g_map.getTile(m_lastStepToPosition);
        if (from && to && from->getDrawElevation() != to->getDrawElevation()) {
            const int a = from->getDrawElevation();
            const int b = to->getDrawElevation();
            const uint16_t duration = getStepDuration(false);
            float f = duration == 0 ? 1.0f : static_cast<float>(elapsedMillis(m_walkTimer)) / duration;
            // Elapsed time can exceed the duration; the limit keeps the result between the two
            // elevations.
            f = std::clamp(f, 0.0f, 1.0f);
            return static_cast<int>(a + (b - a) * f);
        }
    }
    return m_walkingTile->getDrawElevation();
}

void Creature::jump(int height, int duration)
{
    // A running jump finishes first; its offset is still zero at its first millisecond.
    if (m_jumpDuration > 0 && static_cast<float>(g_clock.millis() - m_jumpTimer.start) < m_jumpDuration) return;
    // Nothing to animate, and a zero duration would divide by zero.
    if (height <= 0 || duration <= 0) return;

    m_jumpTimer.restart(g_clock.millis());
    m_jumpHeight = static_cast<float>(height);
    m_jumpDuration = static_cast<float>(duration);
    updateJump();
}

// Sets the jump offset for the current time and books the next update, until the duration is over
// and the offset returns to zero.
void Creature::updateJump()
{
    const int64_t now = g_clock.millis();
    const int64_t t = now - m_jumpTimer.start;
    if (static_cast<float>(t) >= m_jumpDuration) {
        m_jumpOffset = PointF(0, 0);
        return;
    }

    // A parabola that is zero at both ends and reaches the jump height halfway. For height 36 and
    // 400 ms, a is -0.0009 and b is 0.36, so t = 100 gives 27 and t = 200 gives 36.
    const float a = -4.0f * m_jumpHeight / (m_jumpDuration * m_jumpDuration);
    const float b = 4.0f * m_jumpHeight / m_jumpDuration;
    const double height = (double(a) * double(t) + double(b)) * double(t);
    m_jumpOffset = PointF(static_cast<float>(height), static_cast<float>(height));
    if (m_cameraFollowing) g_map.invalidateMapViews();

    // The next time the rounded height reaches another whole pixel, on either side of the top.
    const auto rounded = static_cast<int>(std::round(height));
    const auto half = static_cast<int64_t>(m_jumpDuration * 0.5);
    int side = t < half ? 1 : (t > half ? -1 : 0);
    int64_t next = t;
    for (int i = 1; i <= 2; ++i) {
        // Solves the parabola for a height one pixel on, then two if rounding lands on the current
        // millisecond. In the example above, the first pixel from t = 0 is due at 2.8, rounded to
        // 3 ms. Heights above the top would give a negative root, so it is held at 0, which leads
        // to the midpoint.
        const double root = std::sqrt(std::max(0.0, 4.0 * a * (rounded + side * i) + double(b) * b));
        next = static_cast<int64_t>(std::round(0.5 / a * (side * root - b)));
        if (next < half)
            side = 1;
        else if (next > half)
            side = -1;
        if (next != t) break;
    }

    const auto self = asCreature();
    const auto delay = static_cast<int32_t>(std::max<int64_t>(0, m_jumpTimer.start + next - now));
    g_dispatcher.scheduleEvent([self] { self->updateJump(); }, delay);
}

void Creature::setBounce(uint8_t minHeight, uint8_t height, uint16_t speed)
{
    m_bounce.minHeight = minHeight;
    m_bounce.height = height;
    m_bounce.speed = speed;
    m_bounce.timer.restart(g_clock.millis());
}

// A triangular wave between minHeight and minHeight + height, suspended while a jump offset is
// set. A larger speed value makes it slower. With height 10, minHeight 2, speed 50 and scale 1, 5
// ms are 10 steps and give 12, and 7 ms are 14 steps and give 8.
int Creature::getBounceOffset(float scale) const
{
    if (!m_jumpOffset.isNull() || m_bounce.height == 0 || m_bounce.speed == 0) return 0;
    const float minHeight = m_bounce.minHeight * scale;
    const float height = m_bounce.height * scale;
    const auto period = static_cast<int64_t>(2 * height);
    // A period that truncates to nothing has no wave to follow.
    if (period == 0) return 0;
    const auto steps = static_cast<int64_t>(elapsedMillis(m_bounce.timer) * (100.0f / m_bounce.speed));
    return static_cast<int>(height - std::abs(height - static_cast<float>(steps % period)) + minHeight);
}
