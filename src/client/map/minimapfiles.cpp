/*
 * Fills the minimap's blocks from a picture or a KLMM file and writes them back to KLMM. A KLMM
 * file is a header, then one record per block with corner, floor, packed length and zlib data,
 * then an end marker; writer and reader must keep the same field order. Both loaders store tiles
 * under m_lock and raise the block's m_mustUpdate, which makes the next draw of that block rebuild
 * its texture. Failures travel as exceptions, which the load and save calls turn into a log line.
 */
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <zlib.h>

#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "client/map/minimap.h"
#include "framework/core/resources/filestream.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/image.h"
#include "framework/stdext/exception.h"

namespace {

// "KLMM" read as one little-endian u32.
constexpr uint32_t KlmmSignature = 'K' | 'L' << 8 | 'M' << 16 | 'M' << 24;
constexpr uint16_t KlmmVersion = 1;
constexpr int KlmmCompression = 3;
constexpr uint16_t KlmmEndCoordinate = 0xFFFF;
constexpr uint8_t KlmmEndFloor = 255;

// A channel scaled by the factor and reduced to one of the cube's six steps.
int colorStep(uint8_t channel, float factor)
{
    // Values past 255 wrap instead of stopping there: 200 at factor 1.5 is 300, then 44, step 0.
    // Without scaling, 204 gives step 4 and 255 gives step 5.
    return static_cast<int>(std::fmod(std::trunc(static_cast<double>(channel) * factor), 256.0)) / 51;
}

int colorIndex(int r, int g, int b)
{
    // At most 5 * 36 + 5 * 6 + 5 = 215, so the index fits a byte and never meets 255, the value
    // for no colour.
    return r * 36 + g * 6 + b;
}

} // namespace

bool Minimap::loadImage(const std::string& fileName, const Position& topLeft, float colorFactor)
{
    try {
        // Read and decoded here rather than by Image::load, which logs its own failure.
        const std::string bytes = g_resources.readFileContents(g_resources.guessFilePath(fileName, "png"));
        const ImagePtr image = Image::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (!image) throw stdext::exception("unable to decode image '{}'", fileName);
        const float factor = colorFactor > 0.01f ? colorFactor : 1.0f;
        // "#3300cc" marks water, which the seen tiles show better than the picture.
        const int waterIndex = colorIndex(0x33 / 51, 0x00 / 51, 0xcc / 51);
        const int bpp = image->getBpp();
        const uint8_t* pixels = image->getPixelData();
        const uint8_t maxZ = g_gameConfig.getMapMaxZ();

        for (int y = 0; y < image->getHeight(); ++y) {
            for (int x = 0; x < image->getWidth(); ++x) {
                const uint8_t* pixel = pixels + (static_cast<std::size_t>(y) * image->getWidth() + x) * bpp;
                const uint8_t alpha = bpp == 4 ? pixel[3] : 255;
                const int index =
                    colorIndex(colorStep(pixel[0], factor), colorStep(pixel[1], factor), colorStep(pixel[2], factor));
                // Compared after scaling: at factor 1 water is 1 * 36 + 0 * 6 + 4 = 40, as is each
                // colour that falls on the same steps.
                if (index == waterIndex || alpha == 0) continue;

                // Pixels past the map's edges would index past the floors or alias other blocks.
                const Position position(topLeft.x + x, topLeft.y + y, topLeft.z);
                if (position.x < 0 || position.x >= 65535 || position.y < 0 || position.y >= 65535 ||
                    position.z > maxZ || position.z >= m_floors.size())
                    continue;

                std::lock_guard lock(m_lock);
                MinimapBlock& block = getOrCreateBlock(position.z, getBlockKey(position));
                MinimapTile& tile = block.m_tiles[MinimapBlock::indexOf(position.x, position.y)];
                if (tile.hasFlag(MinimapTileWasSeen)) continue;
                tile.color = static_cast<uint8_t>(index);
                // The tile still counts as unseen, so a later picture may paint it again.
                tile.flags = 0;
                block.m_mustUpdate.store(true, std::memory_order_release);
            }
        }
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load KLMM minimap: {}", e.what());
        return false;
    }
}

// Blocks are stored as they are read, so a false return can leave those before the failure in the
// map.
bool Minimap::loadKlmm(const std::string& fileName)
{
    try {
        const FileStreamPtr file = g_resources.openFile(fileName);
        if (!file) throw stdext::exception("unable to open file");
        file->cache();
        readKlmm(file);
        file->close();
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load KLMM minimap: {}", e.what());
        return false;
    }
}

