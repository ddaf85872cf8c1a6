/*
 * Turns picture files into textures and caches those read from resource files under their resolved
 * path, so that later requests share one object. Bytes are decoded as PNG first, then as JPEG or
 * GIF, into a still or an animated texture. Animated ones are also listed, so that a regular
 * update can step them. One mutex guards cache and list: lookups, stepping and live reload share
 * it, while changes to either container hold it exclusively.
 */
#include "framework/graphics/texturemanager.h"

#include <algorithm>
#include <ctime>
#include <iterator>
#include <mutex>
#include <sstream>

#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/animatedtexture.h"
#include "framework/graphics/image.h"
#include "framework/graphics/pngcodec.h"

namespace {

int64_t secondsSinceEpoch()
{
    return static_cast<int64_t>(std::time(nullptr));
}

} // namespace

TexturePtr TextureManager::getTexture(const std::string& fileName, bool smooth)
{
    const std::string path = g_resources.resolvePath(fileName);

    TexturePtr texture;
    {
        // Held for the lookup only. Loading must run unlocked, because loadTexture may reach
        // addAnimatedTexture, which takes the same mutex exclusively.
        std::shared_lock lock(m_mutex);
        if (const auto it = m_textureCache.find(path); it != m_textureCache.end()) texture = it->second;
    }

    // Downloaded pictures change under the same name, so they are never cached.
    if (!texture && path.starts_with(ResourceManager::DownloadsPrefix)) {
        if (const auto file = g_resources.findDownloadedFile(path.substr(ResourceManager::DownloadsPrefix.size()))) {
            std::istringstream stream(*file);
            texture = loadTexture(stream);
        }
    }

    // Also reached when a download is missing or does not decode. A null result is not cached, so
    // the next request reads the file again.
    if (!texture) {
        try {
            std::stringstream stream;
            g_resources.readFileStream(g_resources.guessFilePath(path, "png"), stream);
            texture = loadTexture(stream);
        } catch (const std::exception& e) {
            g_logger.error("Unable to load texture '{}': {}", fileName, e.what());
            return nullptr;
        }
        if (texture) {
            texture->setTime(secondsSinceEpoch());
            texture->allowAtlasCache();
            // Loading ran unlocked: a texture another thread stored meanwhile is replaced.
            std::unique_lock lock(m_mutex);
            m_textureCache.insert_or_assign(path, texture);
        }
    }

    if (texture) {
        texture->setLastUse(g_clock.millis());
        // The cached texture is shared, so the latest caller's choice applies to everyone who
        // holds it.
        if (texture->isSmooth() != smooth) texture->setSmooth(smooth);
    }
    return texture;
}

void TextureManager::preload(const std::string& fileName, bool smooth)
{
    getTexture(fileName, smooth);
}

TexturePtr TextureManager::loadTexture(std::istream& data)
{
    const std::string bytes{std::istreambuf_iterator<char>(data), std::istreambuf_iterator<char>()};
    const auto* begin = reinterpret_cast<const uint8_t*>(bytes.data());

    ImagePtr still;
    std::vector<uint8_t> animation;
    PngImageData png;
    if (Image::readPng(begin, bytes.size(), png, still, animation) == 0)
        return still ? std::make_shared<Texture>(still, false) : textureFromPng(png, animation);

    // Not a PNG: the JPEG and GIF decoders have their turn.
    const ImagePtr image = Image::decodeJpegOrGif(begin, bytes.size());
    if (!image) return nullptr;
    if (!image->isAnimated()) return std::make_shared<Texture>(image, false);

    std::vector<ImagePtr> frames;
    std::vector<uint16_t> delays;
    for (const ImageFrame& frame : image->getFrames()) {
        frames.push_back(frame.image);
        delays.push_back(frame.delay);
    }
    auto animated =
        std::make_shared<AnimatedTexture>(image->getSize(), frames, std::move(delays), image->getLoopCount());
    addAnimatedTexture(animated);
    return animated;
}

