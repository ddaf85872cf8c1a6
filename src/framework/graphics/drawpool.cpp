/*
 * Records draw commands on a filling thread and replays them on the main thread. A fill starts
 * with resetState, goes through add and the state setters, may be cut into sections with flush,
 * and ends in release, which publishes the finished list or drops it when nothing changed. Then
 * draw takes the published list and replays it, into the pool's frame buffer if it has one. The
 * two sides exchange whole vectors by swapping them under a spin lock, so neither waits while the
 * other records or draws. Hashes decide which commands share a buffer and whether a fill counts as
 * changed.
 */
#include "framework/graphics/drawpool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/drawpoolplacement.h"
#include "framework/graphics/framebuffer.h"
#include "framework/graphics/paintershaderprogram.h"
#include "framework/graphics/textureatlas.h"
#include "framework/stdext/thread.h"

namespace {

constexpr uint16_t UIRefreshDelay = 100;
constexpr uint16_t BatchedRefreshDelay = 2;

int64_t programMillis()
{
    return g_clock.millis();
}

void combine(uint64_t& h, uint64_t v)
{
    h ^= v + 0x9e3779b9ULL + (h << 6) + (h >> 2);
}

// 64-bit FNV-1a over the value's little-endian bytes.
template <typename T> uint64_t fnv(T value)
{
    static_assert(std::is_unsigned_v<T>);
    uint64_t h = 0xcbf29ce484222325ULL;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        h ^= static_cast<uint64_t>((value >> (8 * i)) & 0xff);
        h *= 0x100000001b3ULL;
    }
    return h;
}

uint64_t floatHash(float value)
{
    if (value == 0.0f) value = 0.0f; // -0.0 hashes as +0.0
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return fnv(bits);
}

// The products are taken modulo 2^32 and sign-extended, in unsigned arithmetic so that large
// coordinates wrap instead of overflowing.
uint64_t pointHash(int x, int y)
{
    // 30000 * 76963 is 2308890000, above the int range, and becomes -1986077296 after the wrap.
    const auto extend = [](int v) {
        const uint32_t product = static_cast<uint32_t>(v) * 76963u;
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(product)));
    };
    return ((extend(x) ^ 0x1E8537ULL) * 54059ULL) ^ extend(y);
}

uint64_t trianglePointHash(const Point& p)
{
    return static_cast<uint64_t>((static_cast<int64_t>(p.x) + 105) * 15 + p.y);
}

} // namespace

// Folds a value into the fill's running hash. A value equal to the one before it is skipped and
// reported as false, so only direct repeats are caught: in A, B, A all three are mixed in.
bool DrawHashTracker::put(uint64_t value)
{
    if (value == m_lastValue) return false;
    m_lastValue = value;
    // A repaint may store its marker meanwhile; mixing into it keeps the fill marked as changed.
    uint64_t running = m_runningHash.load(std::memory_order_relaxed);
    uint64_t mixed = 0;
    do {
        mixed = running;
        combine(mixed, value);
    } while (!m_runningHash.compare_exchange_weak(running, mixed, std::memory_order_relaxed));
    return true;
}

// Closes the hash of the last fill and keeps it for comparison with the next. A bare repaint
// marker describes no fill, so it is thrown away and the older hash stays.
void DrawHashTracker::reset()
{
    const uint64_t running = m_runningHash.exchange(0, std::memory_order_relaxed);
    if (running != RepaintMarker) m_savedHash = running;
    m_lastValue = 0;
}

DrawPool::SpinLock::SpinLock(std::atomic<uint8_t>& flag) : m_flag(flag)
{
    for (;;) {
        if (m_flag.exchange(1, std::memory_order_acquire) == 0) return;
        while (m_flag.load(std::memory_order_relaxed) != 0) stdext::cpuRelax();
    }
}

