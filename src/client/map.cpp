/*
 * Holds the client's one map object: tiles looked up by position, static texts on display and the
 * widgets attached to map objects. Lookups hand out references to stored handles, with one shared
 * null handle for a miss. Static texts are added later on the text dispatcher, whereas the other
 * changes happen within the call.
 */
#include "client/map.h"

#include <algorithm>

#include "client/statictext.h"
#include "client/tile.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/ui/uiwidget.h"

Map g_map;

namespace {
// Lives as long as the program because getTile and getOrCreateTile return references to it; a
// local null handle would dangle.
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
    // The subscript inserts an empty handle for a new position, which the next line fills. The
    // returned reference survives later insertions, even a rehash, but not the removal of the
    // tile.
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
    // Erased before destroy, so that a nested call for the same widget during its destruction
    // finds no entry and returns false.
    m_attachedObjectWidgetMap.erase(it);
    if (!widget->isDestroyed()) widget->destroy();
    return true;
}

void Map::clean()
{
    // Only the handles are dropped here; unlike clearDynamicObjects, this does not call destroy on
    // the widgets.
    m_tiles.clear();
    m_attachedObjectWidgetMap.clear();
}

void Map::addStaticText(const StaticTextPtr& text, const Position& position)
{
    // While texts are not drawn, nothing is queued and the text is not kept for later.
    if (!g_app.isDrawingTexts()) return;
    g_textDispatcher.addEvent([this, text, position] {
        // When an entry at the same position accepts the message, the new text object is
        // discarded; it joins the list only if none does.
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

void Map::clearDynamicObjects()
{
    // A copy: destroying a widget may detach others.
    const auto widgets = m_attachedObjectWidgetMap;
    for (const auto& [widget, owner] : widgets) {
        // Checked in each round, since destroying an earlier widget may have destroyed this one
        // too.
        if (!widget->isDestroyed()) widget->destroy();
    }
    m_tiles.clear();
    m_staticTexts.clear();
}
