/*
 * Draws one floor around a camera position and keeps child widgets pinned to places on it. Zoom is
 * an exponent of two that sets the scale, and points and positions are converted with the padding
 * rectangle, the camera and that scale. A change of zoom or camera stores the new value, then
 * updates the layout, whose position anchors ask getTileRect where their tile is now, and last
 * calls the script. Pins need a map anchor layout, which positionLayout finds or makes and
 * drawSelf supplies to a minimap that has none.
 */
#include "client/ui/uiminimap.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "client/game/gameconfig.h"
#include "client/map/minimap.h"
#include "client/map/satellitemap.h"
#include "framework/core/logger.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/klml/klmlnode.h"
#include "framework/luaengine/luaobject_calls.h"

UIMinimapPtr UIMinimap::create()
{
    // No layout yet: a layout holds its widget, so one made here would keep a dropped minimap alive.
    return std::make_shared<UIMinimap>();
}

UIMinimap::~UIMinimap() = default;

// Refuses a zoom outside the limits instead of clamping it; the present zoom returns true without
// a callback. The scale is pixels per tile: zoom 2 gives 4, zoom -1 gives 0.5.
bool UIMinimap::setZoom(int8_t zoom)
{
    if (zoom == m_zoom) return true;
    if (zoom < m_minZoom || zoom > m_maxZoom) return false;
    const int8_t oldZoom = m_zoom;
    m_zoom = zoom;
    // A float power: a shift of 32 steps or more would wrap to a small scale.
    m_scale = std::exp2(static_cast<float>(zoom));
    if (m_layout) m_layout->update();
    onZoomChange(zoom, oldZoom);
    return true;
}

void UIMinimap::onZoomChange(int8_t zoom, int8_t oldZoom)
{
    callLuaField("onZoomChange", static_cast<int>(zoom), static_cast<int>(oldZoom));
}

// The same position returns early, with no layout update or callback, so a handler that sets it
// again does not loop.
void UIMinimap::setCameraPosition(const Position& position)
{
    if (position == m_cameraPosition) return;
    const Position oldPosition = m_cameraPosition;
    m_cameraPosition = position;
    if (m_layout) m_layout->update();
    onCameraPositionChange(position, oldPosition);
}

void UIMinimap::onCameraPositionChange(const Position& position, const Position& oldPosition)
{
    callLuaField("onCameraPositionChange", position, oldPosition);
}

// A smaller z is a higher floor, so floorUp passes -1. From floor 0 that gives -1 and fails; the
// camera stays as it is on failure.
bool UIMinimap::changeFloor(int step)
{
    // The unset camera's floor 255 would wrap to floor 0.
    if (!m_cameraPosition.isValid()) return false;
    const auto z = static_cast<int8_t>(m_cameraPosition.z + step);
    if (z < 0 || z > g_gameConfig.getMapMaxZ()) return false;
    setCameraPosition(Position(m_cameraPosition.x, m_cameraPosition.y, static_cast<uint8_t>(z)));
    return true;
}

bool UIMinimap::floorUp()
{
    return changeFloor(-1);
}

bool UIMinimap::floorDown()
{
    return changeFloor(1);
}

Point UIMinimap::getTilePoint(const Position& position) const
{
    return g_minimap.getTilePoint(position, getPaddingRect(), m_cameraPosition, m_scale);
}

// The area a sprite covers around the position's tile, with inclusive corners. A sprite size of 32
// at scale 1 and a tile point at 100 give extent 31, left 100 - 15 = 85 and right 116, which is 32
// pixels. For a floor other than the camera's the rectangle ends before it starts, and
// getHookedPoint tests for that.
Rect UIMinimap::getTileRect(const Position& position) const
{
    const Rect content = getPaddingRect();
    if (!content.isValid() || position.z != m_cameraPosition.z) return Rect(Point(0, 0), Point(-1, -1));
    // A sprite drawn at the minimap's scale, not the tile's own scale x scale pixels.
    const int extent = toPixel(std::trunc(g_gameConfig.getSpriteSize() * static_cast<double>(m_scale))) - 1;
    const Point point = getTilePoint(position);
    const int left = toPixel(point.x - static_cast<double>(extent / 2));
    const int top = toPixel(point.y - static_cast<double>(extent / 2));
    return Rect(Point(left, top),
                Point(toPixel(left + static_cast<double>(extent)), toPixel(top + static_cast<double>(extent))));
}

