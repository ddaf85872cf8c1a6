#pragma once

// Writes satellite-map chunk files the way their producers do: a BMP picture (24 or 32 bits,
// plain or with bit fields, rows bottom-up or top-down) compressed by liblzma's .lzma encoder
// behind a 32-byte header. Shares no code with the client's reader.

#include <lzma.h>

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace chunks {

using Bytes = std::vector<uint8_t>;
using Rgba = std::array<uint8_t, 4>;

// A picture given by a function of (x, y), y 0 at the top.
struct Picture
{
    int width{512};
    int height{512};
    std::function<Rgba(int x, int y)> pixel;
};

enum class Layout
{
    Rgb24,
    Rgba32,
    // BI_BITFIELDS with red 0x00ff0000, green 0x0000ff00, blue 0x000000ff (alpha the rest).
    BitFields32,
};

struct BmpOptions
{
    Layout layout{Layout::Rgb24};
    bool topDown{false};
    // Bit-field masks when layout is BitFields32.
    uint32_t redMask{0x00ff0000};
    uint32_t greenMask{0x0000ff00};
    uint32_t blueMask{0x000000ff};
};

inline void putU16(Bytes& out, std::size_t at, uint16_t v)
{
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}
inline void putU32(Bytes& out, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = uint8_t(v >> (8 * i));
}

// The position of the lowest set bit, 0 for an empty mask.
inline int lowBit(uint32_t mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1u) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// BITMAPFILEHEADER (14 bytes) and BITMAPINFOHEADER (40), then three masks for bit fields.
inline Bytes bmp(const Picture& picture, const BmpOptions& options = {})
{
    const bool fields = options.layout == Layout::BitFields32;
    const int bytesPerPixel = options.layout == Layout::Rgb24 ? 3 : 4;
    const uint32_t headerSize = 54 + (fields ? 12 : 0);
    const uint32_t stride = uint32_t(picture.width * bytesPerPixel + 3) / 4 * 4;
    const uint32_t dataSize = stride * uint32_t(picture.height);
    Bytes out(headerSize + dataSize, 0);
    out[0] = 'B';
    out[1] = 'M';
    putU32(out, 2, headerSize + dataSize);
    putU32(out, 10, headerSize);
    putU32(out, 14, 40);
    putU32(out, 18, uint32_t(picture.width));
    putU32(out, 22, uint32_t(options.topDown ? -picture.height : picture.height));
    putU16(out, 26, 1);
    putU16(out, 28, uint16_t(bytesPerPixel * 8));
    putU32(out, 30, fields ? 3 : 0);
    putU32(out, 34, dataSize);
    if (fields) {
        putU32(out, 54, options.redMask);
        putU32(out, 58, options.greenMask);
        putU32(out, 62, options.blueMask);
    }
    const uint32_t alphaMask = ~(options.redMask | options.greenMask | options.blueMask);
    for (int y = 0; y < picture.height; ++y) {
        const int stored = options.topDown ? y : picture.height - 1 - y;
        std::size_t at = headerSize + std::size_t(stored) * stride;
        for (int x = 0; x < picture.width; ++x, at += std::size_t(bytesPerPixel)) {
            const Rgba c = picture.pixel(x, y);
            if (fields) {
                const auto place = [](uint8_t v, uint32_t mask) {
                    return mask ? (uint32_t(v) << lowBit(mask)) & mask : 0u;
                };
                putU32(out, at,
                       place(c[0], options.redMask) | place(c[1], options.greenMask) | place(c[2], options.blueMask) |
                           place(c[3], alphaMask));
            } else {
                out[at] = c[2];
                out[at + 1] = c[1];
                out[at + 2] = c[0];
                if (bytesPerPixel == 4) out[at + 3] = c[3];
            }
        }
    }
    return out;
}

// The .lzma form: properties byte, dictionary size, an unknown size and an end-marked stream.
inline Bytes lzmaAlone(const Bytes& data)
{
    lzma_options_lzma options{};
    if (lzma_lzma_preset(&options, 0)) throw std::runtime_error("lzma preset");
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&stream, &options) != LZMA_OK) throw std::runtime_error("lzma encoder");
    Bytes out;
    std::array<uint8_t, 65536> buffer;
    stream.next_in = data.data();
    stream.avail_in = data.size();
    lzma_ret ret;
    do {
        stream.next_out = buffer.data();
        stream.avail_out = buffer.size();
        ret = lzma_code(&stream, LZMA_FINISH);
        out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - stream.avail_out));
    } while (ret == LZMA_OK);
    lzma_end(&stream);
    if (ret != LZMA_STREAM_END) throw std::runtime_error("lzma encode");
    return out;
}

// A whole chunk file: 32 header bytes that the reader skips, then the .lzma stream.
inline Bytes chunkFile(const Bytes& bmpBytes)
{
    Bytes out(32, 0xA5);
    const Bytes stream = lzmaAlone(bmpBytes);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

// Offsets inside a chunk file of the .lzma header's fields.
constexpr std::size_t DictionaryOffset = 32 + 1;
constexpr std::size_t SizeFieldOffset = 32 + 5;

inline Picture solid(Rgba colour, int width = 512, int height = 512)
{
    return {width, height, [colour](int, int) { return colour; }};
}

// Red, green, blue and white quadrants (top-left, top-right, bottom-left, bottom-right).
inline Picture quadrants()
{
    return {512, 512, [](int x, int y) {
                if (y < 256) return x < 256 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255};
                return x < 256 ? Rgba{0, 0, 255, 255} : Rgba{255, 255, 255, 255};
            }};
}

inline std::string asString(const Bytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

} // namespace chunks