void Minimap::readKlmm(const FileStreamPtr& file)
{
    if (file->getU32() != KlmmSignature) throw stdext::exception("invalid KLMM file");
    const uint16_t start = file->getU16();
    const uint16_t version = file->getU16();
    file->getU32(); // flags, none defined
    if (version != KlmmVersion) throw stdext::exception("KLMM version not supported");
    file->getString();
    // Jumps by the stored offset, so the blocks are found whatever the length of the string before
    // them.
    file->seek(start);

    const uint8_t maxZ = g_gameConfig.getMapMaxZ();
    std::vector<uint8_t> compressed;
    std::array<MinimapTile, MinimapBlock::TileCount> tiles;
    for (;;) {
        const uint16_t x = file->getU16();
        const uint16_t y = file->getU16();
        const uint8_t z = file->getU8();
        if (x == KlmmEndCoordinate && y == KlmmEndCoordinate && z == KlmmEndFloor) break;
        // A floor the map does not have ends the reading without an error; the blocks before it
        // stay and loadKlmm returns true.
        if (z > maxZ || z >= m_floors.size()) break;

        const uint16_t size = file->getU16();
        // Checked before the buffer grows: the count comes from the file.
        if (size > file->size() - file->tell()) file->throwError("read failed");
        compressed.resize(size);
        if (size > 0) file->read(compressed.data(), size);

        // Goes in as the room in tiles and comes out as the bytes unpacked. A short block can
        // unpack with Z_OK, hence the second test; a size of 0 fails in uncompress and is reported
        // as damaged.
        uLongf length = MinimapBlock::ByteSize;
        if (uncompress(reinterpret_cast<Bytef*>(tiles.data()), &length, compressed.data(), size) != Z_OK ||
            length != MinimapBlock::ByteSize)
            throw stdext::exception("damaged block at {},{},{}", x, y, z);

        const Position position(x, y, z);
        std::lock_guard lock(m_lock);
        MinimapBlock& block = getOrCreateBlock(z, getBlockKey(position));
        // Replaces the whole block, tiles already seen included.
        block.m_tiles = tiles;
        block.m_mustUpdate.store(true, std::memory_order_release);
        block.m_seen.store(true, std::memory_order_release);
    }
}

void Minimap::saveKlmm(const std::string& fileName)
{
    std::string target;
    std::string temporary;
    bool created = false;
    try {
        if (!ResourceManager::normalizeVirtualPath(fileName, target)) throw stdext::exception("invalid file name");
        // Written beside the target and renamed over it once complete: a failed save keeps the old file.
        temporary = target + ".tmp";
        const FileStreamPtr file = g_resources.createFile(temporary);
        created = true;
        file->cache();

        file->addU32(KlmmSignature);
        // Holds the place of the start offset, which is known only after the string is written;
        // the seek to 4, just past the signature, returns here to fill it in.
        file->addU16(0);
        file->addU16(KlmmVersion);
        file->addU32(0);
        file->addString("KLMM 1.0");
        const uint32_t start = file->tell();
        file->seek(4);
        file->addU16(static_cast<uint16_t>(start));
        file->seek(start);

        std::vector<Bytef> compressed(compressBound(MinimapBlock::ByteSize));
        // Only the logic thread changes the block maps, and this runs on it.
        for (std::size_t z = 0; z < m_floors.size(); ++z) {
            for (const auto& [key, block] : m_floors[z].order) {
                if (!block->wasSeen()) continue;
                // Set again for each block, since compress2 overwrites the room with the packed
                // size.
                uLongf length = compressed.size();
                if (compress2(compressed.data(), &length, reinterpret_cast<const Bytef*>(block->m_tiles.data()),
                              MinimapBlock::ByteSize, KlmmCompression) != Z_OK)
                    throw stdext::exception("unable to compress block");
                // The key is row * 1024 + column: with blocks of 64 tiles, key 2051 is column 3,
                // row 2, so the corner is 192,128.
                file->addU16(static_cast<uint16_t>((key % 1024) * MinimapBlock::Size));
                file->addU16(static_cast<uint16_t>((key / 1024) * MinimapBlock::Size));
                file->addU8(static_cast<uint8_t>(z));
                // The field has 16 bits, so a packed block must stay under 65536 bytes.
                file->addU16(static_cast<uint16_t>(length));
                file->write(compressed.data(), static_cast<uint32_t>(length));
            }
        }

        file->addU16(KlmmEndCoordinate);
        file->addU16(KlmmEndCoordinate);
        file->addU8(KlmmEndFloor);
        file->flush();
        file->close();

        const std::string writeDir = g_resources.getWriteDir();
        // Comes after close, so the target is replaced by a finished file. std::rename takes real
        // paths, so the write directory is put in front; no separator is added between the two.
        if (std::rename((writeDir + temporary).c_str(), (writeDir + target).c_str()) != 0)
            throw stdext::exception("unable to replace '{}': {}", target, std::strerror(errno));
    } catch (const std::exception& e) {
        g_logger.error("Failed to save KLMM minimap: {}", e.what());
        // Runs only once createFile has returned, so an earlier failure deletes nothing.
        if (created) g_resources.deleteFile(temporary);
    }
}

void Minimap::saveImage(const std::string&, const Rect&) {}
