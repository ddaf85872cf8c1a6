#include "framework/sound/oggsoundfile.h"

#include <algorithm>
#include <climits>

#include "framework/core/resources/filestream.h"
#include "framework/core/logger.h"

namespace {

// The decoder's callbacks. No C++ exception may unwind through libvorbisfile,
// so each one catches and answers with the library's failure value.

size_t readCallback(void* ptr, size_t size, size_t count, void* source)
{
    try {
        auto* stream = static_cast<FileStream*>(source);
        if (size == 0 || count == 0) return 0;
        const uint64_t left = stream->size() - stream->tell();
        const uint64_t items = std::min<uint64_t>(count, left / size);
        if (items == 0) return 0;
        // One block copy of whole items; the stream copies item by item otherwise.
        return stream->read(ptr, static_cast<uint32_t>(items * size), 1) == 1 ? items : 0;
    } catch (...) {
        return 0;
    }
}

int seekCallback(void* source, ogg_int64_t offset, int whence)
{
    try {
        auto* stream = static_cast<FileStream*>(source);
        int64_t target = 0;
        switch (whence) {
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = offset + stream->tell();
            break;
        case SEEK_END:
            target = offset + stream->size();
            break;
        default:
            return -1;
        }
        if (target < 0 || target > UINT32_MAX) return -1;
        stream->seek(static_cast<uint32_t>(target));
        return 0;
    } catch (...) {
        return -1;
    }
}

int closeCallback(void* source)
{
    try {
        static_cast<FileStream*>(source)->close();
    } catch (...) {
    }
    return 0;
}

long tellCallback(void* source)
{
    try {
        return static_cast<long>(static_cast<FileStream*>(source)->tell());
    } catch (...) {
        return -1;
    }
}

const ov_callbacks StreamCallbacks{readCallback, seekCallback, closeCallback, tellCallback};

} // namespace

OggSoundFile::OggSoundFile(FileStreamPtr file) : SoundFile(std::move(file)) {}

OggSoundFile::~OggSoundFile()
{
    ov_clear(&m_vorbisFile);
}

bool OggSoundFile::prepareOgg()
{
    // A failed open leaves the decoder cleared, which reads as no stream information below.
    const bool opened = ov_open_callbacks(m_file.get(), &m_vorbisFile, nullptr, 0, StreamCallbacks) == 0;
    const vorbis_info* info = opened ? ov_info(&m_vorbisFile, -1) : nullptr;
    if (!info) {
        g_logger.error("Ogg file not supported: {}", getName());
        return false;
    }

    m_channels = info->channels;
    m_rate = static_cast<int>(info->rate);
    m_bitsPerSample = 16;
    const ogg_int64_t frames = ov_pcm_total(&m_vorbisFile, -1);
    m_size = frames > 0 ? 2 * frames * m_channels : 0;
    return true;
}

int64_t OggSoundFile::read(char* buffer, int64_t size)
{
    if (size <= 0) return 0;

    int64_t written = 0;
    int bitstream = 0;
    while (written < size) {
        const int ask = static_cast<int>(std::min<int64_t>(size - written, INT_MAX));
        // Little-endian, 16-bit, signed samples.
        const long got = ov_read(&m_vorbisFile, buffer + written, ask, 0, 2, 1, &bitstream);
        // 0 is the end of the stream; a decoder error ends the read with what it has.
        if (got <= 0) break;
        written += got;
    }
    return written;
}

void OggSoundFile::reset()
{
    ov_pcm_seek(&m_vorbisFile, 0);
}
