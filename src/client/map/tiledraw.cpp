// How a tile puts itself on screen.

#include <algorithm>

#include <fmt/format.h>

#include "client/appearance/thingtype.h"
#include "client/game/game.h"       // the session's local player
#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "client/map/map.h"
#include "client/map/mapviewdrawinfo.h"
#include "client/map/tile.h"
#include "client/world/creature.h"
#include "client/world/effect.h"
#include "client/world/localplayer.h"
#include "client/world/statictext.h"
#include "client/world/thing.h"
#include "framework/core/clock.h"
#include "framework/core/graphicalapplication.h"
#include "framework/graphics/drawpoolmanager.h"

// A lying corpse larger than one tile spreads up and to the left. This tile lists the neighbours
// under it and clears their m_drawTopAndCreature, so they skip their own creatures and top things,
// and draw() here puts those over the corpse instead. The list is rebuilt from m_things, so it is
// only as fresh as the last call.
void Tile::updateCorpseCoveredTiles()
{
    m_drawTopAndCreature = true;
    if (m_corpseCoveredTiles) m_corpseCoveredTiles->clear();
    if (!hasThingWithFlags(TileThingHasCorpse)) return;
    if (!m_corpseCoveredTiles) m_corpseCoveredTiles = std::make_unique<std::vector<TilePtr>>();

    // The reach beyond this tile, the largest over all its corpses in each direction. A corpse of
    // 2 x 2 gives 1 and 1, so the loops below visit four tiles, skip this one and take three.
    uint8_t width = 0;
    uint8_t height = 0;
    for (const ThingPtr& thing : m_things) {
        const ThingType* type = thing->getThingType();
        if (!type || !thing->isLyingCorpse()) continue;
        width = std::max<uint8_t>(width, static_cast<uint8_t>(type->getWidth() - 1));
        height = std::max<uint8_t>(height, static_cast<uint8_t>(type->getHeight() - 1));
    }
    for (int dx = -width; dx <= 0; ++dx) {
        for (int dy = -height; dy <= 0; ++dy) {
            if (dx == 0 && dy == 0) continue;
            const TilePtr& tile = g_map.getTile(Position(m_position.x + dx, m_position.y + dy, m_position.z));
            if (!tile) continue;
            tile->m_drawTopAndCreature = false;
            m_corpseCoveredTiles->push_back(tile);
        }
    }
}

namespace {

constexpr uint32_t DrawThings = 0x1;
// Tested with ==, not &: the light branch is taken only when this is the sole bit, so a normal
// draw that also carries it still draws things.
constexpr uint32_t LightPass = 0x2;

float poolScale()
{
    const DrawPool* pool = g_drawPool.getCurrentPool();
    return pool ? pool->getScaleFactor() : 1.0f;
}

void setDrawOrder(DrawOrder order)
{
    if (DrawPool* pool = g_drawPool.getCurrentPool()) pool->setDrawOrder(order);
}

// Height is shown by moving up and left by the same amount. Elevation 8 at scale 1.5 moves (100,
// 100) to (88, 88).
Point elevated(const Point& dest, uint8_t elevation, float scale)
{
    const int offset = static_cast<int>(elevation * scale);
    return Point(dest.x - offset, dest.y - offset);
}

// The sum is made as an int so that the cap acts before it is narrowed to 8 bits. With a cap of
// 24, 20 plus 8 gives 24.
void raise(uint8_t& elevation, const ThingType* type)
{
    if (!type || !type->hasElevation()) return;
    elevation = static_cast<uint8_t>(
        std::min<int>(g_gameConfig.getTileMaxElevation(), elevation + static_cast<int>(type->getElevation())));
}

// The type that places a thing in the stack by its flags; creatures are placed as creatures.
// Drawing asks a thing's type once: every question through the thing asks it again.
const ThingType* placingType(const Thing& thing)
{
    return thing.isCreature() ? nullptr : thing.getThingType();
}

// An item whose type is missing counts as common, so draw() still passes it to drawThing() with
// the other items.
bool isCommonItem(const Thing& thing)
{
    if (!thing.isItem()) return false;
    const ThingType* type = thing.getThingType();
    return !type || !(type->isGround() || type->isGroundBorder() || type->isOnBottom() || type->isOnTop());
}

// Drawn by the tile it passes, not by this one: the corner of a diagonal step.
bool crossesCorner(const Creature& creature, const Position& tile)
{
    // For a north-east step from (10, 10) to (11, 9), tile (11, 9) gets false and draws the walker
    // in drawCreatures(). Another tile that lists it gets true and draws it early in draw(),
    // before its bottom things.
    const Qel::Direction direction = creature.getDirection();
    return (direction == Qel::NorthEast || direction == Qel::SouthWest) && creature.getLastStepToPosition() != tile;
}

} // namespace

