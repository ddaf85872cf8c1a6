/*
 * Places the world picture inside its widget, fills the pools with the view's drawing and converts
 * map positions to widget points. Zoom is a number of tile rows: updateVisibleDimension turns it
 * and an aspect ratio into the view's size in tiles, and updateMapRect fits a picture of that
 * shape into the padding. Each of the two calls the other, but under opposite values of
 * m_keepAspectRatio, so the calls cannot go round. UI units and screen pixels differ by the
 * display density, which hudScale supplies for both directions.
 */
#include "client/ui/uimap.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>

#include "client/game/gameconfig.h"
#include "client/map/lightview.h"
#include "client/map/map.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/texturemanager.h"
#include "framework/klml/klmlnode.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/platform/mouse.h"
#include "framework/platform/platformwindow.h"

namespace {

const Color SeaFloorBlue(39, 76, 165, 255);

float hudScale()
{
    return g_window.getDisplayDensity();
}

} // namespace

UIMap::UIMap() : m_mapView(std::make_shared<MapView>())
{
    setDraggable(true);
    const Size& visible = m_mapView->getVisibleDimension();
    m_zoom = static_cast<uint16_t>(visible.height());
    m_aspectRatio = static_cast<float>(visible.width()) / visible.height();
    m_mapRect = Rect(0, 0, 1, 1);
    g_map.addMapView(m_mapView);
}

UIMap::~UIMap()
{
    g_map.removeMapView(m_mapView);
}

void UIMap::drawSelf(DrawPoolType drawPane)
{
    UIWidget::drawSelf(drawPane);
    if (drawPane != DrawPoolType::ForegroundUI) return;
    // The frame lies one pixel outside the picture; updateMapRect takes two off the padding's
    // width and height to leave room for it.
    g_drawPool.addBoundingRect(m_mapRect.expanded(1), Color::black);
    // With blending off the transparent fill punches a hole through which the map pools show.
    g_drawPool.addAction([] { glDisable(GL_BLEND); });
    g_drawPool.addFilledRect(m_mapRect, Color::alpha);
    g_drawPool.addAction([] { glEnable(GL_BLEND); });
}

void UIMap::draw(DrawPoolType drawPane)
{
    const MapViewPtr& view = m_mapView;
    const MapViewDrawInfo& info = view->getDrawInfo();
    switch (drawPane) {
    case DrawPoolType::Map: {
        const Color background = info.camera.z == g_gameConfig.getMapSeaFloor() ? SeaFloorBlue : Color::black;
        g_drawPool.preDraw(
            DrawPoolType::Map, [&view] { view->drawFloors(); }, [&view] { view->registerEvents(); }, info.dest,
            info.source, background);
        // Names and bars went into the creature-information pool while the floors were drawn.
        g_drawPool.preDraw(DrawPoolType::CreatureInformation, nullptr, nullptr, Rect(), Rect(), Color::alpha);
        break;
    }
    case DrawPoolType::Light:
        g_drawPool.preDraw(
            DrawPoolType::Light,
            [&view, &info] {
                // The light view is cleared before drawLights fills it for this frame, and is
                // drawn only after that.
                LightView& light = *view->getLightView();
                light.clear();
                view->drawLights();
                light.draw(info.dest, info.source);
            },
            nullptr, Rect(), Rect(), Color::alpha);
        break;
    case DrawPoolType::ForegroundMap:
        g_drawPool.preDraw(
            DrawPoolType::ForegroundMap, [this, &view] { view->drawTexts(m_mapViewRect); }, nullptr, Rect(), Rect(),
            Color::alpha);
        break;
    default:
        break;
    }
}

// Clamps rather than refuses: with the default limits 600 becomes 513 and 1 becomes 3. Unlike
// zoomIn and zoomOut, it does not call onZoomChange.
bool UIMap::setZoom(int zoom)
{
    if (zoom > m_maxZoomOut)
        zoom = m_maxZoomOut;
    else if (zoom < m_maxZoomIn)
        zoom = m_maxZoomIn;
    m_zoom = static_cast<uint16_t>(zoom);
    updateVisibleDimension();
    return false;
}

