/*
 * Collects the lights and shade marks of a frame, turns them into one colour per map cell and
 * draws the result over the map. Lights and shades also go into the light pool's hash tracker;
 * draw compares the running hash with the previous one and rebuilds only on a change. A rebuilt
 * map is swapped to the front and flagged, then the queued action uploads it and draws the
 * textured rectangle. The order of addLightSource and setShade calls matters, because a shade
 * records how many sources came before it.
 */
#include "client/map/lightview.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "framework/core/eventdispatcher.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/matrix.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/texture.h"

namespace {

// 64-bit FNV-1a: each byte is xored in before the multiplication. With size 0 the starting value
// comes back unchanged.
uint64_t fnv1a(const void* data, std::size_t size)
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Mixes the shifted seed into the sum, so the same values combined in another order give another
// hash.
void combine(uint64_t& seed, uint64_t value)
{
    seed ^= value + 0x9e3779b9ULL + (seed << 6) + (seed >> 2);
}

} // namespace

LightView::LightView(const Size& mapSize) : m_mapSize(mapSize)
{
    // The texture is made on the main thread with the size the view has by then.
    m_shared->size = mapSize;
    // Held weakly because the view may be gone when the event runs: the lock then fails and no
    // texture is made.
    std::weak_ptr<Shared> weak = m_shared;
    g_mainDispatcher.addEventEx("Event", [weak] {
        if (const std::shared_ptr<Shared> shared = weak.lock()) createTexture(*shared);
    });
}

// Copies the size and checks for a texture under the lock, builds the texture outside it, then
// takes the lock again to store the handle. A second call finds the texture and returns.
void LightView::createTexture(Shared& shared)
{
    DrawPool* pool = lightPool();
    if (!pool || !g_graphics.isInitialized()) return;
    Size size;
    bool exists = false;
    pool->runLocked([&] {
        size = shared.size;
        exists = shared.texture != nullptr;
    });
    if (exists) return;
    // A view not yet resized gets a one-texel texture; the uploads bring their own size.
    auto texture = std::make_shared<Texture>(size.isValid() ? size : Size(1, 1));
    // Smoothing blends neighbouring texels, so that cells stretched over whole tiles do not show
    // as hard squares.
    texture->setSmooth(true);
    if (size.isValid() && texture->getSize() != size) texture->setupSize(size);
    pool->runLocked([&] { shared.texture = std::move(texture); });
}

LightView::~LightView()
{
    if (DrawPool* pool = lightPool()) pool->runLocked([this] { m_shared->texture = nullptr; });
}

DrawPool* LightView::lightPool()
{
    return g_drawPool.get(DrawPoolType::Light);
}

void LightView::resize(const Size& mapSize, uint16_t tileSize)
{
    if (mapSize == m_mapSize && tileSize == m_tileSize) return;
    DrawPool* pool = lightPool();
    // Dividing as float keeps the fraction: tiles of 16 with sprites of 32 give a factor of 0.5.
    if (pool) pool->setScaleFactor(static_cast<float>(tileSize) / g_gameConfig.getSpriteSize());
    // Each side is clamped before multiplying: the default size of -1 by -1 gives 0 cells, where
    // the bare product would give 1.
    const auto cells = static_cast<std::size_t>(std::max(0, mapSize.width()) * std::max(0, mapSize.height()));
    const auto resizeAll = [&] {
        m_mapSize = mapSize;
        m_tileSize = tileSize;
        m_shades.resize(cells);
        // Source positions are in pixels of the old tile size, so they cannot be kept.
        m_sources.clear();
        m_back.pixels.resize(cells * 4);
        m_back.size = mapSize;
        m_front.pixels.resize(cells * 4);
        m_front.size = mapSize;
        m_shared->size = mapSize;
        if (m_shared->texture) m_shared->texture->setupSize(mapSize);
    };
    // The main thread may be uploading the front map or reading the texture meanwhile.
    if (pool)
        pool->runLocked(resizeAll);
    else
        resizeAll();
}

void LightView::clear()
{
    m_sources.clear();
    // Index 0 means that a cell is lit by the whole source list, until setShade raises it.
    std::fill(m_shades.begin(), m_shades.end(), 0);
}

