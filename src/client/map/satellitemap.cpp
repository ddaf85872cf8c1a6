/*
 * Turns a directory of LZMA-packed BMP map squares into textures drawn around a camera. A scan
 * parses file names into entries; loadFloors turns the entries of a floor range into chunk records
 * and lists their keys by floor and level. Drawing walks those lists, skips squares outside the
 * target rectangle, and fetches a missing texture by reading, unpacking and decoding its file.
 * Satellite and minimap chunks take the same route through separate containers. Each chunk map and
 * its index must change together, because drawing finds keys in the index and records in the map.
 */
#include "client/map/satellitemap.h"

#include <lzma.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <string_view>

#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "framework/core/color.h"
#include "framework/core/logger.h"
#include "framework/core/position.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/image.h"
#include "framework/graphics/texture.h"

SatelliteMap g_satelliteMap;

namespace {

// These must match the levels scanDirectory accepts and levelsFor picks. A level missing here
// could be indexed and drawn while hasChunks reports nothing.
constexpr std::array<int, 3> ChunkLevels{16, 32, 64};
// The largest z that draw and hasChunksForView deal with; smaller z values are painted later and
// so lie on top.
constexpr int TopSurfaceFloor = 7;
constexpr int MaxChunkFloor = 15;

constexpr std::size_t FileHeaderSize = 32;
// The 32 skipped bytes plus the 13-byte LZMA header. A file must be longer than this, which also
// keeps the header patch in decompressLzma within its buffer.
constexpr std::size_t MinFileSize = 45;
constexpr uint64_t DecoderMemoryLimit = 0x4000000;
// Room for a 512 x 512 picture at four bytes a pixel, with 2048 bytes left for headers, so the
// usual output grows without reallocating.
constexpr std::size_t OutputReserve = 512 * 512 * 4 + 2048;
// 64 MiB plus 2048 bytes: the largest picture decodeBmp accepts, 4096 x 4096 at four bytes a
// pixel, still fits with its headers.
constexpr std::size_t OutputLimit = 0x4000800;
constexpr std::size_t OutputStep = 64 * 1024;

constexpr int MaxBmpSide = 4096;

// Levels stay below 100, so two floor and level pairs cannot share a key: floor 7 at level 32
// gives 732.
uint32_t indexKey(int z, int lod)
{
    return static_cast<uint32_t>(z) * 100u + static_cast<uint32_t>(lod);
}

// Reads what "%15[a-z]-%d-%d-%d-%d-" converts: one to fifteen lower-case letters, a hyphen, then
// four decimal numbers (leading blanks and a sign allowed) each but the last followed by a hyphen.
// A number that does not fit 32 bits fails the name instead of wrapping.
struct ChunkName
{
    // Points into the name that was parsed, so it must not outlive that string.
    std::string_view kind;
    int32_t values[4]{};
};

// Moves pos past what it reads, even on failure, but writes value only on success.
bool readNumber(std::string_view text, std::size_t& pos, int32_t& value)
{
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    const std::size_t digits = pos;
    int64_t result = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        result = result * 10 + (text[pos++] - '0');
        // Checking after each digit keeps the 64-bit sum from overflowing on long digit runs. The
        // bound lets 2147483648 through because it is valid after a minus sign; the range check
        // below refuses it without one.
        if (result > int64_t{INT32_MAX} + 1) return false;
    }
    if (pos == digits) return false;
    if (negative) result = -result;
    if (result > INT32_MAX || result < INT32_MIN) return false;
    value = static_cast<int32_t>(result);
    return true;
}

// Only the front of the name is checked; whatever follows the fourth number is left to the caller.
// "minimap-32-64-96-7-ab.bmp.lzma" gives the kind minimap and the values 32, 64, 96 and 7.
bool parseChunkName(std::string_view name, ChunkName& out)
{
    std::size_t pos = 0;
    while (pos < name.size() && pos < 15 && name[pos] >= 'a' && name[pos] <= 'z') ++pos;
    if (pos == 0) return false;
    out.kind = name.substr(0, pos);
    for (int i = 0; i < 4; ++i) {
        // This hyphen is the separator, so a second one is the sign of the number: "-16--3" reads
        // as 16, then -3. A kind longer than fifteen letters also fails here, since its next
        // character is a letter.
        if (pos >= name.size() || name[pos] != '-') return false;
        ++pos;
        if (!readNumber(name, pos, out.values[i])) return false;
    }
    return true;
}