// Fewer rows mean a closer view, so zooming in subtracts. A step of 2 keeps an odd zoom odd; it
// drops to 1 when 2 would pass the limit. With a limit of 3, 11 goes to 9, 4 goes to 3, and 3
// returns false with no callback.
bool UIMap::zoomIn()
{
    const int step = m_zoom - 2 < m_maxZoomIn ? 1 : 2;
    if (m_zoom - step < m_maxZoomIn) return false;
    const int old = m_zoom;
    m_zoom = static_cast<uint16_t>(m_zoom - step);
    updateVisibleDimension();
    callLuaField("onZoomChange", static_cast<int>(m_zoom), old);
    return true;
}

// The mirror of zoomIn against the upper limit: with 513 as the limit, 512 goes up by 1 and 513
// stays. Scripts get the new zoom first, then the old one.
bool UIMap::zoomOut()
{
    const int step = m_zoom + 2 > m_maxZoomOut ? 1 : 2;
    if (m_zoom + step > m_maxZoomOut) return false;
    const int old = m_zoom;
    m_zoom = static_cast<uint16_t>(m_zoom + step);
    updateVisibleDimension();
    callLuaField("onZoomChange", static_cast<int>(m_zoom), old);
    return true;
}

// Keeps the ratio of the given size but leaves m_zoom alone, so the next updateVisibleDimension
// computes the size anew. With zoom 11 and the ratio kept, 19 x 13 would then become 17 x 11.
void UIMap::setVisibleDimension(const Size& size)
{
    m_mapView->setVisibleDimension(size);
    // A refused size (even, below 3, (0, 0)) keeps the ratio: it would reach the zoom as NaN or infinity.
    if (!(m_mapView->getVisibleDimension() == size)) return;
    m_aspectRatio = static_cast<float>(size.width()) / size.height();
    if (m_keepAspectRatio) updateMapRect();
}

void UIMap::setKeepAspectRatio(bool enable)
{
    m_keepAspectRatio = enable;
    // While the shape was free the view may have followed the widget's proportions, so its present
    // size supplies the ratio to hold from now on.
    if (enable) {
        const Size& visible = m_mapView->getVisibleDimension();
        m_aspectRatio = static_cast<float>(visible.width()) / visible.height();
    }
    updateMapRect();
}

void UIMap::setLimitVisibleRange(bool limit)
{
    m_limitVisibleRange = limit;
    updateVisibleDimension();
}

void UIMap::setLimitVisibleDimension(bool limit)
{
    m_mapView->setLimitVisibleDimension(limit);
    updateVisibleDimension();
}

void UIMap::setDrawViewportEdge(bool draw)
{
    m_mapView->setDrawViewportEdge(draw);
    m_mapView->forgetVisibleDimension();
    updateVisibleDimension();
}

// Fits the picture into the padding rectangle and centres it. With zoom 12, ratio 15 / 11 and a
// padding of 322 x 302, the proportions are 16 : 12 and the room is 320 x 300. Full height would
// need a width of 400, so the width is held at 320 and the height becomes 240. With a free ratio
// the picture takes all the room.
void UIMap::updateMapRect()
{
    const Rect padding = getPaddingRect();
    const int available = padding.width() - 2;
    const int availableHeight = padding.height() - 2;
    int w = available;
    int h = availableHeight;
    if (m_keepAspectRatio) {
        const int vw = static_cast<int>(m_zoom * m_aspectRatio);
        const int vh = m_zoom;
        if (vw != 0 && vh != 0) {
            w = vw * availableHeight / vh;
            if (w > available) {
                w = available;
                h = available * vh / vw;
            }
        }
    }
    const int cx = (padding.left() + padding.right()) / 2;
    const int cy = (padding.top() + padding.bottom()) / 2;
    m_mapRect = Rect(cx - (w - 1) / 2, cy - (h - 1) / 2, w, h);

    const float s = hudScale();
    const int left = static_cast<int>(m_mapRect.left() * s);
    const int top = static_cast<int>(m_mapRect.top() * s);
    m_mapViewRect = Rect(left, top, static_cast<int>(w * s), static_cast<int>(h * s));

    // With a free ratio the columns can depend on the new rectangle's shape, so they are computed
    // after it is set.
    if (!m_keepAspectRatio) updateVisibleDimension();
}

