#pragma once

#include <cstdint>
#include <memory>

#include "framework/sound/declarations.h"

// One library buffer. The cache fills one with a whole short file; streams own four.
class SoundBuffer : public std::enable_shared_from_this<SoundBuffer>
{
public:
    SoundBuffer();
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    // Decodes the whole file into the buffer.
    bool fillBuffer(const SoundFilePtr& file);

    uint32_t getBufferId() const { return m_bufferId; }

private:
    uint32_t m_bufferId{0};
};
