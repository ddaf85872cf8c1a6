/*
 * Turns a camera position and a visible size in tiles into the geometry the map is drawn with, and
 * converts between map positions and screen points. updateGeometry derives scale, tile size, frame
 * buffer and view ranges from the visible size; updateRect then fits the result to a destination
 * rectangle and finds the tile under the mouse. The camera is either a followed creature or a
 * fixed position, and changes to it mostly just raise refresh flags. Light, cursor and hover
 * selection build on the same state. Shader switches are requested on one side and carried out by
 * main dispatcher events and the draw callback, with a mutex guarding the fields they share.
 */
#include "client/map/mapview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "client/game/game.h"       // the session's features
#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "client/map/lightview.h"
#include "client/map/tile.h"
#include "client/world/creature.h"
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/framebuffer.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/paintershaderprogram.h"
#include "framework/graphics/shadermanager.h"
#include "framework/platform/mouse.h"
#include "framework/platform/platformwindow.h"
#include "framework/ui/uimanager.h"

namespace {

// Views whose larger side exceeds this collect on the worker pool and batch the map pool by state.
constexpr int LargeViewSide = 115;

// Can be null, so callers test the result or fall back to a default scale.
DrawPool* mapPool()
{
    return g_drawPool.get(DrawPoolType::Map);
}

// At least one, so that a pool reporting no threads does not leave the view without buckets.
std::size_t workerThreads()
{
    // Read once: the buckets are sized by it for the life of the program.
    static const std::size_t threads = std::max<std::size_t>(1, EventDispatcher::workerPoolSize());
    return threads;
}

} // namespace

// The bounds are inclusive. For a visible size of 15 by 11 with a wide enough aware range,
// viewRange is 8, 6, 9, 7, which gives 7 tiles to either side of the camera and 5 above and below:
// exactly the visible area.
bool MapViewDrawInfo::isInRange(const Position& position) const
{
    // The range bytes are widened to 16 bits before the arithmetic, as the view ranges store −2 as 254.
    const auto left = static_cast<uint16_t>(viewRange.left), top = static_cast<uint16_t>(viewRange.top);
    const auto right = static_cast<uint16_t>(viewRange.right), bottom = static_cast<uint16_t>(viewRange.bottom);
    return position.z == camera.z && camera.x - (left - 1) <= position.x && position.x <= camera.x + (right - 2) &&
           camera.y - (top - 1) <= position.y && position.y <= camera.y + (bottom - 2);
}

MapView::MapView() : m_lightView(std::make_shared<LightView>(Size(-1, -1)))
{
    // Floors are numbered from 0 to the maximum, hence one more than the maximum.
    const std::size_t floors = g_gameConfig.getMapMaxZ() + 1;
    m_floors.resize(floors);
    m_buckets.resize(workerThreads() * RangesPerThread);
    for (auto& bucket : m_buckets) {
        bucket.floors.resize(floors);
        bucket.changes.resize(floors);
    }
    m_floorsFromBuckets.resize(floors);
    // Comes last because it runs updateGeometry, which may already resize the light view.
    setVisibleDimension(Size(15, 11));
}

MapView::~MapView() = default;

// Odd sizes leave one tile in the exact centre for the camera. A refused size leaves the current
// dimension in place.
void MapView::setVisibleDimension(const Size& size)
{
    if (size == m_visibleDimension) return;
    if (size.width() % 2 == 0 || size.height() % 2 == 0) {
        g_logger.traceError("visible dimension must be odd");
        return;
    }
    if (size.width() < 3 || size.height() < 3) {
        g_logger.traceError("reach max zoom in");
        return;
    }
    m_viewportEdgeInEffect = m_drawViewportEdge;
    const AwareRange& aware = g_map.getAwareRange();
    // With an aware range of 8 to the left, a width of 15 passes while 17 already exceeds 16: it
    // is refused when the dimension is limited, and otherwise switches the viewport edge on.
    if (size.width() > 2 * aware.left || size.height() > 2 * aware.top) {
        if (m_limitVisibleDimension) return;
        m_viewportEdgeInEffect = true;
    }
    updateGeometry(size);
}

