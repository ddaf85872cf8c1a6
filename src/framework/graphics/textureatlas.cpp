/*
 * Gives textures places in shared pages and copies their pixels there at the next flush, which
 * then marks the regions ready. A place comes from a retired region of the same size, else from a
 * free rectangle, else from a new page. A removed texture leaves its region behind for reuse, so
 * its space never returns to the free rectangles. Page storage grows as places reach further out,
 * and the storage it replaces is held until no pool draws frames recorded from it.
 */
#include "framework/graphics/textureatlas.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <functional>
#include <iterator>

#include "framework/core/configmanager.h"
#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/framebuffer.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/painter.h"

namespace {

// A region's page index is a uint8: a page past the last index could not be named by it.
constexpr std::size_t MaxPagesPerLayer = 256;

// Linear sampling also reads neighbouring pixels, so only that layer pads its textures. The border
// lies on all four sides: a 32 pixel side takes 36.
int borderOf(uint8_t layer)
{
    return layer == TextureAtlas::LinearLayer ? TextureAtlas::SmoothBorder : 0;
}

uint8_t layerOf(const Texture& texture)
{
    return texture.isSmooth() ? TextureAtlas::LinearLayer : TextureAtlas::NearestLayer;
}

} // namespace

// Within one freeByArea bucket all areas are equal, so this order offers the earliest page first,
// then the topmost and leftmost place. Equal area and width imply equal height, which therefore
// needs no test.
bool FreeRect::operator<(const FreeRect& other) const
{
    if (page != other.page) return page < other.page;
    if (area() != other.area()) return area() < other.area();
    if (y != other.y) return y < other.y;
    if (x != other.x) return x < other.x;
    return width < other.width;
}

// m_height copies m_width, so m_width must stay declared first. Without smoothLayer the linear
// layer starts empty and gets its first page when addTexture finds no room there.
TextureAtlas::TextureAtlas(int32_t id, int32_t size, bool smoothLayer)
    : m_id(id), m_width(std::min<int32_t>(size, g_configs.getPublicConfig().maxAtlasSize)), m_height(m_width)
{
    appendPage(NearestLayer);
    if (smoothLayer) appendPage(LinearLayer);
}

TextureAtlas::~TextureAtlas() = default;

// The limits count the border: a 4x4 texture passes the minimum of 8 when smooth, as 4 + 2 * 2 is
// 8, and fails otherwise. On a 2048 page the area limit is 1468006 pixels, so an unbordered
// 1200x1200 passes and 1300x1300 does not.
bool TextureAtlas::canAdd(const Texture& texture) const
{
    const int border = texture.isSmooth() ? SmoothBorder : 0;
    const int64_t neededWidth = int64_t(texture.getWidth()) + 2 * border;
    const int64_t neededHeight = int64_t(texture.getHeight()) + 2 * border;
    if (neededWidth <= 0 || neededHeight <= 0) return false;
    if (neededWidth > m_width || neededHeight > m_height) return false;
    if (neededWidth < 8 || neededHeight < 8) return false;
    const auto maxArea = static_cast<int64_t>(static_cast<float>(int64_t(m_width) * m_height) * 0.35f);
    return neededWidth * neededHeight <= maxArea;
}

// Queues the texture for the next flush; its region stays not ready until then. Regions live on
// the heap, so the raw pointers held by the texture and the pending list survive when the map
// moves its entries.
void TextureAtlas::addTexture(const TexturePtr& texture)
{
    // Only an uploaded texture has pixels to copy; one already placed here keeps its region.
    if (!texture || texture->getId() == 0 || texture->getAtlasRegionAt(m_id) || !canAdd(*texture)) return;
    const std::lock_guard lock(m_mutex);
    const uint8_t layer = layerOf(*texture);
    AtlasLayer& atlasLayer = m_layers[layer];

    // A region still listed under this GL name is stale (its removal is still on its way): it
    // is retired first so that replacing the entry never frees a region a page still lists.
    if (const auto stale = m_regions.find(texture->getId()); stale != m_regions.end()) {
        std::unique_ptr<AtlasRegion> old = std::move(stale->second);
        m_regions.erase(stale);
        // The region does not record its layer, so both are asked. Retiring it before the lookup
        // below lets a texture of the same size and layer take this place at once.
        for (uint8_t l : {NearestLayer, LinearLayer})
            if (belongsTo(*old, l)) {
                retire(std::move(old), l);
                break;
            }
    }

    const std::pair<uint16_t, uint16_t> key(uint16_t(texture->getWidth()), uint16_t(texture->getHeight()));
    if (const auto reusable = atlasLayer.reusable.find(key);
        reusable != atlasLayer.reusable.end() && !reusable->second.empty()) {
        // The region keeps its page and position and only changes owner. Its ready flag is still
        // false from retire, which holds readers off until flush has replaced the old pixels.
        std::unique_ptr<AtlasRegion> region = std::move(reusable->second.back());
        reusable->second.pop_back();
        region->textureId = texture->getId();
        region->textureMatrixId = texture->getTextureMatrixId();
        texture->setAtlasRegionAt(m_id, region.get());
        atlasLayer.pages[region->page].pending.push_back(region.get());
        m_regions[texture->getId()] = std::move(region);
        return;
    }

    // A new page is one free rectangle of full page size and canAdd has checked the fit, so at
    // most one page is added per texture.
    while (!placeInFreeRect(*texture, layer)) {
        // Past the last page index the texture is drawn from its own GL texture.
        if (atlasLayer.pages.size() >= MaxPagesPerLayer) return;
        appendPage(layer);
    }
}

