#pragma once

// Picture files for the texture manager, written into a temporary directory mounted at the
// virtual root, and the frame textures' GL pixels read back.

#include <filesystem>
#include <string>
#include <vector>

#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/pngfixture.h"
#include "framework/graphics/texturemanager.h"
#include "framework/platform/tempdir.h"

namespace texmgr {

using fixture::Bytes;
using fixture::Rgba;

inline const std::vector<Rgba> Palette = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                                          {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};

inline Bytes stillPng(Rgba color = Palette[0])
{
    return fixture::solidPng(2, 2, color);
}

// Every frame a solid colour of the palette and `delayMs` long.
inline Bytes apng(uint32_t frames, uint32_t plays, uint16_t delayMs = 100)
{
    const fixture::FrameControl control{0, 0, delayMs, 1000, fixture::DisposeNone, fixture::BlendSource};
    fixture::ApngBuilder builder(stillPng(Palette[0]), true, control);
    for (uint32_t i = 1; i < frames; ++i) builder.frame(stillPng(Palette[i % Palette.size()]), control);
    return builder.build(plays);
}

inline Bytes gif(uint32_t frames, int repeat)
{
    std::vector<fixture::GifFrame> list;
    for (uint32_t i = 0; i < frames; ++i) list.push_back({std::vector<uint8_t>(4, uint8_t(i % 4)), 20});
    return fixture::encodeGif(2, 2, {Palette[0], Palette[1], Palette[2], Palette[3]}, list, repeat);
}

inline std::string asString(const Bytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// A fresh work directory at the virtual root for each test, with an empty texture cache.
class TextureFiles
{
public:
    TextureFiles()
    {
        g_clock.update();
        g_resources.addSearchPath(m_root.path().string(), true);
    }
    ~TextureFiles()
    {
        g_textures.clearCache();
        g_resources.removeSearchPath(m_root.path().string());
    }
    TextureFiles(const TextureFiles&) = delete;
    TextureFiles& operator=(const TextureFiles&) = delete;

    std::filesystem::path write(const std::string& name, const Bytes& bytes)
    {
        const auto file = m_root / name;
        testing_fs::writeText(file, asString(bytes));
        return file;
    }
    void remove(const std::string& name) { std::filesystem::remove(m_root / name); }

private:
    testing_fs::TempDir m_root;
};

inline std::size_t cachedCount()
{
    std::size_t count = 0;
    g_textures.withExclusiveAccess([&](auto& cache, auto&) { count = cache.size(); });
    return count;
}

inline std::size_t animatedCount()
{
    std::size_t count = 0;
    g_textures.withExclusiveAccess([&](auto&, auto& animated) { count = animated.size(); });
    return count;
}

// The services a texture lookup needs without a window: files, and the main-thread queue that
// texture work is posted to.
inline void startTextureServices()
{
    g_resources.init(nullptr);
    g_mainDispatcher.init(2);
}

inline void stopTextureServices()
{
    g_mainDispatcher.shutdown();
    g_resources.terminate();
}

} // namespace texmgr