// Works out everything that can be refused in locals first and touches members only after the
// texture check, so a failed zoom leaves a consistent view. setAntiAliasingMode also calls it with
// an unchanged size, as the mode affects the scale.
void MapView::updateGeometry(const Size& size)
{
    float scale = m_antiAliasingMode == Qel::AntialiasingSmoothRetro ? 2.0f : 1.0f;
    int larger = std::max(size.width(), size.height());
    const bool large = larger > LargeViewSide;
    // Halves the scale until the larger side fits: 250 goes to 125 and then 62, so the scale drops
    // to 0.25 and a 32 pixel sprite is drawn as 8, or as 16 in the smooth retro mode.
    while (larger > 100) {
        larger /= 2;
        scale *= 0.5f;
    }

    const auto tileSize = static_cast<uint16_t>(g_gameConfig.getSpriteSize() * scale);
    // Three spare tiles per axis give the source rectangle room to slide while the camera is
    // between tiles. A size of 15 by 11 becomes 18 by 14, or 576 by 448 pixels with 32 pixel
    // tiles.
    const Size draw(size.width() + 3, size.height() + 3);
    const Size frameBuffer(draw.width() * tileSize, draw.height() * tileSize);
    // A maximum not yet known (no graphics context) does not limit the size.
    const int maxTexture = g_graphics.getMaxTextureSize();
    if (maxTexture > 0 && (frameBuffer.width() > maxTexture || frameBuffer.height() > maxTexture)) {
        g_logger.traceError("reached max zoom out");
        return;
    }

    // Committed only now: a refused size keeps the scale the current geometry was built for.
    if (DrawPool* pool = mapPool()) {
        pool->setScaleFactor(scale);
        pool->setBatchByState(large);
    }
    m_drawInfo.scaleFactor = scale;
    m_smallView = !large;
    m_multithreaded = large;

    m_visibleDimension = size;
    m_drawDimension = draw;
    m_tileSize = tileSize;
    // For a drawn area of 18 by 14 this is 8 and 6, the column and row of the camera tile in the
    // frame buffer.
    m_virtualCenterOffset =
        Point(-1 - static_cast<int>(draw.width() * -0.5), -1 - static_cast<int>(draw.height() * -0.5));
    m_frameBufferRect = Rect(0, 0, frameBuffer.width(), frameBuffer.height());
    if (const DrawPool* light = g_drawPool.get(DrawPoolType::Light); light && light->isEnabled()) resizeLightView();

    if (DrawPool* pool = mapPool()) {
        // Whether a frame buffer exists is checked when the event runs, not when it is queued.
        g_mainDispatcher.addEventEx("Event", [pool, frameBuffer] {
            if (pool->getFrameBuffer()) pool->setFrameBufferSize(frameBuffer);
        });
    }

    const AwareRange& aware = g_map.getAwareRange();
    AwareRange range;
    // Half the drawn area less one, clamped to what the map is aware of; right and bottom are one
    // larger, as isInRange expects.
    range.left = static_cast<uint8_t>(std::min<int>(draw.width() / 2 - 1, aware.left));
    range.top = static_cast<uint8_t>(std::min<int>(draw.height() / 2 - 1, aware.top));
    range.right = static_cast<uint8_t>(range.left + 1);
    range.bottom = static_cast<uint8_t>(range.top + 1);
    m_drawInfo.viewRange = range;

    // A half above 254 is stored as 254 (−2 in the signed reading of the byte).
    const auto halfWidth = static_cast<uint8_t>(std::min(draw.width() / 2, 254));
    // The cap also leaves room for the one added below: 255 still fits in a byte, while 256 would
    // wrap to 0.
    const auto halfHeight = static_cast<uint8_t>(std::min(draw.height() / 2, 254));
    for (auto& viewRange : m_viewRanges)
        viewRange = {halfWidth, halfHeight, static_cast<uint8_t>(halfWidth + 1), static_cast<uint8_t>(halfHeight + 1)};
    m_viewRange = m_viewRanges[8];

    // Both flags are needed: the destination may be the same as before, and updateRect would then
    // return early with the old geometry.
    m_refreshVisibleTiles = true;
    m_refreshRect = true;
}