// Lays a grid of tiles around the camera and finds the cell under the point; the floor is the
// camera's. In a 101 x 101 rectangle at scale 4 there are 25 columns and 26 rows, with margins 0
// and -1. A point 50 pixels in from the top left corner lands on the camera's tile: trunc(50 / 4)
// - 12 = 0 across and trunc(51 / 4) - 12 = 0 down.
Position UIMinimap::getTilePosition(const Point& point) const
{
    const Rect content = getPaddingRect();
    if (!content.isValid()) return {};
    const int width = content.right() - content.left() + 1;
    const int height = content.bottom() - content.top() + 1;
    // The inverse of Minimap::getTilePoint: across truncates, down rounds up.
    const double scale = m_scale;
    const int tilesX = toPixel(std::trunc(width / scale));
    const int tilesY = toPixel(std::ceil(height / scale));
    const int marginX = toPixel(std::trunc((width - toPixel(tilesX * scale)) * 0.5));
    const int marginY = toPixel(std::trunc((height - toPixel(tilesY * scale)) * 0.5));
    const int x = toPixel(std::trunc((static_cast<double>(point.x) - marginX - content.left()) / scale) -
                          (tilesX - 1) / 2 + m_cameraPosition.x);
    const int y = toPixel(std::trunc((static_cast<double>(point.y) - marginY - content.top()) / scale) -
                          (tilesY - 1) / 2 + m_cameraPosition.y);
    return Position(x, y, m_cameraPosition.z);
}

// Returns a layout that can hold position anchors, or null, on which the callers do nothing. The
// method name serves the warning.
UIMapAnchorLayoutPtr UIMinimap::positionLayout(std::string_view method)
{
    // Without a layout the pin is dropped: the layout comes with the first draw, or with a style's.
    if (!m_layout) return nullptr;
    if (auto layout = std::dynamic_pointer_cast<UIMapAnchorLayout>(m_layout)) return layout;
    // The plain anchor layout a widget gets with its first child gives way, keeping its anchors: it
    // would take position anchors for plain ones. A layout of another kind is the style's or the script's.
    if (typeid(*m_layout) == typeid(UIAnchorLayout)) {
        // The anchors are copied before setLayout puts the new layout in the old one's place.
        // typeid matches the exact class, so the cast holds, and another class derived from
        // UIAnchorLayout is not replaced.
        auto layout = std::make_shared<UIMapAnchorLayout>(self());
        layout->takeAnchors(static_cast<const UIAnchorLayout&>(*m_layout), m_children);
        setLayout(layout);
        return layout;
    }
    g_logger.warning("[UIMinimap::{} ({})] the layout is not a map anchor layout: nothing anchored", method, getId());
    return nullptr;
}

void UIMinimap::anchorPosition(const UIWidgetPtr& widget, Fw::AnchorEdge anchoredEdge, const Position& position,
                               Fw::AnchorEdge hookedEdge)
{
    if (!widget) return;
    if (const UIMapAnchorLayoutPtr layout = positionLayout("anchorPosition"))
        layout->addPositionAnchor(widget, anchoredEdge, position, hookedEdge);
}

// Ties all four edges to the same edges of the tile's rectangle, so the widget takes both its
// place and its size from it.
void UIMinimap::fillPosition(const UIWidgetPtr& widget, const Position& position)
{
    if (!widget) return;
    if (const UIMapAnchorLayoutPtr layout = positionLayout("fillPosition"))
        for (const Fw::AnchorEdge edge : {Fw::AnchorLeft, Fw::AnchorRight, Fw::AnchorTop, Fw::AnchorBottom})
            layout->addPositionAnchor(widget, edge, position, edge);
}

// Ties only the two centre lines, so the widget's size does not come from the tile.
void UIMinimap::centerInPosition(const UIWidgetPtr& widget, const Position& position)
{
    if (!widget) return;
    if (const UIMapAnchorLayoutPtr layout = positionLayout("centerInPosition"))
        for (const Fw::AnchorEdge edge : {Fw::AnchorHorizontalCenter, Fw::AnchorVerticalCenter})
            layout->addPositionAnchor(widget, edge, position, edge);
}

void UIMinimap::setSatelliteMode(bool satelliteMode)
{
    if (satelliteMode == m_satelliteMode) return;
    m_satelliteMode = satelliteMode;
    g_drawPool.repaint(DrawPoolType::ForegroundUI);
}

void UIMinimap::setUseStaticMinimap(bool useStaticMinimap)
{
    if (useStaticMinimap == m_useStaticMinimap) return;
    m_useStaticMinimap = useStaticMinimap;
    g_drawPool.repaint(DrawPoolType::ForegroundUI);
}

