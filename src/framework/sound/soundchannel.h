#pragma once

#include <deque>
#include <string>

#include "framework/luaengine/luaobject.h"
#include "framework/sound/declarations.h"

// A numbered lane of sound with its own gain and switch, and a play queue that
// works as an endless shuffled playlist: each played entry goes to the back.
class SoundChannel : public LuaObject
{
public:
    explicit SoundChannel(int id) : m_id(id) {}
    ~SoundChannel() override;

    SoundSourcePtr play(const std::string& file, float fadeTime = 0.0f, float gain = 1.0f, float pitch = 1.0f);
    void stop(float fadeTime = 0.0f);
    void enqueue(const std::string& file, float fadeTime = 0.0f, float gain = 1.0f, float pitch = 1.0f);
    void update();

    void setEnabled(bool enable);
    void enable() { setEnabled(true); }
    void disable() { setEnabled(false); }
    void setGain(float gain);

    float getGain() const { return m_gain; }
    float getPitch() const { return m_pitch; }
    bool isEnabled() const { return m_enabled; }
    int getId() const { return m_id; }

    struct QueueEntry
    {
        std::string file;
        float fadeTime;
        float gain;
        float pitch;
    };
    const std::deque<QueueEntry>& getQueue() const { return m_queue; }
    const SoundSourcePtr& getCurrentSource() const { return m_currentSource; }

private:
    std::deque<QueueEntry> m_queue;
    SoundSourcePtr m_currentSource;
    bool m_enabled{true};
    int m_id;
    float m_gain{1.0f};
    float m_pitch{1.0f};
};
