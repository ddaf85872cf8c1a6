#include "framework/graphics/animatedtexture.h"

#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/graphics/image.h"

AnimatedTexture::AnimatedTexture(const Size& size, const std::vector<ImagePtr>& frames, std::vector<uint16_t> delays,
                                 uint16_t loops)
{
    if (!setupSize(size)) return;
    m_frames.reserve(frames.size());
    for (const ImagePtr& image : frames) m_frames.push_back(std::make_shared<Texture>(image, false));
    setFlag(Flag::hasMipmaps, false);
    m_delays = std::move(delays);
    // Every frame has a delay, so the step never reads past the list.
    m_delays.resize(m_frames.size(), 0);
    m_loops = loops;
    m_frameTimer.restart(g_clock.millis());
}

AnimatedTexture::~AnimatedTexture()
{
    // The name only mirrors a frame's; the frame deletes it, so the base must not.
    m_id = 0;
}

void AnimatedTexture::create()
{
    TexturePtr current;
    {
        std::lock_guard lock(m_mutex);
        if (m_frames.empty()) return;
        current = m_frames[m_currentFrame];
    }
    if (current->getId() != 0) return;
    for (const TexturePtr& frame : m_frames) frame->create();
}

void AnimatedTexture::buildHardwareMipmaps()
{
    if (hasMipmaps()) return;
    setFlag(Flag::hasMipmaps, true);
    g_mainDispatcher.addEvent([frames = m_frames] {
        for (const TexturePtr& frame : frames) frame->buildHardwareMipmaps();
    });
}

void AnimatedTexture::setSmooth(bool smooth)
{
    setFlag(Flag::smooth, smooth);
    postToEveryFrame(&Texture::setSmooth, smooth);
}

void AnimatedTexture::setRepeat(bool repeat)
{
    setFlag(Flag::repeat, repeat);
    postToEveryFrame(&Texture::setRepeat, repeat);
}

void AnimatedTexture::postToEveryFrame(void (Texture::*setting)(bool), bool value)
{
    // The frames outlive the posted work through the copied handles.
    g_mainDispatcher.addEvent([frames = m_frames, setting, value] {
        for (const TexturePtr& frame : frames) ((*frame).*setting)(value);
    });
}

void AnimatedTexture::allowAtlasCache()
{
    // Only the frames: a draw of the animated texture itself never goes to an atlas.
    for (const TexturePtr& frame : m_frames) frame->allowAtlasCache();
}

void AnimatedTexture::update()
{
    update(g_clock.millis());
}

void AnimatedTexture::update(int64_t now)
{
    std::lock_guard lock(m_mutex);
    if (m_frameTimer.stopped || m_frames.empty()) return;
    // Until the frames are uploaded there is nothing to time: present and repaint at every call.
    if (m_id != 0) {
        if (now - m_frameTimer.start < int64_t(m_delays[m_currentFrame])) return;
        m_frameTimer.restart(now);
        if (++m_currentFrame >= m_frames.size()) {
            m_currentFrame = 0;
            if (m_loops != 0 && ++m_completedLoops >= m_loops) m_frameTimer.stopped = true;
        }
    }
    m_id = m_frames[m_currentFrame]->getId();
    requestRepaint();
}

void AnimatedTexture::requestRepaint() const
{
    // Still to be wired: the draw-pool repaint, of the map pool when isOnMap(), else of the
    // foreground user-interface pool.
}

TexturePtr AnimatedTexture::getCurrentFrame() const
{
    std::lock_guard lock(m_mutex);
    return m_frames.empty() ? nullptr : m_frames[m_currentFrame];
}

TexturePtr AnimatedTexture::get(uint32_t& frameIndex, AnimationTimer& timer) const
{
    if (m_frames.empty()) return nullptr;
    if (frameIndex >= m_frames.size()) frameIndex = 0;
    const int64_t now = g_clock.millis();
    if (now - timer.start >= int64_t(m_delays[frameIndex])) {
        timer.restart(now);
        if (++frameIndex >= m_frames.size()) frameIndex = 0;
    }
    return m_frames[frameIndex];
}

void AnimatedTexture::restart()
{
    std::lock_guard lock(m_mutex);
    m_currentFrame = 0;
    m_completedLoops = 0;
    m_frameTimer.restart(g_clock.millis());
}

uint32_t AnimatedTexture::getCurrentFrameIndex() const
{
    std::lock_guard lock(m_mutex);
    return m_currentFrame;
}

uint32_t AnimatedTexture::getCompletedLoops() const
{
    std::lock_guard lock(m_mutex);
    return m_completedLoops;
}

bool AnimatedTexture::isAnimationStopped() const
{
    std::lock_guard lock(m_mutex);
    return m_frameTimer.stopped;
}
