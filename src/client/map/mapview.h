#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/declarations.h"
#include "client/map/map.h"
#include "client/map/mapviewdrawinfo.h"
#include "framework/core/position.h"
#include "framework/graphics/declarations.h"
#include "framework/luaengine/luaobject.h"
#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"

class Texture;
using TexturePtr = std::shared_ptr<Texture>;

class PainterShaderProgram;
using PainterShaderProgramPtr = std::shared_ptr<PainterShaderProgram>;

namespace Qel {
enum FloorViewMode : uint8_t
{
    FloorViewNormal = 0,
    FloorViewFade = 1,
    FloorViewLocked = 2,
    FloorViewAlways = 3,
    FloorViewAlwaysTransparent = 4
};

// Any mode but none smooths the frame buffer; the retro mode also renders at twice the size.
enum AntialiasingMode : uint8_t
{
    AntialiasingDisabled = 0,
    AntialiasingEnabled = 1,
    AntialiasingSmoothRetro = 2
};
} // namespace Qel

// One view of the world: its camera, the tiles it shows and their size, the
// visible floors with their fades, and per floor the tiles a frame draws,
// rebuilt only on request (on the worker pool for large views).
class MapView : public LuaObject
{
public:
    // The tiles of one floor a frame draws, and the fade of that floor.
    struct FloorCache
    {
        std::vector<TilePtr> shades;
        std::vector<TilePtr> tiles;
        // The drawn tiles whose corpse marks a pass updates (marked, marking or holding a corpse),
        // in drawing order: for every other drawn tile the update changes nothing.
        std::vector<Tile*> corpseMarks;
        int64_t fadeStart{0};
        uint8_t fadeFlag{0};
    };

    MapView();
    ~MapView() override;

    void setVisibleDimension(const Size& size);
    void updateGeometry(const Size& size);
    const Size& getVisibleDimension() const { return m_visibleDimension; }
    const Size& getDrawDimension() const { return m_drawDimension; }
    const Rect& getFrameBufferRect() const { return m_frameBufferRect; }
    void setLimitVisibleDimension(bool limit) { m_limitVisibleDimension = limit; }
    bool isLimitingVisibleDimension() const { return m_limitVisibleDimension; }
    // The next dimension set is then taken as a change.
    void forgetVisibleDimension() { m_visibleDimension = Size(0, 0); }
    void setDrawViewportEdge(bool draw) { m_drawViewportEdge = draw; }
    bool isDrawingViewportEdge() const { return m_viewportEdgeInEffect; }
    bool isMultithreaded() const { return m_multithreaded; }

    void followCreature(const CreaturePtr& creature);
    const CreaturePtr& getFollowingCreature() const { return m_followingCreature; }
    bool isFollowingCreature() const { return m_followingCreature && m_follow; }
    void setCameraPosition(const Position& position);
    Position getCameraPosition() const;
    void move(int x, int y);

    void updateRect(const Rect& dest);
    Rect calcFramebufferSource(const Size& destSize) const;
    Position getPosition(const Point& point) const;

    uint8_t calcFirstVisibleFloor(bool checkLimits) const;
    uint8_t getFirstVisibleFloor() const { return m_firstVisibleFloor; }
    uint8_t getLastVisibleFloor() const { return m_lastVisibleFloor; }
    uint8_t getLowestCachedFloor() const { return m_lowestCachedFloor; }
    uint8_t getHighestCachedFloor() const { return m_highestCachedFloor; }
    void setFloorViewMode(Qel::FloorViewMode mode)
    {
        m_floorViewMode = mode;
        m_lastCameraPosition = Position();
        m_refreshVisibleTiles = true;
    }
    Qel::FloorViewMode getFloorViewMode() const { return m_floorViewMode; }
    void lockFirstVisibleFloor(int8_t floor)
    {
        m_lockedFirstVisibleFloor = floor;
        m_refreshVisibleTiles = true;
    }
    void setFloorFading(uint16_t millis) { m_floorFading = millis; }
    float getFloorFadeLevel(uint8_t z) const;
    bool isInRange(const Position& position) const;

    void updateVisibleTiles();
    const FloorCache& getFloorCache(uint8_t z) const { return m_floors.at(z); }

    TilePtr getTopTile(Position position) const;
    void onMouseMove(const Position& position);
    void setHoveredTile(const Position& position);
    void clearHoveredTile();
    const TilePtr& getHoveredTile() const { return m_hoveredTile; }
    const Position& getLastMousePosition() const { return m_mousePosition; }
    bool isShiftPressed() const { return m_shiftPressed; }
    void setShiftPressed(bool pressed) { m_shiftPressed = pressed; }
    void setDrawHighlightTarget(bool draw) { m_drawHighlightTarget = draw; }
    void setCursorAnimations(bool enabled) { m_cursorAnimations = enabled; }
    bool isCursorAnimations() const { return m_cursorAnimations; }

