#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/luaengine/luaobject.h"
#include "framework/sound/declarations.h"
#include "framework/stdext/point.h"

// One playing voice: a library source with gain, pitch, position and a fade.
// A plain source plays one cached buffer.
class SoundSource : public LuaObject
{
public:
    enum FadeState : uint8_t
    {
        NoFading = 0,
        FadingOn = 1,  // from silence to the gain
        FadingOff = 2, // to silence, then stop
    };
    enum Kind : uint8_t
    {
        PlainKind = 0,
        StreamKind = 1,
        CombinedKind = 2,
    };
    // Distance at which the library starts attenuating, in map pixels.
    static constexpr float ReferenceDistance = 128.0f;

    SoundSource();
    ~SoundSource() override;
    SoundSource(const SoundSource&) = delete;
    SoundSource& operator=(const SoundSource&) = delete;

    virtual void play();
    virtual void stop();
    virtual bool isBuffering();
    virtual bool isPlaying();
    virtual void setLooping(bool looping);
    virtual void setRelative(bool relative);
    virtual void setReferenceDistance(float distance);
    virtual void setGain(float gain);
    virtual void setPitch(float pitch);
    virtual void setPosition(const Point& position);
    virtual void setVelocity(const Point& velocity);
    virtual void setRolloff(float rolloff);
    virtual void setFading(FadeState state, float fadeTime);
    virtual void setEffect(const SoundEffectPtr& effect);
    virtual void removeEffect();
    virtual void update();

    // A left-right pan in [-1, 1], placed as a whole x position: truncated toward zero,
    // so it is off the centre only at a full side.
    void setPan(float pan) { setPosition(Point(static_cast<int>(pan), 0)); }
    void setName(std::string_view name) { m_name = name; }
    void setBuffer(const SoundBufferPtr& buffer);
    // Channel ids above 255 do not survive in the mark.
    void setChannel(int channelId) { m_channel = static_cast<uint8_t>(channelId); }

    const std::string& getName() const { return m_name; }
    uint32_t getSourceId() const { return m_sourceId; }
    uint8_t getChannel() const { return m_channel; }
    uint8_t getKind() const { return m_kind; }
    float getGain() const { return m_gain; }
    float getPitch() const { return m_pitch; }
    bool isLooping() const { return m_looping; }
    bool isRelative() const { return m_relative; }
    const Point& getPosition() const { return m_position; }
    const Point& getVelocity() const { return m_velocity; }
    FadeState getFadeState() const { return m_fadeState; }
    uint32_t getEffectSlot() const { return m_effectSlot; }
    const SoundBufferPtr& getBuffer() const { return m_buffer; }

protected:
    // The fade step, shared by every kind of source.
    void updateFade();

    double m_fadeStart{0.0}; // clock milliseconds
    float m_fadeTime{0.0f};
    float m_fadeGain{0.0f};
    float m_gain{1.0f};
    float m_pitch{1.0f};
    uint32_t m_effectSlot{0};
    FadeState m_fadeState{NoFading};
    uint32_t m_sourceId{0};
    uint8_t m_channel{0};
    bool m_looping{false};
    bool m_relative{false};
    uint8_t m_kind{PlainKind};
    Point m_position;
    Point m_velocity;
    std::string m_name;
    SoundBufferPtr m_buffer;
};
