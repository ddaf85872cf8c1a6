#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "framework/graphics/matrix.h"
#include "framework/stdext/size.h"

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

    Texture();
    explicit Texture(const Size& size); // main thread only: allocates GL storage at once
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
    bool setupSize(const Size& size);
    void setUpsideDown(bool upsideDown);

    uint32_t getUniqueId() const { return m_uniqueId; }
    uint32_t getId() const { return m_id; }
    uint64_t getHash() const { return m_hash; }
    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    int64_t getTime() const { return m_time; }
    void setTime(int64_t time) { m_time = time; }
    int64_t getLastUse() const { return m_lastUse; }
    void setLastUse(int64_t lastUse) { m_lastUse = lastUse; }
    uint16_t getTextureMatrixId() const { return m_textureMatrixId; }
    const ImagePtr& getImage() const { return m_image; }
    // The region in atlas 0 (map) or 1 (foreground), owned by that atlas.
    AtlasRegion* getAtlasRegionAt(int atlasId) const { return m_atlasRegions[atlasId & 1]; }
    void setAtlasRegionAt(int atlasId, AtlasRegion* region) { m_atlasRegions[atlasId & 1] = region; }

    uint16_t getFlags() const { return m_flags; }
    bool hasFlag(Flag flag) const { return (m_flags & static_cast<uint16_t>(flag)) != 0; }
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
        m_flags = static_cast<uint16_t>(on ? (m_flags | bit) : (m_flags & ~bit));
    }
    void generateName();
    void bindAndSetupFilters();
    void setupWrap();
    void setupFilters();
    void runOnMainThread(std::function<void()> work);

    uint32_t m_uniqueId;
    AtlasRegion* m_atlasRegions[2]{nullptr, nullptr};
    // Written on the main thread, read by the threads that fill the draw pools.
    std::atomic<uint32_t> m_id{0};
    int64_t m_time{0};
    std::atomic<uint64_t> m_hash{0};
    Size m_size{-1, -1};
    int64_t m_lastUse{0};
    uint16_t m_textureMatrixId{0};
    ImagePtr m_image;
    uint16_t m_flags{0};
};
