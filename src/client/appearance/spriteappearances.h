#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/declarations.h"
#include "framework/stdext/size.h"

class Image;
using ImagePtr = std::shared_ptr<Image>;

// One LZMA-compressed 384 x 384 bitmap holding a block of consecutive sprite
// ids in one of 36 layouts.
class SpriteSheet
{
public:
    static constexpr int SheetSize = 384;
    static constexpr std::size_t PixelBytes = std::size_t(SheetSize) * SheetSize * 4;
    static constexpr int LayoutCount = 36;

    enum LoadingState : int32_t
    {
        NotLoaded = 0,
        Loading = 1,
        Loaded = 2
    };

    SpriteSheet(int firstId, int lastId, int spriteType, std::string file)
        : firstId(firstId), lastId(lastId), spriteType(spriteType), file(std::move(file))
    {
    }

    // Width and height of one sprite of a layout; indices outside 0..35 read as layout 0.
    static Size getSpriteSize(int spriteType);
    Size getSpriteSize() const { return getSpriteSize(spriteType); }
    int getSpritesPerSheet() const;

    // RGBA rows top-down, or null until the sheet is loaded; published only whole.
    const uint8_t* getPixels() const { return m_pixels.load(std::memory_order_acquire); }
    void setPixels(std::unique_ptr<uint8_t[]> pixels);

    const int firstId;
    const int lastId;
    const int spriteType;
    std::atomic<int32_t> loadingState{NotLoaded};
    const std::string file;

private:
    std::unique_ptr<uint8_t[]> m_pixelData;
    std::atomic<const uint8_t*> m_pixels{nullptr};
};

// The sprite sheets that the appearance catalogue declares: decoded on first use,
// single sprites cut out on request. The list is changed on the logic thread
// only while no texture is being built.
class SpriteAppearances
{
public:
    void unload();
    void addSpriteSheet(const SpriteSheetPtr& sheet) { m_sheets.push_back(sheet); }
    void setSpritesCount(int count) { m_spritesCount = count; }
    int getSpritesCount() const { return m_spritesCount; }
    // The sheet files are opened as this prefix followed by the file name.
    void setPath(const std::string& path) { m_path = path; }
    const std::string& getPath() const { return m_path; }
    void reserveSheets(std::size_t count) { m_sheets.reserve(count); }

    // Makes sure the sheet's pixels are present; false while another thread loads it or on failure.
    bool loadSpriteSheet(const SpriteSheetPtr& sheet);
    SpriteSheetPtr getSheetBySpriteId(int id) const;
    // isLoading turns true when the sprite's sheet is being loaded by another thread.
    ImagePtr getSpriteImage(int id, bool& isLoading);

    void saveSpriteToFile(int id, const std::string& file);
    void saveSheetToFileBySprite(int id, const std::string& file);

private:
    void decodeSheet(SpriteSheet& sheet);

    int m_spritesCount = 0;
    std::vector<SpriteSheetPtr> m_sheets;
    std::string m_path;
};

extern SpriteAppearances g_spriteAppearances;
