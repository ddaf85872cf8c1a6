/*
 * Draws a picture, from a thing type or an image, together with a tree of child effects. Each node
 * goes through drawOne, which picks the phase, counts finished loops, sets pool state for shader,
 * opacity and scale, and hands over picture and light. draw and drawLight walk the tree with an
 * explicit stack, which relies on attachEffect keeping it free of cycles. The frame, loop count
 * and last phase are stepped while drawing, so that happens under m_animationLock. clone gives an
 * owner its own timers and frame but shares the children.
 */
#include "client/appearance/attachedeffect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "client/appearance/animationphases.h"
#include "client/appearance/attachedeffectmanager.h"
#include "client/appearance/thingtypemanager.h"
#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "client/map/lightview.h"   // drawing hands its lights to the light view
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/core/position.h"
#include "framework/graphics/animatedtexture.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/shadermanager.h"
#include "framework/graphics/texturemanager.h"

// With min 10, max 50, speed 1000 and scale 1, 300 ms are 30 steps and give 50 - 20 + 10 = 40; the
// peak of 60 comes at 500 ms, and at 1000 ms the wave is back at 10.
int AttachedEffect::Wave::value(int64_t now, float scale) const
{
    if (!isActive(scale)) return 0;
    const float a = max * scale;
    const float b = min * scale;
    const auto t = static_cast<int64_t>((now - timer.start) * (100.0f / speed));
    const auto period = static_cast<int64_t>(2 * a);
    return static_cast<int>(a - std::abs(a - static_cast<float>(t % period)) + b);
}

bool AttachedEffect::Wave::isActive(float scale) const
{
    // The last test computes the same period as value, whose remainder would otherwise divide by
    // zero: a max of 1 at scale 0.4 gives 0.8, which truncates to 0.
    return max > 0 && speed > 0 && static_cast<int64_t>(2 * max * scale) > 0;
}

AttachedEffect::AttachedEffect()
{
    m_animationTimer.restart(g_clock.millis());
}

AttachedEffect::~AttachedEffect()
{
    // A chain of effects each holding the next would release itself one destructor inside the
    // other, as deep as the chain: children whose last owner is this tree are taken apart here.
    std::vector<AttachedEffectPtr> pending = std::move(m_children);
    while (!pending.empty()) {
        AttachedEffectPtr effect = std::move(pending.back());
        pending.pop_back();
        // A count of 1 means this loop holds the last reference. Its children move to the list
        // first, so its destructor finds none and does not nest. An effect still held elsewhere
        // keeps its children and merely loses one reference.
        if (effect && effect.use_count() == 1) {
            for (AttachedEffectPtr& child : effect->m_children) pending.push_back(std::move(child));
            effect->m_children.clear();
        }
    }
}

AttachedEffectPtr AttachedEffect::create(uint16_t thingId, ThingCategory category)
{
    return g_attachedEffects.getInstance(thingId, category);
}

uint8_t AttachedEffect::toPercent(float value)
{
    // The percent keeps the low 8 bits of its whole part: 3 stores 300 - 256 = 44. Reduced
    // before the conversion, which a value beyond int's range or not a number would make undefined.
    const float whole = std::fmod(std::trunc(value * 100.0f), 256.0f);
    // Infinity ends up here as well, since fmod turns it into not a number.
    if (!std::isfinite(whole)) return 0;
    // The mask wraps negative values: -0.5 becomes -50 and is stored as 206.
    return static_cast<uint8_t>(static_cast<int>(whole) & 0xFF);
}

// Restarting the timer begins the wave at its lowest point, whatever it showed before.
void AttachedEffect::startWave(Wave& wave, uint8_t min, uint8_t max, uint16_t speed)
{
    wave.min = min;
    wave.max = max;
    wave.speed = speed;
    wave.timer.restart(g_clock.millis());
}

// The member-wise copy also takes over the loop count, the last phase and the settings; only what
// is reset below starts fresh.
AttachedEffectPtr AttachedEffect::clone() const
{
    const int64_t now = g_clock.millis();
    AttachedEffectPtr copy(new AttachedEffect(*this));
    copy->m_frame = 0;
    // Drawing dereferences children without a check, so empty entries must not reach a copy.
    std::erase(copy->m_children, nullptr);
    copy->m_animationTimer.restart(now);
    for (Wave* wave : {&copy->m_bounce, &copy->m_pulse, &copy->m_fade}) wave->timer.restart(now);
    if (!copy->m_imagePath.empty()) {
        copy->m_texture = g_textures.getTexture(copy->m_imagePath, copy->m_smooth);
        if (copy->m_texture && copy->m_texture->isAnimatedTexture())
            std::static_pointer_cast<AnimatedTexture>(copy->m_texture)->restart();
    }
    return copy;
}

