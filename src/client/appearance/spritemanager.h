#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/core/declarations.h"

class Image;
using ImagePtr = std::shared_ptr<Image>;

// One read handle of the sprite file; a worker marks it busy while it reads.
struct SpriteFileHandle
{
    enum State : int32_t
    {
        NeverUsed = 0,
        Busy = 1,
        Idle = 2
    };

    explicit SpriteFileHandle(FileStreamPtr file) : file(std::move(file)) {}

    const FileStreamPtr file;
    std::atomic<int32_t> state{NeverUsed};
};
using SpriteFileHandlePtr = std::shared_ptr<SpriteFileHandle>;

struct ZrpSpriteEntry
{
    // The sprite id as stored, in decimal.
    std::string name;
    // Relative to the start of the image data area.
    uint32_t offset = 0;
    uint32_t size = 0;
    int32_t id = 0;
};

// The game's sprite file, a .spr or a ZRP file, read through one handle per
// worker thread. From protocol 1281 on (unless GameLoadSprInsteadProtobuf is on) sprites come
// from the sprite sheets instead.
class SpriteManager
{
public:
    SpriteManager();

    bool loadSpr(std::string file);
    void unload();
    void reopenSpriteFiles();

    bool isLoaded() const { return current()->loaded; }
    uint32_t getSprSignature() const { return current()->signature; }
    int32_t getSpritesCount() const { return current()->spriteCount; }

    // No image and isLoading true when the handle or sheet it needs is busy; asking again later may succeed.
    ImagePtr getSpriteImage(int id, bool& isLoading);

private:
    using ZrpIndex = std::unordered_map<int32_t, ZrpSpriteEntry>;

    // What a load produced. Readers take the current one whole, so a reload or an
    // unload on the logic thread never changes, or frees, what a worker is using.
    struct SpriteFile
    {
        std::string path;
        bool zrp = false;
        bool loaded = false;
        uint32_t signature = 0;
        int32_t spriteCount = 0;
        uint32_t dataOffset = 0;
        std::vector<SpriteFileHandlePtr> handles;
        std::shared_ptr<const ZrpIndex> zrpIndex;
    };
    using SpriteFilePtr = std::shared_ptr<const SpriteFile>;

    SpriteFilePtr current() const;
    void publish(SpriteFilePtr file);

    bool loadSprFile(const std::string& path);
    bool loadZrpFile(const std::string& path);
    static std::vector<SpriteFileHandlePtr> openHandles(const std::string& path,
                                                        const std::vector<SpriteFileHandlePtr>& previous);
    static bool isLoadingAsync();

    ImagePtr readSprSprite(const SpriteFile& file, SpriteFileHandle& handle, int id) const;
    ImagePtr readZrpSprite(const SpriteFile& file, SpriteFileHandle& handle, int id) const;

    // Held only to copy or swap the handle of the current file; libstdc++'s atomic
    // shared_ptr unlocks its load relaxed, which leaves the swap formally unordered.
    mutable std::mutex m_fileMutex;
    SpriteFilePtr m_file;
};

extern SpriteManager g_sprites;
