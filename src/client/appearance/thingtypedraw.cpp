/*
 * Builds the texture of each animation phase of a thing and draws from it. Draws and size queries
 * go through requestPhase, which returns a published phase at once or starts loadTexture, directly
 * or on the thread pool, and gives null until that has finished. loadTexture packs the patterns
 * into cells of one image and records the visible rectangle of each, which draw places on screen.
 * Readers follow raw pointers in m_publishedTextures without a lock, while m_textures and
 * m_retiredTextures own the phases under m_texturesMutex. A released phase therefore stays in
 * memory until dropReleasedTextures runs.
 */
#include <algorithm>

#include "client/appearance/spritemanager.h"
#include "client/appearance/thingtype.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/map/lightview.h"
#include "framework/core/clock.h"
#include "framework/core/globals.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/logger.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/image.h"
#include "framework/graphics/paintershaderprogram.h"
#include "framework/graphics/texture.h"

namespace {

// Creature outfits keep their base layer and one colour mask per body part in separate cells.
constexpr int CreatureLayerCells = 5;

const Color MaskColors[] = {Color(255, 0, 0), Color(0, 255, 0), Color(0, 0, 255), Color(255, 255, 0)};

int powerOfTwoAtLeast(int value)
{
    int result = 1;
    while (result < value) result <<= 1;
    return result;
}

const char* categoryWord(uint8_t category)
{
    switch (category) {
    case ThingCategoryItem:
        return "item";
    case ThingCategoryCreature:
        return "creature";
    case ThingCategoryEffect:
        return "effect";
    case ThingCategoryMissile:
        return "missile";
    default:
        return "unknown";
    }
}

bool isLoadingAsync()
{
    const auto& drawEvents = g_app.getDrawEvents();
    return g_app.isLoadingAsyncTexture() || (drawEvents && drawEvents->isLoadingAsyncTextureForced());
}

// The smallest rectangle of visible pixels inside the cell; inverted when there is none.
Rect visibleBounds(const Image& image, const Rect& cell)
{
    // The sides start at the opposite corners, so the first visible pixel pulls all four into
    // place. A blank 32 pixel cell at the origin keeps left 31 and right 0.
    int left = cell.right();
    int top = cell.bottom();
    int right = cell.left();
    int bottom = cell.top();
    const int width = image.getWidth();
    const uint8_t* pixels = image.getPixelData();
    const int endY = std::min(cell.bottom(), image.getHeight() - 1);
    const int endX = std::min(cell.right(), width - 1);
    for (int y = cell.top(); y <= endY; ++y)
        for (int x = cell.left(); x <= endX; ++x) {
            if (pixels[(std::size_t(y) * width + x) * 4 + 3] == 0) continue;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
    return Rect(Point(left, top), Point(right, bottom));
}

} // namespace

// Creatures with more than one layer keep their layers in separate cells; other things blend all
// layers into one.
int ThingType::getLayerCells() const
{
    return m_category == ThingCategoryCreature && m_layers > 1 ? CreatureLayerCells : 1;
}

// Cells are numbered with xPattern fastest, then yPattern, zPattern and layer. With 4 x patterns
// and single y and z patterns, layer 2 and xPattern 3 give 2 * 4 + 3 = 11. The modulo sends all
// blended layers to the same cell.
int ThingType::getCellIndex(int layer, int xPattern, int yPattern, int zPattern) const
{
    return ((zPattern + (layer % getLayerCells()) * m_numPatternZ) * m_numPatternY + yPattern) * m_numPatternX +
           xPattern;
}

// Old phases are freed here at once, and publishedPhase reads the array and the count without the
// mutex, so no other thread may be drawing this thing meanwhile.
void ThingType::resizeTextures(std::size_t phases)
{
    std::lock_guard lock(m_texturesMutex);
    m_textures.assign(phases, nullptr);
    m_retiredTextures.clear();
    m_publishedTextures = std::make_unique<std::atomic<const ThingTexturePhase*>[]>(phases);
    m_publishedCount = phases;
}

// The acquire load pairs with the release store in loadTexture, so a reader that sees the pointer
// also sees the finished frames and texture.
const ThingTexturePhase* ThingType::publishedPhase(int animationPhase) const
{
    if (animationPhase < 0 || std::size_t(animationPhase) >= m_publishedCount) return nullptr;
    return m_publishedTextures[animationPhase].load(std::memory_order_acquire);
}

bool ThingType::hasTextures() const
{
    const ThingTexturePhase* first = publishedPhase(0);
    return first && first->texture;
}

// Unpublishes the phases but only retires them: a draw may still hold a raw pointer from
// requestPhase, so the memory has to outlive this call.
void ThingType::releaseTextures()
{
    std::lock_guard lock(m_texturesMutex);
    for (std::size_t phase = 0; phase < m_textures.size(); ++phase) {
        if (!m_textures[phase]) continue;
        m_publishedTextures[phase].store(nullptr, std::memory_order_release);
        m_retiredTextures.push_back(std::move(m_textures[phase]));
    }
}

// Frees what releaseTextures retired. Callers must be sure that no raw phase pointer taken before
// that release is still in use.
void ThingType::dropReleasedTextures()
{
    std::lock_guard lock(m_texturesMutex);
    m_retiredTextures.clear();
}

TexturePtr ThingType::getTexture(int animationPhase)
{
    const ThingTexturePhase* phase = requestPhase(animationPhase);
    return phase ? phase->texture : nullptr;
}

// Gives shared ownership, so the phase survives a later release. The slot is read again under the
// lock, and a release in between yields null.
ThingTexturePhasePtr ThingType::getTexturePhase(int animationPhase)
{
    if (!requestPhase(animationPhase)) return nullptr;
    std::lock_guard lock(m_texturesMutex);
    return m_textures[animationPhase];
}

// One flag guards loading for the whole thing, so at most one request builds its phases; a request
// that finds it taken returns null and the caller has to ask again later.
const ThingTexturePhase* ThingType::requestPhase(int animationPhase)
{
    if (m_null) return nullptr;
    m_lastTextureUse.store(g_clock.millis(), std::memory_order_relaxed);
    if (const ThingTexturePhase* phase = publishedPhase(animationPhase)) return phase;

    bool idle = false;
    if (!m_textureLoading.compare_exchange_strong(idle, true)) return nullptr;

    // Widgets of sheet-based clients show their things on the first draw.
    const bool uiWithSheets = g_game.isUsingProtobuf() && g_drawPool.getCurrentType() == DrawPoolType::ForegroundUI;
    // The task needs shared ownership to keep the thing alive while it runs. Without an owner self
    // is null and the load happens here instead.
    const auto self = std::static_pointer_cast<ThingType>(weak_from_this().lock());
    if (!isLoadingAsync() || uiWithSheets || !self) {
        loadTexture(animationPhase);
        m_textureLoading.store(false);
        return publishedPhase(animationPhase);
    }

    // The background task goes through every phase, not just the one asked for, and frees the flag
    // after the last. This request still gets null.
    const bool queued = postToThreadPool([self] {
        const int phases = self->getTotalAnimationPhases();
        for (int phase = 0; phase < phases; ++phase) self->loadTexture(phase);
        self->m_textureLoading.store(false);
    });
    // No task will clear the flag when queuing fails, so it is cleared here; otherwise the thing
    // could never load.
    if (!queued) m_textureLoading.store(false);
    return nullptr;
}

void ThingType::loadTexture(int animationPhase)
{
    {
        std::lock_guard lock(m_texturesMutex);
        if (animationPhase < 0 || std::size_t(animationPhase) >= m_textures.size() || m_textures[animationPhase])
            return;
    }

    const int S = g_gameConfig.getSpriteSize();
    const int width = m_size.width();
    const int height = m_size.height();
    const int phases = std::max(1, getTotalAnimationPhases());
    const bool creatureMasks = getLayerCells() == CreatureLayerCells;
    const int drawLayers = creatureMasks ? CreatureLayerCells : m_layers;
    const int cells = m_numPatternZ * m_numPatternY * m_numPatternX * getLayerCells();
    const bool useCustomImage = animationPhase == 0 && !m_customImage.empty();

    // Ties of area go to the squarer shape; a full tie keeps the first candidate.
    const int w2 = powerOfTwoAtLeast(width);
    const int h2 = powerOfTwoAtLeast(height);
    Size best(S, S);
    bool fits = false;
    if (width >= 1 && height >= 1) {
        // Sizes are in tiles, powers of two up to S per side. A 1x1 thing with 12 cells needs area
        // 16, and 4x4 beats 1x16 and 2x8 by its smaller sum. A 2x2 thing with 5 cells gets 4x8,
        // tried before 8x4.
        for (int u = w2; u <= S; u *= 2)
            for (int v = h2; v <= S; v *= 2) {
                const int area = u * v;
                const int bestArea = best.width() * best.height();
                if (area < w2 * h2 * cells) continue;
                if (!fits || area < bestArea || (area == bestArea && u + v < best.width() + best.height())) {
                    best = Size(u, v);
                    fits = true;
                }
            }
    }
    if (!fits) {
        // Logged once per thing, since each later request for the phase would come back here.
        if (!m_textureErrorLogged.exchange(true))
            g_logger.error("Thing {} ({}, {}) of {}x{} tiles with {} cells fits no texture", m_name, m_id,
                           categoryWord(m_category), width, height, cells);
        return;
    }

    ImagePtr image;
    // A custom image replaces only phase 0 and is not blitted, so it must already follow the cell
    // grid computed above.
    if (useCustomImage) {
        image = Image::load(m_customImage);
        if (!image) return;
    } else {
        image = std::make_shared<Image>(Size(best.width() * S, best.height() * S));
    }

    const bool useSheets = g_game.isUsingProtobuf();
    const auto spriteAt = [this](std::size_t index) -> int {
        return index < m_sprites.size() ? static_cast<int>(m_sprites[index]) : 0;
    };
    const int phase = animationPhase % phases;
    const int cellsPerRow = best.width() / width;
    auto built = std::make_shared<ThingTexturePhase>();
    built->frames.resize(cells);

    for (int z = 0; z < m_numPatternZ; ++z)
        for (int y = 0; y < m_numPatternY; ++y)
            for (int x = 0; x < m_numPatternX; ++x)
                for (int layer = 0; layer < drawLayers; ++layer) {
                    // Sprite layer 1 supplies all four masks: cells 1 to 4 each take it with their
                    // own colour, while cell 0 is the plain base layer.
                    const bool isMask = creatureMasks && layer > 0;
                    const int spriteLayer = isMask ? 1 : layer;
                    const int cell = getCellIndex(layer, x, y, z);
                    const int cellX = (cell % cellsPerRow) * width * S;
                    const int cellY = (cell / cellsPerRow) * height * S;

                    if (!useCustomImage && useSheets) {
                        // With sheets one sprite covers the whole cell, and the layer varies
                        // fastest. Phase 1, x 3 and layer 1, with 4 x patterns and 2 layers, give
                        // (4 + 3) * 2 + 1 = 15.
                        const std::size_t index = std::size_t(
                            (((phase * m_numPatternZ + z) * m_numPatternY + y) * m_numPatternX + x) * m_layers +
                            spriteLayer);
                        const int id = spriteAt(index);
                        bool busy = false;
                        const ImagePtr sprite = g_sprites.getSpriteImage(id, busy);
                        // A busy sprite abandons the whole image; the phase stays unpublished, so
                        // a later request starts over.
                        if (busy) return;
                        if (!sprite) {
                            g_logger.error("Failed to fetch sprite id {} for thing {} ({}, {}), layer {}, pattern "
                                           "{}x{}x{}, frame {}",
                                           id, m_name, m_id, categoryWord(m_category), layer, x, y, z, animationPhase);
                            return;
                        }
                        if (sprite->isTransparent()) image->setTransparent(true);
                        if (isMask) sprite->overwriteMask(MaskColors[layer - 1]);
                        // A picture smaller than the cell sits in its bottom-right corner.
                        image->blit(Point(cellX + (width - sprite->getWidth() / S) * S,
                                          cellY + (height - sprite->getHeight() / S) * S),
                                    sprite);
                    } else if (!useCustomImage) {
                        for (int tileY = 0; tileY < height; ++tileY)
                            for (int tileX = 0; tileX < width; ++tileX) {
                                // Without sheets each tile is a sprite of its own, with tileX
                                // fastest. For a 2x1 thing with one layer, x 3 and tileX 1 give 1
                                // + 2 * 3 = 7 in phase 0.
                                const std::size_t index =
                                    tileX +
                                    std::size_t(width) *
                                        (tileY +
                                         std::size_t(height) *
                                             (spriteLayer +
                                              std::size_t(m_layers) *
                                                  (x + std::size_t(m_numPatternX) *
                                                           (y + std::size_t(m_numPatternY) *
                                                                    (z + std::size_t(m_numPatternZ) * phase)))));
                                bool busy = false;
                                const ImagePtr sprite = g_sprites.getSpriteImage(spriteAt(index), busy);
                                if (busy) return;
                                if (!sprite) continue;
                                if (tileX == 0 && tileY == 0 && sprite->isTransparent()) image->setTransparent(true);
                                if (isMask) sprite->overwriteMask(MaskColors[layer - 1]);
                                // Tile (0, 0) is the bottom-right one: bigger things grow up and left.
                                image->blit(Point(cellX + (width - tileX - 1) * S, cellY + (height - tileY - 1) * S),
                                            sprite);
                            }
                    }

                    // The last layer drawn into a cell sees every layer of it.
                    if (!creatureMasks && layer != drawLayers - 1) continue;
                    ThingTextureFrame& frame = built->frames[cell];
                    frame.cellRect = Rect(cellX, cellY, width * S, height * S);
                    frame.pixelBounds = visibleBounds(*image, frame.cellRect);
                    // Where the visible part starts within its cell; draw adds this back, so
                    // trimming blank margins does not shift the picture.
                    frame.boundsOffset = Point(frame.pixelBounds.left() - cellX, frame.pixelBounds.top() - cellY);
                }

    if (m_opacity < 1.0f) image->setTransparent(true);
    // Only an undecided value of -1 is replaced, so a later phase cannot change what an earlier
    // one settled.
    int8_t unknown = -1;
    m_opaque.compare_exchange_strong(unknown, image->isTransparent() ? 0 : 1);

    built->texture = std::make_shared<Texture>(image, true);
    built->texture->allowAtlasCache();
    std::lock_guard lock(m_texturesMutex);
    if (std::size_t(animationPhase) >= m_textures.size()) return;
    // Publishing comes before the move, which empties built. Both happen under the lock, so
    // releaseTextures sees the two arrays in step.
    m_publishedTextures[animationPhase].store(built.get(), std::memory_order_release);
    m_textures[animationPhase] = std::move(built);
}

void ThingType::draw(const Point& dest, int layer, int xPattern, int yPattern, int zPattern, int animationPhase,
                     const Color& color, bool drawThings, LightView* lightView)
{
    if (m_null) return;
    const int phases = getTotalAnimationPhases();
    if (phases == 0) return;

    DrawPool* pool = g_drawPool.getCurrentPool();
    // Wraps phases both ways: with 4 phases, 5 becomes 1 and -1 becomes 3.
    const ThingTexturePhase* phase = requestPhase(((animationPhase % phases) + phases) % phases);
    const int cell = getCellIndex(layer, xPattern, yPattern, zPattern);
    if (!phase || !phase->texture || cell < 0 || std::size_t(cell) >= phase->frames.size()) {
        // Nothing is drawn, yet parameters set for a single draw must still be undone, or the next
        // thing would get them.
        if (pool) pool->restoreOnceParameters();
        return;
    }

    const ThingTextureFrame& frame = phase->frames[cell];
    const float scale = pool ? pool->getScaleFactor() : 1.0f;
    const int S = g_gameConfig.getSpriteSize();
    const Rect& bounds = frame.pixelBounds;
    // dest is the bottom-right tile, so larger things shift up and left. Two tiles of 32 pixels,
    // displacement 8, offset 10 and scale 1 turn dest.x 100 into 100 + 10 - 32 - 8 = 70; 40
    // visible columns then end at 109, as edges are inclusive.
    const int left =
        dest.x + static_cast<int>((frame.boundsOffset.x - (m_size.width() - 1) * S - m_displacement.x) * scale);
    const int top =
        dest.y + static_cast<int>((frame.boundsOffset.y - (m_size.height() - 1) * S - m_displacement.y) * scale);
    const int right = left + static_cast<int>((bounds.right() - bounds.left() + 1) * scale) - 1;
    const int bottom = top + static_cast<int>((bounds.bottom() - bounds.top() + 1) * scale) - 1;

    if (!drawThings) {
        if (pool) pool->restoreOnceParameters();
    } else {
        Color drawColor = color;
        if (m_opacity < 1.0f) drawColor = Color(color.r(), color.g(), color.b(), static_cast<int>(m_opacity * 255));
        const PainterShaderProgram* shader = pool ? pool->getCurrentState().shaderProgram : nullptr;
        if (shader && shader->isNeedsFrameBuffer()) {
            // The shader sees the cell centred in a square of its own.
            const int side = static_cast<int>(std::max(2, m_size.width() * m_size.height()) * S * scale);
            const int offX = static_cast<int>((side - (right - left + 1)) * 0.5);
            const int offY = static_cast<int>((side - (bottom - top + 1)) * 0.5);
            g_drawPool.bindFrameBuffer(Size(side, side));
            g_drawPool.addTexturedRect(Rect(Point(offX, offY), Point(offX + (right - left), offY + (bottom - top))),
                                       phase->texture, bounds, drawColor);
            g_drawPool.releaseFrameBuffer(Rect(left - offX, top - offY, side, side));
            g_drawPool.resetShaderProgram();
        } else {
            g_drawPool.addTexturedRect(Rect(Point(left, top), Point(right, bottom)), phase->texture, bounds, drawColor);
        }
    }

    if (lightView && hasLight()) lightView->addLightSource(Point((left + right) / 2, (top + bottom) / 2), m_light);
}

// Measures from the first visible pixel to the far edge of the cell, so blank pixels on the right
// and below count. A 64 pixel cell with offsets 10 and 20 gives max(54, 44) = 54. Returns 0 until
// the phase is loaded.
int ThingType::getExactSize(int layer, int xPattern, int yPattern, int zPattern, int animationPhase)
{
    if (m_null) return 0;
    const int phases = getTotalAnimationPhases();
    if (phases == 0) return 0;
    const ThingTexturePhase* phase = requestPhase(((animationPhase % phases) + phases) % phases);
    if (!phase || !phase->texture || phase->frames.empty()) return 0;

    const int cell = std::max(0, getCellIndex(layer, xPattern, yPattern, zPattern));
    const ThingTextureFrame& frame = phase->frames[std::min<std::size_t>(cell, phase->frames.size() - 1)];
    return std::max(frame.cellRect.right() - frame.boundsOffset.x - frame.cellRect.left() + 1,
                    frame.cellRect.bottom() - frame.boundsOffset.y - frame.cellRect.top() + 1);
}