// Locked because drawing counts the loops down, possibly in another pass at the same time.
int8_t AttachedEffect::getLoop() const
{
    std::lock_guard lock(m_animationLock.mutex);
    return m_loop;
}

void AttachedEffect::setLoop(int8_t loop)
{
    std::lock_guard lock(m_animationLock.mutex);
    m_loop = loop;
}

// Overwrites all eight directions, as setOffset does for x and y, so call these before the setters
// for a single direction.
void AttachedEffect::setOnTop(bool onTop)
{
    for (DirectionOffset& offset : m_offsets) offset.onTop = onTop;
}

void AttachedEffect::setOffset(int16_t x, int16_t y)
{
    for (DirectionOffset& offset : m_offsets) {
        offset.x = x;
        offset.y = y;
    }
}

void AttachedEffect::setOnTopByDir(uint8_t direction, bool onTop)
{
    if (direction <= MaxDirection) m_offsets[direction].onTop = onTop;
}

// Replaces the whole entry, so an onTop set earlier for this direction is lost unless passed
// again.
void AttachedEffect::setDirOffset(uint8_t direction, int8_t x, int8_t y, bool onTop)
{
    if (direction <= MaxDirection) m_offsets[direction] = {onTop, x, y};
}

void AttachedEffect::setShader(const std::string& name)
{
    m_shader = g_shaders.getShader(name);
}

void AttachedEffect::attachEffect(const AttachedEffectPtr& effect)
{
    if (!effect) {
        g_logger.warning("AttachedEffect::attachEffect: the child is not an attached effect; nothing attached.");
        return;
    }
    // The walk starts at the child itself, so this one test also catches attaching an effect to
    // itself.
    if (effect->contains(this)) {
        g_logger.warning("AttachedEffect::attachEffect: the child is this effect or contains it; nothing attached.");
        return;
    }
    // Duplicates are accepted: a child attached twice is visited twice when drawing.
    m_children.push_back(effect);
}

bool AttachedEffect::contains(const AttachedEffect* effect) const
{
    // Children are never cycles (attachEffect refuses them), so the walk ends; the visited list
    // keeps a child shared by many parents from being walked once per path.
    std::vector<const AttachedEffect*> pending{this};
    std::unordered_set<const AttachedEffect*> visited;
    while (!pending.empty()) {
        const AttachedEffect* current = pending.back();
        pending.pop_back();
        if (current == effect) return true;
        // Without this, twenty levels that each attach the next one twice would take about a
        // million visits (2 to the 20th).
        if (!visited.insert(current).second) continue;
        for (const AttachedEffectPtr& child : current->m_children) pending.push_back(child.get());
    }
    return false;
}

// Stores the way in unscaled pixels: two tiles to the right at a sprite size of 32 is 64. The
// timer restarts because drawOne measures the travel from its start; z plays no part.
void AttachedEffect::move(const Position& from, const Position& to)
{
    const float S = g_gameConfig.getSpriteSize();
    m_moveOffset = Point(static_cast<int>((to.x - from.x) * S), static_cast<int>((to.y - from.y) * S));
    m_animationTimer.restart(g_clock.millis());
}

ThingType* AttachedEffect::thingType() const
{
    // A reload may have shortened the tables since the template was checked.
    if (m_thingId == 0 || m_thingCategory >= ThingLastCategory) return nullptr;
    const auto& types = g_things.getThingTypes(static_cast<ThingCategory>(m_thingCategory));
    // The pointer is borrowed from the table, so it is looked up afresh for each use and not
    // stored.
    return m_thingId < types.size() ? types[m_thingId].get() : nullptr;
}

// Takes the lock because finding the phase can move the frame or restart the timer. Loops are not
// counted here.
int AttachedEffect::getCurrentAnimationPhase()
{
    std::lock_guard lock(m_animationLock.mutex);
    return currentPhase(g_clock.millis());
}

