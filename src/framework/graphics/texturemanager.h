#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/graphics/texture.h"

class AnimatedTexture;
class ScheduledEvent;
struct PngImageData;
using AnimatedTexturePtr = std::shared_ptr<AnimatedTexture>;
using ScheduledEventPtr = std::shared_ptr<ScheduledEvent>;

// The cache of textures loaded from files, keyed by resolved path, and the owner of every
// animated texture, whose frames the main loop advances. Loads run on the logic thread and
// on workers; the main thread steps the animations and runs the live reload.
class TextureManager
{
public:
    using TextureCache = std::unordered_map<std::string, TexturePtr>;
    using AnimatedTextureList = std::vector<AnimatedTexturePtr>;

    // The main loop advances the animations at most this often.
    static constexpr int64_t AnimationStepMillis = 16;
    static constexpr int32_t LiveReloadIntervalMillis = 1000;

    // Null when the file cannot be loaded.
    TexturePtr getTexture(const std::string& fileName, bool smooth = false);
    void preload(const std::string& fileName, bool smooth);
    // Not cached; an animated result joins the animated list.
    TexturePtr loadTexture(std::istream& data);
    void clearCache();
    void liveReload();
    void reloadChangedTextures();

    // The main loop's step: every animated texture to its current frame, once 16 clock
    // milliseconds have passed since the last step.
    void updateAnimatedTextures();

    // The garbage collector's removals, under the exclusive lock.
    void withExclusiveAccess(const std::function<void(TextureCache&, AnimatedTextureList&)>& work);

    // Graphics shut-down: the live reload stops and the containers are emptied.
    void terminate();

    const TexturePtr& getEmptyTexture() const { return m_emptyTexture; }
    void setEmptyTexture(TexturePtr texture) { m_emptyTexture = std::move(texture); }
    const ScheduledEventPtr& getLiveReloadEvent() const { return m_liveReloadEvent; }

private:
    // An animation's frames from the store the reader filled.
    TexturePtr textureFromPng(const PngImageData& png, const std::vector<uint8_t>& pixels);
    void addAnimatedTexture(const AnimatedTexturePtr& texture);

    TextureCache m_textureCache;
    AnimatedTextureList m_animatedTextures;
    ScheduledEventPtr m_liveReloadEvent;
    TexturePtr m_emptyTexture;
    // Shared for lookups and iteration, exclusive for every change of the two containers.
    mutable std::shared_mutex m_mutex;
    int64_t m_lastAnimationStep{0};
};

extern TextureManager g_textures;
