/*
 * Finds a sprite file, preferring ZRP over .spr, reads its header into a new SpriteFile record and
 * cuts single sprites out of it on request. Records are swapped in whole under a mutex, and a
 * reader keeps the shared pointer it copied, so a load or unload leaves reads in progress
 * undisturbed. Each read of the file first claims a stream handle through its atomic state; a
 * thread that finds it busy reports isLoading instead of waiting. Threads spread over several
 * handles or share the first depending on asynchronous texture loading, and reopenSpriteFiles
 * refits the handles to the current mode.
 */
#include "client/appearance/spritemanager.h"

#include <stdexcept>

#include "client/appearance/spriteappearances.h"
#include "client/const.h"
#include "client/game/game.h"       // data layouts follow the session's version and features
#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "framework/core/eventdispatcher.h"
#include "framework/core/resources/filestream.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/image.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/stdext/endian.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/thread.h"

SpriteManager g_sprites;

namespace {

// Smallest ZRP entry: offset, size and an empty name's length.
constexpr uint32_t MinZrpEntryBytes = 10;
// A coloured run never contributes more pixels than this.
constexpr uint32_t MaxRunPixels = 4096;

// FileStream::read counts whole items in memory and bytes on disk; both must come out whole.
void readExactly(FileStream& stream, uint8_t* buffer, uint32_t size)
{
    const uint32_t got = stream.read(buffer, size, 1);
    // A 500-byte read must return 1 from memory but 500 from disk.
    if (got != (stream.isCached() ? 1u : size)) stream.throwError("read failed");
}

void requireBytes(FileStream& stream, uint64_t needed, const char* what)
{
    // On disk a seek may go past the end; nothing is left there.
    const uint32_t size = stream.size();
    const uint32_t position = stream.tell();
    // Without the test the unsigned difference would wrap: size 100 and position 120 would leave
    // 4294967276 bytes.
    const uint32_t left = position < size ? size - position : 0;
    if (needed > left)
        throw stdext::exception("{} need {} bytes, but only {} are left in the file", what, needed, left);
}

// The standard decimal conversion: leading blanks skipped, a sign allowed, trailing text ignored.
int32_t toSpriteId(const std::string& name)
{
    // The loader catches only stdext::exception, so the standard exceptions are translated here;
    // otherwise one bad name would escape loadZrpFile.
    try {
        return std::stoi(name);
    } catch (const std::invalid_argument&) {
        throw stdext::exception("invalid stoi argument");
    } catch (const std::out_of_range&) {
        throw stdext::exception("stoi argument out of range");
    }
}

// The calling thread's sprite record, reused from sprite to sprite.
std::vector<uint8_t>& readBuffer()
{
    // A .spr record states its length in 16 bits, so 65536 bytes hold the longest one. Bytes of
    // earlier sprites stay behind the current record, which is why the decoder must stop at
    // dataSize.
    thread_local std::vector<uint8_t> buffer(UINT16_MAX + 1);
    return buffer;
}

} // namespace

// Starting with an empty record keeps current() from returning null before the first load; its
// callers dereference it untested.
SpriteManager::SpriteManager() : m_file(std::make_shared<const SpriteFile>()) {}

SpriteManager::SpriteFilePtr SpriteManager::current() const
{
    std::lock_guard lock(m_fileMutex);
    return m_file;
}

void SpriteManager::publish(SpriteFilePtr file)
{
    {
        std::lock_guard lock(m_fileMutex);
        m_file.swap(file);
    }
    // `file` now holds the previous one, released here outside the lock.
}

bool SpriteManager::isLoadingAsync()
{
    const auto& drawEvents = g_app.getDrawEvents();
    return g_app.isLoadingAsyncTexture() || (drawEvents && drawEvents->isLoadingAsyncTexture());
}