std::unique_ptr<DrawPool> DrawPool::create(DrawPoolType type, TimeSource now)
{
    auto pool = std::make_unique<DrawPool>(type, now);
    switch (type) {
    case DrawPoolType::Map:
        // A negative size makes setFrameBufferSize create the buffer without sizing it; the real
        // size has to come from a later call.
        pool->setFrameBufferSize(Size(-1, -1));
        pool->m_frameBuffer->setAlphaWriting(false);
        pool->m_frameBuffer->setDisableBlend(true);
        break;
    case DrawPoolType::ForegroundUI:
        pool->setFrameBufferSize(Size(-1, -1));
        pool->m_refreshDelay = UIRefreshDelay;
        pool->getTemporaryFrameBuffer(0);
        break;
    case DrawPoolType::CreatureInformation:
    case DrawPoolType::ForegroundMap:
        pool->m_batchByState = true;
        pool->m_refreshDelay = BatchedRefreshDelay;
        break;
    default:
        break;
    }
    return pool;
}

DrawPool::DrawPool(DrawPoolType type, TimeSource now)
    : m_type(type), m_now(now ? now : programMillis), m_lastRepaint(m_now())
{
}

// Order matters: with the pool disabled, the deleter from getCoordsBuffer deletes instead of
// recycling, so the free list no longer grows and can be deleted last. No buffer may outlive the
// pool, since its deleter holds a pointer to it.
DrawPool::~DrawPool()
{
    // Buffers still held by the lists are freed, not recycled.
    m_enabled = false;
    m_coordsCache.clear();
    for (auto& list : m_objects) list.clear();
    m_flushedObjects.clear();
    m_readyObjects.clear();
    m_publishedObjects.clear();
    m_drawingObjects.clear();
    for (CoordsBuffer* buffer : m_freeCoordsBuffers) delete buffer;
}

void DrawPool::resetState()
{
    // A fill that left binds or pushes open would shift every later fill; start level again.
    if (m_frameBufferDepth >= 0 || m_stateIndex != 0 || m_ignoredBinds != 0 || !m_transformMatrixStack.empty()) {
        g_logger.error("Draw pool {}: the last fill left frame buffers or transforms open", static_cast<int>(m_type));
        m_frameBufferDepth = -1;
        m_stateIndex = 0;
        m_ignoredBinds = 0;
        m_transformMatrixStack.clear();
    }
    m_fillNumber = m_fillsStarted.fetch_add(1) + 1;
    m_coordsCache.clear();
    m_hashTracker.reset();
    currentState() = DrawState();
    m_bindCounter = 0;
    m_shaderRefreshDelay = 0;
    m_currentScale = 1.0f;
}

// Records one draw in the current state. updateHash decides whether it is needed, and its geometry
// goes into a buffer with the same state hash or into a new object. One-time parameters are given
// back at the end even when nothing was recorded.
void DrawPool::add(const Color& color, const TexturePtr& texture, DrawMethod& method, const CoordsBufferPtr& coords)
{
    const bool coordsEmpty = !coords || (coords->getVertexCount() == 0 && !coords->hasTextureCoords());
    const Texture* textureInUse = texture.get();
    const Texture* pageTexture = nullptr;
    bool record = true;

    if (texture) {
        if (!method.src.isValid() && coordsEmpty)
            record = false;
        else if (m_atlas) {
            const AtlasRegion* region = texture->getAtlasRegionAt(m_atlas->getId());
            if (region && region->ready.load(std::memory_order_acquire)) {
                // Textures on one page now hash alike and can share a buffer. The source rectangle
                // moves to page coordinates, in the caller's method: (0, 0) in a region at (64,
                // 32) becomes (64, 32).
                pageTexture = region->currentPageTexture();
                textureInUse = pageTexture;
                if (method.src.isValid()) method.src.translate(region->x, region->y);
            }
        }
    }

    if (record && updateHash(color, method, textureInUse, coords != nullptr)) {
        auto& list = m_objects[static_cast<std::size_t>(m_drawOrder)];
        const uint64_t hash = currentState().hash;
        CoordsBuffer* target = nullptr;
        if (!list.empty() && list.back().coords && list.back().state.hash == hash) {
            target = list.back().coords.get();
        } else if (m_batchByState) {
            // Batching pools join a draw to an earlier object of the same state hash, so it may be
            // drawn before objects recorded in between.
            if (const auto it = m_coordsCache.find(hash); it != m_coordsCache.end()) target = it->second;
        }

        if (!target) {
            CoordsBufferPtr buffer = getCoordsBuffer();
            target = buffer.get();
            DrawState state = currentState();
            state.color = color;
            recordTexture(state, texture, pageTexture);
            list.emplace_back(std::move(buffer), std::move(state));
            if (m_batchByState) m_coordsCache.emplace(hash, target);
        }

        if (coords)
            target->append(*coords);
        else
            addCoords(*target, method);
    }

    restoreOnceParameters();
}