// The elevation is both read and raised: a thing is drawn at the height of those before it and
// then lifts those after it. In the light pass it is left as it was, so the caller must raise it,
// as drawLight() does.
void Tile::drawThing(const ThingPtr& thing, const Point& dest, uint32_t flags, uint8_t& elevation, LightView* lightView)
{
    const Point point = elevated(dest, elevation, poolScale());
    if (flags == LightPass) {
        thing->drawLight(point, lightView);
        return;
    }
    const ThingType* type = thing->getThingType();
    const ThingType* placing = thing->isCreature() ? nullptr : type;
    // Only one-tile ground and borders go into the first two orders; larger ones share the third
    // with items and creatures.
    const bool single = placing && placing->getWidth() * placing->getHeight() == 1;
    if (single && placing->isGround())
        setDrawOrder(DrawOrder::First);
    else if (single && placing->isGroundBorder())
        setDrawOrder(DrawOrder::Second);
    else if (thing->isEffect() && (g_app.isDrawingEffectsOnTop() || isEffectOptimized()))
        setDrawOrder(DrawOrder::Fourth);
    else
        setDrawOrder(DrawOrder::Third);
    thing->draw(point, (flags & DrawThings) != 0, lightView);
    raise(elevation, type);
    // Puts back the order that the rest of the tile's drawing starts from; callers that need
    // another set it themselves.
    setDrawOrder(DrawOrder::First);
}

// The creature may stand on another tile than the one drawing it, so its place is worked out from
// the distance between the two. With 32-pixel tiles, scale 1, elevation 8 and the creature one
// tile east, it lands 24 right of dest and 8 above it. The caller sets the draw order.
void Tile::drawWalkingCreature(const CreaturePtr& creature, const MapViewDrawInfo& drawInfo, const Point& dest,
                               uint32_t flags, LightView* lightView) const
{
    const float scale = poolScale();
    const int size = g_gameConfig.getSpriteSize();
    // The creature's own height, not the one this tile's stack has built up.
    const int elevation = creature->getDrawElevation();
    const Position& position = creature->getPosition();
    const Point point(dest.x + static_cast<int>(((position.x - m_position.x) * size - elevation) * scale),
                      dest.y + static_cast<int>(((position.y - m_position.y) * size - elevation) * scale));
    if (flags == LightPass) {
        creature->drawLight(point, lightView);
        return;
    }
    creature->draw(point, (flags & DrawThings) != 0, nullptr);
    // Takes the elevation out again, so that the overlay does not move up and down with the
    // ground.
    const int lift = static_cast<int>(elevation * scale);
    creature->drawInfoOverlay(drawInfo, point + Point(lift, lift), flags);
}

