// One frame of a map view: the floors into the map pool, the lights into the light view and the
// texts into the foreground-map pool.

#include <cstdlib>
#include <utility>

#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "client/map/lightview.h"
#include "client/map/mapview.h"
#include "client/map/tile.h"
#include "client/world/animatedtext.h"
#include "client/world/missile.h"
#include "client/world/statictext.h"
#include "framework/core/graphicalapplication.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/texture.h"
#include "framework/platform/platformwindow.h"

namespace {

// Per-tile draw flags: drawFloors builds one set per frame from the view's settings, and each tile
// then works on its own copy.
constexpr uint32_t DrawThings = 0x1;
constexpr uint32_t DrawHealthBars = 0x4;
constexpr uint32_t DrawNames = 0x8;
constexpr uint32_t DrawManaBar = 0x10;
constexpr uint32_t DrawHarmony = 0x20;
// Opacity of a tile above the first visible floor in the always-transparent mode: near inside the
// square around the camera, far outside it.
constexpr float SeeThroughNear = 0.16f;
constexpr float SeeThroughFar = 0.7f;

} // namespace

// Each floor of height shifts a tile one tile up and left. With camera (100, 100, 7), centre
// offset (8, 6) and 32-pixel tiles, position (102, 101, 6) has dz -1 and lands at ((2 - 1 + 8) *
// 32, (1 - 1 + 6) * 32) = (288, 192). collectVisibleTiles applies the opposite shift, so the two
// must change together.
Point MapView::drawPoint(const Position& position) const
{
    const Position& camera = m_drawInfo.camera;
    const int dz = static_cast<int8_t>(position.z - camera.z);
    return {(position.x - camera.x + dz + m_virtualCenterOffset.x) * m_tileSize,
            (position.y - camera.y + dz + m_virtualCenterOffset.y) * m_tileSize};
}

Position MapView::seeThroughReference(int z) const
{
    // Floors from the first visible one down get no reference and so stay opaque.
    if (m_floorViewMode != Qel::FloorViewAlwaysTransparent || z >= m_firstVisibleFloor) return {};
    const Position& camera = m_drawInfo.camera;
    const int up = camera.z - z;
    // Undoes the floor shift of drawPoint: for camera (100, 100, 7) and floor 5 this is (102, 102,
    // 5), which is drawn at the camera's own pixel.
    const Position reference(camera.x + up, camera.y + up, static_cast<uint8_t>(z));
    return reference.isValid() ? reference : Position();
}

bool MapView::withinSeeThrough(const Position& reference, const Position& position) const
{
    const int range = g_gameConfig.getTileTransparentFloorViewRange();
    return position.z == reference.z && std::abs(position.x - reference.x) <= range &&
           std::abs(position.y - reference.y) <= range;
}

void MapView::drawBatch(const Position& reference)
{
    // The last tile added is the one whose neighbour let the batch go, so going backwards draws
    // each held tile after its north-east neighbour.
    for (auto it = m_drawBatch.rbegin(); it != m_drawBatch.rend(); ++it) {
        Tile* tile = it->first;
        const bool seeThrough = reference.isValid();
        if (seeThrough)
            g_drawPool.setOpacity(withinSeeThrough(reference, tile->getPosition()) ? SeeThroughNear : SeeThroughFar);
        tile->draw(drawPoint(tile->getPosition()), m_drawInfo, it->second);
        // This cannot cancel a floor's fade: a reference is valid only in the always-transparent
        // mode, and fades run only in the fade mode.
        if (seeThrough) g_drawPool.setOpacity(1.0f);
    }
    m_drawBatch.clear();
}

void MapView::drawFloors()
{
    uint32_t flags = DrawThings;
    if (m_drawNames) flags |= DrawNames;
    if (m_drawHealthBars) flags |= DrawHealthBars;
    if (m_drawManaBar) flags |= DrawManaBar;
    if (m_drawHarmony) flags |= DrawHarmony;

    const Position camera = m_drawInfo.camera;
    const bool fading = m_floorViewMode == Qel::FloorViewFade && m_floorFading != 0;
    m_drawBatch.clear();
    // Deepest floor first, so that higher ones cover it. The counter is signed because it must
    // pass below 0 when floor 0 is drawn.
    for (int z = static_cast<int8_t>(m_highestCachedFloor); z >= static_cast<int8_t>(m_lowestCachedFloor); --z) {
        if (fading) {
            const float a = getFloorFadeLevel(static_cast<uint8_t>(z));
            // A fully faded floor ends the loop, so the floors above it are left out as well.
            if (a == 0.0f) break;
            if (a < 0.99f) g_drawPool.setOpacity(a);
        }
        const Position reference = seeThroughReference(z);

        for (const TilePtr& tile : m_floors[z].tiles) {
            uint32_t tileFlags = flags;
            if (!m_viewportEdgeInEffect && !tile->canRender(tileFlags, camera, m_viewRange)) continue;
            m_drawBatch.emplace_back(tile.get(), tileFlags);
            // A tile whose north-east neighbour has a creature walking over it is drawn after that neighbour.
            const Position& p = tile->getPosition();
            const TilePtr& northEast = g_map.getTile(Position(p.x + 1, p.y - 1, p.z));
            // Tiles come diagonal by diagonal, so the north-east neighbour is the next cell. If
            // A's neighbour B has a walker and B's neighbour C has none, A waits, B joins it, and
            // the batch draws B, then A.
            if (!northEast || northEast->getWalkingCreatures().empty()) drawBatch(reference);
        }
        // The last tiles may still be waiting for a neighbour that is not in the list; they must
        // be drawn before the next floor starts.
        drawBatch(reference);

        for (const MissilePtr& missile : g_map.getFloorMissiles(static_cast<uint8_t>(z)))
            missile->draw(drawPoint(missile->getPosition()), true, nullptr);

        // Reached after the floor just below the camera and before the camera's own, so the black
        // rectangle darkens only what lies beneath the player.
        if (m_shadowFloorIntensity > 0.0f && z == camera.z + 1) {
            g_drawPool.setOpacity(m_shadowFloorIntensity, true);
            g_drawPool.setDrawOrder(DrawOrder::Fifth);
            g_drawPool.addFilledRect(m_frameBufferRect, Color::black);
            g_drawPool.resetDrawOrder();
        }
        if (fading) g_drawPool.setOpacity(1.0f);
        g_drawPool.flush();
    }

    const float hud = g_window.getDisplayDensity();
    const Point mouse = g_window.getMousePosition();
    const Point m(static_cast<int>(mouse.x * hud), static_cast<int>(mouse.y * hud));
    if (!m_drawInfo.dest.contains(m)) {
        if (m_hoveredTile) {
            // Forgotten along with the tile, or the next updateVisibleTiles would hover the old
            // position again.
            m_hoverPosition = Position();
            clearHoveredTile();
        }
    } else if (m_crosshairTexture && m_hoverPosition.isValid()) {
        const Point p = drawPoint(m_hoverPosition);
        g_drawPool.addTexturedRect(Rect(p, Size(m_tileSize, m_tileSize)), m_crosshairTexture,
                                   Rect(Point(0, 0), m_crosshairTexture->getSize()));
    }
}