// Leaves a hash without geometry in state.hash for batching, then extends a copy with the geometry
// for change detection. Returns false for a direct repeat that need not be recorded. Defaults are
// not folded in, so an all-default state drawn in white without a texture keeps hash 0.
bool DrawPool::updateHash(const Color& color, const DrawMethod& method, const Texture* texture, bool hasCoords)
{
    DrawState& state = currentState();
    uint64_t h = 0;
    // Keeps draws of separate binds apart: the first and second bind of a fill use counters 1 and
    // 2, so their otherwise equal draws get different hashes.
    if (m_frameBufferDepth >= 0) combine(h, fnv(m_bindCounter));
    if (state.blendEquation != DrawState::DefaultBlendEquation) combine(h, fnv(state.blendEquation));
    if (state.compositionMode != CompositionMode::Normal) combine(h, fnv(static_cast<uint32_t>(state.compositionMode)));
    if (state.opacity < 1.0f) combine(h, floatHash(state.opacity));
    if (state.clipRect.isValid()) combine(h, pointHash(state.clipRect.left(), state.clipRect.top()));
    if (state.shaderProgram) combine(h, state.shaderProgram->getHash());
    if (state.transformMatrix.hash() != Matrix3::identity().hash()) combine(h, state.transformMatrix.hash());
    if (color.rgba() != Color::white.rgba()) combine(h, color.rgba());
    if (state.drawingOutfitColorIndex) combine(h, fnv(uint32_t(1)));
    if (texture) combine(h, texture->getHash());
    state.hash = h;

    if (!m_frameBuffer) return true;

    uint64_t g = h;
    switch (method.kind) {
    case DrawMethod::Triangle:
        for (const Point* p : {&method.a, &method.b, &method.c})
            if (!p->isNull()) combine(g, trianglePointHash(*p));
        break;
    case DrawMethod::BoundingRect:
        combine(g, fnv(method.lineWidth));
        if (method.dest.isValid()) combine(g, pointHash(method.dest.left(), method.dest.top()));
        break;
    case DrawMethod::Rectangle:
        if (method.dest.isValid()) combine(g, pointHash(method.dest.left(), method.dest.top()));
        if (method.src.isValid()) combine(g, pointHash(method.src.left(), method.src.top()));
        break;
    }

    // Ready-made coordinates are not part of g, so such a draw cannot be judged a repeat and is
    // recorded.
    if (!hasCoords && g == m_hashTracker.getLastValue()) return false;
    m_hashTracker.put(g);
    return true;
}

void DrawPool::recordTexture(DrawState& state, const TexturePtr& texture, const Texture* pageTexture) const
{
    if (pageTexture) {
        state.textureId = pageTexture->getId();
        state.textureMatrixId = pageTexture->getTextureMatrixId();
        return;
    }
    if (!texture) return;
    // The main thread must still create it, or place it in the atlas, so the texture goes along.
    if (texture->getId() == 0 || !texture->isAtlasManaged() || (m_atlas && m_atlas->canAdd(*texture))) {
        state.texture = texture;
        return;
    }
    state.textureId = texture->getId();
    state.textureMatrixId = texture->getTextureMatrixId();
}