void LightView::addLightSource(const Point& pos, const Light& light)
{
    if (!m_inUse || light.intensity == 0) return;
    // Only the latest source is compared. Intensities 3 and then 5 at one point in one colour
    // become a single source of 5.
    if (!m_sources.empty()) {
        Source& last = m_sources.back();
        if (last.pos == pos && last.color == light.color) {
            last.intensity = std::max(last.intensity, light.intensity);
            return;
        }
    }

    DrawPool* pool = lightPool();
    const float opacity = pool ? pool->getCurrentState().opacity : 1.0f;
    auto hash = static_cast<uint64_t>(static_cast<int64_t>((pos.x + 105) * 15 + pos.y));
    combine(hash, fnv1a(&light.intensity, 1));
    combine(hash, fnv1a(&light.color, 1));
    if (opacity < 1.0f) {
        // −0 and +0 are one fade.
        const float value = opacity == 0.0f ? 0.0f : opacity;
        combine(hash, fnv1a(&value, sizeof value));
    }
    // A hash the tracker turns down keeps the source out of the list as well.
    if (pool && !pool->getHashTracker().put(hash)) return;
    m_sources.push_back({pos, light.color, light.intensity, std::min(1.0f, opacity)});
}

void LightView::setShade(const Point& point)
{
    if (m_tileSize == 0) return;
    // Row-major cell index. With tiles of 32 and a map 10 cells wide, point (70, 40) is column 2
    // of row 1, cell 12.
    const int64_t cell = static_cast<int64_t>(point.y / m_tileSize) * m_mapSize.width() + point.x / m_tileSize;
    if (cell < 0 || cell >= static_cast<int64_t>(m_shades.size())) return;
    // Sources stored so far no longer reach this cell: after three of them the value is 3 and the
    // build starts at index 3. Lights meant to fall on the cell must therefore be added after this
    // call.
    m_shades[cell] = m_sources.size();
    // A wall that appears or goes changes the picture as much as a light does.
    if (DrawPool* pool = lightPool()) {
        uint64_t hash = fnv1a(&cell, sizeof cell);
        const uint64_t index = m_sources.size();
        combine(hash, fnv1a(&index, sizeof index));
        pool->getHashTracker().put(hash);
    }
}

void LightView::buildLightMap()
{
    ++m_builds;
    const int width = m_mapSize.width();
    const int height = m_mapSize.height();
    if (width <= 0 || height <= 0 || m_back.pixels.size() < std::size_t(width) * height * 4) return;
    const int ts = m_tileSize;
    // Scales a channel to a byte and truncates: 1.0 becomes 255 and 0.5 becomes 127.
    const auto base = [](float channel) { return static_cast<uint8_t>(channel * 255); };
    const uint8_t baseR = base(m_baseColor.rF()), baseG = base(m_baseColor.gF()), baseB = base(m_baseColor.bF());
    constexpr float Step = 0.2f;
    constexpr float Unit = 0.003921569f;
    const float inverseTile = 1.0f / ts;

    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t cell = std::size_t(y) * width + x;
            uint8_t r = baseR, g = baseG, b = baseB;
            for (std::size_t i = m_shades[cell]; i < m_sources.size(); ++i) {
                const Source& source = m_sources[i];
                // Distance is taken from the middle of the cell: column 2 with tiles of 32 is
                // measured at pixel 80.
                const int dx = x * ts + ts / 2 - source.pos.x;
                const int dy = y * ts + ts / 2 - source.pos.y;
                const int64_t d2 = int64_t(dx) * dx + int64_t(dy) * dy;
                // Comparing squares spares a root for cells out of reach. Intensity 5 with tiles
                // of 32 reaches 160 pixels, so the limit is 25600; the 64-bit type keeps large
                // products from overflowing.
                const int64_t reach = int64_t(source.intensity) * source.intensity * ts * ts;
                if (d2 > reach) continue;
                // Brightness falls by 0.2 per tile: intensity 5 gives 1.0 at the source, about 0.6
                // two tiles away and 0 at five. Intensity 8 starts at 1.6, so the cap below keeps
                // it at full strength for three tiles.
                float f = static_cast<float>(source.intensity * double(Step) -
                                             std::sqrt(double(d2)) * double(inverseTile) * double(Step));
                if (f < 0.01f) continue;
                f = std::min(f, 1.0f);
                const int c = source.color;
                if (c < 1 || c > 215) continue;
                // The colour is a three-digit number in base 6, red first, and each digit steps a
                // channel by 51. Colour 180 has digits 5, 0, 0 and is pure red; 215 has 5, 5, 5
                // and is white.
                const float cr = ((c / 36) % 6) * 51 * Unit;
                const float cg = ((c / 6) % 6) * 51 * Unit;
                const float cb = (c % 6) * 51 * Unit;
                // The brightest value wins per channel instead of a sum, so overlapping lights
                // cannot overflow the byte and the base colour stays the lower bound.
                r = std::max(r, static_cast<uint8_t>(cr * f * 255));
                g = std::max(g, static_cast<uint8_t>(cg * f * 255));
                b = std::max(b, static_cast<uint8_t>(cb * f * 255));
            }
            uint8_t* pixel = &m_back.pixels[cell * 4];
            pixel[0] = r;
            pixel[1] = g;
            pixel[2] = b;
            pixel[3] = 255;
        }
    }
}