// The caller must hold m_animationLock. An image takes precedence over the thing type.
int AttachedEffect::currentPhase(int64_t now)
{
    if (m_texture) {
        if (!m_texture->isAnimatedTexture()) return static_cast<int>(m_frame);
        // Called for its update of m_frame; the texture it returns is fetched again in drawImage.
        std::static_pointer_cast<AnimatedTexture>(m_texture)->get(m_frame, m_animationTimer);
        return static_cast<int>(m_frame);
    }
    const ThingType* type = thingType();
    if (!type || type->isNull()) return 0;

    PhaseChoice choice;
    choice.animators = PhaseChoice::Animators::IdleOrMoving;
    // Passing its own timer keeps this effect out of step with others of the same type; a speed of
    // 0 holds phase 0.
    choice.timer = &m_animationTimer;
    choice.speed = m_speed * 0.01f;
    if (m_thingCategory == ThingCategoryEffect) {
        choice.fallback = PhaseChoice::Fallback::TimerLoop;
        choice.ticks = g_gameConfig.getEffectTicksPerFrame();
    } else if (m_thingCategory == ThingCategoryCreature && type->isAnimateAlways()) {
        choice.fallback = PhaseChoice::Fallback::ClockSecond;
    }
    return choosePhase(*type, choice, now);
}

// Counts a loop at each return to phase 0. With m_loop 2 and phases 0, 1, 2, the first return
// leaves 1 and draws; the second leaves 0 and answers false. The opening phase 0 is not counted,
// as m_lastPhase starts at 0, and a second pass in the same phase changes nothing.
bool AttachedEffect::countLoop(int phase)
{
    if (m_loop < 0 || phase == m_lastPhase) return true;
    m_lastPhase = static_cast<uint8_t>(phase);
    if (phase != 0) return true;
    --m_loop;
    return m_loop != 0;
}

void AttachedEffect::draw(const Point& dest, bool onTop, LightView* lightView, bool drawThings)
{
    // Depth first, children after their parent, on a stack of its own: a chain may be deeper
    // than the thread's stack.
    if (!drawOne(dest, onTop, lightView, drawThings)) return;
    std::vector<AttachedEffect*> pending;
    pushChildren(pending);
    while (!pending.empty()) {
        AttachedEffect* effect = pending.back();
        pending.pop_back();
        // Passing true matches the caller's drawThings: drawOne answers false whenever that is
        // false, so the walk gets here only when it is true. A node that is not drawn takes its
        // whole subtree with it.
        if (effect->drawOne(dest, onTop, lightView, true)) effect->pushChildren(pending);
    }
}

// Pushed in reverse so that the first child is popped first: A, B, C go in as C, B, A, and A's own
// children come before B. The raw pointers hold only while the tree stays unchanged.
void AttachedEffect::pushChildren(std::vector<AttachedEffect*>& pending) const
{
    for (auto child = m_children.rbegin(); child != m_children.rend(); ++child) pending.push_back(child->get());
}