// Takes the smallest free rectangle by area that holds the texture and its border; false means
// nothing was changed. A smooth 32x32 texture on an empty 2048 page needs 36x36: its region starts
// at 2,2 and the rest becomes 2012x36 to the right, 36x2012 below and 2012x2012 in the corner.
bool TextureAtlas::placeInFreeRect(Texture& texture, uint8_t layer)
{
    AtlasLayer& atlasLayer = m_layers[layer];
    const int border = borderOf(layer);
    const int neededWidth = texture.getWidth() + 2 * border;
    const int neededHeight = texture.getHeight() + 2 * border;

    const FreeRect* chosen = nullptr;
    // Enough area is not enough room: a 2012x36 strip has the area for 100x100 but not the height,
    // so larger buckets are searched too.
    for (auto bucket = atlasLayer.freeByArea.lower_bound(neededWidth * neededHeight);
         bucket != atlasLayer.freeByArea.end() && !chosen; ++bucket) {
        for (const FreeRect& rect : bucket->second)
            if (rect.width >= neededWidth && rect.height >= neededHeight) {
                chosen = &rect;
                break;
            }
    }
    if (!chosen) return false;

    // A copy, because chosen points into the set that takeFreeRect erases from.
    const FreeRect used = *chosen;
    takeFreeRect(atlasLayer, used);
    // The remainder is split, never merged again.
    addFreeRect(atlasLayer, {used.x + neededWidth, used.y, used.width - neededWidth, neededHeight, used.page});
    addFreeRect(atlasLayer, {used.x, used.y + neededHeight, neededWidth, used.height - neededHeight, used.page});
    addFreeRect(atlasLayer, {used.x + neededWidth, used.y + neededHeight, used.width - neededWidth,
                             used.height - neededHeight, used.page});

    // Must come before the page texture is read below: growth replaces that texture, and the new
    // region is not in m_regions yet to be repointed.
    coverInStorage(layer, used.page, used.x + neededWidth, used.y + neededHeight);
    AtlasPage& page = atlasLayer.pages[used.page];
    auto region = std::make_unique<AtlasRegion>();
    region->textureId = texture.getId();
    region->x = uint16_t(used.x + border);
    region->y = uint16_t(used.y + border);
    region->page = uint8_t(used.page);
    region->width = uint16_t(texture.getWidth());
    region->height = uint16_t(texture.getHeight());
    region->textureMatrixId = texture.getTextureMatrixId();
    region->pageTexture = page.frameBuffer->getTexture().get();
    texture.setAtlasRegionAt(m_id, region.get());
    page.pending.push_back(region.get());
    m_regions[texture.getId()] = std::move(region);
    return true;
}

