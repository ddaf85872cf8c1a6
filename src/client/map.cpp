#include "client/map.h"

#include <algorithm>

#include "client/animatedtext.h"
#include "client/gameconfig.h"
#include "client/missile.h"
#include "client/statictext.h"
#include "client/tile.h"
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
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

void Map::addThing(const ThingPtr& thing, const Position& position, int16_t stackPos)
{
    if (!thing) return;
    if (thing->isMissile()) {
        if (position.z > Position::MAX_Z) return;
        m_floorMissiles[position.z].push_back(std::static_pointer_cast<Missile>(thing));
        thing->setPosition(position, 0);
        thing->onAppear();
        return;
    }
    const TilePtr& tile = getOrCreateTile(position);
    if (!tile) return;
    tile->addThing(thing, stackPos);
    thing->onAppear();
}

bool Map::removeThing(const ThingPtr& thing)
{
    if (!thing) return false;
    const Position& position = thing->getPosition();
    if (thing->isMissile()) {
        if (position.z > Position::MAX_Z) return false;
        auto& missiles = m_floorMissiles[position.z];
        const auto it = std::find(missiles.begin(), missiles.end(), thing);
        if (it == missiles.end()) return false;
        missiles.erase(it);
        return true;
    }
    const TilePtr& tile = getTile(position);
    return tile && tile->removeThing(thing);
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

void Map::addAnimatedText(const AnimatedTextPtr& text, const Position& position)
{
    if (!g_app.isDrawingTexts()) return;
    g_textDispatcher.addEventEx("Event", [this, text, position] {
        AnimatedTextPtr last;
        for (const auto& other : m_animatedTexts) {
            if (other->getPosition() != position) continue;
            if (other->merge(text)) return;
            last = other;
        }
        if (last) {
            // Stacked above the newest text there while that one is still rising into place.
            const int duration = g_gameConfig.getAnimatedTextDuration();
            const int64_t age = g_clock.millis() - last->getStartTime();
            int y = last->getOffset().y;
            if (duration > 0 && age < duration / 4)
                y -= static_cast<int>(static_cast<double>(age) * 48 / duration - 12);
            text->setOffset(Point(last->getOffset().x, std::min(y, 12)));
        }
        m_animatedTexts.push_back(text);
        text->setPosition(position);
        text->onAppear();
    });
}

void Map::removeAnimatedText(const AnimatedTextPtr& text)
{
    const auto it = std::find(m_animatedTexts.begin(), m_animatedTexts.end(), text);
    if (it != m_animatedTexts.end()) m_animatedTexts.erase(it);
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
        if (!widget->isDestroyed()) widget->destroy();
    }
    m_tiles.clear();
    m_staticTexts.clear();
    m_animatedTexts.clear();
    for (auto& missiles : m_floorMissiles) missiles.clear();
}
