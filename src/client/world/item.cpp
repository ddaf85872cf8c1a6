#include "client/world/item.h"

#include <algorithm>
#include <array>

#include "client/appearance/animationphases.h"
#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"       // the session's version and features
#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "client/map/tile.h"        // things find their tile on the map
#include "framework/core/clock.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/shadermanager.h"

namespace {

// With new fluids, servers send fluid kinds that the client maps to sprite colours.
constexpr std::array<uint8_t, 21> FluidColors = {0, 1, 7, 3, 3, 2, 4, 3, 5, 6, 7, 2, 5, 3, 5, 6, 3, 3, 8, 10, 9};

// Where a stack of `count` lies on a 4 x 2 pattern grid.
std::pair<uint8_t, uint8_t> stackPattern(int count)
{
    if (count <= 0) return {0, 0};
    if (count < 5) return {static_cast<uint8_t>(count - 1), 0};
    if (count < 10) return {0, 1};
    if (count < 25) return {1, 1};
    if (count < 50) return {2, 1};
    return {3, 1};
}

bool isValidItemId(uint32_t id)
{
    return id >= 1 && id < g_things.getThingTypes(ThingCategoryItem).size();
}

} // namespace

ItemPtr Item::create(uint16_t id)
{
    auto item = std::make_shared<Item>();
    item->setId(id);
    return item;
}

ItemPtr Item::clone() const
{
    return std::make_shared<Item>(*this);
}

void Item::setId(uint32_t id)
{
    // Thing-type ids are 16-bit: the table is asked about the low 16 bits, which are what is kept.
    const auto low = static_cast<uint16_t>(id);
    const uint16_t before = m_id;
    m_id = isValidItemId(low) ? low : 0;
    // The tile keeps what its stack rules read of the types of the items lying on it.
    if (m_id != before && m_stackPos >= 0)
        if (const TilePtr& tile = getTile()) tile->onItemTypeChange(*this);
}

ThingType* Item::getThingType() const
{
    return m_id == 0 ? nullptr : g_things.getRawThingType(m_id, ThingCategoryItem);
}

int Item::getExactSize(int layer, int /*xPattern*/, int /*yPattern*/, int /*zPattern*/, int /*animationPhase*/)
{
    ThingType* type = getThingType();
    return type ? type->getExactSize(layer, m_patternX, m_patternY, m_patternZ, calculateAnimationPhase()) : 0;
}

void Item::onPositionChange(const Position& /*newPos*/, const Position& /*oldPos*/)
{
    calculatePatterns();
}

void Item::setCount(int count)
{
    m_countOrSubType = static_cast<uint16_t>(count);
    calculatePatterns();
}

int Item::getCount() const
{
    return isStackable() ? m_countOrSubType : 1;
}

int Item::getSubType() const
{
    if (isSplash() || isFluidContainer()) return m_countOrSubType;
    return g_game.getClientVersion() <= 862 ? 1 : 0;
}

void Item::setDurationTime(uint32_t seconds)
{
    m_duration = seconds;
    if (m_durationRunning) m_durationEnd = g_clock.millis() + int64_t(seconds) * 1000;
}

void Item::setDurationRunning(bool running)
{
    if (running == m_durationRunning) return;
    m_durationRunning = running;
    const int64_t now = g_clock.millis();
    if (running) {
        m_durationEnd = now + int64_t(m_duration) * 1000;
    } else {
        m_duration = static_cast<uint32_t>(std::max<int64_t>(0, (m_durationEnd - now + 999) / 1000));
        m_durationEnd = 0;
    }
}

uint32_t Item::getDurationTime() const
{
    if (!m_durationRunning) return m_duration;
    const int64_t left = m_durationEnd - g_clock.millis();
    return left <= 0 ? 0 : static_cast<uint32_t>(left / 1000);
}