void MapView::drawLights()
{
    LightView* light = m_lightView.get();
    const bool fading = m_floorViewMode == Qel::FloorViewFade && m_floorFading != 0;
    for (int z = static_cast<int8_t>(m_highestCachedFloor); z >= static_cast<int8_t>(m_lowestCachedFloor); --z) {
        // Stays 1 when no fade runs, which lets the shade test below pass.
        float a = 1.0f;
        if (fading) {
            a = getFloorFadeLevel(static_cast<uint8_t>(z));
            if (a == 0.0f) break;
            // The fade takes part in the sources' hash, so a fading floor rebuilds the light map.
            if (a < 0.99f) g_drawPool.setOpacity(a);
        }
        const Position reference = seeThroughReference(z);
        const FloorCache& floor = m_floors[z];

        // Direction 2 means upper floors are fading out: a partly faded floor then casts no shade,
        // while floors at full level still do.
        if (m_fadeDirection != 2 || a == 1.0f) {
            for (const TilePtr& tile : floor.shades) {
                // Tiles in the see-through square cast no shade on what shows through them.
                if (reference.isValid() && withinSeeThrough(reference, tile->getPosition())) continue;
                light->setShade(drawPoint(tile->getPosition()));
            }
        }
        for (const TilePtr& tile : floor.tiles) tile->drawLight(m_drawInfo, drawPoint(tile->getPosition()), light);
        for (const MissilePtr& missile : g_map.getFloorMissiles(static_cast<uint8_t>(z)))
            missile->draw(drawPoint(missile->getPosition()), false, light);
        if (fading) g_drawPool.setOpacity(1.0f);
    }
}

void MapView::drawTexts(const Rect& dest)
{
    const auto textPoint = [&](const Position& position) {
        // From frame buffer to screen: pixel (288, 192) with draw offset (32, 32), stretch 1.5 and
        // a destination at (10, 20) gives (256 * 1.5 + 10, 160 * 1.5 + 20) = (394, 260).
        const Point p = drawPoint(position) - m_drawInfo.drawOffset;
        return Point(static_cast<int>(p.x * m_drawInfo.horizontalStretch) + dest.left(),
                     static_cast<int>(p.y * m_drawInfo.verticalStretch) + dest.top());
    };

    // Copies: the text dispatcher changes the lists between frames.
    const float staticScale = g_app.getStaticTextScale();
    g_drawPool.scale(staticScale);
    const std::vector<StaticTextPtr> statics = g_map.getStaticTexts();
    for (const StaticTextPtr& text : statics) {
        if (text->getMessageMode() == 0) continue;
        Point p = textPoint(text->getPosition());
        if (staticScale != 1.0f) {
            // The pool scales what it draws; the point must land where the unscaled one would.
            const float shrink = 1.0f - 1.0f / staticScale;
            // Equals p / staticScale: at scale 2, x 300 becomes 300 - 0.5 * 300 = 150, which the
            // pool doubles back to 300.
            p = Point(static_cast<int>(p.x - shrink * p.x), static_cast<int>(p.y - shrink * p.y));
        }
        text->drawText(p, dest);
    }

    g_drawPool.scale(g_app.getAnimatedTextScale());
    const std::vector<AnimatedTextPtr> animated = g_map.getAnimatedTexts();
    for (const AnimatedTextPtr& text : animated)
        if (text->getPosition().z == m_drawInfo.camera.z) text->drawText(textPoint(text->getPosition()), dest);

    g_drawPool.scale(1.0f);
    // The 5 pixels are added after stretching, so the gap stays the same at any zoom.
    for (const TilePtr& tile : m_foregroundTiles) tile->drawTexts(textPoint(tile->getPosition()) + Point(0, 5));
}
