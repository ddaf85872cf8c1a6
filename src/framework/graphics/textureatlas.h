#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/declarations.h"
#include "framework/graphics/texture.h"

// A texture's place in an atlas page. The place fields are written on the main thread before
// `ready` is set; pool-filling threads read them only behind `ready`.
struct AtlasRegion
{
    uint32_t textureId{0};
    uint16_t x{0};
    uint16_t y{0};
    uint8_t page{0};
    uint16_t width{0};
    uint16_t height{0};
    uint16_t textureMatrixId{0};
    Texture* pageTexture{nullptr};
    std::atomic<bool> ready{false};

    // A page's storage grows while its regions are in use: threads that fill the pools read
    // the page texture through this.
    Texture* currentPageTexture() const
    {
        return std::atomic_ref<Texture*>(const_cast<Texture*&>(pageTexture)).load();
    }
    void setPageTexture(Texture* texture) { std::atomic_ref<Texture*>(pageTexture).store(texture); }
};

struct FreeRect
{
    int32_t x{0};
    int32_t y{0};
    int32_t width{0};
    int32_t height{0};
    int32_t page{0};

    int32_t area() const { return width * height; }
    // By page, then area, then y, then x; the width only separates rectangles that tie on all.
    bool operator<(const FreeRect& other) const;
    bool operator==(const FreeRect& other) const = default;
};

struct AtlasPage
{
    std::unique_ptr<FrameBuffer> frameBuffer;
    // Placed in this page, pixels not yet copied.
    std::vector<AtlasRegion*> pending;
};

struct AtlasLayer
{
    std::vector<AtlasPage> pages;
    std::set<FreeRect> freeRects;
    std::map<int32_t, std::set<FreeRect>> freeByArea;
    // Regions of removed textures, kept for a later texture of exactly that size.
    absl::flat_hash_map<std::pair<uint16_t, uint16_t>, std::vector<std::unique_ptr<AtlasRegion>>> reusable;
};

// Copies many small textures into a few large pages so that a draw pool draws them from one GL
// texture. Layer 0 samples with nearest filtering; layer 1 is linear and keeps a two-pixel border
// of repeated edge pixels around every texture. Main thread only, except getStats, which the
// scripts call from the logic thread.
class TextureAtlas
{
public:
    static constexpr uint8_t NearestLayer = 0;
    static constexpr uint8_t LinearLayer = 1;
    static constexpr int SmoothBorder = 2;

    TextureAtlas(int32_t id, int32_t size, bool smoothLayer);
    ~TextureAtlas();
    TextureAtlas(const TextureAtlas&) = delete;
    TextureAtlas& operator=(const TextureAtlas&) = delete;

    bool canAdd(const Texture& texture) const;
    void addTexture(const TexturePtr& texture);
    void createPage(uint8_t layer);
    // Copies the pixels of every region placed since the last flush into its page.
    void flush();
    // Takes the texture out of the atlas of every draw pool that has one.
    static void removeTexture(uint32_t textureId, uint8_t layer);
    // One atlas's part of removeTexture.
    void removeRegion(uint32_t textureId, uint8_t layer);
    std::string getStats() const;

    int32_t getId() const { return m_id; }
    int32_t getWidth() const { return m_width; }
    int32_t getHeight() const { return m_height; }
    const AtlasLayer& getLayer(uint8_t layer) const { return m_layers[layer & 1]; }
    // The region of a placed texture by its GL name, null when it has none here.
    const AtlasRegion* findRegion(uint32_t textureId) const;

private:
    // A page's storage covers what its contents need, grown up to the page side.
    static constexpr int MinStorageSide = 256;

    // Page storage a larger one replaced, kept whole while frames recorded from it may still be
    // drawn: until every pool of this atlas draws only frames whose fill began after the growth.
    struct OutgrownStorage
    {
        TexturePtr texture;
        std::vector<std::pair<const DrawPool*, uint64_t>> fillsAtGrowth;
    };

    void appendPage(uint8_t layer);
    void coverInStorage(uint8_t layer, int32_t page, int right, int bottom);
    std::vector<OutgrownStorage> takeReleasableStorage();
    bool placeInFreeRect(Texture& texture, uint8_t layer);
    void addFreeRect(AtlasLayer& layer, const FreeRect& rect);
    void takeFreeRect(AtlasLayer& layer, const FreeRect& rect);
    void retire(std::unique_ptr<AtlasRegion> region, uint8_t layer);
    bool belongsTo(const AtlasRegion& region, uint8_t layer) const;
    void copyRegion(const AtlasRegion& region, int border);

    int32_t m_id;
    int32_t m_width;
    int32_t m_height;
    AtlasLayer m_layers[2];
    absl::flat_hash_map<uint32_t, std::unique_ptr<AtlasRegion>> m_regions;
    CoordsBuffer m_copyCoords;
    std::vector<OutgrownStorage> m_outgrown;
    // Held by every change of the containers, so that getStats never reads one mid-change.
    mutable std::mutex m_mutex;
};
