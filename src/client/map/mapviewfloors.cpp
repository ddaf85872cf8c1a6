// The visible floors of a map view, their fades and the tiles each floor draws.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>

#include <sched.h>

#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "client/map/mapview.h"
#include "client/map/tile.h"
#include "client/world/creature.h"
#include "framework/core/clock.h"
#include "framework/core/globals.h"
#include "framework/stdext/thread.h"

namespace {

// Below this many cells per floor a pass on the logic thread alone is as fast as one shared with
// the worker pool. Measured with the map view benchmark (four floors of three things a cell, 8
// cores, 7 workers, machine load 10 to 15): workers lost at 117 x 117 visible (2.2 ms against
// 1.2 ms), broke even at 151 x 151 (3.8 against 3.6) and won at 201 x 201 (5.9 against 6.5).
// So views from 151 x 151 visible (154 x 154 drawn) use the pool.
constexpr int MinWorkerCells = 154 * 154;

// The worker tasks of a pass: one per pool thread that can run beside the logic thread on the
// processors this process may use. More would only take turns with the others on a processor,
// and a task switched out in the middle of its range holds up the whole pass.
std::size_t helperTasks(std::size_t poolThreads)
{
    static const std::size_t processors = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) != 0) return std::size_t(std::thread::hardware_concurrency());
        return std::size_t(CPU_COUNT(&set));
    }();
    return std::min(poolThreads, processors > 1 ? processors - 1 : 0);
}

// Lists are written over from the start: a tile at the place it had in the last pass costs no
// count of its handle (no write to the tile's memory), and one that takes another's is next to
// the cells just read.
template <typename T> void put(std::vector<T>& list, std::size_t& count, const T& value)
{
    if (count < list.size())
        list[count] = value;
    else
        list.push_back(value);
    ++count;
}

// As put, and tells whether the list changed there. An equal entry is not written: a range that
// did not change stays clean in the cache of the worker that filled it.
void put(std::vector<Tile*>& list, std::size_t& count, Tile* tile, bool& changed)
{
    if (count < list.size()) {
        if (list[count] != tile) {
            list[count] = tile;
            changed = true;
        }
    } else {
        list.push_back(tile);
        changed = true;
    }
    ++count;
}

// A range's tile into a floor cache: a handle is taken only where the cache held another tile.
void put(std::vector<TilePtr>& list, std::size_t& count, Tile* tile)
{
    if (count >= list.size())
        list.push_back(std::static_pointer_cast<Tile>(tile->shared_from_this()));
    else if (list[count].get() != tile)
        list[count] = std::static_pointer_cast<Tile>(tile->shared_from_this());
    ++count;
}

// What a tile's corpse-mark update reads: it marks itself to be drawn, drops the tiles it covered
// and, holding a corpse, marks the tiles the corpse lies over. A tile drawn, covering nothing and
// without a corpse is left as it was. Read while collecting, before the pass writes any mark: a
// corpse marks only tiles before it in drawing order, so a mark that a skipped tile's update
// would have undone is written again by the corpse after it.
bool changesCorpseMarks(const Tile& tile)
{
    const auto* covered = tile.getCorpseCoveredTiles();
    return !tile.isDrawingTopAndCreatures() || (covered && !covered->empty()) ||
           tile.hasThingWithFlags(TileThingHasCorpse);
}

bool validCell(int x, int y, int z)
{
    return x >= 0 && x <= 65535 && y >= 0 && y <= 65535 && z >= 0 && z <= g_gameConfig.getMapMaxZ();
}

// How many cells ahead of its tests a collection looks a tile up; a power of two.
constexpr std::size_t LookAhead = 16;

// The cells of a view in drawing order, diagonal by diagonal: diagonal d from ix = (d < height ?
// 0 : d - height) while iy = d - ix stays at or above 0 and ix below the width.
struct DiagonalWalk
{
    DiagonalWalk(int diagonal, int height) : d(diagonal) { start(height); }
    void start(int height)
    {
        ix = d < height ? 0 : d - height;
        iy = d - ix;
    }
    void advance(int width, int height)
    {
        ++ix;
        --iy;
        if (iy < 0 || ix >= width) {
            ++d;
            start(height);
        }
    }
    int d, ix = 0, iy = 0;
};

} // namespace

