#pragma once

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "framework/sound/soundfile.h"

// Ogg Vorbis decoded by libvorbisfile from the file held in memory.
class OggSoundFile : public SoundFile
{
public:
    explicit OggSoundFile(FileStreamPtr file);
    ~OggSoundFile() override;

    // Opens the decoder; false when it yields no stream information.
    bool prepareOgg();

    int64_t read(char* buffer, int64_t size) override;
    void reset() override;

private:
    OggVorbis_File m_vorbisFile{};
};
