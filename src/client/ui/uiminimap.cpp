#include "client/ui/uiminimap.h"

#include <algorithm>
#include <cmath>

#include "client/game/gameconfig.h"
#include "client/map/minimap.h"
#include "client/map/satellitemap.h"
#include "framework/core/logger.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/klml/klmlnode.h"
#include "framework/luaengine/luaobject_calls.h"

UIMinimapPtr UIMinimap::create()
{
    auto minimap = std::make_shared<UIMinimap>();
    minimap->setLayout(std::make_shared<UIMapAnchorLayout>(minimap));
    return minimap;
}

UIMinimap::~UIMinimap() = default;

bool UIMinimap::setZoom(int8_t zoom)
{
    if (zoom == m_zoom) return true;
    if (zoom < m_minZoom || zoom > m_maxZoom) return false;
    const int8_t oldZoom = m_zoom;
    m_zoom = zoom;
    const int steps = zoom < 0 ? -zoom : zoom;
    const auto power = static_cast<float>(1u << (steps % 32));
    m_scale = zoom < 0 ? 1.0f / power : power;
    if (m_layout) m_layout->update();
    onZoomChange(zoom, oldZoom);
    return true;
}

void UIMinimap::onZoomChange(int8_t zoom, int8_t oldZoom)
{
    callLuaField("onZoomChange", static_cast<int>(zoom), static_cast<int>(oldZoom));
}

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

bool UIMinimap::changeFloor(int step)
{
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

Rect UIMinimap::getTileRect(const Position& position) const
{
    const Rect content = getPaddingRect();
    if (!content.isValid() || position.z != m_cameraPosition.z) return Rect(Point(0, 0), Point(-1, -1));
    // A sprite drawn at the minimap's scale, not the tile's own scale x scale pixels.
    const int extent = static_cast<int>(static_cast<float>(g_gameConfig.getSpriteSize()) * m_scale) - 1;
    const Point point = getTilePoint(position);
    const int left = point.x - extent / 2;
    const int top = point.y - extent / 2;
    return Rect(Point(left, top), Point(left + extent, top + extent));
}

Position UIMinimap::getTilePosition(const Point& point) const
{
    const Rect content = getPaddingRect();
    if (!content.isValid()) return {};
    const int width = content.right() - content.left() + 1;
    const int height = content.bottom() - content.top() + 1;
    // The inverse of Minimap::getTilePoint: across truncates, down rounds up.
    const int tilesX = static_cast<int>(static_cast<float>(width) / m_scale);
    const int tilesY = static_cast<int>(std::ceil(static_cast<float>(height) / m_scale));
    const int marginX = static_cast<int>((width - static_cast<int>(tilesX * m_scale)) * 0.5f);
    const int marginY = static_cast<int>((height - static_cast<int>(tilesY * m_scale)) * 0.5f);
    const int x = static_cast<int>(static_cast<float>(point.x - marginX - content.left()) / m_scale) -
                  (tilesX - 1) / 2 + m_cameraPosition.x;
    const int y = static_cast<int>(static_cast<float>(point.y - marginY - content.top()) / m_scale) - (tilesY - 1) / 2 +
                  m_cameraPosition.y;
    return Position(x, y, m_cameraPosition.z);
}

UIMapAnchorLayoutPtr UIMinimap::positionLayout(std::string_view method)
{
    if (!m_layout) setLayout(std::make_shared<UIMapAnchorLayout>(self()));
    auto layout = std::dynamic_pointer_cast<UIMapAnchorLayout>(m_layout);
    if (!layout)
        g_logger.warning("[UIMinimap::{} ({})] the layout is not a map anchor layout: nothing anchored", method,
                         getId());
    return layout;
}

void UIMinimap::anchorPosition(const UIWidgetPtr& widget, Fw::AnchorEdge anchoredEdge, const Position& position,
                               Fw::AnchorEdge hookedEdge)
{
    if (!widget) return;
    if (const UIMapAnchorLayoutPtr layout = positionLayout("anchorPosition"))
        layout->addPositionAnchor(widget, anchoredEdge, position, hookedEdge);
}

void UIMinimap::fillPosition(const UIWidgetPtr& widget, const Position& position)
{
    if (!widget) return;
    if (const UIMapAnchorLayoutPtr layout = positionLayout("fillPosition"))
        for (const Fw::AnchorEdge edge : {Fw::AnchorLeft, Fw::AnchorRight, Fw::AnchorTop, Fw::AnchorBottom})
            layout->addPositionAnchor(widget, edge, position, edge);
}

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
    opacity = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
    if (opacity == m_floorSeparatorOpacity) return;
    m_floorSeparatorOpacity = opacity;
    g_drawPool.repaint(DrawPoolType::ForegroundUI);
}

void UIMinimap::drawSelf(DrawPoolType drawPane)
{
    UIWidget::drawSelf(drawPane);
    if (drawPane != DrawPoolType::ForegroundUI) return;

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

UIWidgetPtr UIPositionAnchor::getHookedWidget(const UIWidgetPtr&, const UIWidgetPtr& parentWidget) const
{
    return parentWidget;
}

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

void UIMapAnchorLayout::addPositionAnchor(const UIWidgetPtr& widget, Fw::AnchorEdge anchoredEdge,
                                          const Position& position, Fw::AnchorEdge hookedEdge)
{
    if (!widget) return;
    auto anchor = std::make_shared<UIPositionAnchor>(anchoredEdge, position, hookedEdge);
    UIAnchorGroup& group = anchorGroupOf(widget);
    const auto it = std::find_if(group.anchors.begin(), group.anchors.end(),
                                 [anchoredEdge](const UIAnchorPtr& a) { return a->anchoredEdge == anchoredEdge; });
    if (it != group.anchors.end())
        *it = std::move(anchor);
    else
        group.anchors.push_back(std::move(anchor));
    update();
}