uint8_t MapView::calcFirstVisibleFloor(bool checkLimits) const
{
    const Position camera = getCameraPosition();
    const int seaFloor = g_gameConfig.getMapSeaFloor();
    int z = 0;
    if (m_lockedFirstVisibleFloor != -1) {
        z = m_lockedFirstVisibleFloor;
    } else if (!camera.isValid()) {
        z = seaFloor;
    } else if (camera.z > seaFloor) {
        z = std::max<int>(static_cast<uint8_t>(camera.z - g_gameConfig.getMapAwareUndergroundFloorRange()),
                          g_gameConfig.getMapUndergroundFloorRange());
    }

    if (checkLimits && m_lockedFirstVisibleFloor == -1 && camera.isValid()) {
        for (int ix = -1; ix <= 1 && z < camera.z; ++ix) {
            for (int iy = -1; iy <= 1 && z < camera.z; ++iy) {
                const Position pos(camera.x + ix, camera.y + iy, camera.z);
                const TilePtr& tile = g_map.getTile(pos);
                const bool lookPossible = tile && tile->isLookPossible();
                // The centre always; its orthogonal neighbours only where the view passes them.
                if (!((ix == 0 && iy == 0) || (std::abs(ix) != std::abs(iy) && lookPossible))) continue;
                Position upper = pos;
                Position covered = pos;
                bool stop = false;
                while (!stop) {
                    if (!validCell(covered.x + 1, covered.y + 1, covered.z - 1) || upper.z - 1 < z) break;
                    covered = Position(covered.x + 1, covered.y + 1, covered.z - 1);
                    upper = Position(upper.x, upper.y, upper.z - 1);
                    if (const TilePtr& above = g_map.getTile(upper); above && above->limitsFloorsView(!lookPossible)) {
                        z = upper.z + 1;
                        stop = true;
                    } else if (const TilePtr& hidden = g_map.getTile(covered);
                               hidden && hidden->limitsFloorsView(lookPossible)) {
                        z = covered.z + 1;
                        stop = true;
                    }
                }
            }
        }
    }
    return static_cast<uint8_t>(std::min<int>(z, g_gameConfig.getMapMaxZ()));
}

float MapView::getFloorFadeLevel(uint8_t z) const
{
    if (m_floorViewMode != Qel::FloorViewFade || m_floorFading == 0) return 1.0f;
    const float x =
        std::clamp(static_cast<float>(g_clock.millis() - m_floors[z].fadeStart) / m_floorFading, 0.0f, 1.0f);
    return z < m_firstVisibleFloor ? 1.0f - x : x;
}

bool MapView::isInRange(const Position& position) const
{
    MapViewDrawInfo info = m_drawInfo;
    info.camera = getCameraPosition();
    return info.isInRange(position);
}

void MapView::adjustFades(uint8_t from, uint8_t to, int64_t now)
{
    // A floor in the middle of a fade turns back from the level it reached.
    for (int z = from; z < to; ++z) {
        FloorCache& floor = m_floors[z];
        const int64_t remaining = std::max<int64_t>(0, floor.fadeStart + m_floorFading - now);
        floor.fadeStart = now - remaining;
        floor.fadeFlag = 0;
    }
}