bool AttachedEffect::drawOne(const Point& dest, bool onTop, LightView* lightView, bool drawThings)
{
    if (m_transform) return false;

    ThingType* type = thingType();
    // An effect with neither image nor thing type still lets its children draw.
    if (!m_texture && !type) return drawThings;

    DrawPool* pool = g_drawPool.getCurrentPool();
    // Tested before the phase is stepped, so the pass that doesn't draw this effect can't use up a
    // loop.
    if (m_offsets[m_direction].onTop != onTop) return false;
    if (pool && pool->getType() == DrawPoolType::ForegroundUI && !m_canDrawOnUI) return false;

    const int64_t now = g_clock.millis();
    int phase = 0;
    {
        // Phase and loop count go under one lock; otherwise two passes could both count the same
        // return to phase 0.
        std::lock_guard lock(m_animationLock.mutex);
        phase = currentPhase(now);
        if (!countLoop(phase)) return false;
    }
    if (!m_texture && (type->isNull() || type->getAnimationPhases() == 0)) return false;

    const float poolScale = pool ? pool->getScaleFactor() : 1.0f;
    // Decided at the original scale and remembered, because the pulse changes the pool's scale and
    // the cleanup below must undo exactly what was set.
    const bool pulsing = drawThings && pool && m_pulse.isActive(poolScale);
    const bool fading = drawThings && pool && m_fade.isActive(poolScale);
    if (drawThings && pool) {
        if (m_shader) g_drawPool.setShaderProgram(m_shader, true);
        if (m_opacity < 100) g_drawPool.setOpacity(m_opacity * 0.01f, true);
        if (pulsing) pool->setScaleFactor(m_pulse.value(now, poolScale) * 0.01f + poolScale);
        // A fade of 60 is opacity 0.6. The clamp is needed as min and max add up: 50 and 100 peak
        // at 1.5.
        if (fading) g_drawPool.setOpacity(std::clamp(m_fade.value(now, poolScale) * 0.01f, 0.0f, 1.0f));
    }

    // Read again after the pulse, so offsets, travel and image size grow along with it.
    const float scale = pool ? pool->getScaleFactor() : 1.0f;
    const DirectionOffset& offset = m_offsets[m_direction];
    Point p(dest.x - static_cast<int>(offset.x * scale), dest.y - static_cast<int>(offset.y * scale));
    if (!m_moveOffset.isNull()) {
        // At 250 of 1000 ms a 64 pixel way has covered 16, or 32 at scale 2. The minimum of 1
        // keeps the effect at its goal afterwards; a duration of 0 puts it there at once and
        // avoids the division.
        const float f =
            m_duration == 0 ? 1.0f : std::min(static_cast<float>(now - m_animationTimer.start) / m_duration, 1.0f);
        p.x += static_cast<int>(static_cast<int>(m_moveOffset.x * f) * scale);
        p.y += static_cast<int>(static_cast<int>(m_moveOffset.y * f) * scale);
    }
    if (m_bounce.isActive(scale)) {
        const int lift = m_bounce.value(now, scale);
        p.x -= lift;
        p.y -= lift;
    }
    // The light stays at dest, unaffected by offset, travel and bounce, and is added even when
    // nothing is drawn.
    if (lightView && m_light.intensity > 0) lightView->addLightSource(dest, m_light);

    const bool onMap = pool && pool->getType() == DrawPoolType::Map;
    const DrawOrder previousOrder = onMap ? pool->getDrawOrder() : DrawOrder::First;
    // The stored order can be any byte, so it is capped at the last one the pool has. The previous
    // order is put back after drawing, for whatever the owner draws next.
    if (onMap) pool->setDrawOrder(static_cast<DrawOrder>(std::min<uint8_t>(m_drawOrder, DrawPool::DrawOrders - 1)));
    if (m_texture) {
        if (drawThings) drawImage(p, scale);
    } else {
        type->draw(p, 0, m_direction, 0, 0, phase, Color::white, drawThings, lightView);
    }
    if (onMap) pool->setDrawOrder(previousOrder);

    if (drawThings) {
        if (pulsing) pool->setScaleFactor(poolScale);
        if (fading) g_drawPool.setOpacity(1.0f);
    }
    return drawThings;
}

void AttachedEffect::drawImage(const Point& p, float scale)
{
    TexturePtr texture = m_texture;
    if (texture->isAnimatedTexture()) {
        std::lock_guard lock(m_animationLock.mutex);
        // The lock covers only the frame lookup; the local pointer keeps the chosen texture alive
        // for the draw call.
        texture = std::static_pointer_cast<AnimatedTexture>(m_texture)->get(m_frame, m_animationTimer);
    }
    if (!texture) return;
    // A size of (-1, -1) stands for the texture's own: 64 x 32 at scale 1.5 is drawn as 96 x 48.
    const Size own = m_size == Size(-1, -1) ? texture->getSize() : m_size;
    const Size size(static_cast<int>(own.width() * scale), static_cast<int>(own.height() * scale));
    g_drawPool.addTexturedRect(Rect(p, size), texture, Rect(Point(0, 0), texture->getSize()));
}

void AttachedEffect::drawLight(const Point& dest, LightView* lightView)
{
    if (!lightView) return;
    std::vector<AttachedEffect*> pending{this};
    while (!pending.empty()) {
        AttachedEffect* effect = pending.back();
        pending.pop_back();
        // Passing the effect's own onTop makes the pass test succeed in either case. The result is
        // ignored, since it is false without drawThings, and the children's lights are wanted
        // regardless.
        effect->drawOne(dest, effect->m_offsets[effect->m_direction].onTop, lightView, false);
        effect->pushChildren(pending);
    }
}
