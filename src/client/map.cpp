#include "client/map.h"

#include <algorithm>

#include "client/gameconfig.h"
#include "client/statictext.h"
#include "client/tile.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/ui/uiwidget.h"

Map g_map;

namespace {

const TilePtr NullTile;

bool isMapPosition(const Position& position)
{
    return position.x >= 0 && position.x < 65535 && position.y >= 0 && position.y < 65535 &&
           position.z <= g_gameConfig.getMapMaxZ();
}

} // namespace

const TilePtr& Map::getTile(const Position& position) const
{
    const auto it = m_tiles.find(position);
    return it != m_tiles.end() ? it->second : NullTile;
}

const TilePtr& Map::getOrCreateTile(const Position& position)
{
    if (!isMapPosition(position)) return NullTile;
    TilePtr& tile = m_tiles[position];
    if (!tile) tile = std::make_shared<Tile>(position);
    return tile;
}

void Map::addStaticText(const StaticTextPtr& text, const Position& position)
{
    if (!g_app.isDrawingTexts()) return;
    g_textDispatcher.addEvent([this, text, position] {
        for (const auto& other : m_staticTexts) {
            if (other->getPosition() == position &&
                other->addMessage(text->getName(), text->getMessageMode(), text->getFirstMessage()))
                return;
        }
        text->setPosition(position);
        m_staticTexts.push_back(text);
    });
}

void Map::removeStaticText(const StaticTextPtr& text)
{
    const auto it = std::find(m_staticTexts.begin(), m_staticTexts.end(), text);
    if (it != m_staticTexts.end()) m_staticTexts.erase(it);
}

bool Map::removeAttachedWidget(const UIWidgetPtr& widget)
{
    const auto it = m_attachedWidgets.find(widget);
    if (it == m_attachedWidgets.end()) return false;
    if (!widget->isDestroyed()) widget->destroy();
    m_attachedWidgets.erase(it);
    return true;
}

void Map::clearDynamicObjects()
{
    const auto widgets = m_attachedWidgets;
    for (const auto& [widget, owner] : widgets) {
        if (!widget->isDestroyed()) widget->destroy();
    }
    m_tiles.clear();
    m_staticTexts.clear();
}
