#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "client/declarations.h"
#include "framework/core/position.h"

class StaticText;
class UIWidget;
using StaticTextPtr = std::shared_ptr<StaticText>;
using UIWidgetPtr = std::shared_ptr<UIWidget>;

// The range around the camera that the client keeps, in tiles.
struct AwareRange
{
    bool operator==(const AwareRange&) const = default;

    uint8_t left = 0;
    uint8_t top = 0;
    uint8_t right = 0;
    uint8_t bottom = 0;
};

// The world map as the game session and the world objects use it: tiles by position, the
// static texts and the registry of widgets attached to map objects. Known creatures and
// missiles are the map work's; until it lands the clean-ups find none of them. The map views
// come with it too: until then their two notifications are counted so that callers can be checked.
class Map
{
public:
    const AwareRange& getAwareRange() const { return m_awareRange; }
    void setAwareRange(const AwareRange& range) { m_awareRange = range; }

    // The tile at the position, or a null handle; never creates one. Callers must not assign
    // to the returned handle.
    const TilePtr& getTile(const Position& position) const;
    const TilePtr& getOrCreateTile(const Position& position);

    void invalidateMapViews() { ++m_mapViewInvalidations; }
    void notifyTileUpdate(const Position& position) { m_tileUpdates.push_back(position); }
    int getMapViewInvalidations() const { return m_mapViewInvalidations; }
    const std::vector<Position>& getTileUpdates() const { return m_tileUpdates; }
    void clearViewNotifications()
    {
        m_mapViewInvalidations = 0;
        m_tileUpdates.clear();
    }

    // Posted to the text dispatcher: merged into a bubble of the same speaker and mode at the
    // position, else appended.
    void addStaticText(const StaticTextPtr& text, const Position& position);
    // Takes the first entry holding the text out of the list.
    void removeStaticText(const StaticTextPtr& text);
    const std::vector<StaticTextPtr>& getStaticTexts() const { return m_staticTexts; }
    void cleanTexts() { m_staticTexts.clear(); }

    bool isWidgetAttached(const UIWidgetPtr& widget) const;
    // Records the widget's owner unless the widget is already there.
    void addAttachedWidget(const UIWidgetPtr& widget, const AttachableObjectPtr& owner);
    // Forgets the widget and destroys it unless it is destroyed already.
    bool removeAttachedWidget(const UIWidgetPtr& widget);

    // Drops the known creatures, attached widgets, missiles and texts (at game end).
    void clearDynamicObjects();
    // Drops what lies outside the aware range.
    void removeUnawareThings() {}
    // Drops every tile and attached widget.
    void clean();

private:
    AwareRange m_awareRange;
    std::unordered_map<Position, TilePtr> m_tiles;
    // Weak owners: an owner's destruction detaches its widgets from here.
    std::unordered_map<UIWidgetPtr, std::weak_ptr<AttachableObject>> m_attachedObjectWidgetMap;
    std::vector<StaticTextPtr> m_staticTexts;
    int m_mapViewInvalidations{0};
    std::vector<Position> m_tileUpdates;
};

extern Map g_map;