    void updateLight();
    void setDrawLights(bool draw) { m_drawLights = draw; }
    bool isDrawingLights() const { return m_drawLights; }
    void setMinimumAmbientLight(float intensity) { m_minimumAmbientLight = intensity; }
    float getMinimumAmbientLight() const { return m_minimumAmbientLight; }
    bool isLightInUse() const;
    const Color& getAmbientColor() const;
    // Shared with the light pool's queued draw action.
    const std::shared_ptr<LightView>& getLightView() const { return m_lightView; }
    // The light map's size: the aware range, or the draw dimension where that is larger.
    void resizeLightView();

    // One frame: the map pool on the logic thread, the light and foreground pools on worker tasks.
    void drawFloors();
    void drawLights();
    void drawTexts(const Rect& dest);

    void setDrawNames(bool draw) { m_drawNames = draw; }
    bool isDrawingNames() const { return m_drawNames; }
    void setDrawHealthBars(bool draw) { m_drawHealthBars = draw; }
    bool isDrawingHealthBars() const { return m_drawHealthBars; }
    void setDrawManaBar(bool draw) { m_drawManaBar = draw; }
    bool isDrawingManaBar() const { return m_drawManaBar; }
    void setDrawHarmony(bool draw) { m_drawHarmony = draw; }
    bool isDrawingHarmony() const { return m_drawHarmony; }
    void setShadowFloorIntensity(float intensity) { m_shadowFloorIntensity = intensity; }
    float getShadowFloorIntensity() const { return m_shadowFloorIntensity; }
    void setCrosshairTexture(const TexturePtr& texture) { m_crosshairTexture = texture; }
    const TexturePtr& getCrosshairTexture() const { return m_crosshairTexture; }
    uint16_t getFloorFading() const { return m_floorFading; }
    // Whether the one refresh after a completed fade-in was requested.
    bool isFloorFadeRefreshed() const { return m_floorFadeRefreshed; }
    void setFloorFadeRefreshed(bool refreshed) { m_floorFadeRefreshed = refreshed; }
    int8_t getLockedFirstVisibleFloor() const { return m_lockedFirstVisibleFloor; }
    void clearForegroundTiles() { m_foregroundTiles.clear(); }

    void setAntiAliasingMode(Qel::AntialiasingMode mode);

    void setShader(const std::string& name, float fadeIn, float fadeOut);
    // While the map pool is filled: installs the shader hooks the pool's frame runs on the main thread.
    void registerEvents();
    // Copies under the shader lock: the main thread switches and fades while scripts read.
    PainterShaderProgramPtr getShader() const;
    PainterShaderProgramPtr getNextShader() const;
    bool isShaderSwitchDone() const;

    void requestVisibleTilesRefresh() { m_refreshVisibleTiles = true; }
    bool isVisibleTilesRefreshRequested() const { return m_refreshVisibleTiles; }
    void requestRectRefresh() { m_refreshRect = true; }
    bool isRectRefreshRequested() const { return m_refreshRect; }
    void requestCoveredCacheReset() { m_resetCoveredCache = true; }
    bool isCoveredCacheResetRequested() const { return m_resetCoveredCache; }

    // Index 0 to 7 by walking direction, 8 while standing.
    void setViewRange(Qel::Direction direction, const AwareRange& range) { m_viewRanges.at(direction) = range; }
    void selectViewRange(Qel::Direction direction) { m_viewRange = m_viewRanges.at(direction); }
    const AwareRange& getViewRange() const { return m_viewRange; }

    void addForegroundTile(const TilePtr& tile);
    void removeForegroundTile(const TilePtr& tile);
    const std::vector<TilePtr>& getForegroundTiles() const { return m_foregroundTiles; }

    // The pixel point of a position's tile in the frame buffer.
    Point transformPositionTo2D(const Position& position) const;
    const MapViewDrawInfo& getDrawInfo() const { return m_drawInfo; }
    uint16_t getTileSize() const { return m_tileSize; }
    const Point& getVirtualCenterOffset() const { return m_virtualCenterOffset; }

protected:
    MapViewDrawInfo m_drawInfo;
    Point m_virtualCenterOffset;
    uint16_t m_tileSize{32};
    // Cleared by the passes they ask for.
    bool m_refreshVisibleTiles{true};
    bool m_refreshRect{true};
    bool m_resetCoveredCache{true};
    bool m_multithreaded{false};

private:
    // A worker pass cuts the view into this many ranges per thread, so that a thread that starts
    // late or runs slow leaves its share to the others.
    static constexpr std::size_t RangesPerThread = 4;

    // What a pass on the logic thread alone produced.
    struct Bucket
    {
        std::vector<FloorCache> floors;
        uint8_t lowest{0};
        uint8_t highest{0};
    };
    // What a worker range produced: the tiles by address, so that a worker counts no handle and
    // writes nothing into a tile; the logic thread takes a handle where a floor cache changes.
    struct RangeFloor
    {
        std::vector<Tile*> tiles, shades, corpseMarks;
    };
    struct RangeBucket
    {
        std::vector<RangeFloor> floors;
        // Per floor, what the collection changed in the range's last lists: the floor caches
        // take over only what changed or moved.
        std::vector<uint8_t> changes;
        uint8_t lowest{0};
        uint8_t highest{0};
    };
    struct WorkerPass;
    enum RangeChange : uint8_t
    {
        ListsChanged = 1 << 0,
        ListsResized = 1 << 1,
    };