// Builds the value byte by byte, so p needs no alignment. The caller must have made sure that four
// bytes are there.
uint32_t readU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// One channel of a bit-field pixel; a channel without bits reads 0.
struct BitField
{
    // countr_zero of 0 is 32, and shifting a 32-bit value that far is undefined, so an empty mask
    // gets shift 0.
    explicit BitField(uint32_t mask) : mask(mask), shift(mask == 0 ? 0 : std::countr_zero(mask)) {}
    // With mask 0x00FF0000 the shift is 16, and pixel 0x80112233 yields 0x11.
    uint8_t operator()(uint32_t pixel) const { return static_cast<uint8_t>((pixel & mask) >> shift); }

    uint32_t mask;
    int shift;
};

// Sets the clip to rect and fills it with the floor's background; answers the clip to restore.
Rect beginChunkDraw(const Rect& rect, const Position& camera, const Color& color)
{
    // The old clip has to be read before setClipRect replaces it. Without a current pool, an empty
    // rectangle is handed back instead.
    const DrawPool* pool = g_drawPool.getCurrentPool();
    const Rect oldClipRect = pool ? pool->getCurrentState().clipRect : Rect();
    g_drawPool.setClipRect(rect);
    Color background = camera.z == g_gameConfig.getMapSeaFloor() ? Color(39, 76, 165) : Color::black;
    // An opaque background times the widget's alpha is the widget's alpha.
    background.setAlpha(color.a());
    g_drawPool.addFilledRect(rect, background);
    return oldClipRect;
}

// Chunk corners past this many pixels cannot meet any rectangle and would overflow an int.
constexpr float MaxChunkCoordinate = 1 << 30;

} // namespace

// Covers the same four fields as operator==, so equal keys hash alike. Each step mixes in the seed
// so far, which makes the order of the fields count: swapping x and y normally changes the hash.
std::size_t SatelliteChunkKeyHash::operator()(const SatelliteChunkKey& key) const
{
    auto seed = static_cast<uint64_t>(static_cast<int64_t>(key.lod));
    for (const int32_t v : {key.x, key.y, key.z})
        seed ^= static_cast<uint64_t>(static_cast<int64_t>(v)) + 0x9e3779b9 + (seed << 6) + (seed >> 2);
    return static_cast<std::size_t>(seed);
}

// Clearing first drops the remembered listing as well as the chunks, so files added since the last
// scan are found. loadFloors alone would reuse the old listing.
int SatelliteMap::loadDirectory(const std::string& dir)
{
    clear();
    return loadFloors(dir, 0, MaxChunkFloor);
}

void SatelliteMap::clear()
{
    m_satelliteChunks.clear();
    m_satelliteIndex.clear();
    m_minimapChunks.clear();
    m_minimapIndex.clear();
    m_files.clear();
    m_scannedDirectory.clear();
}

// Keeps the listing of one directory, so loading further floor ranges from it costs no new disk
// scan. A directory without matching names is remembered too.
void SatelliteMap::scanDirectory(const std::string& dir)
{
    if (dir == m_scannedDirectory) return;
    m_files.clear();
    m_scannedDirectory = dir;
    for (const std::string& name : g_resources.listDirectoryFiles(dir, false, false, false)) {
        // Listed names are plain names; anything else never reaches a path.
        if (name.size() < 9 || name.find(".bmp.lzma") == std::string::npos) continue;
        if (!ResourceManager::isSafeRelativeName(name) || name.find('/') != std::string::npos) continue;
        ChunkName parsed;
        if (!parseChunkName(name, parsed)) continue;
        if (parsed.kind != "satellite" && parsed.kind != "minimap") continue;
        // The numbers in a name come in the order level, x, y, floor.
        const auto [lod, x, y, z] = parsed.values;
        if (lod != 16 && lod != 32 && lod != 64) continue;
        if (z < 0 || z > MaxChunkFloor) continue;
        m_files.push_back({lod, x, y, z, dir + "/" + name, parsed.kind == "satellite"});
    }
    g_logger.debug("SatelliteMap: scanned {} chunk files from '{}'", m_files.size(), dir);
}

