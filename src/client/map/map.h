#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/declarations.h"
#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "client/map/pathfinding.h"
#include "client/map/tileblock.h"
#include "framework/core/color.h"
#include "framework/core/position.h"
#include "framework/stdext/size.h"
#include "framework/ui/declarations.h"

// The range around the central position that the client keeps, in tiles.
struct AwareRange
{
    bool operator==(const AwareRange&) const = default;

    uint8_t left = 0;
    uint8_t top = 0;
    uint8_t right = 0;
    uint8_t bottom = 0;
};

// The client's cache of the world around the player: tiles per floor in
// 32 x 32 blocks, the creatures it knows, missiles in flight, map texts, the
// views that show it and the widgets attached to map objects. Everything runs
// on the logic thread except the text lists, which only text-dispatcher events
// change, and the covering test, which view workers call while the logic
// thread waits.
class Map
{
public:
    static constexpr int BlockSize = 32;

    Map();
    ~Map();
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;

    void init();
    void clean();
    void clearDynamicObjects();

    // A map position: x and y below 65535 and z at most the configured max z.
    static bool isMapPosition(const Position& position)
    {
        return position.x >= 0 && position.x < 65535 && position.y >= 0 && position.y < 65535 &&
               position.z <= g_gameConfig.getMapMaxZ();
    }

    void addThing(const ThingPtr& thing, const Position& position, int16_t stackPos = -1);
    bool removeThing(const ThingPtr& thing);
    bool removeThingByPos(const Position& position, int16_t stackPos);
    ThingPtr getThing(const Position& position, int16_t stackPos);
    void colorizeThing(const ThingPtr& thing, const Color& color);
    void removeThingColor(const ThingPtr& thing);
    // Every view that caches the tile there refreshes (a creature walked onto it).
    void notifyTileUpdate(const Position& position);

    void addStaticText(const StaticTextPtr& text, const Position& position);
    void addAnimatedText(const AnimatedTextPtr& text, const Position& position);
    void removeAnimatedText(const AnimatedTextPtr& text);
    void removeStaticText(const StaticTextPtr& text);
    void cleanTexts();
    const std::vector<AnimatedTextPtr>& getAnimatedTexts() const { return m_animatedTexts; }
    const std::vector<StaticTextPtr>& getStaticTexts() const { return m_staticTexts; }

    // A lookup outside the map answers a shared empty handle, read-only to every caller. Inline:
    // a frame's collection and drawing ask for thousands of tiles.
    const TilePtr& getTile(const Position& position) const
    {
        if (!isMapPosition(position) || position.z >= m_floors.size()) return NoTile;
        const TileBlock* block = m_floors[position.z].findBlock(position);
        return block ? block->get(position) : NoTile;
    }
    const TilePtr& getOrCreateTile(const Position& position);
    const TilePtr& createTile(const Position& position);
    void cleanTile(const Position& position);

    // While a batch is open, the tiles cleaned drop their static texts in one text-dispatcher
    // event, posted when the outermost batch closes: a map description cleans up to 520,200
    // tiles, and an event each would queue that many until a map panel draws.
    class CleanBatch
    {
    public:
        explicit CleanBatch(Map& map);
        ~CleanBatch();
        CleanBatch(const CleanBatch&) = delete;
        CleanBatch& operator=(const CleanBatch&) = delete;

    private:
        Map& m_map;
    };
    std::vector<TilePtr> getTiles(int8_t floor = -1) const;
    const std::vector<MissilePtr>& getFloorMissiles(uint8_t z) const;

    void setCentralPosition(const Position& position);
    const Position& getCentralPosition() const { return m_centralPosition; }
    const AwareRange& getAwareRange() const { return m_awareRange; }
    void setAwareRange(const AwareRange& range) { m_awareRange = range; }
    uint8_t getFirstAwareFloor() const;
    uint8_t getLastAwareFloor() const;
    bool isInAwareRange(const Position& position, const AwareRange& range) const;
    bool isInAwareRange(const Position& position) const { return isInAwareRange(position, m_awareRange); }
    void removeUnawareThings();
    // The widest and tallest area, in tiles (at most 255), that the map views draw or the
    // configured viewport's own range covers: as much aware range as the client can use.
    Size getViewableAwareSize() const;

    void addCreature(const CreaturePtr& creature);
    CreaturePtr getCreatureById(uint32_t id) const;
    void removeCreatureById(uint32_t id);
    const std::unordered_map<uint32_t, CreaturePtr>& getCreatures() const { return m_knownCreatures; }

    void addMapView(const MapViewPtr& view);
    void removeMapView(const MapViewPtr& view);
    const std::vector<MapViewPtr>& getMapViews() const { return m_mapViews; }
    void invalidateMapViews();