// Null ends the following and leaves the camera where the creature stood, or at the map's central
// position if there was none. Following the same creature again does nothing.
void MapView::followCreature(const CreaturePtr& creature)
{
    if (creature == m_followingCreature && creature) return;
    if (!creature) {
        setCameraPosition(m_followingCreature ? m_followingCreature->getPosition() : g_map.getCentralPosition());
        return;
    }
    // The old creature loses its mark before the new one gets it, so this view does not leave two
    // creatures marked.
    if (m_followingCreature) m_followingCreature->setCameraFollowing(false);
    m_followingCreature = creature;
    creature->setCameraFollowing(true);
    m_lastCameraPosition = Position();
    m_follow = true;
    m_refreshVisibleTiles = true;
}

// Always ends the following. The rectangle needs no flag here, since updateRect notices a changed
// camera itself.
void MapView::setCameraPosition(const Position& position)
{
    if (m_followingCreature) m_followingCreature->setCameraFollowing(false);
    m_follow = false;
    // Copied before the creature is released, in case the reference points into it.
    m_customCameraPosition = position;
    m_followingCreature = nullptr;
    m_refreshVisibleTiles = true;
}

Position MapView::getCameraPosition() const
{
    if (isFollowingCreature()) return m_followingCreature->getPosition();
    return m_customCameraPosition;
}

void MapView::move(int x, int y)
{
    m_moveOffset.x += x;
    m_moveOffset.y += y;
    // Whole tiles move the camera; the offset keeps what is left of one.
    const int size = g_gameConfig.getSpriteSize();
    // With 32 pixel sprites, an offset of 20 moved by 50 gives 70: two tiles and 6 pixels left.
    // Division and remainder both truncate toward zero, so -70 gives -2 and -6.
    const int tilesX = m_moveOffset.x / size;
    const int tilesY = m_moveOffset.y / size;
    if (tilesX != 0) {
        m_customCameraPosition.x += tilesX;
        m_moveOffset.x %= size;
    }
    if (tilesY != 0) {
        m_customCameraPosition.y += tilesY;
        m_moveOffset.y %= size;
    }
    m_refreshRect = true;
    if (tilesX != 0 || tilesY != 0) m_refreshVisibleTiles = true;
    if (isFollowingCreature())
        selectViewRange(m_followingCreature->isWalking() ? m_followingCreature->getDirection() : Qel::InvalidDirection);
}

void MapView::updateRect(const Rect& dest)
{
    const Position camera = getCameraPosition();
    // The draw info keeps its own copy of the camera, so range checks and position transforms
    // agree until the next update.
    if (camera != m_drawInfo.camera) {
        m_drawInfo.camera = camera;
        m_refreshVisibleTiles = true;
        m_refreshRect = true;
    }
    // A changed walk or move offset alone is not noticed here; whoever changes one has to request
    // the refresh, as move does.
    if (dest == m_drawInfo.dest && !m_refreshRect) return;
    m_refreshRect = false;
    m_drawInfo.dest = dest;
    m_drawInfo.source = calcFramebufferSource(dest.size());
    m_drawInfo.drawOffset = m_drawInfo.source.topLeft();
    // A destination 960 wide over a source of 480 gives 2; Map::updateAttachedWidgets uses these
    // factors to place widgets.
    m_drawInfo.horizontalStretch = static_cast<float>(dest.width()) / m_drawInfo.source.width();
    m_drawInfo.verticalStretch = static_cast<float>(dest.height()) / m_drawInfo.source.height();

    const Point mouse = g_window.getMousePosition();
    const float s = g_window.getDisplayDensity();
    const auto convert = [s](int v) {
        // Works out as v / s cut to a whole number, then times s: with s = 2, 101 becomes 50 and
        // then 100. getPosition applies the density once more on its own.
        if (s != 1.0f) return static_cast<int>(static_cast<int>(v - (1 - 1 / s) * v) * s);
        return static_cast<int>(v * s);
    };
    const Position position = getPosition(Point(convert(mouse.x), convert(mouse.y)));
    // Compares tiles, not pixels, so the hover also follows when the map scrolls under a resting
    // mouse.
    if (position != m_hoverPosition) {
        m_hoverPosition = position;
        onMouseMove(position);
    }
}