// Grows the page's storage to reach right and bottom and moves the page's regions to the new
// texture. A region left on the old one would no longer match in belongsTo, and removeRegion would
// ignore it.
void TextureAtlas::coverInStorage(uint8_t layer, int32_t pageIndex, int right, int bottom)
{
    // Making and zero-filling storage costs in proportion to its area: a page's storage is only
    // as large as its contents need, each side a power of two up to the page side.
    const auto sideFor = [](int current, int needed, int limit) {
        // Starts at 256, or at a smaller page side, and doubles: a need of 300 gives 512. The loop
        // ends because a placed rectangle never reaches past the page side.
        int side = std::max(current, std::min(MinStorageSide, limit));
        while (side < needed) side = std::min(side * 2, limit);
        return side;
    };
    AtlasPage& page = m_layers[layer].pages[std::size_t(pageIndex)];
    const Size current = page.frameBuffer->getSize();
    const Size wanted(sideFor(current.width(), right, m_width), sideFor(current.height(), bottom, m_height));
    if (wanted == current) return;

    TexturePtr old = page.frameBuffer->grow(wanted);
    if (!old) return;
    // The page's regions, placed or given up, sample the new storage from now on.
    Texture* storage = page.frameBuffer->getTexture().get();
    const auto repoint = [&](AtlasRegion& region) {
        if (region.pageTexture == old.get()) region.setPageTexture(storage);
    };
    for (auto& [id, region] : m_regions) repoint(*region);
    for (auto& [size, regions] : m_layers[layer].reusable)
        for (auto& region : regions) repoint(*region);

    OutgrownStorage outgrown{std::move(old), {}};
    for (uint8_t type = 0; type < DrawPoolManager::PoolCount; ++type) {
        const DrawPool* pool = g_drawPool.get(static_cast<DrawPoolType>(type));
        if (pool && pool->getAtlas().get() == this) outgrown.fillsAtGrowth.emplace_back(pool, pool->getFillsStarted());
    }
    m_outgrown.push_back(std::move(outgrown));
}

// An entry that recorded no pools qualifies at once. The caller must hold m_mutex and let the
// result go only after unlocking.
std::vector<TextureAtlas::OutgrownStorage> TextureAtlas::takeReleasableStorage()
{
    std::vector<OutgrownStorage> released;
    const auto unused = [](const OutgrownStorage& outgrown) {
        return std::all_of(outgrown.fillsAtGrowth.begin(), outgrown.fillsAtGrowth.end(), [](const auto& entry) {
            return entry.first->drawsOnlyFillsAfter(entry.second);
        });
    };
    const auto kept = std::stable_partition(m_outgrown.begin(), m_outgrown.end(), std::not_fn(unused));
    std::move(kept, m_outgrown.end(), std::back_inserter(released));
    m_outgrown.erase(kept, m_outgrown.end());
    return released;
}

// Keeps both free lists in step. An exact fit leaves remainders with a zero side, which are
// dropped here.
void TextureAtlas::addFreeRect(AtlasLayer& layer, const FreeRect& rect)
{
    if (rect.width <= 0 || rect.height <= 0) return;
    layer.freeRects.insert(rect);
    layer.freeByArea[rect.area()].insert(rect);
}

void TextureAtlas::takeFreeRect(AtlasLayer& layer, const FreeRect& rect)
{
    layer.freeRects.erase(rect);
    // An emptied bucket stays in the map.
    if (const auto bucket = layer.freeByArea.find(rect.area()); bucket != layer.freeByArea.end())
        bucket->second.erase(rect);
}

// For callers without the lock. Code that holds m_mutex calls appendPage, since one thread must
// not lock a std::mutex twice.
void TextureAtlas::createPage(uint8_t layer)
{
    const std::lock_guard lock(m_mutex);
    appendPage(layer);
}

// The whole page side is offered as free before the storage covers it; coverInStorage catches up
// on each placement. Clearing on bind is off because a flush adds to what earlier ones copied.
void TextureAtlas::appendPage(uint8_t layer)
{
    AtlasLayer& atlasLayer = m_layers[layer & 1];
    auto frameBuffer = std::make_unique<FrameBuffer>();
    frameBuffer->setResetPainterOnBind(true);
    frameBuffer->setClearOnBind(false);
    frameBuffer->setSmooth(layer == LinearLayer);
    atlasLayer.pages.push_back(AtlasPage{std::move(frameBuffer), {}});
    addFreeRect(atlasLayer, {0, 0, m_width, m_height, static_cast<int32_t>(atlasLayer.pages.size() - 1)});
}

void TextureAtlas::flush()
{
    assertGLThread();
    // Let go after the lock: a texture's end reaches removeRegion, which takes it.
    std::vector<OutgrownStorage> released;
    const std::lock_guard lock(m_mutex);
    if (!m_outgrown.empty()) released = takeReleasableStorage();
    for (const uint8_t layer : {NearestLayer, LinearLayer}) {
        const int border = borderOf(layer);
        for (AtlasPage& page : m_layers[layer].pages) {
            if (page.pending.empty()) continue;
            page.frameBuffer->bind();
            // With blending on, translucent pixels would mix with the cleared page instead of
            // being stored unchanged.
            glDisable(GL_BLEND);
            for (AtlasRegion* region : page.pending) {
                copyRegion(*region, border);
                // Set after the copy; release order makes the place fields visible to a thread
                // that reads it with acquire.
                region->ready.store(true, std::memory_order_release);
            }
            // The clip rectangle is in page pixels; it must not outlive the page's resolution.
            g_painter->resetClipRect();
            glEnable(GL_BLEND);
            page.pending.clear();
            page.frameBuffer->release();
        }
    }
}

