#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/graphics/animationtimer.h"
#include "framework/graphics/texture.h"

class AnimatedTexture;
using AnimatedTexturePtr = std::shared_ptr<AnimatedTexture>;

// A texture standing for a sequence of frame textures. Drawn as a texture it presents the GL
// name of its shared current frame, which the main loop advances; owners that keep their own
// timing ask for the frame of their own index and timer instead.
class AnimatedTexture : public Texture
{
public:
    // One frame texture per image; without frames when the size is refused.
    AnimatedTexture(const Size& size, const std::vector<ImagePtr>& frames, std::vector<uint16_t> delays,
                    uint16_t loops);
    ~AnimatedTexture() override;

    void create() override;
    void buildHardwareMipmaps() override;
    void setSmooth(bool smooth) override;
    void setRepeat(bool repeat) override;
    bool isAnimatedTexture() const override { return true; }
    void allowAtlasCache() override;

    // The shared animation step at the clock's current milliseconds.
    void update();
    void update(int64_t now);
    TexturePtr getCurrentFrame() const;
    // Individual animation: the caller keeps `frameIndex` (from 0) and `timer`, both advanced here.
    TexturePtr get(uint32_t& frameIndex, AnimationTimer& timer) const;
    void restart();

    bool isOnMap() const { return m_onMap.load(std::memory_order_relaxed); }
    void setOnMap(bool onMap) { m_onMap.store(onMap, std::memory_order_relaxed); }
    std::size_t getFrameCount() const { return m_frames.size(); }
    const std::vector<TexturePtr>& getFrames() const { return m_frames; }
    const std::vector<uint16_t>& getDelays() const { return m_delays; }
    uint32_t getLoops() const { return m_loops; }
    uint32_t getCurrentFrameIndex() const;
    uint32_t getCompletedLoops() const;
    bool isAnimationStopped() const;

private:
    void requestRepaint() const;
    void postToEveryFrame(void (Texture::*setting)(bool), bool value);

    // Written once by the constructor, read without the lock.
    std::vector<TexturePtr> m_frames;
    std::vector<uint16_t> m_delays;
    // Set by owners on the logic thread, read by the step on the main thread.
    std::atomic<bool> m_onMap{false};
    // The shared step (main loop, particles) and the readers of the current frame (draw-pool
    // threads) must never see the frame index outside the frame range.
    mutable std::mutex m_mutex;
    uint32_t m_currentFrame{0};
    uint32_t m_completedLoops{0};
    uint32_t m_loops{0};
    AnimationTimer m_frameTimer;
};