// Selects the part of the frame buffer to show: the visible tiles, shifted by the walk or move
// offset and cropped to the proportions of the destination.
Rect MapView::calcFramebufferSource(const Size& destSize) const
{
    const int f = m_tileSize;
    // Skips the spare tiles on the near side: (18 - 15 - 1) / 2 is one tile, which leaves two on
    // the far side.
    Point offset(static_cast<int>((m_drawDimension.width() - m_visibleDimension.width() - 1) * 0.5) * f,
                 static_cast<int>((m_drawDimension.height() - m_visibleDimension.height() - 1) * 0.5) * f);
    const DrawPool* pool = mapPool();
    const float scale = pool ? pool->getScaleFactor() : m_drawInfo.scaleFactor;
    // Offsets are in unscaled sprite pixels and need the scale to match the buffer. While a
    // creature is followed, the manual offset is ignored.
    if (isFollowingCreature()) {
        const Point& walk = m_followingCreature->getWalkOffset();
        offset += Point(static_cast<int>(walk.x * scale), static_cast<int>(walk.y * scale));
    } else if (!m_moveOffset.isNull()) {
        offset += Point(static_cast<int>(m_moveOffset.x * scale), static_cast<int>(m_moveOffset.y * scale));
    }

    const Size visible(m_visibleDimension.width() * f, m_visibleDimension.height() * f);
    int w = visible.width();
    int h = visible.height();
    // An empty destination would divide by zero, so it keeps the whole visible area. For 480 by
    // 352 shown in 800 by 400, the width wanted is 704, more than there is, so the result is 480
    // by 240 and starts 56 pixels lower.
    if (destSize.width() != 0 && destSize.height() != 0) {
        w = visible.height() * destSize.width() / destSize.height();
        if (visible.width() < w) {
            w = visible.width();
            h = destSize.height() * visible.width() / destSize.width();
        } else {
            h = visible.height();
        }
    }
    offset += Point((visible.width() - w) / 2, (visible.height() - h) / 2);
    return Rect(offset.x, offset.y, w, h);
}

// Goes from a window point through the source rectangle to a tile on the camera's floor. A default
// Position means that there is no tile, for instance outside the destination or with an invalid
// camera.
Position MapView::getPosition(const Point& point) const
{
    const float hud = g_window.getDisplayDensity();
    const Point p(static_cast<int>(point.x * hud), static_cast<int>(point.y * hud));
    const Rect& dest = m_drawInfo.dest;
    if (!dest.contains(p)) return {};
    const Position camera = getCameraPosition();
    if (!camera.isValid()) return {};

    const Rect source = calcFramebufferSource(dest.size());
    const float sx = static_cast<float>(source.width()) / dest.width();
    const float sy = static_cast<float>(source.height()) / dest.height();
    const int tx = static_cast<int>((static_cast<int>(sx * (p.x - dest.left())) + source.left()) * (1.0f / m_tileSize));
    const int ty = static_cast<int>((static_cast<int>(sy * (p.y - dest.top())) + source.top()) * (1.0f / m_tileSize));

    // For 18 drawn columns the constants add up to 8 + 2 - 18 = -8, so buffer column 8, the middle
    // one of the visible 15, is the camera's own.
    const int x = camera.x + tx + m_virtualCenterOffset.x + 2 - m_drawDimension.width();
    const int y = camera.y + ty + m_virtualCenterOffset.y + 2 - m_drawDimension.height();
    if (x < 0 && y < 0) return {};
    const Position result(x, y, camera.z);
    if (result == Position()) return {};
    return result;
}