// Turns the zoom into a size in tiles. Zoom 12 with ratio 15 / 11 gives 16 columns and 12 rows,
// raised to 17 x 13, because the view refuses even sizes.
void UIMap::updateVisibleDimension()
{
    float ratio = m_aspectRatio;
    // The rectangle's own shape replaces the stored ratio only when neither the range limit nor
    // the kept ratio is on; isValid guards the division.
    if (!m_limitVisibleRange && m_mapRect.isValid() && !m_keepAspectRatio)
        ratio = static_cast<float>(m_mapRect.width()) / m_mapRect.height();
    int columns = static_cast<int>(m_zoom * ratio);
    if (columns % 2 == 0) ++columns;
    int rows = m_zoom;
    if (rows % 2 == 0) ++rows;
    m_mapView->setVisibleDimension(Size(columns, rows));
    if (m_keepAspectRatio) updateMapRect();
}

// The tile's point in UI units, or (0, 0) when the position is invalid or out of range. On the
// camera's floor with no draw offset, a centre offset of 7, camera 100, position 102, tiles of 32,
// stretch 2, left edge 20 and density 2 give 9 * 32 * 2 + 20 = 596 screen pixels, so x is 298.
Point UIMap::getTilePoint(const Position& position) const
{
    if (!position.isValid() || position.z > g_gameConfig.getMapMaxZ() || !isInRange(position)) return {0, 0};
    const MapViewDrawInfo& info = m_mapView->getDrawInfo();
    const int t = m_mapView->getTileSize();
    const Point& offset = m_mapView->getVirtualCenterOffset();
    // Floors are shifted diagonally: one above the camera's has dz -1 and lands one tile left and
    // up.
    const int dz = position.z - info.camera.z;
    const float inverse = 1.0f / hudScale();
    const int x =
        static_cast<int>((static_cast<int>(((offset.x - info.camera.x + dz + position.x) * t - info.drawOffset.x) *
                                           info.horizontalStretch) +
                          m_mapViewRect.left()) *
                         inverse);
    const int y =
        static_cast<int>((static_cast<int>(((offset.y - info.camera.y + dz + position.y) * t - info.drawOffset.y) *
                                           info.verticalStretch) +
                          m_mapViewRect.top()) *
                         inverse);
    return {x, y};
}

// The size is rounded but held at 1 or more, so a tile under a tiny stretch still has an area.
Rect UIMap::getTileRect(const Position& position) const
{
    if (!position.isValid() || position.z > g_gameConfig.getMapMaxZ() || !isInRange(position)) return {};
    const MapViewDrawInfo& info = m_mapView->getDrawInfo();
    const float t = m_mapView->getTileSize();
    const float s = hudScale();
    return Rect(getTilePoint(position), Size(std::max(1L, std::lround(t * info.horizontalStretch / s)),
                                             std::max(1L, std::lround(t * info.verticalStretch / s))));
}

TilePtr UIMap::getTile(const Point& point) const
{
    return m_mapView->getTopTile(m_mapView->getPosition(point));
}

bool UIMap::isInRange(const Position& position) const
{
    // The view's own range, not the last drawn frame's: a widget not drawn yet answers too,
    // and its answer agrees with getSightSpectators.
    MapViewDrawInfo shown;
    shown.camera = m_mapView->getCameraPosition();
    shown.viewRange = m_mapView->getViewRange();
    return shown.isInRange(position);
}