void UIMinimap::setFloorSeparatorOpacity(float opacity)
{
    // NaN is sorted out first: it compares false with every number, so clamp would pass it on and
    // the equality test below would never match it.
    opacity = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
    if (opacity == m_floorSeparatorOpacity) return;
    m_floorSeparatorOpacity = opacity;
    g_drawPool.repaint(DrawPoolType::ForegroundUI);
}

// Picks one source in a fixed order: satellite, static minimap, then g_minimap. The first two need
// their switch on and chunks available, so satellite mode without chunks falls through to the
// next. The separator opacity reaches only the satellite drawing.
void UIMinimap::drawSelf(DrawPoolType drawPane)
{
    UIWidget::drawSelf(drawPane);
    if (drawPane != DrawPoolType::ForegroundUI) return;

    // Only made here, never put in place of another: the UI pool may be prepared off the logic thread.
    if (!m_layout) setLayout(std::make_shared<UIMapAnchorLayout>(self()));
    const Rect content = getPaddingRect();
    const int z = m_cameraPosition.z;
    if (m_satelliteMode && g_satelliteMap.hasChunksForView(z))
        g_satelliteMap.draw(content, m_cameraPosition, m_scale, m_color, m_floorSeparatorOpacity);
    else if (m_useStaticMinimap && g_satelliteMap.hasMinimapChunksForFloor(z))
        g_satelliteMap.drawMinimap(content, m_cameraPosition, m_scale, m_color);
    else
        g_minimap.draw(content, m_cameraPosition, m_scale, m_color);
}

// New limits do not re-test the zoom already held, and a max-zoom written after a zoom comes too
// late to admit it.
void UIMinimap::onStyleApply(std::string_view styleName, const KLMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for (const KLMLNodePtr& node : styleNode->children()) {
        if (node->isNull()) continue;
        // The zoom is tested against the limits known so far, in document order.
        if (node->tag() == "zoom")
            setZoom(static_cast<int8_t>(node->value<int>()));
        else if (node->tag() == "max-zoom")
            m_maxZoom = static_cast<int8_t>(node->value<int>());
        else if (node->tag() == "min-zoom")
            m_minZoom = static_cast<int8_t>(node->value<int>());
    }
}

// The hook is the parent, since a map position has no widget of its own and only the minimap can
// place it.
UIWidgetPtr UIPositionAnchor::getHookedWidget(const UIWidgetPtr&, const UIWidgetPtr& parentWidget) const
{
    return parentWidget;
}

// Gives 0 when the parent is no minimap or the tile's rectangle is not valid, as on another floor.
// A centre leads back to the tile's point: for edges 85 and 116 it is 85 + 31 / 2 = 100.
int32_t UIPositionAnchor::getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr&) const
{
    const auto minimap = std::dynamic_pointer_cast<UIMinimap>(hookedWidget);
    if (!minimap) return 0;
    const Rect rect = minimap->getTileRect(hookedPosition);
    if (!rect.isValid()) return 0;
    switch (hookedEdge) {
    case Fw::AnchorTop:
        return rect.top();
    case Fw::AnchorBottom:
        return rect.bottom();
    case Fw::AnchorLeft:
        return rect.left();
    case Fw::AnchorRight:
        return rect.right();
    case Fw::AnchorVerticalCenter:
        return rect.top() + (rect.bottom() - rect.top()) / 2;
    case Fw::AnchorHorizontalCenter:
        return rect.left() + (rect.right() - rect.left()) / 2;
    default:
        return 0;
    }
}

// Children with no group in the plain layout are passed over, so no empty group is made for them.
void UIMapAnchorLayout::takeAnchors(const UIAnchorLayout& plain, const std::deque<UIWidgetPtr>& children)
{
    for (const UIWidgetPtr& child : children)
        if (const UIAnchorGroup* group = plain.getAnchorGroup(child)) anchorGroupOf(child).anchors = group->anchors;
}

void UIMapAnchorLayout::addPositionAnchor(const UIWidgetPtr& widget, Fw::AnchorEdge anchoredEdge,
                                          const Position& position, Fw::AnchorEdge hookedEdge)
{
    if (!widget) return;
    auto anchor = std::make_shared<UIPositionAnchor>(anchoredEdge, position, hookedEdge);
    UIAnchorGroup& group = anchorGroupOf(widget);
    // Pinning an edge again replaces the anchor found for it, including a plain one taken over, so
    // two anchors do not compete for one edge.
    const auto it = std::find_if(group.anchors.begin(), group.anchors.end(),
                                 [anchoredEdge](const UIAnchorPtr& a) { return a->anchoredEdge == anchoredEdge; });
    if (it != group.anchors.end())
        *it = std::move(anchor);
    else
        group.anchors.push_back(std::move(anchor));
    update();
}