void DrawPool::addCoords(CoordsBuffer& target, const DrawMethod& method)
{
    switch (method.kind) {
    case DrawMethod::Rectangle:
        if (method.src.isValid())
            target.addRect(method.dest, method.src);
        else
            target.addRect(method.dest);
        break;
    case DrawMethod::Triangle:
        target.addTriangle(method.a, method.b, method.c);
        break;
    case DrawMethod::BoundingRect:
        target.addBoundingRect(method.dest, method.lineWidth);
        break;
    }
}

// Binds, releases, actions and placements of a pool share this one list, which keeps them in the
// order they were recorded.
std::size_t DrawPool::actionOrder() const
{
    return static_cast<std::size_t>(m_type == DrawPoolType::Map ? DrawOrder::Third : DrawOrder::First);
}

void DrawPool::addAction(std::function<void()> action)
{
    m_objects[actionOrder()].emplace_back(std::move(action));
}

void DrawPool::addPlacement(std::function<void()> action)
{
    m_objects[actionOrder()].emplace_back(std::move(action)).placement = true;
}

// Moves the recorded lists to the end of the target, lowest draw order first. m_coordsCache must
// be empty by now, because it points at buffers that the merge below gives back to the free list.
void DrawPool::appendLists(std::vector<DrawObject>& target)
{
    for (auto& list : m_objects) {
        if (list.empty()) continue;
        if (target.empty()) {
            target.swap(list);
            continue;
        }
        auto first = list.begin();
        DrawObject& last = target.back();
        // Joins the two objects that meet at the seam when their state hashes are equal, which
        // saves a draw call; the merged source object dies with list.clear().
        if (last.coords && first->coords && last.state.hash == first->state.hash) {
            last.coords->append(*first->coords);
            ++first;
        }
        target.insert(target.end(), std::make_move_iterator(first), std::make_move_iterator(list.end()));
        list.clear();
    }
}

// Ends a section: everything recorded so far will be drawn before whatever follows, even a Fifth
// before a later First.
void DrawPool::flush()
{
    m_coordsCache.clear();
    appendLists(m_flushedObjects);
}

void DrawPool::clearRecording()
{
    m_coordsCache.clear();
    for (auto& list : m_objects) list.clear();
    m_flushedObjects.clear();
}

// Ends a fill. When a pool with a frame buffer has no change and no refresh is due, nothing is
// published and m_lastRepaint is left alone, so the delay still counts from the last published
// fill.
void DrawPool::release()
{
    if (m_frameBuffer && !m_hashTracker.isChanged() && !repaintDue()) {
        // Nothing changed: the frame buffer keeps the previous picture.
        clearRecording();
        return;
    }

    m_lastRepaint.store(now(), std::memory_order_relaxed);
    m_coordsCache.clear();
    m_readyObjects.swap(m_flushedObjects);
    appendLists(m_readyObjects);
    {
        // The list, its fill number and the flag change together under the lock; a list not yet
        // drawn is simply replaced by the newer one.
        SpinLock lock(m_lock);
        m_publishedObjects.swap(m_readyObjects);
        m_publishedFill = m_fillNumber;
        m_hasFrame.store(true, std::memory_order_release);
    }
    // What came back is either the list the main thread drew last or an undrawn one that was
    // just replaced; neither is read any more. Destroyed here, outside the lock.
    m_readyObjects.clear();
}