void MapView::onMouseMove(const Position& position)
{
    m_mousePosition = position;
    // The old tile has to be unselected before the pointer to it is replaced, or it would stay
    // highlighted.
    clearHoveredTile();
    setHoveredTile(position);
    // A cursor already changed elsewhere is left alone, but the hover above is updated all the
    // same.
    if (g_mouse.isCursorChanged()) return;
    updateMouseCursor(position);
}

void MapView::updateMouseCursor(const Position& position)
{
    // Returns false for a cursor that is not registered, so each test below falls through to the
    // next candidate.
    const auto use = [](const char* name) {
        const int id = g_mouse.getCursorId(name);
        if (id < 0) return false;
        g_window.setMouseCursor(id);
        return true;
    };
    // The order is the priority: monster, talker, container or corpse, usable thing, walkable
    // ground. With animations off only the default cursor is considered.
    if (m_cursorAnimations) {
        if (const TilePtr tile = getTopTile(position)) {
            const CreaturePtr creature = tile->getTopCreature(false);
            if (creature && creature->isMonster() && use("attack")) return;
            if (creature && creature->isNpc() && use("talk")) return;
            const ThingPtr thing = tile->getTopUseThing();
            if (thing && (thing->isContainer() || thing->isLyingCorpse())) {
                const bool quickLoot = thing->isLyingCorpse() && g_game.getFeature(Qel::GameQuickLoot);
                if (use(quickLoot ? "quicklootcursor" : "containercursor")) return;
            }
            if (thing && thing->isUsable() && use("pointinghand")) return;
            if (tile->isWalkable(false) && use("walk")) return;
        }
    }
    if (!use("default")) g_window.restoreMouseCursor();
}

void MapView::setHoveredTile(const Position& position)
{
    if (!m_drawHighlightTarget) return;
    // With shift held the topmost tile is taken and selected unfiltered; otherwise it is the tile
    // at exactly this position.
    m_hoveredTile = m_shiftPressed ? getTopTile(position) : g_map.getTile(position);
    if (m_hoveredTile) m_hoveredTile->select(m_shiftPressed ? UnfilteredSelection : FilteredSelection);
}

void MapView::clearHoveredTile()
{
    if (!m_hoveredTile) return;
    m_hoveredTile->unselect();
    m_hoveredTile = nullptr;
}

// Below the sea floor a fixed light replaces the map's own. The configured minimum then lifts the
// intensity: 0.25 gives 63, so an ambient 40 becomes 63.
void MapView::updateLight()
{
    const Position camera = getCameraPosition();
    Light ambient = g_map.getLight();
    if (camera.isValid() && camera.z > g_gameConfig.getMapSeaFloor()) ambient = {0, 215};
    const uint8_t intensity =
        std::max(static_cast<uint8_t>(m_minimumAmbientLight * 255), static_cast<uint8_t>(ambient.intensity));
    // Has to precede the pool switch below, which reads the flag back through isLightInUse. From
    // 250 up the scene counts as fully lit.
    m_lightView->setInUse(intensity < 250);
    m_lightView->setBaseColor(Color::from8bit(ambient.color, intensity / 255.0f));
    if (DrawPool* light = g_drawPool.get(DrawPoolType::Light)) light->setEnable(m_drawLights && isLightInUse());
}

bool MapView::isLightInUse() const
{
    return m_lightView->isInUse();
}

const Color& MapView::getAmbientColor() const
{
    return m_lightView->getBaseColor();
}