void MapView::updateFloorFades(const Position& camera, uint8_t previousFirst, uint8_t fadeFirst)
{
    const int64_t now = g_clock.millis();
    const int dx = camera.x - m_lastCameraPosition.x;
    const int dy = camera.y - m_lastCameraPosition.y;
    if (!m_lastCameraPosition.isValid() || camera.z != m_lastCameraPosition.z || dx * dx + dy * dy >= 9) {
        m_fadeDirection = 0;
        for (int z = m_lastVisibleFloor; z >= fadeFirst; --z) {
            m_floors[z].fadeStart = now - m_floorFading;
            m_floors[z].fadeFlag = 0;
        }
    } else if (previousFirst < m_firstVisibleFloor) {
        m_fadeDirection = 2;
        adjustFades(previousFirst, m_firstVisibleFloor, now);
    } else if (m_firstVisibleFloor < previousFirst) {
        m_fadeDirection = 1;
        m_floorFadeRefreshed = false;
        adjustFades(m_firstVisibleFloor, previousFirst, now);
    }
}

void MapView::updateVisibleTiles()
{
    const Position camera = m_drawInfo.camera;
    if (!camera.isValid()) return;

    const bool onWorkers = m_multithreaded && m_drawDimension.area() >= MinWorkerCells;
    const uint8_t cachedLowest = m_lowestCachedFloor, cachedHighest = m_highestCachedFloor;
    m_lowestCachedFloor = m_highestCachedFloor + 1;

    m_lockedFirstVisibleFloor = m_floorViewMode == Qel::FloorViewLocked ? static_cast<int8_t>(camera.z) : -1;

    const uint8_t previousFirst = m_firstVisibleFloor;
    const bool cameraMoved = camera != m_lastCameraPosition;
    if (cameraMoved) {
        if (camera.z != m_lastCameraPosition.z) updateLight();
        m_firstVisibleFloor = calcFirstVisibleFloor(m_floorViewMode != Qel::FloorViewAlways);
        int last = g_gameConfig.getMapSeaFloor();
        if (camera.z > last) last = camera.z + g_gameConfig.getMapAwareUndergroundFloorRange();
        if (m_lockedFirstVisibleFloor != -1) last = std::max<int>(last, m_lockedFirstVisibleFloor);
        last = std::min<int>(last, g_gameConfig.getMapMaxZ());
        m_lastVisibleFloor = static_cast<uint8_t>(std::max<int>(m_firstVisibleFloor, last));
        m_lowestCachedFloor = m_highestCachedFloor = camera.z;
    }

    uint8_t fadeFirst = m_firstVisibleFloor;
    if (m_floorViewMode == Qel::FloorViewAlwaysTransparent ||
        (m_floorViewMode == Qel::FloorViewFade && m_floorFading != 0))
        fadeFirst = calcFirstVisibleFloor(false);
    m_fadeFirstFloor = fadeFirst;

    updateFloorFades(camera, previousFirst, fadeFirst);
    m_lastCameraPosition = camera;
    clearHoveredTile();

    const bool skipCovered = !m_smallView && getFloorFadeLevel(m_firstVisibleFloor) == 1.0f;
    const int diagonals = m_drawDimension.width() + m_drawDimension.height() - 1;

    if (!onWorkers) {
        // The floors collected again are written over in place (collectVisibleTiles); the others
        // let go of the last pass's tiles. A worker pass lets go of them while its tasks collect.
        releaseFloorCaches(cachedLowest, std::min<int>(cachedHighest, fadeFirst - 1));
        releaseFloorCaches(std::max<int>(cachedLowest, m_lastVisibleFloor + 1), cachedHighest);
        if (m_bucketsHold) releaseBuckets(0, -1);
        std::fill(m_floorsFromBuckets.begin(), m_floorsFromBuckets.end(), 0);
        m_pass.floors.swap(m_floors);
        m_pass.lowest = m_lowestCachedFloor;
        m_pass.highest = m_highestCachedFloor;
        collectVisibleTiles(m_pass, 0, diagonals, skipCovered);
        m_floors.swap(m_pass.floors);
        m_lowestCachedFloor = m_pass.lowest;
        m_highestCachedFloor = m_pass.highest;
    } else {
        collectOnWorkers(diagonals, skipCovered, cameraMoved, cachedLowest, cachedHighest);
    }

    // Corpse marking writes neighbours' flags, and a tile can show in two ranges, so it runs here
    // in drawing order whatever collected the tiles.
    for (int z = m_lastVisibleFloor; z >= fadeFirst; --z)
        for (Tile* tile : m_floors[z].corpseMarks) tile->updateCorpseCoveredTiles();

    m_refreshVisibleTiles = false;
    m_resetCoveredCache = false;
    setHoveredTile(m_hoverPosition);
}

