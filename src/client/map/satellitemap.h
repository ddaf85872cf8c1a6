#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/stdext/rect.h"

class Color;
class Image;
class Position;
class Texture;
using ImagePtr = std::shared_ptr<Image>;
using TexturePtr = std::shared_ptr<Texture>;

// A picture of lod x 16 tiles a side; its top-left tile is (32 x, 32 y) whatever the level.
struct SatelliteChunkKey
{
    bool operator==(const SatelliteChunkKey&) const = default;

    int32_t lod{0};
    int32_t x{0};
    int32_t y{0};
    int32_t z{0};
};

struct SatelliteChunkKeyHash
{
    std::size_t operator()(const SatelliteChunkKey& key) const;
};

struct SatelliteChunk
{
    std::string path;
    TexturePtr texture;
    // Set once loading failed, so that a bad file is not read again every frame.
    bool failed{false};
};

// One accepted name of a directory scan.
struct SatelliteFileEntry
{
    int32_t lod{0};
    int32_t x{0};
    int32_t y{0};
    int32_t z{0};
    std::string path;
    bool isSatellite{false};
};

// Pre-rendered pictures of the world in 512 x 512 chunk files: satellite chunks drawn with the
// floors below the viewer, and minimap chunks drawn one floor at a time. Scripts index a
// directory on the logic thread; the UI-pool task loads each chunk the first time it is drawn.
class SatelliteMap
{
public:
    using ChunkMap = std::unordered_map<SatelliteChunkKey, SatelliteChunk, SatelliteChunkKeyHash>;
    // Keyed z x 100 + lod; keys in the order they were indexed.
    using ChunkIndex = std::unordered_map<uint32_t, std::vector<SatelliteChunkKey>>;

    static constexpr int ChunkPixels = 512;

    int loadDirectory(const std::string& dir);
    // The number of chunks newly indexed.
    int loadFloors(const std::string& dir, int minFloor, int maxFloor);
    void clear();

    bool hasChunksForFloor(int z) const { return hasChunks(m_satelliteIndex, z); }
    bool hasChunksForView(int z) const;
    bool hasMinimapChunksForFloor(int z) const { return hasChunks(m_minimapIndex, z); }

    // The camera tile's top-left corner lies at the centre of rect; scale is pixels per tile.
    void draw(const Rect& rect, const Position& camera, float scale, const Color& color, float separatorOpacity);
    void drawMinimap(const Rect& rect, const Position& camera, float scale, const Color& color);

    const ChunkMap& getSatelliteChunks() const { return m_satelliteChunks; }
    const ChunkIndex& getSatelliteIndex() const { return m_satelliteIndex; }
    const ChunkMap& getMinimapChunks() const { return m_minimapChunks; }
    const ChunkIndex& getMinimapIndex() const { return m_minimapIndex; }
    const std::vector<SatelliteFileEntry>& getFileEntries() const { return m_files; }

    // The steps of reading one chunk file; each logs its own failure.
    static TexturePtr loadChunkTexture(const SatelliteChunk& chunk);
    // Empty on any failure.
    static std::string decompressLzma(const std::string& file);
    // Null on any failure.
    static ImagePtr decodeBmp(const std::string& bytes);

private:
    struct Levels
    {
        int preferred;
        int fallback;
    };
    static Levels levelsFor(float scale);
    static bool hasChunks(const ChunkIndex& index, int z);

    void scanDirectory(const std::string& dir);
    // One floor's chunks, the fallback level first; loads what has not been tried yet.
    static void drawFloor(ChunkMap& chunks, const ChunkIndex& index, int z, const Rect& rect, const Position& camera,
                          float scale, bool minimap);

    ChunkMap m_satelliteChunks;
    ChunkIndex m_satelliteIndex;
    ChunkMap m_minimapChunks;
    ChunkIndex m_minimapIndex;
    std::vector<SatelliteFileEntry> m_files;
    std::string m_scannedDirectory;
};

extern SatelliteMap g_satelliteMap;
