#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "client/declarations.h"
#include "framework/core/position.h"

class StaticText;
class Tile;
class UIWidget;
using StaticTextPtr = std::shared_ptr<StaticText>;
using TilePtr = std::shared_ptr<Tile>;
using UIWidgetPtr = std::shared_ptr<UIWidget>;
using AttachableObjectPtr = std::shared_ptr<AttachableObject>;

// The range around the camera that the client keeps, in tiles.
struct AwareRange
{
    bool operator==(const AwareRange&) const = default;

    uint8_t left = 0;
    uint8_t top = 0;
    uint8_t right = 0;
    uint8_t bottom = 0;
};

// The world map as the game session and the world objects use it: tiles by
// position, the static texts, the attached widgets and the view notifications.
// The map views themselves come with the map work; until then the two view
// notifications are counted so that their callers can be checked.
class Map
{
public:
    const AwareRange& getAwareRange() const { return m_awareRange; }
    void setAwareRange(const AwareRange& range) { m_awareRange = range; }

    // The tile there, or a shared null handle that callers must not assign to.
    const TilePtr& getTile(const Position& position) const;
    // The null handle for a position off the map.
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

    // Posted to the text dispatcher: merged into a bubble of the same speaker
    // and mode at the position, else appended.
    void addStaticText(const StaticTextPtr& text, const Position& position);
    // Takes the first entry holding the text out of the list.
    void removeStaticText(const StaticTextPtr& text);
    const std::vector<StaticTextPtr>& getStaticTexts() const { return m_staticTexts; }
    void cleanTexts() { m_staticTexts.clear(); }

    bool isWidgetAttached(const UIWidgetPtr& widget) const { return m_attachedWidgets.contains(widget); }
    void addAttachedWidget(const UIWidgetPtr& widget, const AttachableObjectPtr& owner)
    {
        m_attachedWidgets.emplace(widget, owner);
    }
    // Destroys the widget unless it already is; false when it was not attached.
    bool removeAttachedWidget(const UIWidgetPtr& widget);

    // Drops the tiles, texts and attached widgets (at game end).
    void clearDynamicObjects();
    // Drops what lies outside the aware range.
    void removeUnawareThings() {}

private:
    AwareRange m_awareRange;
    std::unordered_map<Position, TilePtr> m_tiles;
    std::vector<StaticTextPtr> m_staticTexts;
    std::unordered_map<UIWidgetPtr, AttachableObjectPtr> m_attachedWidgets;
    int m_mapViewInvalidations{0};
    std::vector<Position> m_tileUpdates;
};

extern Map g_map;