bool MapView::splitDiagonals(int diagonals)
{
    const int width = m_drawDimension.width();
    const int height = m_drawDimension.height();
    // Diagonal d holds the cells ix = (d < height ? 0 : d - height) .. min(d, width - 1).
    const auto cells = [width, height](int d) { return std::min(d, width - 1) - (d < height ? 0 : d - height) + 1; };
    int64_t total = 0;
    for (int d = 0; d < diagonals; ++d) total += cells(d);
    const std::size_t ranges = m_buckets.size();
    bool same = m_ranges.size() == ranges + 1;
    m_ranges.resize(ranges + 1);
    const auto set = [this, &same](std::size_t range, int first) {
        same = same && m_ranges[range] == first;
        m_ranges[range] = first;
    };
    set(0, 0);
    int64_t sum = 0;
    std::size_t range = 1;
    for (int d = 0; d < diagonals && range < ranges; ++d) {
        sum += cells(d);
        while (range < ranges && sum * static_cast<int64_t>(ranges) >= total * static_cast<int64_t>(range))
            set(range++, d + 1);
    }
    for (; range <= ranges; ++range) set(range, diagonals);
    return same;
}

void MapView::releaseFloorCaches(int lowest, int highest)
{
    for (int z = lowest; z <= highest && z < static_cast<int>(m_floors.size()); ++z) {
        m_floorsFromBuckets[z] = 0;
        m_floors[z].tiles.clear();
        m_floors[z].shades.clear();
        m_floors[z].corpseMarks.clear();
    }
}

void MapView::releaseBuckets(int keepFirst, int keepLast)
{
    for (RangeBucket& bucket : m_buckets) {
        for (int z = 0; z < static_cast<int>(bucket.floors.size()); ++z) {
            if (z >= keepFirst && z <= keepLast) continue;
            m_floorsFromBuckets[z] = 0;
            bucket.floors[z].tiles.clear();
            bucket.floors[z].shades.clear();
            bucket.floors[z].corpseMarks.clear();
        }
    }
    m_bucketsHold = keepFirst <= keepLast;
}

// What a worker pass shares with its tasks. A task the pool starts after its pass ended finds no
// range left and touches nothing else, so a pass waits only for the ranges that were taken.
struct MapView::WorkerPass
{
    explicit WorkerPass(std::size_t ranges) : ranges(ranges), ready(ranges) {}

    // The range a claim from the front (the helpers') or from the back takes, or none once the
    // two ends have met.
    std::optional<std::size_t> claim(bool fromBack)
    {
        const uint64_t before = taken.fetch_add(fromBack ? BackClaim : 1, std::memory_order_relaxed);
        const std::size_t front = before & FrontMask, back = before >> 32;
        if (front + back >= ranges) return std::nullopt;
        return fromBack ? ranges - 1 - back : front;
    }
    bool rangesLeft() const
    {
        const uint64_t now = taken.load(std::memory_order_relaxed);
        return (now & FrontMask) + (now >> 32) < ranges;
    }

    static constexpr uint64_t BackClaim = uint64_t(1) << 32;
    static constexpr uint64_t FrontMask = BackClaim - 1;
    const std::size_t ranges;
    // The ranges claimed from the front in the low half, from the back in the high half: one
    // counter, so that a range is never claimed from both ends.
    std::atomic<uint64_t> taken{0};
    // Set once a range's bucket is filled (or its collection failed).
    std::vector<std::atomic<bool>> ready;
    std::atomic<bool> failed{false};
    // Written by the first failing range alone, before it is set ready.
    std::exception_ptr error;
};