    // Records the widget's owner unless the widget is already there.
    void addAttachedWidget(const UIWidgetPtr& widget, const AttachableObjectPtr& owner);
    bool isWidgetAttached(const UIWidgetPtr& widget) const;
    // Forgets the widget and destroys it unless it is destroyed already.
    bool removeAttachedWidget(const UIWidgetPtr& widget);
    const std::unordered_map<UIWidgetPtr, std::weak_ptr<AttachableObject>>& getAttachedWidgets() const
    {
        return m_attachedWidgets;
    }
    void updateAttachedWidgets(const MapViewPtr& view);

    void beginGhostMode(float opacity);
    void endGhostMode();
    void setFloatingEffect(bool enable) { m_floatingEffect = enable; }
    bool isDrawingFloatingEffects() const { return m_floatingEffect; }
    void setWidth(uint16_t width) { m_width = width; }
    void setHeight(uint16_t height) { m_height = height; }
    Size getSize() const { return {m_width, m_height}; }
    const Light& getLight() const { return m_light; }
    void setLight(const Light& light) { m_light = light; }

    // Queries (mapqueries.cpp).
    std::vector<CreaturePtr> getSpectators(const Position& centerPos, bool multiFloor) const;
    std::vector<CreaturePtr> getSpectatorsInRange(const Position& centerPos, bool multiFloor, int xRange,
                                                  int yRange) const;
    std::vector<CreaturePtr> getSpectatorsInRangeEx(const Position& centerPos, bool multiFloor, int minXRange,
                                                    int maxXRange, int minYRange, int maxYRange) const;
    std::vector<CreaturePtr> getSpectatorsByPattern(const Position& centerPos, const std::string& pattern,
                                                    Qel::Direction direction) const;
    bool isLookPossible(const Position& position) const;
    bool isSightClear(const Position& fromPos, const Position& toPos) const;
    int getMinimapColor(const Position& position) const;
    std::unordered_map<Position, ItemPtr> findItemsById(uint16_t clientId, uint32_t max) const;
    // Whether the floors from firstFloor up hide the tile; loading tells a texture was still building.
    bool isCompletelyCovered(const Position& position, bool& loading, uint8_t firstFloor) const;

    // Path searches on one floor (pathfinding.cpp).
    std::pair<std::vector<Qel::Direction>, Qel::PathFindResult> findPath(const Position& start, const Position& goal,
                                                                         int maxComplexity, int flags = 0);
    // The callback runs later on the logic thread, through g_dispatcher.
    void findPathAsync(const Position& start, const Position& goal, PathFindCallback callback);
    PathFloodResult findEveryPath(const Position& start, int maxDistance, const PathFloodOptions& options);

private:
    enum class TileChange
    {
        Added,
        Removed,
        Cleaned
    };
    // The slot may already be empty after a cleaning, so the cleaned tile comes along.
    void notifyTileChange(const Position& position, const ThingPtr& thing, TileChange change,
                          const TilePtr& cleanedTile = nullptr);
    void dropHoveredTile(const TilePtr& tile);

    // Cleaned tiles of one floor, edges included.
    struct CleanedArea
    {
        bool contains(const Position& position) const
        {
            return position.z == z && left <= position.x && position.x <= right && top <= position.y &&
                   position.y <= bottom;
        }

        int32_t left, top, right, bottom;
        uint8_t z;
    };
    void addCleanedPosition(const Position& position);
    void postStaticTextCleaning(std::vector<CleanedArea> areas);
    void drainTextWorkWithoutViews();
    void removeCreatureFromTile(const CreaturePtr& creature);
    void forcePlayerPosition();
    class SpectatorCollector;

    // Handed out for positions without a slot; const so that no caller can fill it.
    inline static const TilePtr NoTile;

    std::vector<MapFloor> m_floors;
    std::vector<AnimatedTextPtr> m_animatedTexts;
    std::vector<StaticTextPtr> m_staticTexts;
    std::vector<MapViewPtr> m_mapViews;
    std::unordered_map<uint32_t, CreaturePtr> m_knownCreatures;
    // Weak owners: an owner's destruction detaches its widgets from here.
    std::unordered_map<UIWidgetPtr, std::weak_ptr<AttachableObject>> m_attachedWidgets;
    uint16_t m_width{0};
    uint16_t m_height{0};
    Light m_light{0, 215};
    Position m_centralPosition;
    AwareRange m_awareRange;
    bool m_floatingEffect{true};
    int m_cleanBatchDepth{0};
    std::vector<CleanedArea> m_cleanedAreas;
};

extern Map g_map;