// Calls for the same directory add up: loading floors 0-7 and then 5-9 adds only what is new, and
// chunks already there keep their texture and failed mark.
int SatelliteMap::loadFloors(const std::string& dir, int minFloor, int maxFloor)
{
    // This test must come before scanDirectory, which overwrites the remembered name. Chunks of
    // another directory would otherwise stay mixed with the new ones.
    if (dir != m_scannedDirectory) {
        m_satelliteChunks.clear();
        m_satelliteIndex.clear();
        m_minimapChunks.clear();
        m_minimapIndex.clear();
    }
    scanDirectory(dir);

    int count = 0;
    for (const SatelliteFileEntry& entry : m_files) {
        if (entry.z < minFloor || entry.z > maxFloor) continue;
        ChunkMap& chunks = entry.isSatellite ? m_satelliteChunks : m_minimapChunks;
        ChunkIndex& index = entry.isSatellite ? m_satelliteIndex : m_minimapIndex;
        const SatelliteChunkKey key{entry.lod, entry.x, entry.y, entry.z};
        // A key already present is skipped, whether from an earlier call or from a second file
        // with the same kind and numbers; the first one listed wins. Adding it to the index again
        // would draw the chunk twice.
        if (!chunks.try_emplace(key, SatelliteChunk{entry.path, nullptr, false}).second) continue;
        index[indexKey(entry.z, entry.lod)].push_back(key);
        ++count;
    }
    if (count > 0)
        g_logger.debug("SatelliteMap: indexed {} chunks (floors {}-{}) from '{}'", count, minFloor, maxFloor, dir);
    return count;
}

// Index entries come into being only when a key is pushed, so a present entry means at least one
// chunk. Chunks whose loading failed still count.
bool SatelliteMap::hasChunks(const ChunkIndex& index, int z)
{
    for (const int lod : ChunkLevels)
        if (index.contains(indexKey(z, lod))) return true;
    return false;
}

// Looks at the floors draw would go through: z 5 checks 5, 6 and 7, a negative z starts at 0, and
// a z above 7 has no view. Separator opacity plays no part.
bool SatelliteMap::hasChunksForView(int z) const
{
    if (z > TopSurfaceFloor) return false;
    for (int floor = std::max(z, 0); floor <= TopSurfaceFloor; ++floor)
        if (hasChunksForFloor(floor)) return true;
    return false;
}

SatelliteMap::Levels SatelliteMap::levelsFor(float scale)
{
    // A 512-pixel picture covers lod x 16 tiles, which is 2 pixels a tile at level 16, 1 at level
    // 32 and one half at level 64. The thresholds pick the level whose own density the scale has
    // reached; below scale 1, level 64 serves as both choices.
    const int preferred = scale >= 2 ? 16 : scale >= 1 ? 32 : 64;
    return {preferred, preferred == 16 ? 32 : 64};
}

void SatelliteMap::draw(const Rect& rect, const Position& camera, float scale, const Color& color,
                        float separatorOpacity)
{
    // With no chunks indexed, not even the background is drawn.
    if (!rect.isValid() || m_satelliteChunks.empty()) return;
    const Rect oldClipRect = beginChunkDraw(rect, camera, color);

    // A camera on a floor above 7 gets the background alone.
    if (camera.z <= TopSurfaceFloor) {
        // Counts down so that the camera's floor is painted last, over the others. With the camera
        // on 5 and opacity 0.5, floors 7 and 6 are drawn at half strength and 5 in full.
        for (int floor = TopSurfaceFloor; floor >= camera.z; --floor) {
            const bool below = floor != camera.z;
            // Skipping hidden floors also spares loading their textures.
            if (below && separatorOpacity <= 0) continue;
            const bool translucent = below && separatorOpacity < 1;
            if (translucent) g_drawPool.setOpacity(separatorOpacity);
            drawFloor(m_satelliteChunks, m_satelliteIndex, floor, rect, camera, scale, false);
            // The opacity is pool state, so it must be back at 1 before the camera's floor is
            // drawn.
            if (translucent) g_drawPool.setOpacity(1);
        }
    }

    g_drawPool.setClipRect(oldClipRect);
}

