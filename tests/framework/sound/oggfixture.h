/*
 * Builds small Ogg Vorbis files in memory, so the sound tests need no audio files on disk. Samples
 * of a sine wave go through the encoder in chunks, come out as packets, are gathered into Ogg
 * pages and are appended to one string. The header packets have to come first, and the encoder
 * must be told where the audio ends before the last pages are flushed.
 */
#pragma once

// Ogg Vorbis files made with libvorbisenc for the sound tests.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <vorbis/vorbisenc.h>

namespace soundfixture {

struct Tone
{
    int channels{1};
    int rate{44100};
    double seconds{0.1};
    double frequency{440.0};
    double amplitude{0.5};
};

// A sine tone, the same on every channel.
inline std::string encodeOgg(const Tone& tone)
{
    vorbis_info info;
    vorbis_info_init(&info);
    // The info structure needs clearing even when the set-up fails, hence the clear before the
    // throw.
    if (vorbis_encode_init_vbr(&info, tone.channels, tone.rate, 0.1f) != 0) {
        vorbis_info_clear(&info);
        throw std::runtime_error("vorbis_encode_init_vbr failed");
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);

    std::string out;
    ogg_page page;
    // A page only points into buffers owned by the stream, so its bytes are copied before the next
    // call on that stream.
    auto appendPage = [&out](const ogg_page& p) {
        out.append(reinterpret_cast<const char*>(p.header), p.header_len);
        out.append(reinterpret_cast<const char*>(p.body), p.body_len);
    };

    // A decoder needs these three packets before any audio. The flush below writes them out at
    // once, so the audio begins on a fresh page.
    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    while (ogg_stream_flush(&stream, &page) != 0) appendPage(page);

    // 0.1 seconds at 44100 Hz is 4410 samples, submitted as one chunk of 4096 and one of 314.
    const long total = std::lround(tone.seconds * tone.rate);
    constexpr long Chunk = 4096;
    long written = 0;
    // Takes out every block the encoder has ready. It runs after each chunk, and a page is written
    // only once enough packets have gathered.
    auto drain = [&] {
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) appendPage(page);
            }
        }
    };
    while (written < total) {
        const long count = std::min(Chunk, total - written);
        float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
        for (long i = 0; i < count; ++i) {
            // The phase is computed from the position in the whole tone, so the wave has no jump
            // where two chunks meet.
            const double value =
                tone.amplitude * std::sin(2.0 * M_PI * tone.frequency * static_cast<double>(written + i) / tone.rate);
            for (int c = 0; c < tone.channels; ++c) buffer[c][i] = static_cast<float>(value);
        }
        vorbis_analysis_wrote(&dsp, static_cast<int>(count));
        written += count;
        drain();
    }
    // Submitting zero samples marks the end of the stream. The drain then fetches the final
    // packets, and the flush writes out the last page even if it is not full.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page) != 0) appendPage(page);

    // Released in reverse order of creation; the encoder state refers to the info structure, which
    // therefore goes last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

} // namespace soundfixture