void DrawPool::draw()
{
    bool frameBufferBound = false;
    if (hasFrame()) {
        bool keep = false;
        {
            // After the swap m_drawingObjects is the new list and m_publishedObjects the one drawn
            // last. They are compared under the lock because the next release takes the old one
            // back and clears it.
            SpinLock lock(m_lock);
            m_publishedObjects.swap(m_drawingObjects);
            m_drawingFill = m_publishedFill;
            m_hasFrame.store(false, std::memory_order_release);
            // The list it replaces waits here for the filling side, which takes it under the lock.
            const bool stale = m_pictureStale.exchange(false, std::memory_order_relaxed);
            keep = m_frameBuffer && !stale && !m_redrawKept && keepsPicture(m_drawingObjects, m_publishedObjects);
        }
        if (keep) {
            // A refill after the refresh delay that recorded the same commands: rasterising them
            // again would write the same pixels.
            runPlacements();
            if (m_atlas) m_atlas->flush();
            return;
        }
        if (m_frameBuffer) {
            m_replayedTexture = m_frameBuffer->getTexture();
            m_frameBuffer->bind();
            frameBufferBound = true;
        }
    } else if (m_frameBuffer) {
        // The manager composites the previous picture, unless the painter now draws it otherwise.
        if (!m_redrawKept || !holdsPicture()) return;
        m_frameBuffer->bind();
        frameBufferBound = true;
    }

    m_redrawKept = false;
    m_nestedReplays = 0;
    // A pool without a frame buffer comes here on each call and replays its current list even when
    // no new one arrived.
    for (const DrawObject& object : m_drawingObjects) {
        if (object.action) {
            object.action();
        } else if (object.coords) {
            g_painter->executeState(object.state, this);
            g_painter->drawCoords(*object.coords, Painter::Triangles);
        }
    }

    if (frameBufferBound) m_frameBuffer->release();
    if (m_atlas) m_atlas->flush();
}

namespace {

bool sameVertices(const VertexArray& a, const VertexArray& b)
{
    return a.size() == b.size() && std::memcmp(a.vertices(), b.vertices(), a.size() * sizeof(float)) == 0;
}

// Equal states draw alike, except those whose program or action may draw differently each time.
bool sameFixedState(const DrawState& a, const DrawState& b)
{
    return !a.shaderProgram && !b.shaderProgram && !a.action && !b.action && a.transformMatrix == b.transformMatrix &&
           a.opacity == b.opacity && a.compositionMode == b.compositionMode && a.blendEquation == b.blendEquation &&
           a.clipRect == b.clipRect && a.color == b.color && a.drawingOutfitColorIndex == b.drawingOutfitColorIndex &&
           a.texture == b.texture && a.textureId == b.textureId && a.textureMatrixId == b.textureMatrixId;
}

bool sameCommand(const DrawObject& a, const DrawObject& b)
{
    // Two placements count as equal whatever they do, since draw runs those of the new list even
    // when it keeps the picture.
    if (a.placement || b.placement) return a.placement && b.placement;
    // Any other stored function may draw what its list cannot show.
    if (a.action || b.action || !a.coords || !b.coords) return false;
    return sameFixedState(a.state, b.state) && sameVertices(a.coords->getVertexArray(), b.coords->getVertexArray()) &&
           sameVertices(a.coords->getTextureCoordArray(), b.coords->getTextureCoordArray());
}

} // namespace

bool DrawPool::holdsPicture() const
{
    // A new or dropped texture holds none of the replayed pixels.
    return m_frameBuffer && !m_replayedTexture.expired() && m_replayedTexture.lock() == m_frameBuffer->getTexture();
}

bool DrawPool::keepsPicture(const std::vector<DrawObject>& objects, const std::vector<DrawObject>& replayed) const
{
    if (!holdsPicture()) return false;
    // The sizes are compared first because this form of std::equal reads as many elements of
    // replayed as objects has.
    return objects.size() == replayed.size() &&
           std::equal(objects.begin(), objects.end(), replayed.begin(), sameCommand);
}

void DrawPool::runPlacements() const
{
    for (const DrawObject& object : m_drawingObjects)
        if (object.placement) object.action();
}

// Tells whether the list in use and any list still waiting come from fills numbered above the
// given one. For 7, drawing 8 with 9 waiting gives true; drawing 7 with 8 waiting is false until
// the next draw. A fill dropped as unchanged does not advance the answer.
bool DrawPool::drawsOnlyFillsAfter(uint64_t fills) const
{
    SpinLock lock(m_lock);
    return m_drawingFill > fills && (!m_hasFrame.load(std::memory_order_relaxed) || m_publishedFill > fills);
}

