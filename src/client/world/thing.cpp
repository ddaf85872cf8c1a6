/*
 * Answers questions about a thing from three sources: its type, its position and the clock. The
 * type is asked for anew on each call through the virtual getThingType, and a missing one gives a
 * neutral answer instead of a failure. The position tells whether the thing lies on the map or is
 * held. Pulsing colours and growing sizes are computed from the clock when read, so nothing has to
 * update them between frames.
 */
#include "client/world/thing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "client/appearance/animationphases.h"
#include "client/game/game.h" // the session's version and open containers
#include "client/map/map.h"   // a thing finds its tile on the map
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/graphics/shadermanager.h"

namespace {

constexpr int32_t HeldX = 65535;
constexpr int32_t ContainerBit = 0x40;

} // namespace

Thing::Thing() : m_scaleStart(g_clock.millis()) {}

void Thing::setPosition(const Position& position, uint8_t /*stackPos*/)
{
    if (m_position == position) return;
    const Position oldPos = m_position;
    // Stored before the hook runs, so an override that reads the position sees the new one. An
    // unchanged position raises no event.
    m_position = position;
    onPositionChange(position, oldPos);
}

int Thing::getExactSize(int layer, int xPattern, int yPattern, int zPattern, int animationPhase)
{
    ThingType* type = getThingType();
    return type ? type->getExactSize(layer, xPattern, yPattern, zPattern, animationPhase) : 0;
}

const TilePtr& Thing::getTile() const
{
    return g_map.getTile(m_position);
}

ContainerPtr Thing::getParentContainer() const
{
    if (m_position.x != HeldX || !(m_position.y & ContainerBit)) return nullptr;
    // The session's own lookup keeps an empty entry for an absent id; a query must not.
    const auto& containers = g_game.getContainers();
    // Without its marker bit y is the container id: 0x43 looks up container 3. A y of 5 lacks the
    // bit, names an inventory slot and has returned null above.
    const auto it = containers.find(m_position.y & ~ContainerBit);
    return it == containers.end() ? nullptr : it->second;
}

int Thing::getStackPos() const
{
    // A held item's index is its z; the stored stack position is not consulted.
    if (m_position.x == HeldX && isItem()) return m_position.z;
    // Stays -1 until setStackPos writes it, so a negative value means the thing was given no place
    // in a stack.
    if (m_stackPos >= 0) return m_stackPos;
    g_logger.traceError("got a thing with invalid stackpos");
    return -1;
}

int Thing::getStackPriority() const
{
    return stackPriority(typeFlags(), isCreature(), g_game.getClientVersion());
}

const MarketData& Thing::getMarketData() const
{
    // Static because the method returns a reference, which a local object would leave dangling.
    static const MarketData empty;
    const ThingType* type = getThingType();
    return type ? type->getMarketData() : empty;
}

const std::vector<NPCData>& Thing::getNpcSaleData() const
{
    static const std::vector<NPCData> empty;
    const ThingType* type = getThingType();
    return type ? type->getNpcSaleData() : empty;
}

int Thing::getAnimationPhases() const
{
    const ThingType* type = getThingType();
    if (!type) return 0;
    // An animator's phase count takes precedence over the type's own.
    if (const AnimationPhases* animator = type->getAnimator()) return animator->getPhaseCount();
    return type->getAnimationPhases();
}

bool Thing::isSingleGround() const
{
    const ThingType* type = getThingType();
    // The creature test is needed because an outfit's type may carry the ground flag as well.
    return !isCreature() && type && type->isGround() && type->getWidth() * type->getHeight() == 1;
}

bool Thing::isSingleGroundBorder() const
{
    const ThingType* type = getThingType();
    return !isCreature() && type && type->isGroundBorder() && type->getWidth() * type->getHeight() == 1;
}

void Thing::setMarked(const std::string& color)
{
    const Color parsed(color);
    if (parsed.rgba() != m_markedColor.rgba()) m_markedColor = parsed;
}

void Thing::setHighlight(const std::string& color)
{
    const Color parsed(color);
    if (parsed.rgba() != m_highlightColor.rgba()) m_highlightColor = parsed;
}

Color Thing::pulsingColor(const Color& color)
{
    // White means no colour is set, so it is returned without a pulse.
    if (color.rgba() == Color::white.rgba()) return Color::white;
    // A triangle wave of one second: 0.6 on the full second, 0.1 on the half.
    const int t = static_cast<int>(g_clock.millis() % 1000);
    // At 250 ms this is 250 * 0.001 + 0.1 = 0.35, which becomes an alpha of 89 out of 255.
    const float alpha = static_cast<float>(std::abs(500 - t)) * 0.001f + 0.1f;
    Color pulsing = color;
    pulsing.setAlpha(static_cast<int>(alpha * 255));
    return pulsing;
}

void Thing::setScaleFactor(float factor, uint16_t durationMs)
{
    // A float out of range converts to an undefined integer, so clamp first.
    const float percent = std::isnan(factor) ? 100.0f : std::clamp(factor * 100.0f, 0.0f, 65535.0f);
    // The fraction of a percent is cut off: 1.239 is kept as 123.
    m_scalePercent = static_cast<uint16_t>(percent);
    m_scaleDuration = durationMs;
    m_scaleStart = g_clock.millis();
}

float Thing::getScaleFactor() const
{
    // At exactly 100 percent the duration is ignored, so a thing set to its normal size appears at
    // once instead of growing.
    if (m_scalePercent == 100) return 1.0f;
    // The size grows from nothing, not from the previous factor: 150 percent over 1000 ms gives 60
    // percent, or 0.6, after 400 ms. The minimum below holds it at the target once the time is
    // over.
    const float progress = m_scaleDuration == 0 ? 1.0f
                                                : static_cast<float>(g_clock.millis() - m_scaleStart) /
                                                      static_cast<float>(m_scaleDuration);
    const float percent = m_scalePercent;
    return std::min(percent * progress, percent) * 0.01f;
}

void Thing::setShader(const std::string& name)
{
    // Reset first, so that a failed lookup does not leave the previous shader in place.
    m_shaderId = 0;
    if (name.empty()) return;
    if (const auto program = g_shaders.getShader(name)) m_shaderId = program->getId();
}

bool Thing::canDraw(const ThingType* type, const Color& color) const
{
    // Colour and type opacity are tested separately, not multiplied: 0.05 for both passes,
    // although their product of 0.0025 is below the limit.
    return isDrawEnabled() && color.aF() > InvisibleAlpha && isVisibleType(type);
}