std::vector<SpriteFileHandlePtr> SpriteManager::openHandles(const std::string& path,
                                                            const std::vector<SpriteFileHandlePtr>& previous)
{
    // Starting from the previous handles matters on a synchronous reopen, which replaces slot 0
    // and leaves the other slots as they were.
    std::vector<SpriteFileHandlePtr> handles = previous;
    handles.resize(EventDispatcher::workerPoolSize());
    if (!isLoadingAsync()) {
        // One handle serves every thread, from memory.
        const FileStreamPtr file = g_resources.openFile(path);
        file->cache();
        handles[0] = std::make_shared<SpriteFileHandle>(file);
        return handles;
    }
    // Each slot gets its own stream because the read position belongs to the stream.
    for (auto& handle : handles) handle = std::make_shared<SpriteFileHandle>(g_resources.openFile(path));
    return handles;
}

bool SpriteManager::loadSpr(std::string file)
{
    // Readers see nothing while the new file loads, and nothing if it fails.
    publish(std::make_shared<const SpriteFile>());

    const std::string zrpPath = g_resources.guessFilePath(file, "zrp");
    // An existing ZRP file decides the result: if it fails to load, the .spr file is not tried.
    if (g_resources.fileExists(zrpPath)) return loadZrpFile(zrpPath);

    const std::string sprPath = g_resources.guessFilePath(file, "spr");
    if (!g_resources.fileExists(sprPath)) return false;
    return loadSprFile(sprPath);
}

bool SpriteManager::loadSprFile(const std::string& path)
{
    // The record is filled privately; an early return drops it and leaves the empty one that
    // loadSpr published.
    auto next = std::make_shared<SpriteFile>();
    next->path = path;
    try {
        next->handles = openHandles(path, {});
        FileStream& stream = *next->handles.front()->file;
        // A data revision only: stored and shown to scripts, never compared.
        next->signature = stream.getU32();
        // The feature must be set before loading. A wrong width would move dataOffset by two bytes
        // and misread the address table.
        next->spriteCount = g_game.getFeature(Qel::GameSpritesU32) ? static_cast<int32_t>(stream.getU32())
                                                                   : static_cast<int32_t>(stream.getU16());
        next->dataOffset = stream.tell();
        // Going through uint32_t keeps a count with the top bit set from being sign-extended. It
        // then needs more than 4 GiB and fails here, so no negative spriteCount is published.
        requireBytes(stream, uint64_t(static_cast<uint32_t>(next->spriteCount)) * 4, "sprite addresses");
    } catch (const stdext::exception& e) {
        g_logger.error("Failed to load sprites from '{}': {}", path, e.what());
        return false;
    }
    next->loaded = true;
    publish(std::move(next));
    // Scripts are told after publishing, so a callback that queries g_sprites sees the new file.
    g_lua.callGlobalField("g_sprites", "onLoadSpr", path);
    return true;
}

bool SpriteManager::loadZrpFile(const std::string& path)
{
    if (g_gameConfig.getSpriteSize() <= 32) {
        g_logger.error("Change your sprite size to 64x64 or larger for ZRP support '{}'", path);
        return false;
    }

    auto next = std::make_shared<SpriteFile>();
    next->path = path;
    next->zrp = true;
    try {
        next->handles = openHandles(path, {});
        FileStream& stream = *next->handles.front()->file;
        if (stream.getU8() != 1) {
            g_logger.error("Invalid ZRP file version - {}", path);
            return false;
        }
        next->spriteCount = stream.getU16();
        const uint32_t entries = stream.getU32();
        // Checked before the reserve, so a corrupt count cannot request a huge table: a million
        // entries need at least 10,000,000 bytes in the file.
        requireBytes(stream, uint64_t(entries) * MinZrpEntryBytes, "ZRP entries");

        auto index = std::make_shared<ZrpIndex>();
        index->reserve(entries);
        for (uint32_t i = 0; i < entries; ++i) {
            ZrpSpriteEntry entry;
            entry.offset = stream.getU32();
            entry.size = stream.getU32();
            entry.name = stream.getString();
            // This number is the lookup key; of the names "7" and "07", the later entry replaces
            // the earlier.
            entry.id = toSpriteId(entry.name);
            (*index)[entry.id] = std::move(entry);
        }
        next->zrpIndex = std::move(index);
        // The image data starts where the entry table ends, and the entry offsets count from here.
        next->dataOffset = stream.tell();
    } catch (const stdext::exception& e) {
        g_logger.error("Failed to load sprites from '{}': {}", path, e.what());
        return false;
    }

    if (next->spriteCount == 0) {
        g_logger.error("Failed to load sprites from '{}' - no sprites", path);
        return false;
    }
    next->loaded = true;
    publish(std::move(next));
    g_lua.callGlobalField("g_sprites", "onLoadZRPSpr", path);
    return true;
}