void SatelliteMap::drawMinimap(const Rect& rect, const Position& camera, float scale, const Color& color)
{
    if (!rect.isValid() || m_minimapChunks.empty()) return;
    const Rect oldClipRect = beginChunkDraw(rect, camera, color);
    // Unlike draw, this has no surface limit, so floors 8 to 15 can be shown as well.
    drawFloor(m_minimapChunks, m_minimapIndex, camera.z, rect, camera, scale, true);
    g_drawPool.setClipRect(oldClipRect);
}

void SatelliteMap::drawFloor(ChunkMap& chunks, const ChunkIndex& index, int z, const Rect& rect, const Position& camera,
                             float scale, bool minimap)
{
    const float cx = static_cast<float>((rect.left() + rect.right()) / 2);
    const float cy = static_cast<float>((rect.top() + rect.bottom()) / 2);
    const Levels levels = levelsFor(scale);
    // The fallback goes first, so preferred chunks cover it and it shows only where they are
    // missing. When both levels are equal, one pass avoids painting the same chunks twice.
    const int passes = levels.preferred == levels.fallback ? 1 : 2;
    for (int pass = 0; pass < passes; ++pass) {
        const int lod = pass == 0 ? levels.fallback : levels.preferred;
        const auto keys = index.find(indexKey(z, lod));
        if (keys == index.end()) continue;
        // Rounding the side up while corners are rounded down makes neighbours touch or overlap by
        // a pixel instead of leaving gaps: level 64 at scale 0.3 is 307.2 pixels, drawn as 308.
        const float sidePixels = std::ceil(static_cast<float>(lod * 16) * scale);
        // The negated form also refuses NaN, which fails both comparisons; converting NaN or a
        // huge float to int is undefined.
        if (!(sidePixels >= 1 && sidePixels < MaxChunkCoordinate)) continue;
        const int side = static_cast<int>(sidePixels);
        for (const SatelliteChunkKey& key : keys->second) {
            // Key units are 32 tiles at every level. Key x 1000 is tile 32000; with the camera at
            // 32100, scale 1 and centre 400, the left edge falls at 300.
            const float left =
                std::floor((32.0f * static_cast<float>(key.x) - static_cast<float>(camera.x)) * scale + cx);
            const float top =
                std::floor((32.0f * static_cast<float>(key.y) - static_cast<float>(camera.y)) * scale + cy);
            if (!(std::abs(left) < MaxChunkCoordinate && std::abs(top) < MaxChunkCoordinate)) continue;
            // The second corner is inclusive, hence the minus one.
            const Rect chunkRect(Point(static_cast<int>(left), static_cast<int>(top)),
                                 Point(static_cast<int>(left) + side - 1, static_cast<int>(top) + side - 1));
            // This test stands before the loading, so chunks out of view cost no file reads.
            if (!chunkRect.intersects(rect)) continue;
            const auto found = chunks.find(key);
            if (found == chunks.end()) continue;
            SatelliteChunk& chunk = found->second;
            if (!chunk.texture) {
                if (chunk.failed) continue;
                chunk.texture = loadChunkTexture(chunk);
                if (!chunk.texture) {
                    chunk.failed = true;
                    if (minimap)
                        g_logger.warning("SatelliteMap: failed to load minimap chunk '{}'", chunk.path);
                    else
                        g_logger.warning("SatelliteMap: failed to load chunk '{}'", chunk.path);
                    continue;
                }
            }
            g_drawPool.addTexturedRect(chunkRect, chunk.texture, Rect(Point(0, 0), Point(511, 511)), Color::white);
        }
    }
}