// Zero means no delay, so it must not win the minimum: 100 with 0 gives 100, 100 with 40 gives 40.
uint16_t DrawPool::effectiveDelay() const
{
    if (m_refreshDelay == 0) return m_shaderRefreshDelay;
    if (m_shaderRefreshDelay == 0) return m_refreshDelay;
    return std::min(m_refreshDelay, m_shaderRefreshDelay);
}

bool DrawPool::repaintDue() const
{
    const uint16_t delay = effectiveDelay();
    return delay > 0 && now() - m_lastRepaint.load(std::memory_order_relaxed) >= delay;
}

bool DrawPool::canRepaint() const
{
    return isEnabled() && !hasFrame() && repaintDue();
}

// Works on three checks at once: the stale flag keeps draw from reusing its picture, the marker
// makes a fill in progress count as changed, and moving the time back makes delays up to 1000 ms
// due immediately.
void DrawPool::repaint()
{
    m_pictureStale.store(true, std::memory_order_relaxed);
    m_hashTracker.forceRepaint();
    m_lastRepaint.fetch_sub(1000, std::memory_order_relaxed);
}

// Directs the following commands into a temporary frame buffer. The bind itself happens at replay,
// when the members have moved on, so size and depth are captured by value. Commands start from a
// default state, without the outer transform, clip or opacity.
void DrawPool::bindFrameBuffer(const Size& size, const Color& /*color*/)
{
    if (m_stateIndex + 1u >= StateSlots) {
        // Too deep: this bind and its release are dropped, drawing goes on at the current depth.
        ++m_ignoredBinds;
        g_logger.error("Draw pool {}: frame buffers nested more than {} deep", static_cast<int>(m_type),
                       StateSlots - 1);
        return;
    }
    ++m_frameBufferDepth;
    ++m_bindCounter;
    ++m_stateIndex;
    currentState() = DrawState();

    const uint8_t depth = static_cast<uint8_t>(m_frameBufferDepth);
    m_objects[actionOrder()].emplace_back([this, size, depth] {
        g_painter->executeState(DrawState(), this);
        const FrameBufferPtr& frameBuffer = getTemporaryFrameBuffer(depth);
        frameBuffer->resize(size);
        frameBuffer->bind();
        ++m_nestedReplays;
    });
}

void DrawPool::releaseFrameBuffer(const Rect& dest, uint8_t flip)
{
    // Dropped binds are the innermost ones, so their releases arrive first and are used up before
    // a real level is closed.
    if (m_ignoredBinds > 0) {
        --m_ignoredBinds;
        return;
    }
    if (m_frameBufferDepth < 0) {
        g_logger.error("Draw pool {}: frame buffer released without a bind", static_cast<int>(m_type));
        return;
    }
    // Stepping back first makes currentState the outer state, the one the finished buffer is drawn
    // with.
    --m_stateIndex;

    const uint8_t depth = static_cast<uint8_t>(m_frameBufferDepth);
    m_objects[actionOrder()].emplace_back([this, state = currentState(), dest, flip, depth] {
        const FrameBufferPtr& frameBuffer = getTemporaryFrameBuffer(depth);
        frameBuffer->release();
        --m_nestedReplays;
        g_painter->executeState(state, this);
        frameBuffer->prepare(dest, Rect(), Color::alpha, flip);
        frameBuffer->draw();
    });

    if (m_frameBuffer && !dest.isNull()) m_hashTracker.put(pointHash(dest.left(), dest.top()));
    --m_frameBufferDepth;
}