// Layers go from the floor up: ground and borders, walkers cutting the corner, bottom things,
// common items, creatures, top things. The first two walks share one index and stop at the first
// thing that does not fit, so they rely on m_things being sorted with ground and borders first and
// bottom things next.
void Tile::draw(const Point& dest, const MapViewDrawInfo& drawInfo, uint32_t flags)
{
    // Kept for a neighbour with a large corpse, which draws this tile's creatures and top things
    // at this place.
    m_lastDrawDest = dest;
    // A filled tile is a plain square: nothing in its stack is drawn.
    if (m_fill.rgba() != 0) {
        // The whole tile at the view's scale, like every other thing drawn here.
        const int side = static_cast<int>(g_gameConfig.getSpriteSize() * poolScale());
        g_drawPool.addFilledRect(Rect(dest, Size(side, side)), m_fill);
        return;
    }

    uint8_t elevation = 0;
    std::size_t index = 0;
    for (; index < m_things.size(); ++index) {
        const ThingPtr& thing = m_things[index];
        const ThingType* type = placingType(*thing);
        if (!type || (!type->isGround() && !type->isGroundBorder())) break;
        drawThing(thing, dest, flags, elevation, nullptr);
    }

    if (!m_walkingCreatures.empty()) {
        // drawWalkingCreature() sets no order of its own, so it is set around the loop and put
        // back after it.
        setDrawOrder(DrawOrder::Third);
        for (const CreaturePtr& creature : m_walkingCreatures)
            if (crossesCorner(*creature, m_position)) drawWalkingCreature(creature, drawInfo, dest, flags, nullptr);
        setDrawOrder(DrawOrder::First);
    }

    for (; index < m_things.size(); ++index) {
        const ThingPtr& thing = m_things[index];
        const ThingType* type = placingType(*thing);
        if (!type || !type->isOnBottom()) break;
        drawThing(thing, dest, flags, elevation, nullptr);
    }

    drawAttachedEffect(dest, dest, nullptr, false);

    if (hasThingWithFlags(TileThingHasCommonItem)) {
        // The newest item sits first among them and is drawn last, on top.
        for (auto it = m_things.rbegin(); it != m_things.rend(); ++it)
            if (isCommonItem(**it)) drawThing(*it, dest, flags, elevation, nullptr);
    }

    if (m_corpseCoveredTiles) {
        // Forced, because these tiles have m_drawTopAndCreature cleared and would draw nothing.
        // Their creatures take the height of this stack, corpse included, but are placed at their
        // own tile.
        for (const TilePtr& tile : *m_corpseCoveredTiles) {
            tile->drawCreatures(drawInfo, tile->m_lastDrawDest, flags, true, elevation, nullptr);
            tile->drawTop(tile->m_lastDrawDest, flags, true);
        }
    }

    drawCreatures(drawInfo, dest, flags, false, elevation, nullptr);
    drawTop(dest, flags, false);

    drawAttachedEffect(dest, dest, nullptr, true);
    drawAttachedParticlesEffect(dest);
}

void Tile::drawCreatures(const MapViewDrawInfo& drawInfo, const Point& dest, uint32_t flags, bool force,
                         uint8_t elevation, LightView* lightView)
{
    // A tile under a neighbour's corpse leaves this to that neighbour. The light pass forces its
    // way through, since light is not handed over.
    if (!force && !m_drawTopAndCreature) return;

    const LocalPlayerPtr& localPlayer = g_game.getLocalPlayer();
    bool localPlayerDrawn = false;
    if (hasCreatures()) {
        for (const ThingPtr& thing : m_things) {
            if (!thing->isCreature()) continue;
            const auto creature = std::static_pointer_cast<Creature>(thing);
            // Walkers are drawn from m_walkingCreatures below; drawing them here too would show
            // them twice.
            if (creature->isWalking()) continue;
            if (creature->isLocalPlayer()) {
                // The stack can still hold the local player after its position has moved on; it is
                // then left to the tile it really stands on.
                if (creature->getPosition() != m_position) continue;
                localPlayerDrawn = true;
            }
            drawThing(creature, dest, flags, elevation, lightView);
            creature->drawInfoOverlay(drawInfo, dest, flags);
        }
    }

    setDrawOrder(DrawOrder::Third);
    for (const CreaturePtr& creature : m_walkingCreatures)
        if (!crossesCorner(*creature, m_position)) drawWalkingCreature(creature, drawInfo, dest, flags, lightView);
    setDrawOrder(DrawOrder::First);

    // Covers the opposite case: the local player stands here by its position but was not drawn
    // from the stack. The flag keeps it from being drawn twice.
    if (!localPlayerDrawn && localPlayer && !localPlayer->isWalking() && localPlayer->getPosition() == m_position)
        drawThing(localPlayer, dest, flags, elevation, lightView);
}

// Masking the flags with DrawThings means they can never equal LightPass, so drawThing() does not
// enter its light branch here; drawLight() handles the light of effects.
void Tile::drawTop(const Point& dest, uint32_t flags, bool force)
{
    if (!force && !m_drawTopAndCreature) return;
    // Top things are not raised by the tile's elevation.
    uint8_t elevation = 0;
    if (m_effects)
        for (const EffectPtr& effect : *m_effects) drawThing(effect, dest, flags & DrawThings, elevation, nullptr);
    if (hasThingWithFlags(TileThingHasTopItem)) {
        for (const ThingPtr& thing : m_things)
            if (thing->isOnTop()) drawThing(thing, dest, flags & DrawThings, elevation, nullptr);
    }
}