void SpriteManager::unload()
{
    // The copy keeps the path, format and index. Without handles, getSpriteImage returns no image,
    // while a read already under way still owns its handle.
    auto next = std::make_shared<SpriteFile>(*current());
    next->signature = 0;
    next->spriteCount = 0;
    // The loaded flag keeps what the last load answered.
    next->handles.clear();
    publish(std::move(next));
}

void SpriteManager::reopenSpriteFiles()
{
    const SpriteFilePtr file = current();
    if (!file->loaded) return;
    auto next = std::make_shared<SpriteFile>(*file);
    try {
        // Only the handles are renewed; header and index are reused without parsing. If opening
        // throws, the published record stays in use.
        next->handles = openHandles(file->path, file->handles);
    } catch (const stdext::exception& e) {
        g_logger.error("Failed to load sprites from '{}': {}", file->path, e.what());
        return;
    }
    publish(std::move(next));
}

ImagePtr SpriteManager::getSpriteImage(int id, bool& isLoading)
{
    if (g_game.isUsingProtobuf()) return g_spriteAppearances.getSpriteImage(id, isLoading);

    const SpriteFilePtr file = current();
    if (file->handles.empty()) return nullptr;
    // Threads can share a slot: with 8 handles, thread ids 3 and 11 both use slot 3, and the
    // exchange below lets one of them in.
    const std::size_t slot = isLoadingAsync() ? std::size_t(stdext::getThreadId()) % file->handles.size() : 0;
    const SpriteFileHandlePtr handle = file->handles[slot];
    // After a synchronous first load only slot 0 is filled.
    if (!handle) return nullptr;

    // Exchange tests and claims in one step; NeverUsed and Idle both count as free.
    if (handle->state.exchange(SpriteFileHandle::Busy) == SpriteFileHandle::Busy) {
        isLoading = true;
        return nullptr;
    }
    ImagePtr image = file->zrp ? readZrpSprite(*file, *handle, id) : readSprSprite(*file, *handle, id);
    // Both readers turn a stdext::exception into a null image, so the handle is released after
    // such a failure too.
    handle->state.store(SpriteFileHandle::Idle);
    return image;
}