void MapView::collectOnWorkers(int diagonals, bool skipCovered, bool cameraMoved, uint8_t cachedLowest,
                               uint8_t cachedHighest)
{
    const bool sameRanges = splitDiagonals(diagonals);
    releaseBuckets(m_fadeFirstFloor, m_lastVisibleFloor);
    const std::size_t ranges = m_buckets.size();
    const auto pass = std::make_shared<WorkerPass>(ranges);
    // Each taker claims a range and fills that range's bucket alone: no lock, no sharing.
    const auto take = [this, pass, skipCovered](bool one, bool fromBack) {
        while (const std::optional<std::size_t> claimed = pass->claim(fromBack)) {
            const std::size_t i = *claimed;
            try {
                RangeBucket& bucket = m_buckets[i];
                bucket.lowest = m_lowestCachedFloor;
                bucket.highest = m_highestCachedFloor;
                collectVisibleTiles(bucket, m_ranges[i], m_ranges[i + 1], skipCovered);
            } catch (...) {
                if (!pass->failed.exchange(true, std::memory_order_relaxed)) pass->error = std::current_exception();
            }
            pass->ready[i].store(true, std::memory_order_release);
            if (one) return true;
        }
        return false;
    };
    // One task per worker thread that can run beside the logic thread, which takes ranges too
    // (and every range a refused task left) instead of only waiting. Waking a sleeping worker
    // costs its waker tens of microseconds (a system call and a processor's wake), and two
    // wakes in a row cost the logic thread a tenth of a large pass: so it wakes one helper, and
    // each helper wakes the next before it takes ranges, while ranges are left to take.
    struct Helper
    {
        decltype(take) collect;
        const WorkerPass* pass; // kept alive by collect
        std::size_t after; // helpers still to wake after this one
        void operator()() const
        {
            if (after != 0 && pass->rangesLeft()) postToThreadPool(Helper{collect, pass, after - 1});
            collect(false, false);
        }
    };
    if (const std::size_t tasks = helperTasks(ranges / RangesPerThread); tasks != 0)
        postToThreadPool(Helper{take, pass.get(), tasks - 1});

    // As on one thread, the floors collected again are written over in place, here from the
    // buckets, which keep their tiles from pass to pass the same way.
    releaseFloorCaches(cachedLowest, std::min<int>(cachedHighest, m_fadeFirstFloor - 1));
    releaseFloorCaches(std::max<int>(cachedLowest, m_lastVisibleFloor + 1), cachedHighest);
    // The logic thread appends every bucket filled so far, in order, so that little is left to
    // append once the last range is done. Where a floor's caches are the buckets' last lists, a
    // bucket that did not change, after buckets that all kept their lengths, is there already.
    struct Counts
    {
        std::size_t tiles = 0, shades = 0, marks = 0;
        bool inPlace = false;
    };
    std::vector<Counts> counts(m_floors.size());
    // Where the view and its camera stayed, the lists change in a few places at most, and while
    // every bucket merged so far was in place already, the logic thread takes its ranges from the
    // far end: each thread then walks a run of neighbouring diagonals, where a range next to one
    // that another thread collected runs a tenth slower (its neighbours' tiles and pages are in
    // the other processor's caches). Once a merge has to write (the camera moved, or a list
    // changed its length), merging is the longest part of the pass and only this thread can do
    // it: it takes the next range in order, right behind the helpers, to merge as they go.
    bool fromBack = !cameraMoved && sameRanges;
    for (int z = m_fadeFirstFloor; z <= m_lastVisibleFloor; ++z) {
        counts[z].inPlace = m_floorsFromBuckets[z] != 0;
        fromBack = fromBack && counts[z].inPlace;
        m_floorsFromBuckets[z] = 0;
    }
    std::size_t merged = 0;
    const auto merge = [this, &pass, &merged, &counts, &fromBack, ranges] {
        for (; merged < ranges && pass->ready[merged].load(std::memory_order_acquire); ++merged) {
            const RangeBucket& bucket = m_buckets[merged];
            for (int z = m_fadeFirstFloor; z <= m_lastVisibleFloor; ++z) {
                const auto& from = bucket.floors[z];
                Counts& count = counts[z];
                if (bucket.changes[z] & ListsResized) count.inPlace = false;
                if (count.inPlace && !(bucket.changes[z] & ListsChanged)) {
                    count.tiles += from.tiles.size();
                    count.shades += from.shades.size();
                    count.marks += from.corpseMarks.size();
                    continue;
                }
                fromBack = false;
                auto& to = m_floors[z];
                for (Tile* tile : from.tiles) put(to.tiles, count.tiles, tile);
                for (Tile* tile : from.shades) put(to.shades, count.shades, tile);
                for (Tile* tile : from.corpseMarks) put(to.corpseMarks, count.marks, tile);
            }
        }
    };
    // The logic thread takes a range only when the next bucket in order is not filled yet.
    for (;;) {
        const std::size_t before = merged;
        merge();
        if (merged == before && !take(true, fromBack)) break;
    }
    // Every range is taken and the ones still running end soon: the logic thread waits on them
    // without sleeping, and so does not wait to be woken again. It spins first, as a yield hands
    // the processor to any other process waiting there for as long as that one may run.
    for (int spins = 0; merged < ranges; merge(), ++spins) {
        if (spins < 4096)
            stdext::cpuRelax();
        else
            std::this_thread::yield();
    }
    for (int z = m_fadeFirstFloor; z <= m_lastVisibleFloor; ++z) {
        m_floors[z].tiles.resize(counts[z].tiles);
        m_floors[z].shades.resize(counts[z].shades);
        m_floors[z].corpseMarks.resize(counts[z].marks);
    }
    if (pass->error) std::rethrow_exception(pass->error);
    for (int z = m_fadeFirstFloor; z <= m_lastVisibleFloor; ++z) m_floorsFromBuckets[z] = 1;

    for (const RangeBucket& bucket : m_buckets) {
        m_lowestCachedFloor = std::min(m_lowestCachedFloor, bucket.lowest);
        m_highestCachedFloor = std::max(m_highestCachedFloor, bucket.highest);
    }
}

