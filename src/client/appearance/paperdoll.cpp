/*
 * Draws an extra sprite layer over or under a creature and keeps its offsets per direction. draw()
 * picks the offset entry by mount state and direction, and returns unless the entry's onTop
 * matches the pass asked for, so an owner has to ask for both passes to cover either setting. The
 * pool's scale factor and its outfit-colour flag are shared with whatever is drawn next, so both
 * are put back after use. Without a thing type nothing is drawn.
 */
#include "client/appearance/paperdoll.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "client/appearance/animationphases.h"
#include "client/appearance/outfit.h"
#include "client/appearance/thingtype.h"
#include "framework/core/clock.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/shadermanager.h"

namespace {

// The colour masks' layers in the order they are drawn, with the outfit part each one takes.
enum MaskPart
{
    Head,
    Body,
    Legs,
    Feet
};
constexpr struct
{
    int layer;
    MaskPart part;
} Masks[] = {{4, Head}, {1, Body}, {2, Legs}, {3, Feet}};

} // namespace

Paperdoll::Paperdoll()
{
    m_animationTimer.restart(g_clock.millis());
}

Paperdoll::~Paperdoll() = default;

// Stores a factor as whole percent, cut and not rounded: 0.999 becomes 99, and 3.0 stops at 255,
// which reads back as 2.55.
uint8_t Paperdoll::toPercent(float value)
{
    // Out-of-range values keep to the nearest end instead of wrapping round 8 bits.
    return static_cast<uint8_t>(std::clamp(std::trunc(value * 100.0f), 0.0f, 255.0f));
}

PaperdollPtr Paperdoll::clone() const
{
    // The copy constructor is private, so make_shared could not reach it. The copy shares the
    // thing type and shader with its source but has its own colours and offsets.
    PaperdollPtr copy(new Paperdoll(*this));
    return copy;
}

// Restores only these fields: colours, speed, opacity, shader, direction and the mount switches
// keep their values. Emptied offset entries take the struct's defaults, so onTop is true again in
// all directions.
void Paperdoll::reset()
{
    m_onlyAddon = false;
    m_canDrawOnUI = true;
    m_addons = 0;
    m_sizeFactor = 1.0f;
    m_offsets = {};
    m_mountOffsets = {};
}

void Paperdoll::setShader(const std::string& name)
{
    m_shader = g_shaders.getShader(name);
}

void Paperdoll::setColorByOutfit(const Outfit& outfit)
{
    m_head = outfit.head;
    m_body = outfit.body;
    m_legs = outfit.legs;
    m_feet = outfit.feet;
}

void Paperdoll::setOnTop(bool onTop)
{
    for (Offsets* offsets : {&m_offsets, &m_mountOffsets})
        for (DirectionOffset& offset : *offsets) offset.onTop = onTop;
}

// Leaves each entry's onTop alone, unlike setDirOffset, which replaces the whole entry and the
// flag with it.
void Paperdoll::setOffset(int16_t x, int16_t y)
{
    for (DirectionOffset& offset : m_offsets) {
        offset.x = x;
        offset.y = y;
    }
}

void Paperdoll::setMountOffset(int16_t x, int16_t y)
{
    for (DirectionOffset& offset : m_mountOffsets) {
        offset.x = x;
        offset.y = y;
    }
}

void Paperdoll::setEntry(Offsets& offsets, uint8_t direction, const DirectionOffset& entry)
{
    if (direction <= MaxDirection) offsets[direction] = entry;
}

void Paperdoll::setOnTopByDir(uint8_t direction, bool onTop)
{
    if (direction <= MaxDirection) m_offsets[direction].onTop = onTop;
}

void Paperdoll::setMountOnTopByDir(uint8_t direction, bool onTop)
{
    if (direction <= MaxDirection) m_mountOffsets[direction].onTop = onTop;
}

void Paperdoll::setDirOffset(uint8_t direction, int8_t x, int8_t y, bool onTop)
{
    setEntry(m_offsets, direction, {onTop, x, y});
}