void Item::calculatePatterns()
{
    m_patternX = m_patternY = m_patternZ = 0;
    const ThingType* type = getThingType();
    if (!type) return;

    const int px = type->getNumPatternX();
    const int py = type->getNumPatternY();
    const int pz = type->getNumPatternZ();

    if (type->isStackable() && px == 4 && py == 2) {
        std::tie(m_patternX, m_patternY) = stackPattern(m_countOrSubType);
    } else if (type->isHangable()) {
        const TilePtr& tile = getTile();
        if (!tile) return;
        if (tile->hasThingWithFlags(TileThingHookSouth))
            m_patternX = px >= 2 ? 1 : 0;
        else if (tile->hasThingWithFlags(TileThingHookEast))
            m_patternX = px >= 3 ? 2 : 0;
    } else if (type->isSplash() || type->isFluidContainer()) {
        int color = m_countOrSubType;
        if (g_game.getFeature(Qel::GameNewFluids)) color = color < int(FluidColors.size()) ? FluidColors[color] : 0;
        // A type without a pattern grid has only the first pattern to show.
        if (px == 0 || py == 0) return;
        m_patternX = static_cast<uint8_t>((color % 4) % px);
        m_patternY = static_cast<uint8_t>((color / 4) % py);
    } else {
        // Large repeated surfaces tile by map coordinate.
        m_patternX = static_cast<uint8_t>(m_position.x % std::max(px, 1));
        m_patternY = static_cast<uint8_t>(m_position.y % std::max(py, 1));
        m_patternZ = static_cast<uint8_t>(m_position.z % std::max(pz, 1));
    }
}

int Item::calculateAnimationPhase()
{
    ThingType* type = getThingType();
    return type ? calculateAnimationPhase(*type) : 0;
}

int Item::calculateAnimationPhase(ThingType& type)
{
    if (!m_animate) return 0;
    // Item types have a single frame group, whose animator is the idle one. Without it, equal
    // items animate in step when they follow the clock.
    PhaseChoice choice;
    choice.fallback = m_synchronous ? PhaseChoice::Fallback::Clock : PhaseChoice::Fallback::OwnStep;
    choice.ticks = g_gameConfig.getItemTicksPerFrame();
    choice.ownPhase = &m_phase;
    choice.lastStep = &m_lastPhase;
    return choosePhase(type, choice, g_clock.millis());
}

void Item::draw(const Point& dest, bool drawThings, LightView* lightView)
{
    // The type is asked once: each draw of the map asks it of thousands of items.
    ThingType* type = getThingType();
    if (!canDraw(type, m_color) || isOwnerHidden()) return;
    const int phase = calculateAnimationPhase(*type);
    internalDraw(*type, phase, dest, m_color, drawThings, false, lightView);
    if (isMarked())
        internalDraw(*type, phase, dest, getMarkedColor(), drawThings, true, nullptr);
    else if (isHighlighted())
        internalDraw(*type, phase, dest, getHighlightColor(), drawThings, true, nullptr);
}

void Item::internalDraw(int animationPhase, const Point& dest, const Color& color, bool drawThings, bool replaceColor,
                        LightView* lightView)
{
    if (ThingType* type = getThingType())
        internalDraw(*type, animationPhase, dest, color, drawThings, replaceColor, lightView);
}

void Item::internalDraw(ThingType& type, int animationPhase, const Point& dest, const Color& color, bool drawThings,
                        bool replaceColor, LightView* lightView)
{
    if (replaceColor) {
        if (g_painter) g_drawPool.setShaderProgram(g_painter->getReplaceColorProgram());
    } else {
        drawAttachedEffect(dest, dest, lightView, false);
        if (m_shaderId != 0) g_drawPool.setShaderProgram(g_shaders.getShaderById(m_shaderId));
    }
    type.draw(dest, 0, m_patternX, m_patternY, m_patternZ, animationPhase, color, drawThings, lightView);
    g_drawPool.resetShaderProgram();
    if (!replaceColor) {
        drawAttachedEffect(dest, dest, lightView, true);
        drawAttachedParticlesEffect(dest);
    }
}

void Item::drawLight(const Point& dest, LightView* lightView)
{
    if (!lightView) return;
    if (ThingType* type = getThingType())
        type->draw(dest, 0, m_patternX, m_patternY, m_patternZ, 0, Color::white, false, lightView);
    drawAttachedLightEffect(dest, lightView);
}