template <typename Lists>
void MapView::collectVisibleTiles(Lists& bucket, int firstDiagonal, int endDiagonal, bool skipCovered) const
{
    // A worker range records what changed; the logic thread's pass writes its caches in place.
    constexpr bool Tracked = std::is_same_v<Lists, RangeBucket>;
    const Position camera = m_drawInfo.camera;
    const int drawWidth = m_drawDimension.width();
    const int drawHeight = m_drawDimension.height();
    const int lastDiagonal = std::min(endDiagonal, drawWidth + drawHeight - 1);
    const bool shades = m_drawLights && isLightInUse();
    for (int z = m_lastVisibleFloor; z >= m_fadeFirstFloor; --z) {
        auto& floor = bucket.floors[z];
        std::size_t drawnCount = 0, shadeCount = 0, markCount = 0;
        bool changed = false;
        const auto keep = [&](auto& list, std::size_t& count, const TilePtr& tile) {
            if constexpr (Tracked)
                put(list, count, tile.get(), changed);
            else
                put(list, count, tile);
        };
        const int dz = static_cast<int8_t>(camera.z - z);
        const auto cellPosition = [&](const DiagonalWalk& cell) {
            Position pos(camera.x + cell.ix - m_virtualCenterOffset.x, camera.y + cell.iy - m_virtualCenterOffset.y,
                         camera.z);
            if (validCell(pos.x + dz, pos.y + dz, z)) pos = Position(pos.x + dz, pos.y + dz, z);
            return pos;
        };
        // The cells' tiles are looked up LookAhead cells before they are tested, and their memory
        // asked for on the way (the tile, then its stack's slots): the cells of a diagonal lie
        // far apart on the heap, and a pass that waited for each in turn would wait for memory
        // most of its time.
        const TilePtr none;
        std::array<const TilePtr*, LookAhead> ahead;
        ahead.fill(&none);
        DiagonalWalk next(firstDiagonal, drawHeight);
        const auto lookUp = [&](std::size_t slot) {
            const TilePtr& tile = g_map.getTile(cellPosition(next));
            if (tile) tile->prefetchCollected();
            ahead[slot] = &tile;
            next.advance(drawWidth, drawHeight);
        };
        for (std::size_t slot = 0; slot < LookAhead && next.d < lastDiagonal; ++slot) lookUp(slot);
        std::size_t slot = 0;
        for (DiagonalWalk cell(firstDiagonal, drawHeight); cell.d < lastDiagonal;
             cell.advance(drawWidth, drawHeight), slot = (slot + 1) % LookAhead) {
            const TilePtr& tile = *ahead[slot];
            if (next.d < lastDiagonal) lookUp(slot);
            if (const TilePtr& half = *ahead[(slot + LookAhead / 2) % LookAhead]; half) half->prefetchStack();
            if (!tile || (tile->isEmpty() && tile->getWalkingCreatures().empty() && tile->getEffects().empty() &&
                          !tile->hasAttachedEffects()))
                continue;

            bool drawn = true;
            if (skipCovered && tile->isCompletelyCovered(m_firstVisibleFloor, m_resetCoveredCache) &&
                (m_floorViewMode != Qel::FloorViewAlwaysTransparent ||
                 (cellPosition(cell).z < camera.z && tile->isCovered(static_cast<int8_t>(m_firstVisibleFloor)))))
                drawn = false;
            if (drawn) {
                keep(floor.tiles, drawnCount, tile);
                if (changesCorpseMarks(*tile)) {
                    if constexpr (Tracked)
                        put(floor.corpseMarks, markCount, tile.get(), changed);
                    else
                        put(floor.corpseMarks, markCount, tile.get());
                }
            }
            // The cheap tests first: opacity walks the whole stack.
            if (shades && (tile->isFullGround() || tile->hasTopGround() || tile->isFullyOpaque()))
                keep(floor.shades, shadeCount, tile);
            if (drawn || shadeCount != 0) {
                if (z < bucket.lowest)
                    bucket.lowest = static_cast<uint8_t>(z);
                else if (z > bucket.highest)
                    bucket.highest = static_cast<uint8_t>(z);
            }
        }
        if constexpr (Tracked) {
            const bool resized = floor.tiles.size() != drawnCount || floor.shades.size() != shadeCount ||
                                 floor.corpseMarks.size() != markCount;
            bucket.changes[z] = static_cast<uint8_t>((changed || resized ? ListsChanged : 0) |
                                                     (resized ? ListsResized : 0));
        }
        floor.tiles.resize(drawnCount);
        floor.shades.resize(shadeCount);
        floor.corpseMarks.resize(markCount);
    }
}

TilePtr MapView::getTopTile(Position position) const
{
    if (!position.isValid()) return nullptr;
    const int range = g_gameConfig.getTileTransparentFloorViewRange();
    if (m_floorViewMode == Qel::FloorViewAlwaysTransparent && position.z == m_lastCameraPosition.z &&
        std::abs(position.x - m_lastCameraPosition.x) <= range &&
        std::abs(position.y - m_lastCameraPosition.y) <= range)
        return g_map.getTile(position);

    const int first = m_firstVisibleFloor;
    const int shift = static_cast<int8_t>(position.z - first);
    if (validCell(position.x + shift, position.y + shift, first))
        position = Position(position.x + shift, position.y + shift, first);
    for (int z = position.z; z <= m_highestCachedFloor; ++z) {
        if (const TilePtr& tile = g_map.getTile(position);
            tile && (position.z == m_lastCameraPosition.z || tile->isClickable()))
            return tile;
        if (validCell(position.x - 1, position.y - 1, position.z + 1))
            position = Position(position.x - 1, position.y - 1, position.z + 1);
    }
    return nullptr;
}