// Null tells drawFloor to mark the chunk as failed. Read errors are caught here so that an
// exception does not break off drawing with the clip still changed.
TexturePtr SatelliteMap::loadChunkTexture(const SatelliteChunk& chunk)
{
    std::string file;
    try {
        file = g_resources.readFileContents(chunk.path);
    } catch (const std::exception& e) {
        g_logger.warning("SatelliteMap: cannot read '{}': {}", chunk.path, e.what());
        return nullptr;
    }
    const std::string bytes = decompressLzma(file);
    if (bytes.empty()) return nullptr;
    const ImagePtr image = decodeBmp(bytes);
    if (!image) return nullptr;
    // drawFloor samples a fixed 512 x 512 source area, so a picture of another size would not
    // match it.
    if (image->getWidth() != ChunkPixels || image->getHeight() != ChunkPixels) {
        g_logger.error("SatelliteMap: chunk '{}' has unexpected size {}x{} (expected 512x512), skipping", chunk.path,
                       image->getWidth(), image->getHeight());
        return nullptr;
    }
    // The upload happens on the main thread; the drawing task only hands the picture over.
    return std::make_shared<Texture>(image, false);
}

std::string SatelliteMap::decompressLzma(const std::string& file)
{
    if (file.size() <= MinFileSize) return {};
    // What remains starts with the 13-byte header: one property byte, four of dictionary size and
    // eight of unpacked size. The last eight, at offset 5, are set to all ones, which means the
    // size is unknown.
    std::string input = file.substr(FileHeaderSize);
    // The writers' size fields are not trusted: the stream is read up to its end marker.
    std::memset(input.data() + 5, 0xFF, 8);

    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_ret ret = lzma_alone_decoder(&stream, DecoderMemoryLimit);
    if (ret != LZMA_OK) {
        if (ret == LZMA_MEMLIMIT_ERROR)
            g_logger.warning("SatelliteMap: LZMA decoder init failed: memory limit exceeded");
        else
            g_logger.warning("SatelliteMap: failed to init LZMA decoder");
        return {};
    }

    std::string output;
    output.reserve(OutputReserve);
    std::array<uint8_t, OutputStep> step;
    stream.next_in = reinterpret_cast<const uint8_t*>(input.data());
    stream.avail_in = input.size();
    do {
        stream.next_out = step.data();
        stream.avail_out = step.size();
        // The whole input is supplied up front, so LZMA_FINISH follows once the decoder has
        // consumed it. A stream cut short then stops making progress, and the resulting error code
        // ends the loop.
        ret = lzma_code(&stream, stream.avail_in > 0 ? LZMA_RUN : LZMA_FINISH);
        const std::size_t produced = step.size() - stream.avail_out;
        // Checked before appending, so a small file that unpacks to a huge size cannot grow output
        // past the limit.
        if (output.size() + produced > OutputLimit) {
            g_logger.warning("SatelliteMap: decompressed size exceeds limit, aborting '{}'", "chunk");
            lzma_end(&stream);
            return {};
        }
        output.append(reinterpret_cast<const char*>(step.data()), produced);
    } while (ret == LZMA_OK);
    // Frees the decoder's memory; every way out after a successful init has to pass through
    // lzma_end.
    lzma_end(&stream);

    // Only a stream that reached its end counts; partial output is dropped.
    if (ret == LZMA_STREAM_END) return output;
    g_logger.warning("SatelliteMap: LZMA decompression error ({})", static_cast<int>(ret));
    return {};
}

