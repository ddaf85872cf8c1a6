#include "client/map.h"

#include "client/tile.h"
#include "framework/ui/uiwidget.h"

Map g_map;

namespace {
const TilePtr nullTile;
}

const TilePtr& Map::getTile(const Position& position) const
{
    const auto it = m_tiles.find(position);
    return it == m_tiles.end() ? nullTile : it->second;
}

const TilePtr& Map::getOrCreateTile(const Position& position)
{
    if (!position.isValid()) return nullTile;
    TilePtr& tile = m_tiles[position];
    if (!tile) tile = std::make_shared<Tile>(position);
    return tile;
}

bool Map::isWidgetAttached(const UIWidgetPtr& widget) const
{
    return m_attachedObjectWidgetMap.contains(widget);
}

void Map::addAttachedWidget(const UIWidgetPtr& widget, const AttachableObjectPtr& owner)
{
    m_attachedObjectWidgetMap.try_emplace(widget, owner);
}

bool Map::removeAttachedWidget(const UIWidgetPtr& widget)
{
    const auto it = m_attachedObjectWidgetMap.find(widget);
    if (it == m_attachedObjectWidgetMap.end()) return false;
    m_attachedObjectWidgetMap.erase(it);
    if (!widget->isDestroyed()) widget->destroy();
    return true;
}

void Map::clean()
{
    m_tiles.clear();
    m_attachedObjectWidgetMap.clear();
}