void DrawPool::setFrameBufferSize(const Size& size)
{
    if (!m_frameBuffer) {
        m_frameBuffer = std::make_shared<FrameBuffer>();
        m_frameBuffer->setResetPainterOnBind(true);
        // Sizes come at start-up before anything is drawn (the window's first size, then the one
        // the scripts give it, the map panel's): the storage is made, cleared, by the first replay.
        m_frameBuffer->setStorageOnFirstUse(true);
    }
    if (size.width() < 0 || size.height() < 0) return;
    if (m_frameBuffer->resize(size)) {
        m_frameBuffer->prepare(Rect(), Rect(), Color::alpha);
        sampleAsPlaced(*m_frameBuffer, Rect(), Rect());
        m_frameBuffer->setColor(Color::alpha);
        repaint();
    }
}

// Smooths only when the picture is scaled: 800x600 placed on 800x600 is sampled unsmoothed, on
// 1600x1200 it is smoothed if the buffer asks for it. Invalid rectangles stand for the whole
// texture.
void sampleAsPlaced(const FrameBuffer& frameBuffer, const Rect& dest, const Rect& src)
{
    const TexturePtr& texture = frameBuffer.getTexture();
    if (!texture) return;
    const Size whole = texture->getSize();
    const Size to = dest.isValid() ? dest.size() : whole;
    const Size from = src.isValid() ? src.size() : whole;
    texture->setSmooth(frameBuffer.isSmooth() && to != from);
}

// Adds at most one buffer per call, so index may not exceed the current count. Replay meets depth
// 0 before depth 1 and so on, which keeps this true.
const FrameBufferPtr& DrawPool::getTemporaryFrameBuffer(uint8_t index)
{
    if (index < m_temporaryFrameBuffers.size()) return m_temporaryFrameBuffers[index];
    auto frameBuffer = std::make_shared<FrameBuffer>();
    frameBuffer->setSmooth(false);
    m_temporaryFrameBuffers.push_back(std::move(frameBuffer));
    return m_temporaryFrameBuffers.back();
}

// Hands out a recycled buffer, or a new one when the free list is empty. The shared pointer's
// deleter puts it back cleared, with the storage of its vectors kept.
CoordsBufferPtr DrawPool::getCoordsBuffer()
{
    CoordsBuffer* buffer = nullptr;
    if (m_freeCoordsBuffers.empty()) {
        buffer = new CoordsBuffer;
    } else {
        buffer = m_freeCoordsBuffers.back();
        m_freeCoordsBuffers.pop_back();
    }
    // Objects are destroyed on the filling thread (see release), so the free list has one owner.
    return CoordsBufferPtr(buffer, [this](CoordsBuffer* released) {
        if (isEnabled()) {
            released->clear();
            m_freeCoordsBuffers.push_back(released);
        } else {
            delete released;
        }
    });
}

// Each step is multiplied on the right, with the offset in the last row, so it takes effect after
// the steps already in the matrix.
void DrawPool::translate(float x, float y)
{
    DrawState& state = currentState();
    state.transformMatrix = state.transformMatrix * Matrix3({1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, x, y, 1.0f});
}

// Replaces the transform instead of adding to it, so earlier translations and rotations are lost;
// scale first, then move. A factor equal to m_currentScale, which is 1 at the start of a fill,
// changes nothing.
void DrawPool::scale(float factor)
{
    if (factor == m_currentScale) return;
    m_currentScale = factor;
    currentState().transformMatrix =
        Matrix3::identity() * Matrix3({factor, 0.0f, 0.0f, 0.0f, factor, 0.0f, 0.0f, 0.0f, 1.0f});
}

// Moves the centre to the origin, turns by the angle in radians and moves back, so the centre
// stays put: (16, 16) goes to (0, 0) and returns.
void DrawPool::rotate(const Point& center, float angle)
{
    const auto cx = static_cast<float>(center.x);
    const auto cy = static_cast<float>(center.y);
    translate(-cx, -cy);
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    DrawState& state = currentState();
    state.transformMatrix = state.transformMatrix * Matrix3({c, s, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 1.0f});
    translate(cx, cy);
}

void DrawPool::pushTransformMatrix()
{
    m_transformMatrixStack.push_back(currentState().transformMatrix);
}