std::vector<CreaturePtr> UIMap::getSpectators(bool multiFloor) const
{
    const AwareRange& range = m_mapView->getViewRange();
    return g_map.getSpectatorsInRangeEx(m_mapView->getCameraPosition(), multiFloor, range.left, range.right, range.top,
                                        range.bottom);
}

// Trims the view's range by one tile left and top and by two right and bottom: 8 and 9 tiles to
// the sides become 7 and 7.
std::vector<CreaturePtr> UIMap::getSightSpectators(bool multiFloor) const
{
    const AwareRange& range = m_mapView->getViewRange();
    return g_map.getSpectatorsInRangeEx(m_mapView->getCameraPosition(), multiFloor, range.left - 1, range.right - 2,
                                        range.top - 1, range.bottom - 2);
}

void UIMap::setDrawLights(bool enable)
{
    m_mapView->setDrawLights(enable);
    if (enable) {
        m_mapView->resizeLightView();
        m_mapView->requestVisibleTilesRefresh();
    }
    m_mapView->updateLight();
}

void UIMap::setCrosshairTexture(const std::string& path)
{
    m_mapView->setCrosshairTexture(path.empty() ? nullptr : g_textures.getTexture(path, false));
}

// The cast comes first, so -1 becomes 255 and unlocks, while 256 becomes floor 0.
void UIMap::lockVisibleFloor(int floor)
{
    // The view keeps a signed byte with -1 for "not locked": 255 is that, and a floor past
    // the highest would read as negative there, so it locks the highest instead.
    const auto low = static_cast<uint8_t>(floor);
    if (low == 255) {
        m_mapView->lockFirstVisibleFloor(-1);
        return;
    }
    m_mapView->lockFirstVisibleFloor(static_cast<int8_t>(std::min<int>(low, g_gameConfig.getMapMaxZ())));
}

void UIMap::unlockVisibleFloor()
{
    m_mapView->lockFirstVisibleFloor(-1);
}

void UIMap::setMinimumAmbientLight(float intensity)
{
    m_mapView->setMinimumAmbientLight(intensity);
    m_mapView->updateLight();
}

void UIMap::setShadowFloorIntensity(float intensity)
{
    m_mapView->setShadowFloorIntensity(intensity);
    m_mapView->updateLight();
}

void UIMap::onStyleApply(std::string_view styleName, const KLMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for (const KLMLNodePtr& node : styleNode->children()) {
        if (!node || node->isNull()) continue;
        if (node->tag() == "draw-lights") setDrawLights(node->value<bool>());
    }
}

void UIMap::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    UIWidget::onGeometryChange(oldRect, newRect);
    updateMapRect();
}

void UIMap::onHoverChange(bool hovered)
{
    callLuaField("onHoverChange", hovered);
    if (!hovered) resetCursor();
}

bool UIMap::onMousePress(const Point& mousePos, Fw::MouseButton button)
{
    return UIWidget::onMousePress(mousePos, button);
}

bool UIMap::onMouseRelease(const Point& mousePos, Fw::MouseButton button)
{
    return UIWidget::onMouseRelease(mousePos, button);
}

bool UIMap::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    const Position position = m_mapView->getPosition(mousePos);
    if (!position.isValid()) {
        if (isHovered(false)) resetCursor();
        return false;
    }
    // The view hears of a move only when the pointer's tile differs from the last one it recorded,
    // not at each pixel.
    if (isHovered(false) && position != m_mapView->getLastMousePosition()) m_mapView->onMouseMove(position);
    return UIWidget::onMouseMove(mousePos, mouseMoved);
}

// Does nothing unless cursor animations are on, nor while g_mouse reports a changed cursor. A
// negative id means no cursor named default, so the window's own is restored.
void UIMap::resetCursor()
{
    if (!m_mapView->isCursorAnimations() || g_mouse.isCursorChanged()) return;
    const int id = g_mouse.getCursorId("default");
    if (id >= 0)
        g_window.setMouseCursor(id);
    else
        g_window.restoreMouseCursor();
}
