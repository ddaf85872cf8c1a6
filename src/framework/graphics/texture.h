#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "framework/graphics/matrix.h"
#include "framework/stdext/size.h"
#include "framework/stdext/thread.h"

class Image;
class Texture;
struct AtlasRegion;
using ImagePtr = std::shared_ptr<Image>;
using TexturePtr = std::shared_ptr<Texture>;

// Maps a texture's pixel coordinates to texture coordinates.
using TextureMatrix = Matrix3;

// One GL texture and the picture waiting to be uploaded into it. Created on any thread; every
// GL call runs on the main thread, which owns the context.
class Texture : public std::enable_shared_from_this<Texture>
{
public:
    enum class Flag : uint16_t
    {
        hasMipmaps = 0x01,
        smooth = 0x02,
        upsideDown = 0x04,
        repeat = 0x08,
        buildMipmaps = 0x20,
        atlasManaged = 0x40,
    };

    // Whether a texture of a given size gets its GL storage when built or on allocateStorage.
    enum class Storage : uint8_t
    {
        Now,
        Later,
    };

    Texture();
    explicit Texture(const Size& size, Storage storage = Storage::Now); // main thread only
    explicit Texture(const ImagePtr& image, bool buildMipmaps = false);
    virtual ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    virtual void create();
    virtual void buildHardwareMipmaps();
    virtual void setSmooth(bool smooth);
    virtual void setRepeat(bool repeat);
    virtual bool isAnimatedTexture() const { return false; }
    virtual void allowAtlasCache();

    void uploadImage(const ImagePtr& image, bool buildMipmaps);
    // The storage of its size, pixels undefined (main thread).
    void allocateStorage();
    bool setupSize(const Size& size);
    void setUpsideDown(bool upsideDown);

    uint32_t getUniqueId() const { return m_uniqueId; }
    uint32_t getId() const { return m_id; }
    uint64_t getHash() const { return m_hash; }
    Size getSize() const { return m_size.load(); }
    int getWidth() const { return getSize().width(); }
    int getHeight() const { return getSize().height(); }
    int64_t getTime() const { return m_time.load(std::memory_order_relaxed); }
    void setTime(int64_t time) { m_time.store(time, std::memory_order_relaxed); }
    int64_t getLastUse() const { return m_lastUse.load(std::memory_order_relaxed); }
    void setLastUse(int64_t lastUse) { m_lastUse.store(lastUse, std::memory_order_relaxed); }
    uint16_t getTextureMatrixId() const { return m_textureMatrixId.load(std::memory_order_relaxed); }
    const ImagePtr& getImage() const { return m_image; }
    // The region in atlas 0 (map) or 1 (foreground), owned by that atlas.
    AtlasRegion* getAtlasRegionAt(int atlasId) const
    {
        return m_atlasRegions[atlasId & 1].load(std::memory_order_acquire);
    }
    void setAtlasRegionAt(int atlasId, AtlasRegion* region)
    {
        m_atlasRegions[atlasId & 1].store(region, std::memory_order_release);
    }

    uint16_t getFlags() const { return m_flags.load(std::memory_order_relaxed); }
    bool hasFlag(Flag flag) const { return (getFlags() & static_cast<uint16_t>(flag)) != 0; }
    bool isSmooth() const { return hasFlag(Flag::smooth); }
    bool isRepeat() const { return hasFlag(Flag::repeat); }
    bool isUpsideDown() const { return hasFlag(Flag::upsideDown); }
    bool hasMipmaps() const { return hasFlag(Flag::hasMipmaps); }
    bool isAtlasManaged() const { return hasFlag(Flag::atlasManaged); }

    // Shared by every texture of one size and orientation; ids are never reused.
    static uint16_t getTextureMatrixId(const Size& size, bool upsideDown);
    // The entry stays at its address until clearTextureMatrices; null for an unknown id.
    static const TextureMatrix* getTextureMatrix(uint16_t id);
    // Graphics shut-down empties the table.
    static void clearTextureMatrices();

    // Every glBindTexture of unit 0 goes through here, so the remembered name is what GL has
    // bound and the painter may skip a bind that would change nothing. Main thread only.
    static void bindName(uint32_t id);
    // GL unbinds a deleted name, and a later texture may get the same name.
    static void deleteName(uint32_t id);
    // A new context, or GL state changed behind our back: the next bind is always sent.
    static void forgetBinding();

protected:
    void setFlag(Flag flag, bool on)
    {
        const auto bit = static_cast<uint16_t>(flag);
        if (on)
            m_flags.fetch_or(bit, std::memory_order_relaxed);
        else
            m_flags.fetch_and(static_cast<uint16_t>(~bit), std::memory_order_relaxed);
    }
    void generateName();
    void bindAndSetupFilters();
    void setupWrap();
    void setupFilters();
    void runOnMainThread(std::function<void()> work);

    // Everything below but the image is set on the logic thread (smoothing, atlas caching) or
    // the main thread (upload, atlas) while the threads that fill the draw pools read it.
    uint32_t m_uniqueId;
    std::atomic<AtlasRegion*> m_atlasRegions[2]{nullptr, nullptr};
    std::atomic<uint32_t> m_id{0};
    std::atomic<int64_t> m_time{0};
    std::atomic<uint64_t> m_hash{0};
    stdext::PackedAtomic<Size> m_size{Size(-1, -1)};
    std::atomic<int64_t> m_lastUse{0};
    std::atomic<uint16_t> m_textureMatrixId{0};
    // Handed over to the main thread with the texture's first post and only read there.
    ImagePtr m_image;
    std::atomic<uint16_t> m_flags{0};
};
