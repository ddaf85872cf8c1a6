#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/core/declarations.h"
#include "framework/sound/declarations.h"

// An opened sound file that decodes to 16-bit PCM on request. Sizes are 64-bit
// so that a long file's decoded size cannot wrap.
class SoundFile : public std::enable_shared_from_this<SoundFile>
{
public:
    // Null when the decoder rejects the file; raises when it cannot be opened or is no Ogg file.
    static SoundFilePtr loadSoundFile(const std::string& file);

    explicit SoundFile(FileStreamPtr file);
    virtual ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Bytes written, never more than asked.
    virtual int64_t read(char* buffer, int64_t size) = 0;
    virtual void reset() = 0;

    // The library's format code; AL_UNDETERMINED when no format fits.
    int getSampleFormat() const;
    std::string getName() const;

    int getChannels() const { return m_channels; }
    int getRate() const { return m_rate; }
    int getBitsPerSample() const { return m_bitsPerSample; }
    int64_t getSize() const { return m_size; }

protected:
    FileStreamPtr m_file;
    int m_channels{0};
    int m_rate{0};
    int m_bitsPerSample{0};
    int64_t m_size{0};
};