void Paperdoll::setMountDirOffset(uint8_t direction, int8_t x, int8_t y, bool onTop)
{
    setEntry(m_mountOffsets, direction, {onTop, x, y});
}

// Relies on draw() having checked m_thingType, which is dereferenced here without a test.
int Paperdoll::currentPhase()
{
    PhaseChoice choice;
    choice.animators = PhaseChoice::Animators::IdleOrMoving;
    choice.timer = &m_animationTimer;
    choice.speed = m_speed * 0.01f;
    if (m_thingType->isAnimateAlways() && m_thingType->getCategory() == ThingCategoryCreature)
        choice.fallback = PhaseChoice::Fallback::ClockSecond;
    std::lock_guard lock(m_animationLock.mutex);
    return choosePhase(*m_thingType, choice, g_clock.millis());
}

void Paperdoll::draw(const Point& dest, uint16_t animationPhase, bool mounted, bool onTop, bool drawThings,
                     const Color& color, LightView* lightView)
{
    if (!m_thingType || (mounted && !m_showOnMount)) return;
    // setDirection caps m_direction at MaxDirection, so it can index the four entries directly.
    const DirectionOffset& entry = (mounted ? m_mountOffsets : m_offsets)[m_direction];
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (entry.onTop != onTop) return;
    if (pool && pool->getType() == DrawPoolType::ForegroundUI && !m_canDrawOnUI) return;

    // Only for a pass that draws: the light pass draws nothing that would take them, and the
    // next thing drawn would.
    if (pool && drawThings) {
        if (m_shader) g_drawPool.setShaderProgram(m_shader, true);
        if (m_opacity < 100) g_drawPool.setOpacity(m_opacity * 0.01f, true);
    }
    const float poolScale = pool ? pool->getScaleFactor() : 1.0f;
    // Offsets are subtracted, so positive values move the layer left and up; at a pool scale of 2,
    // an x of 8 moves it 16 to the left.
    const Point p(dest.x - static_cast<int>(entry.x * poolScale), dest.y - static_cast<int>(entry.y * poolScale));
    const int phase = animationPhase != 0 ? animationPhase : currentPhase();
    // Must follow the offset calculation, which uses the pool's own scale; poolScale also keeps
    // that value for the restore at the end.
    if (pool) pool->setScaleFactor(m_sizeFactor);

    ThingType& type = *m_thingType;
    if (!drawThings) {
        // The light pass adds the type's light and draws no sprite; an addon-only paperdoll lights
        // its owner too.
        type.draw(p, 0, m_direction, 0, 0, phase, color, false, lightView);
    } else {
        const int z = mounted && m_useMountPattern ? 1 : 0;
        // Row 0 is the base look and row n the addon of bit n - 1. With m_addons = 5 and
        // m_onlyAddon off, a type of four rows draws rows 0, 1 and 3.
        for (int y = 0; y < type.getNumPatternY(); ++y) {
            // The mask has 32 addon bits: rows past them are never drawn.
            const bool drawn = y == 0 ? !m_onlyAddon : y <= 32 && (m_addons & (1u << (y - 1))) != 0;
            if (!drawn) continue;
            if (m_shader && pool) g_drawPool.setShaderProgram(m_shader, true);
            type.draw(p, 0, m_direction, y, z, phase, color, true, nullptr);
            if (type.getLayers() <= 1) continue;

            // Until the flag is cleared, the colour argument carries a palette index instead of a
            // colour. It has to be off again before the next row's base layer, which is drawn with
            // the real colour.
            if (pool) pool->setDrawingOutfitColorIndex(true);
            const uint8_t indices[] = {m_head, m_body, m_legs, m_feet};
            for (const auto& mask : Masks) {
                // The shader reads the index from the red channel; the packed value is the index itself.
                const Color index(static_cast<uint32_t>(indices[mask.part]));
                type.draw(p, mask.layer, m_direction, y, z, phase, index, true, nullptr);
            }
            if (pool) pool->setDrawingOutfitColorIndex(false);
        }
    }

    if (pool) pool->setScaleFactor(poolScale);
}