// Creatures come after the whole stack has been walked, so their light starts from the full
// height, as their picture does in draw().
void Tile::drawLight(const MapViewDrawInfo& drawInfo, const Point& dest, LightView* lightView)
{
    const float scale = poolScale();
    uint8_t elevation = 0;
    for (const ThingPtr& thing : m_things) {
        if (thing->isCreature()) continue;
        thing->drawLight(elevated(dest, elevation, scale), lightView);
        raise(elevation, thing->getThingType());
    }
    drawCreatures(drawInfo, dest, LightPass, true, elevation, lightView);
    if (m_effects)
        for (const EffectPtr& effect : *m_effects) effect->draw(elevated(dest, elevation, scale), false, lightView);
    if (lightView) drawAttachedLightEffect(dest, lightView);
}

// Decides whether the tile is worth drawing and trims the flags to what can show. Things stretch
// up and left, so tiles on or past the right and bottom edges may still reach into view, while
// those past the left and top may not.
bool Tile::canRender(uint32_t& flags, const Position& camera, const AwareRange& range) const
{
    constexpr uint32_t ReachesOut = TileThingHasWideThings | TileThingHasDisplacement;
    constexpr uint32_t ReachesDown = TileThingHasWideThings2 | TileThingHasTallThings | TileThingHasDisplacement;
    // Each floor away from the camera shifts the tile by one square on both axes: two floors
    // above, a tile at x 100 is tested as 98.
    const int dz = static_cast<int8_t>(m_position.z - camera.z);
    const int px = m_position.x + dz;
    const int py = m_position.y + dz;
    const int dx = px - camera.x;
    const int dy = py - camera.y;
    const bool elevated = m_elevatedItems != 0 && hasThingWithFlags(TileThingHasElevatedItem);
    const bool walking = !m_walkingCreatures.empty();
    const bool reachesOut = hasThingWithFlags(ReachesOut) || elevated || walking;
    const bool tall = hasThingWithFlags(TileThingHasTallThings2);

    const auto render = [&] {
        if (camera.x - px >= range.left) return false;
        if (dx == range.right && !reachesOut) return false;
        if (camera.y - py >= range.top) return false;
        if (dy == range.bottom && !hasThingWithFlags(ReachesDown) && !elevated && !walking) return false;
        if (dx > range.right) {
            const bool wideAndDisplaced =
                hasThingWithFlags(TileThingHasWideThings) && hasThingWithFlags(TileThingHasDisplacement);
            return (wideAndDisplaced && elevated && dy <= range.bottom) || tall;
        }
        return dy <= range.bottom || tall;
    };
    if (render()) return flags != 0;

    // Outside: the names, bars and light of what still shows there.
    flags &= ~1u;
    // On a lit tile without creatures, flags 0x1F end as 0x2 and the tile is still visited;
    // without light they end as 0 and it is skipped.
    if (!hasThingWithFlags(TileThingHasLight)) flags &= ~2u;
    if (!hasCreatures()) flags &= ~(0x4u | 0x8u | 0x10u);
    return flags != 0;
}

// With both a timer and a text, the timer sits 8 pixels above the point and the text 8 below.
// Either one alone sits on the point itself.
void Tile::drawTexts(Point p)
{
    const bool hasText = m_text && !m_text->getText().empty();
    const int64_t now = g_clock.millis();
    if (m_timerText && now < m_timerEnd) {
        if (hasText) p.y -= 8;
        // Tenths of a second: 2340 ms left reads 2.3. The text is set only when this string
        // changes, not on every frame.
        const std::string remaining = fmt::format("{:.1f}", (m_timerEnd - now) * 0.001);
        if (m_timerText->getText() != remaining) m_timerText->setText(remaining);
        m_timerText->drawText(p, Rect(p.x - 64, p.y - 64, 128, 128));
        p.y += 16;
    }
    if (hasText) m_text->drawText(p, Rect(p.x - 64, p.y - 64, 128, 128));
}