// The clip rectangle confines the clear to this region, sparing its neighbours. Corners are
// inclusive: a smooth 32x32 texture at 2,2 covers 0,0 to 35,35, which is 36 pixels a side.
void TextureAtlas::copyRegion(const AtlasRegion& region, int border)
{
    const int x = region.x;
    const int y = region.y;
    const int w = region.width;
    const int h = region.height;
    const Rect bordered(Point(x - border, y - border), Point(x + w + border - 1, y + h + border - 1));
    g_painter->setClipRect(bordered);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    g_painter->setTexture(region.textureId, region.textureMatrixId);
    if (border > 0) {
        // Clamp-to-edge wrapping repeats the edge pixels into the border.
        m_copyCoords.clear();
        m_copyCoords.addRect(bordered, Rect(Point(-border, -border), Point(w + border - 1, h + border - 1)));
        g_painter->drawCoords(m_copyCoords, Painter::Triangles);
    }
    m_copyCoords.clear();
    m_copyCoords.addRect(Rect(x, y, w, h), Rect(0, 0, w, h));
    g_painter->drawCoords(m_copyCoords, Painter::Triangles);
}

void TextureAtlas::removeTexture(uint32_t textureId, uint8_t layer)
{
    assertGLThread();
    // The foreground atlas serves three pools: only its first visit finds the texture.
    for (uint8_t type = 0; type < DrawPoolManager::PoolCount; ++type) {
        const DrawPool* pool = g_drawPool.get(static_cast<DrawPoolType>(type));
        if (pool && pool->getAtlas()) pool->getAtlas()->removeRegion(textureId, layer);
    }
}

void TextureAtlas::removeRegion(uint32_t textureId, uint8_t layer)
{
    // belongsTo masks the layer index but retire does not, so a larger value has to stop here.
    if (layer > LinearLayer) return;
    const std::lock_guard lock(m_mutex);
    const auto it = m_regions.find(textureId);
    if (it == m_regions.end()) return;
    // A region of the other layer was placed after a smoothing change overtook this removal.
    if (!belongsTo(*it->second, layer)) return;
    std::unique_ptr<AtlasRegion> region = std::move(it->second);
    m_regions.erase(it);
    retire(std::move(region), layer);
}

// Turns a region already taken out of m_regions into a spare for its size. The object lives on
// with its page and position, so pointers to it stay valid and addTexture can hand the same place
// out again.
void TextureAtlas::retire(std::unique_ptr<AtlasRegion> region, uint8_t layer)
{
    region->ready.store(false, std::memory_order_release);
    AtlasLayer& atlasLayer = m_layers[layer];
    // A region still waiting for its copy would otherwise be flushed for a texture that is gone.
    std::vector<AtlasRegion*>& pending = atlasLayer.pages[region->page].pending;
    pending.erase(std::remove(pending.begin(), pending.end(), region.get()), pending.end());
    atlasLayer.reusable[{region->width, region->height}].push_back(std::move(region));
}

// Page indices start at 0 in both layers, so the index alone is ambiguous; the page's current
// texture decides.
bool TextureAtlas::belongsTo(const AtlasRegion& region, uint8_t layer) const
{
    const AtlasLayer& atlasLayer = m_layers[layer & 1];
    return region.page < atlasLayer.pages.size() &&
           atlasLayer.pages[region.page].frameBuffer->getTexture().get() == region.pageTexture;
}

const AtlasRegion* TextureAtlas::findRegion(uint32_t textureId) const
{
    const auto it = m_regions.find(textureId);
    return it == m_regions.end() ? nullptr : it->second.get();
}

// Locks because it runs on the logic thread. The last figure counts sizes in the reuse map,
// including those whose spares have all been taken again.
std::string TextureAtlas::getStats() const
{
    const std::lock_guard lock(m_mutex);
    std::string text = "size=" + std::to_string(m_width) + "x" + std::to_string(m_height) +
                       " cached=" + std::to_string(m_regions.size());
    for (const uint8_t layer : {NearestLayer, LinearLayer}) {
        const AtlasLayer& atlasLayer = m_layers[layer];
        std::size_t waiting = 0;
        for (const AtlasPage& page : atlasLayer.pages) waiting += page.pending.size();
        text += layer == NearestLayer ? " | nearest" : " | linear";
        text += ":layers=" + std::to_string(atlasLayer.pages.size());
        text += " textures=" + std::to_string(waiting);
        text += " free=" + std::to_string(atlasLayer.freeRects.size());
        text += " inactive=" + std::to_string(atlasLayer.reusable.size());
    }
    return text;
}