void MapView::resizeLightView()
{
    const AwareRange& aware = g_map.getAwareRange();
    Size size(2 * aware.left + 1, 2 * aware.top + 1);
    // One side being larger is enough to take the whole drawn size: an aware range of 8 by 6 gives
    // 17 by 13, which 18 by 14 replaces.
    if (m_drawDimension.width() > size.width() || m_drawDimension.height() > size.height()) size = m_drawDimension;
    m_lightView->resize(size, m_tileSize);
}

void MapView::setAntiAliasingMode(Qel::AntialiasingMode mode)
{
    m_antiAliasingMode = mode;
    if (DrawPool* pool = mapPool()) {
        g_mainDispatcher.addEventEx("Event", [pool, smooth = mode != Qel::AntialiasingDisabled] {
            if (pool->getFrameBuffer()) pool->getFrameBuffer()->setSmooth(smooth);
        });
    }
    // The smooth retro mode doubles the scale, so tile and buffer sizes must be rebuilt for the
    // same dimension.
    updateGeometry(m_visibleDimension);
}

void MapView::setShader(const std::string& name, float fadeIn, float fadeOut)
{
    PainterShaderProgramPtr shader = g_shaders.getShader(name);
    if (shader == getShader()) return;
    // Keeps the view alive until the event has run, and requires that a shared pointer already
    // owns the view.
    auto self = std::static_pointer_cast<MapView>(shared_from_this());
    // The camera is the logic thread's: taken here, where the switch is asked for.
    const Position camera = getCameraPosition();
    g_mainDispatcher.addEventEx("Event", [self, shader, fadeIn, fadeOut, camera] {
        std::lock_guard lock(self->m_shaderMutex);
        // Without a fade out, or with nothing to fade from, the shader changes at once. Otherwise
        // the old one stays current until beforeMapDraw has faded it out.
        if (fadeOut <= 0.0f || !self->m_shader) {
            self->m_shader = shader;
            self->m_nextShader = nullptr;
            self->m_shaderSwitchDone = true;
        } else {
            self->m_nextShader = shader;
            self->m_shaderSwitchDone = false;
        }
        self->m_shaderFadeStart = g_clock.millis();
        self->m_shaderFadeIn = fadeIn;
        self->m_shaderFadeOut = fadeOut;
        if (shader) self->m_shaderPosition = camera;
    });
}

// Returns a counted copy, so the program stays valid after the lock is released even if a switch
// replaces it.
PainterShaderProgramPtr MapView::getShader() const
{
    std::lock_guard lock(m_shaderMutex);
    return m_shader;
}

PainterShaderProgramPtr MapView::getNextShader() const
{
    std::lock_guard lock(m_shaderMutex);
    return m_nextShader;
}

bool MapView::isShaderSwitchDone() const
{
    std::lock_guard lock(m_shaderMutex);
    return m_shaderSwitchDone;
}

void MapView::registerEvents()
{
    DrawPool* pool = mapPool();
    if (!pool) return;
    // Source and camera are copied by value, so the callback draws with the state of this frame
    // even if updateRect has since moved on.
    g_drawPool.addAction([self = std::static_pointer_cast<MapView>(shared_from_this()), pool,
                          source = m_drawInfo.source, camera = m_drawInfo.camera] {
        pool->onBeforeDraw([self, source, camera] { g_painter->setOpacity(self->beforeMapDraw(source, camera)); });
        // Resets the painter so that neither shader nor opacity carries over to whatever is drawn
        // next.
        pool->onAfterDraw([] {
            g_painter->setShaderProgram(nullptr);
            g_painter->setOpacity(1.0f);
        });
    });
}