void LightView::draw(const Rect& dest, const Rect& source)
{
    DrawPool* pool = lightPool();
    if (!pool) return;
    DrawHashTracker& tracker = pool->getHashTracker();
    const auto corner = static_cast<uint64_t>(
        ((static_cast<int64_t>(static_cast<int32_t>(source.left() * 0x12ca3)) ^ 0x1e8537) * 0xd32b) ^
        static_cast<int64_t>(static_cast<int32_t>(source.top() * 0x12ca3)));
    tracker.put(corner);
    // The base colour feeds every cell, so a change of it must alter the hash even when the lights
    // stay the same.
    tracker.put(m_baseColor.rgba());

    // The pool resets its tracker when a fill starts, so the previous frame's hash is kept here.
    const uint64_t hash = tracker.getRunningHash();
    // With an equal hash the earlier pixels and texture stay in use, and just the rectangle is
    // drawn again.
    if (hash != m_lastHash) {
        m_lastHash = hash;
        buildLightMap();
        // The build writes only the back map, so the lock is needed just for the swap. The old
        // front buffer becomes the target of the next build.
        pool->runLocked([this] {
            std::swap(m_back, m_front);
            m_pixelsReady = true;
        });
    }
    tracker.reset();

    // shared_from_this throws if no shared handle owns the view, so a LightView on the stack
    // cannot be drawn.
    auto self = std::static_pointer_cast<LightView>(shared_from_this());
    g_drawPool.addAction([self, dest, source] {
        // Made here when the creation event ran before graphics were up.
        if (!self->m_shared->texture) createTexture(*self->m_shared);
        self->upload();
        if (!self->m_shared->texture) return;
        self->updateCoords(dest, source);
        // Multiplying leaves the map as it is where a texel is white and blackens it where the
        // texel is 0; the white paint colour below adds no tint.
        g_painter->setCompositionMode(CompositionMode::Multiply);
        g_painter->setTransformMatrix(Matrix3::identity());
        g_painter->setColor(Color::white);
        g_painter->setTexture(self->m_shared->texture);
        g_painter->drawCoords(self->m_coords, Painter::Triangles);
    });
}

void LightView::upload()
{
    // The lock is held through the GL call, so the light pass cannot swap or resize the front map
    // while its pixels are read.
    lightPool()->runLocked([this] {
        const TexturePtr& texture = m_shared->texture;
        // Without a texture the ready flag stays set, so the pixels wait for a later upload.
        if (!m_pixelsReady || !texture) return;
        const Size& size = m_front.size;
        if (texture->getId() != 0 && size.isValid()) {
            glBindTexture(GL_TEXTURE_2D, texture->getId());
            // Replaces the whole image with the map's own size, so the texture's earlier size does
            // not matter. Four bytes per texel also satisfy GL's default row alignment for odd
            // widths.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         m_front.pixels.data());
            ++m_shared->uploads;
        }
        m_pixelsReady = false;
    });
}

void LightView::updateCoords(const Rect& dest, const Rect& source)
{
    // The rectangle is kept between frames and rebuilt only when either rect differs from the last
    // call.
    if (dest == m_lastDest && source == m_lastSource) return;
    m_lastDest = dest;
    m_lastSource = source;
    m_coords.clear();
    // Held as float so that the divisions keep part cells: a left edge of 48 with tiles of 32 is
    // texel 1.5.
    const float ts = m_tileSize;
    const float left = source.left() / ts;
    const float top = source.top() / ts;
    // Rect edges are inclusive, hence the +1 for the width. A source from 32 to 511 with tiles of
    // 32 spans 15 cells: left is 1 and right is 15 + 1 - 1 = 15.
    const float right = (source.right() - source.left() + 1) / ts + left - 1;
    const float bottom = (source.bottom() - source.top() + 1) / ts + top - 1;
    m_coords.addRect(RectF(PointF(dest.left(), dest.top()), PointF(dest.right(), dest.bottom())),
                     RectF(PointF(left, top), PointF(right, bottom)));
}