ImagePtr SpriteManager::readSprSprite(const SpriteFile& file, SpriteFileHandle& handle, int id) const
{
    // Ids past the address table would read sprite bytes as addresses.
    if (id <= 0 || id > file.spriteCount || !handle.file) return nullptr;

    try {
        FileStream& stream = *handle.file;
        // Ids start at 1: with dataOffset 8, the address of id 5 lies at 8 + 4 * 4 = 24.
        stream.seek(file.dataOffset + static_cast<uint32_t>(id - 1) * 4);
        const uint32_t address = stream.getU32();
        // A zero address marks an id without a picture, which is not logged as an error.
        if (address == 0) return nullptr;
        stream.seek(address);
        stream.skip(3);
        const uint32_t dataSize = stream.getU16();
        std::vector<uint8_t>& buffer = readBuffer();
        readExactly(stream, buffer.data(), dataSize);
        const uint8_t* data = buffer.data();

        const int side = g_gameConfig.getSpriteSize();
        auto image = std::make_shared<Image>(Size(side, side));
        uint8_t* pixels = image->getPixelData();
        const uint32_t end = static_cast<uint32_t>(side * side * 4);
        const uint32_t bytesPerPixel = g_game.getFeature(Qel::GameSpritesAlphaChannel) ? 4 : 3;
        uint32_t write = 0;
        uint32_t read = 0;
        uint32_t transparent = 0;
        bool alpha = false;

        if (dataSize >= 4) {
            // Each run is two 16-bit counts, transparent then coloured, followed by the coloured
            // pixels. With 3-byte pixels a first run of 10 and 2 moves write from 0 to 40, fills
            // two pixels up to 48 and leaves read at 4 + 6 = 10.
            while (write < end) {
                const uint32_t transparentPixels = stdext::readLE<uint16_t>(data + read);
                uint32_t colouredPixels = stdext::readLE<uint16_t>(data + read + 2);
                read += 4;
                // Added before the bounds test, so a run overshooting the picture still counts
                // towards the total judged at the end.
                transparent += transparentPixels;
                if (write + 4 * transparentPixels > end) break;
                write += 4 * transparentPixels;

                colouredPixels = std::min(colouredPixels, MaxRunPixels);
                // A run that claims more bytes than the record has is dropped whole; pixels
                // already written stay.
                if (read + bytesPerPixel * colouredPixels > dataSize) break;
                for (uint32_t i = 0; i < colouredPixels && write + 4 <= end; ++i, write += 4) {
                    const uint8_t* in = data + read + i * bytesPerPixel;
                    pixels[write] = in[0];
                    pixels[write + 1] = in[1];
                    pixels[write + 2] = in[2];
                    pixels[write + 3] = bytesPerPixel == 4 ? in[3] : 0xFF;
                    if (pixels[write + 3] != 0xFF) alpha = true;
                }
                read += bytesPerPixel * colouredPixels;
                // Fewer than four bytes cannot hold another run header, and reading on would pick
                // up an earlier sprite's bytes.
                if (read + 4 > dataSize) break;
            }
        }
        // Pixels the runs did not reach count as transparent: a 32 x 32 sprite ending at byte 4000
        // adds (4096 - 4000) / 4 = 24.
        if (write < end) transparent += (end - write) / 4;
        // Up to four transparent pixels are tolerated, but a single coloured pixel with alpha
        // below 255 is enough to set the mark.
        image->setTransparent(alpha || transparent > 4);
        return image;
    } catch (const stdext::exception& e) {
        g_logger.error("Failed to get sprite id {}: {}", id, e.what());
        return nullptr;
    }
}

ImagePtr SpriteManager::readZrpSprite(const SpriteFile& file, SpriteFileHandle& handle, int id) const
{
    if (!file.zrpIndex || !handle.file) return nullptr;
    const auto it = file.zrpIndex->find(id);
    if (it == file.zrpIndex->end()) return nullptr;
    const ZrpSpriteEntry& entry = it->second;

    try {
        FileStream& stream = *handle.file;
        // On disk a seek past the end would succeed; refuse it the same way as in memory.
        const uint64_t position = uint64_t(file.dataOffset) + entry.offset;
        // The 64-bit sum cannot wrap round to a small position, and passing this test makes the
        // cast below lossless.
        if (position > stream.size()) stream.throwError("seek failed");
        stream.seek(static_cast<uint32_t>(position));
        // Tested before the buffer is allocated, since a corrupt size could ask for almost 4 GiB.
        requireBytes(stream, entry.size, "sprite image");
        std::vector<uint8_t> bytes(entry.size);
        readExactly(stream, bytes.data(), entry.size);

        ImagePtr image = Image::decode(bytes.data(), bytes.size());
        const int side = g_gameConfig.getSpriteSize();
        // An image of another size than the configured sprite is treated as absent, without a log
        // entry.
        if (!image || image->getSize() != Size(side, side)) return nullptr;
        return image;
    } catch (const stdext::exception& e) {
        g_logger.error("Failed to get sprite id {}: {}", id, e.what());
        return nullptr;
    }
}