// Advances the shader fade, sets the uniforms for the frame and returns the opacity to draw the
// map with.
float MapView::beforeMapDraw(const Rect& source, const Position& camera)
{
    const int64_t now = g_clock.millis();
    float opacity = 1.0f;
    PainterShaderProgramPtr shader;
    Position shaderPosition;
    {
        std::lock_guard lock(m_shaderMutex);
        if (!m_shaderSwitchDone && m_shaderFadeOut > 0.0f) {
            // With a fade out of 0.5 s, 200 ms give 0.6; at 600 ms the value is -0.2, which
            // triggers the swap. The start time is then reset, as the fade in is measured from it.
            opacity = 1.0f - ((now - m_shaderFadeStart) * 0.001f) / m_shaderFadeOut;
            if (opacity < 0.0f) {
                m_shader = m_nextShader;
                m_nextShader = nullptr;
                m_shaderSwitchDone = true;
                m_shaderFadeStart = now;
            }
        }
        if (m_shaderSwitchDone && m_shader && m_shaderFadeIn > 0.0f)
            opacity = std::min(1.0f, ((now - m_shaderFadeStart) * 0.001f) / m_shaderFadeIn);
        // Copied under the lock so that the graphics calls below run without holding it.
        shader = m_shader;
        shaderPosition = m_shaderPosition;
    }

    if (shader) {
        const float fbw = m_frameBufferRect.width();
        const float fbh = m_frameBufferRect.height();
        const float f = m_tileSize;
        const int dz = camera.z - shaderPosition.z;
        // The uniforms are set on the bound program, so binding comes first.
        shader->bind();
        shader->setUniformValue(PainterShaderProgram::MapCenterCoordUniform,
                                static_cast<float>((source.left() + source.right()) / 2) / fbw,
                                1.0f - static_cast<float>((source.top() + source.bottom()) / 2) / fbh);
        shader->setUniformValue(PainterShaderProgram::MapGlobalCoordUniform,
                                static_cast<int>((camera.x - m_drawDimension.width() / 2) * f) / fbh,
                                static_cast<int>((m_drawDimension.height() / 2 - camera.y) * f) / fbh);
        const DrawPool* pool = mapPool();
        shader->setUniformValue(PainterShaderProgram::MapZoomUniform, pool ? pool->getScaleFactor() : 1.0f);
        // Distance between the camera and the place where the shader was set, as a fraction of the
        // buffer. Two tiles east on a 576 pixel wide buffer gives (8 + 2) * 32 / 576, about 0.56.
        shader->setUniformValue(PainterShaderProgram::WalkOffsetUniform,
                                f * (m_virtualCenterOffset.x + dz + camera.x - shaderPosition.x) / fbw,
                                -(f * (m_virtualCenterOffset.y + camera.y + dz - shaderPosition.y)) / fbh);
        g_painter->setShaderProgram(shader.get());
    }
    return opacity;
}

// Adding a tile twice has no effect, so a single removal is enough to take it out.
void MapView::addForegroundTile(const TilePtr& tile)
{
    if (std::find(m_foregroundTiles.begin(), m_foregroundTiles.end(), tile) == m_foregroundTiles.end())
        m_foregroundTiles.push_back(tile);
}

void MapView::removeForegroundTile(const TilePtr& tile)
{
    const auto it = std::find(m_foregroundTiles.begin(), m_foregroundTiles.end(), tile);
    if (it != m_foregroundTiles.end()) m_foregroundTiles.erase(it);
}

// Gives the pixel relative to the source rectangle, using the camera stored by updateRect. Each
// floor of difference shifts the result one tile along both axes. In a resting 15 by 11 view with
// 32 pixel tiles, the camera tile lands at 224, 160, and the same x and y one floor higher in z at
// 256, 192.
Point MapView::transformPositionTo2D(const Position& position) const
{
    const Position& camera = m_drawInfo.camera;
    const int d = position.z - camera.z;
    return {(m_virtualCenterOffset.x + position.x + d - camera.x) * m_tileSize - m_drawInfo.drawOffset.x,
            (m_virtualCenterOffset.y + position.y + d - camera.y) * m_tileSize - m_drawInfo.drawOffset.y};
}