ImagePtr SatelliteMap::decodeBmp(const std::string& text)
{
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    const std::size_t size = text.size();
    // The two standard headers take 14 + 40 bytes, so at least 54 bytes keep the fixed-offset
    // reads below in range.
    if (size <= 53 || data[0] != 'B' || data[1] != 'M') return nullptr;

    const auto width = static_cast<int32_t>(readU32(data + 18));
    const auto height = static_cast<int32_t>(readU32(data + 22));
    const uint16_t bitsPerPixel = static_cast<uint16_t>(data[28] | data[29] << 8);
    const uint32_t compression = readU32(data + 30);
    const uint32_t pixelOffset = readU32(data + 10);

    // The most negative height has no absolute value in 32 bits.
    if (width < 1 || width > MaxBmpSide || height == INT32_MIN) return nullptr;
    // A negative height means the rows are stored top to bottom.
    const int32_t rows = height < 0 ? -height : height;
    if (rows < 1 || rows > MaxBmpSide) return nullptr;

    const bool bitFields = compression == 3;
    if (compression != 0 && !bitFields) {
        g_logger.warning("SatelliteMap: unsupported BMP compression {}", compression);
        return nullptr;
    }
    if (bitFields && bitsPerPixel != 32) {
        g_logger.warning("SatelliteMap: BI_BITFIELDS only supported for 32-bpp");
        return nullptr;
    }
    if (bitsPerPixel != 24 && bitsPerPixel != 32) return nullptr;
    // The three colour masks occupy bytes 54 to 65.
    if (bitFields && size < 66) return nullptr;

    const int bytesPerPixel = bitsPerPixel / 8;
    // BMP rows are padded to a multiple of four bytes: three pixels at 24 bits take 9 bytes and
    // are stored as 12.
    const uint64_t stride = (static_cast<uint64_t>(width) * bytesPerPixel + 3) & ~uint64_t{3};
    // This bounds every pixel read in convertRows. The sum is done in 64 bits, so a large offset
    // cannot wrap round and pass.
    if (pixelOffset >= size || stride * static_cast<uint64_t>(rows) + pixelOffset > size) return nullptr;

    auto image = std::make_shared<Image>(Size(width, rows));
    const uint8_t* pixels = data + pixelOffset;
    const bool topDown = height < 0;
    const auto convertRows = [&](int inStep, auto convert) {
        uint8_t* out = image->getPixelData();
        for (int32_t row = 0; row < rows; ++row) {
            // Output runs from the top row down, so a bottom-up file is read from its last stored
            // row. Working out the start afresh for each row also steps over the padding.
            const uint8_t* in = pixels + stride * static_cast<uint64_t>(topDown ? row : rows - 1 - row);
            for (int32_t x = 0; x < width; ++x, in += inStep, out += 4) {
                const uint32_t rgba = convert(in);
                std::memcpy(out, &rgba, 4);
            }
        }
    };
    // Output pixels are bytes R, G, B, A: one little-endian word each.
    const auto pack = [](uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; };
    // memcpy writes the word in machine order, so red comes first in memory only on a
    // little-endian machine.
    static_assert(std::endian::native == std::endian::little);
    if (bitFields) {
        const uint32_t red = readU32(data + 54), green = readU32(data + 58), blue = readU32(data + 62);
        // Alpha is taken from the bits no colour uses: masks 00FF0000, 0000FF00 and 000000FF leave
        // FF000000, which gives shift 24.
        const uint32_t alphaMask = ~(red | green | blue);
        const BitField r(red), g(green), b(blue), a(alphaMask);
        // Masks over every bit leave no alpha: opaque.
        const uint32_t opaque = alphaMask == 0 ? 255u : 0u;
        convertRows(4, [&](const uint8_t* in) {
            const uint32_t pixel = readU32(in);
            return pack(r(pixel), g(pixel), b(pixel), a(pixel) | opaque);
        });
    } else if (bytesPerPixel == 4) {
        // A writer that left the fourth byte 0 gets a transparent pixel: the byte is the alpha.
        convertRows(4, [&](const uint8_t* in) { return pack(in[2], in[1], in[0], in[3]); });
    } else {
        // Pixels are stored blue, green, red, so the indices run backwards; with no fourth byte,
        // alpha is fixed at 255.
        convertRows(3, [&](const uint8_t* in) { return pack(in[2], in[1], in[0], 255); });
    }
    return image;
}