void DrawPool::popTransformMatrix()
{
    if (m_transformMatrixStack.empty()) {
        g_logger.error("Draw pool {}: transform popped without a push", static_cast<int>(m_type));
        return;
    }
    currentState().transformMatrix = m_transformMatrixStack.back();
    m_transformMatrixStack.pop_back();
}

// The old value is saved only by the first one-time change before a draw: opacity 1.0 set once to
// 0.5 and again to 0.3 still returns to 1.0, because the second call finds the flag set.
template <typename T> void DrawPool::setOnce(OnceFlag flag, T& saved, T& current, const T& value, bool onlyOnce)
{
    if (onlyOnce && !(m_onceFlags & flag)) {
        saved = current;
        m_onceFlags |= flag;
    }
    current = value;
}

void DrawPool::setOpacity(float opacity, bool onlyOnce)
{
    setOnce(OnceOpacity, m_onceOpacity, currentState().opacity, opacity, onlyOnce);
}

void DrawPool::setClipRect(const Rect& clipRect, bool onlyOnce)
{
    setOnce(OnceClipRect, m_onceClipRect, currentState().clipRect, clipRect, onlyOnce);
}

void DrawPool::setCompositionMode(CompositionMode mode, bool onlyOnce)
{
    setOnce(OnceCompositionMode, m_onceCompositionMode, currentState().compositionMode, mode, onlyOnce);
}

void DrawPool::setBlendEquation(uint32_t equation, bool onlyOnce)
{
    setOnce(OnceBlendEquation, m_onceBlendEquation, currentState().blendEquation, equation, onlyOnce);
}

// A null program clears both the program and its action. The state keeps a bare pointer, so the
// program has to outlive the lists that use it.
void DrawPool::setShaderProgram(const PainterShaderProgramPtr& program, bool onlyOnce,
                                const std::function<void()>& action)
{
    DrawState& state = currentState();
    const PainterShaderProgram* replaceColor = g_painter ? g_painter->getReplaceColorProgram().get() : nullptr;
    // A replace-colour drawing is not overridden until it is reset.
    if (replaceColor && state.shaderProgram == replaceColor) return;

    if (onlyOnce && !(m_onceFlags & OnceShaderProgram)) {
        m_onceShaderProgram = state.shaderProgram;
        m_onceShaderAction = state.action;
        m_onceFlags |= OnceShaderProgram;
    }
    if (program) {
        // Makes the pool due for timed refills. resetState sets the delay back to 0, so it lasts
        // only as long as new fills keep using such a program.
        if (program.get() != replaceColor) m_shaderRefreshDelay = ShaderRefreshDelay;
        state.shaderProgram = program.get();
        state.action = action;
    } else {
        state.shaderProgram = nullptr;
        state.action = nullptr;
    }
}

void DrawPool::resetShaderProgram()
{
    DrawState& state = currentState();
    state.shaderProgram = nullptr;
    state.action = nullptr;
}

void DrawPool::restoreOnceParameters()
{
    if (m_onceFlags == 0) return;
    DrawState& state = currentState();
    if (m_onceFlags & OnceOpacity) state.opacity = m_onceOpacity;
    if (m_onceFlags & OnceClipRect) state.clipRect = m_onceClipRect;
    if (m_onceFlags & OnceCompositionMode) state.compositionMode = m_onceCompositionMode;
    if (m_onceFlags & OnceBlendEquation) state.blendEquation = m_onceBlendEquation;
    if (m_onceFlags & OnceShaderProgram) {
        state.shaderProgram = m_onceShaderProgram;
        state.action = std::move(m_onceShaderAction);
        // A moved-from std::function has unspecified content, so it is emptied explicitly.
        m_onceShaderAction = nullptr;
    }
    m_onceFlags = 0;
}

// Without an atlas, add records textures as they are and draw skips the atlas flush.
void DrawPool::setAtlas(TextureAtlasPtr atlas)
{
    m_atlas = std::move(atlas);
}
