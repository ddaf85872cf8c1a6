#pragma once

#include <array>

#include "framework/sound/soundsource.h"

// Plays a long file by decoding it piece by piece into four queued buffers.
// The file may arrive later, once its decoding task has finished.
class StreamSoundSource : public SoundSource
{
public:
    static constexpr int BufferCount = 4;
    static constexpr int StreamBufferSize = 102400;

    StreamSoundSource();
    ~StreamSoundSource() override;

    void play() override;
    void stop() override;
    bool isPlaying() override { return m_playing; }
    void setLooping(bool looping) override;
    void update() override;

    void setSoundFile(const SoundFilePtr& file);
    const SoundFilePtr& getSoundFile() const { return m_file; }
    bool isEndOfFile() const { return m_eof; }
    bool isWaitingForFile() const { return m_waitingFile; }
    const std::array<SoundBufferPtr, BufferCount>& getBuffers() const { return m_buffers; }

private:
    bool fillBuffer(uint32_t buffer);

    SoundFilePtr m_file;
    std::array<SoundBufferPtr, BufferCount> m_buffers;
    bool m_streamLooping{false};
    bool m_playing{false};
    bool m_eof{false};
    bool m_waitingFile{false};
};