// Picks the shown frames out of a buffer that holds all frames back to back. With 5 frames,
// firstFrame 1 and numFrames 4, frames 1 to 4 are shown; a firstFrame past the end gives 0 instead
// of wrapping around.
TexturePtr TextureManager::textureFromPng(const PngImageData& png, const std::vector<uint8_t>& pixels)
{
    const Size size(static_cast<int>(png.width), static_cast<int>(png.height));
    // The reader composes every frame as RGBA8.
    const std::size_t frameBytes = std::size_t(png.width) * png.height * 4;
    const uint32_t first = png.firstFrame;
    const uint32_t shown = std::min(png.frameCount > first ? png.frameCount - first : 0, png.numFrames);
    // A frame is taken only when the reader's buffer really holds it.
    const auto frameImage = [&](uint32_t index) -> ImagePtr {
        // Division drops a partial last frame: 10x10 frames take 400 bytes, so 1300 bytes hold
        // three and index 3 is refused.
        if (frameBytes == 0 || pixels.size() / frameBytes <= index) return nullptr;
        return std::make_shared<Image>(size, 4, pixels.data() + std::size_t(index) * frameBytes);
    };

    if (shown > 1 && !png.delays.empty()) {
        std::vector<ImagePtr> frames;
        for (uint32_t i = 0; i < shown; ++i) {
            ImagePtr frame = frameImage(first + i);
            if (!frame) return nullptr;
            frames.push_back(std::move(frame));
        }
        // There may be fewer delays than frames, so the copy stops at whichever ends first.
        std::vector<uint16_t> delays(png.delays.begin(),
                                     png.delays.begin() + std::min<std::size_t>(shown, png.delays.size()));
        // Capped, as a plain cast would turn 65536 into 0.
        const auto loops = static_cast<uint16_t>(std::min<uint32_t>(png.numPlays, UINT16_MAX));
        auto animated = std::make_shared<AnimatedTexture>(size, frames, std::move(delays), loops);
        addAnimatedTexture(animated);
        return animated;
    }

    const ImagePtr image = frameImage(first < png.frameCount ? first : 0);
    return image ? std::make_shared<Texture>(image, false) : nullptr;
}

void TextureManager::addAnimatedTexture(const AnimatedTexturePtr& texture)
{
    std::unique_lock lock(m_mutex);
    m_animatedTextures.push_back(texture);
}

// Drops the manager's own references; a texture still held elsewhere lives on.
void TextureManager::clearCache()
{
    std::unique_lock lock(m_mutex);
    m_animatedTextures.clear();
    m_textureCache.clear();
}

// A repeated call keeps the running event. The event captures this, so terminate has to cancel it.
void TextureManager::liveReload()
{
    if (m_liveReloadEvent) return;
    m_liveReloadEvent = g_mainDispatcher.cycleEventEx(
        "CycleEvent", [this] { reloadChangedTextures(); }, LiveReloadIntervalMillis);
}

void TextureManager::reloadChangedTextures()
{
    // Shared access is enough: the textures are refilled in place and the map stays as it is.
    std::shared_lock lock(m_mutex);
    for (const auto& [path, texture] : m_textureCache) {
        // Refilling an animated texture would write one picture into whichever frame it shows.
        if (texture->isAnimatedTexture()) continue;
        const std::string file = g_resources.guessFilePath(path, "png");
        // Linux file times are seconds since the epoch already; 0 when the time cannot be read.
        if (texture->getTime() >= g_resources.getFileTime(file)) continue;
        // A failed load keeps the old picture and its time, so the next round tries again.
        if (const ImagePtr image = Image::load(file)) {
            texture->uploadImage(image, texture->hasMipmaps());
            texture->setTime(secondsSinceEpoch());
        }
    }
}

void TextureManager::updateAnimatedTextures()
{
    // Calls that come sooner than one step after the last are ignored, so this may run every
    // frame.
    const int64_t now = g_clock.millis();
    if (now - m_lastAnimationStep < AnimationStepMillis) return;
    m_lastAnimationStep = now;
    std::shared_lock lock(m_mutex);
    for (const AnimatedTexturePtr& texture : m_animatedTextures) texture->update(now);
}

// The work runs with the mutex held, so it must use the containers it is given and not call back
// into methods that lock.
void TextureManager::withExclusiveAccess(const std::function<void(TextureCache&, AnimatedTextureList&)>& work)
{
    std::unique_lock lock(m_mutex);
    work(m_textureCache, m_animatedTextures);
}

// The reload event goes first so that it is not left scheduled once the cache is emptied;
// resetting the pointer lets liveReload start again.
void TextureManager::terminate()
{
    if (m_liveReloadEvent) {
        m_liveReloadEvent->cancel();
        m_liveReloadEvent = nullptr;
    }
    clearCache();
}