    template <typename Lists>
    void collectVisibleTiles(Lists& bucket, int firstDiagonal, int endDiagonal, bool skipCovered) const;
    void collectOnWorkers(int diagonals, bool skipCovered, bool cameraMoved, uint8_t cachedLowest,
                          uint8_t cachedHighest);
    void releaseFloorCaches(int lowest, int highest);
    // Lets go of the buckets' tiles outside the floors kept (all of them when none is kept).
    void releaseBuckets(int keepFirst, int keepLast);
    // Cuts the diagonals into one range per bucket, each of about the same number of cells; tells
    // whether the ranges are the last pass's.
    bool splitDiagonals(int diagonals);
    void updateFloorFades(const Position& camera, uint8_t previousFirst, uint8_t fadeFirst);
    void adjustFades(uint8_t from, uint8_t to, int64_t now);
    void updateMouseCursor(const Position& position);
    float beforeMapDraw(const Rect& source, const Position& camera);
    // The camera moved onto floor z for see-through drawing; invalid outside that mode.
    Position seeThroughReference(int z) const;
    bool withinSeeThrough(const Position& reference, const Position& position) const;
    Point drawPoint(const Position& position) const;
    // Draws the batched tiles in reverse and empties the batch.
    void drawBatch(const Position& reference);

    std::shared_ptr<LightView> m_lightView;
    TexturePtr m_crosshairTexture;
    std::vector<FloorCache> m_floors;
    // Tiles of a floor held back until their north-east neighbour is drawn; the floor caches
    // hold the tiles for the frame, and the vector keeps its room from frame to frame.
    std::vector<std::pair<Tile*, uint32_t>> m_drawBatch;
    // A pass on the logic thread alone fills this bucket, its floors swapped with the caches.
    Bucket m_pass;
    // A worker pass: a few ranges of diagonals per worker thread, each with its bucket; m_ranges
    // holds the first diagonal of every range and the end of the last.
    std::vector<RangeBucket> m_buckets;
    // Whether the buckets hold the tiles of the last worker pass, which the next one writes over.
    bool m_bucketsHold{false};
    // Per floor, whether its caches are the buckets' lists one after the other, as the last worker
    // pass left them: only then may a pass keep the part of a bucket that did not change.
    std::vector<uint8_t> m_floorsFromBuckets;
    std::vector<int> m_ranges;
    std::array<AwareRange, 9> m_viewRanges{};
    AwareRange m_viewRange;
    std::vector<TilePtr> m_foregroundTiles;
    CreaturePtr m_followingCreature;
    TilePtr m_hoveredTile;
    Size m_visibleDimension;
    Size m_drawDimension{-1, -1};
    Rect m_frameBufferRect;
    Point m_moveOffset;
    Position m_customCameraPosition;
    Position m_lastCameraPosition;
    Position m_mousePosition;
    Position m_hoverPosition;
    // The shader fields below are written on the main thread (the switch, the fade) and read on
    // the logic thread (scripts, the next switch).
    mutable std::mutex m_shaderMutex;
    Position m_shaderPosition;
    PainterShaderProgramPtr m_shader;
    PainterShaderProgramPtr m_nextShader;
    int64_t m_shaderFadeStart{0};
    float m_shaderFadeIn{0.0f};
    float m_shaderFadeOut{0.0f};
    bool m_shaderSwitchDone{true};
    float m_minimumAmbientLight{0.0f};
    float m_shadowFloorIntensity{0.0f};
    uint16_t m_floorFading{500};
    int8_t m_lockedFirstVisibleFloor{-1};
    uint8_t m_firstVisibleFloor{0};
    uint8_t m_lastVisibleFloor{0};
    uint8_t m_lowestCachedFloor{0};
    uint8_t m_highestCachedFloor{0};
    uint8_t m_fadeFirstFloor{0};
    uint8_t m_fadeDirection{0};
    Qel::FloorViewMode m_floorViewMode{Qel::FloorViewNormal};
    Qel::AntialiasingMode m_antiAliasingMode{Qel::AntialiasingDisabled};
    bool m_follow{true};
    bool m_drawHighlightTarget{false};
    bool m_shiftPressed{false};
    bool m_limitVisibleDimension{true};
    bool m_drawViewportEdge{false};
    bool m_viewportEdgeInEffect{false};
    bool m_smallView{false};
    bool m_cursorAnimations{true};
    bool m_drawLights{true};
    bool m_drawHealthBars{true};
    bool m_drawManaBar{true};
    bool m_drawNames{true};
    bool m_drawHarmony{true};
    bool m_floorFadeRefreshed{false};
};

// The view of the "gameMapPanel" widget; none while the client holds no such panel.
MapViewPtr gameMapPanelView();
