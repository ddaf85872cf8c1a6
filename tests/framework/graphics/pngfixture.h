/*
 * Builds PNG, APNG and GIF files as byte vectors, so that tests need no picture files on disk. A
 * PNG goes from a fill function through rgbaPng and a PngSpec to encodePng. For an animation,
 * ApngBuilder takes such files apart with splitChunks, rewraps their image data, numbers the
 * pieces and has joinChunks write them out with new checksums. Its calls go in file order: the
 * constructor, frame for each further picture, then build. encodeGif stands apart and writes its
 * bytes directly.
 */
#pragma once

// Fixture pictures written with the real libpng, and APNG files assembled from their chunks.

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<uint8_t>;

struct Rgba
{
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

inline std::string toString(const Rgba& c)
{
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a) + ")";
}

// One PNG as libpng writes it; rows hold packed samples in the file's own format.
struct PngSpec
{
    // Tests fill these fields by position, so their order must not change.
    uint32_t width{1};
    uint32_t height{1};
    int colorType{PNG_COLOR_TYPE_RGBA};
    int bitDepth{8};
    bool interlaced{false};
    std::vector<png_color> palette;
    // May be shorter than the palette; colours past its end are opaque.
    std::vector<uint8_t> paletteAlpha; // tRNS for palette images
    // Needs exactly height rows, each long enough for width samples, because libpng gets bare
    // pointers and cannot check. Four 2-bit grey pixels take 1 byte, two 16-bit RGB pixels take
    // 12.
    std::vector<Bytes> rows;
};

// libpng calls this repeatedly while it writes. The io pointer is the output vector that encodePng
// registered with png_set_write_fn.
inline void appendBytes(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

inline Bytes encodePng(const PngSpec& spec)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    // libpng wants non-const row pointers, but writing just reads the rows. They point into spec,
    // which therefore has to stay alive until the image is written.
    for (const Bytes& row : spec.rows) rows.push_back(const_cast<png_bytep>(row.data()));
    // libpng reports an error by jumping back to this point. The result is then empty, not a
    // partly written file. The row vector is filled before this call, so the jump does not pass
    // over its construction.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    if (!spec.paletteAlpha.empty())
        png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()), nullptr);
    // Writes the chunks that come before the image data, so the palette and tRNS must have been
    // set by now.
    png_write_info(png, info);
    // Takes whole rows even for an interlaced file and makes the Adam7 passes itself.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An RGBA8 picture filled from a function of (x, y).
template <typename Fill> Bytes rgbaPng(uint32_t width, uint32_t height, Fill fill, bool interlaced = false)
{
    // The rows are appended in the loop, top to bottom, 4 bytes per pixel.
    PngSpec spec{width, height, PNG_COLOR_TYPE_RGBA, 8, interlaced, {}, {}, {}};
    for (uint32_t y = 0; y < height; ++y) {
        Bytes row;
        for (uint32_t x = 0; x < width; ++x) {
            const Rgba c = fill(x, y);
            row.insert(row.end(), {c.r, c.g, c.b, c.a});
        }
        spec.rows.push_back(row);
    }
    return encodePng(spec);
}

inline Bytes solidPng(uint32_t width, uint32_t height, Rgba color)
{
    return rgbaPng(width, height, [color](uint32_t, uint32_t) { return color; });
}

// Holds no length or checksum: appendChunk computes both, so a test can edit type or data and
// still get a well-formed chunk.
struct Chunk
{
    std::string type;
    Bytes data;
};

// PNG numbers are big-endian: 00 0F 00 02 is 983042. The first byte is widened before the shift
// because a value of 0x80 or more shifted by 24 does not fit into int.
inline uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

inline void putU32(Bytes& out, uint32_t v)
{
    out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

inline void putU16(Bytes& out, uint16_t v)
{
    out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
}

// Starts after the 8-byte signature. Around its data a chunk has 12 more bytes: length, type and
// checksum. IHDR with 13 data bytes thus runs from 8 to 33. Expects a complete PNG, as the length
// field is used as it stands and the checksum is skipped; an empty vector gives no chunks.
inline std::vector<Chunk> splitChunks(const Bytes& png)
{
    std::vector<Chunk> chunks;
    for (size_t pos = 8; pos + 12 <= png.size();) {
        const uint32_t length = readU32(&png[pos]);
        chunks.push_back({std::string(png.begin() + pos + 4, png.begin() + pos + 8),
                          Bytes(png.begin() + pos + 8, png.begin() + pos + 8 + length)});
        pos += 12 + length;
    }
    return chunks;
}

inline void appendChunk(Bytes& out, const std::string& type, const Bytes& data)
{
    putU32(out, static_cast<uint32_t>(data.size()));
    // The checksum covers type and data but not the length, so it starts here.
    const size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    putU32(out, static_cast<uint32_t>(crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start))));
}

inline Bytes joinChunks(const std::vector<Chunk>& chunks)
{
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (const Chunk& chunk : chunks) appendChunk(out, chunk.type, chunk.data);
    return out;
}

// Filled by position in tests. The delay is a fraction of a second, and a denominator of 0 stands
// for 100.
struct FrameControl
{
    uint32_t x{0};
    uint32_t y{0};
    uint16_t delayNum{0};
    uint16_t delayDen{0};
    uint8_t dispose{0};
    uint8_t blend{0};
};

// Assembles an APNG: the default image's IHDR and IDAT, then one fcTL + fdAT group per frame,
// each frame taken from a separate RGBA8 PNG of the frame's own size.
class ApngBuilder
{
public:
    // Copies the default image without its IEND, so that frames can still follow. With
    // defaultIsFrame, an fcTL placed before the image data makes that image the first frame;
    // otherwise control is not used.
    ApngBuilder(const Bytes& defaultImage, bool defaultIsFrame, FrameControl control = {})
    {
        for (Chunk& chunk : splitChunks(defaultImage)) {
            if (chunk.type == "IHDR") {
                m_chunks.push_back(chunk);
                m_width = readU32(chunk.data.data());
                m_height = readU32(chunk.data.data() + 4);
                // Remembers where acTL goes. It must precede the image data, but its content is
                // known only in build.
                m_actl = m_chunks.size();
                m_chunks.push_back({"acTL", {}});
                if (defaultIsFrame) {
                    m_chunks.push_back({"fcTL", frameControl(m_width, m_height, control)});
                    ++m_frames;
                }
            } else if (chunk.type != "IEND") {
                m_chunks.push_back(chunk);
            }
        }
    }

    // Takes the size and the compressed data from png and drops the rest of its header. Its colour
    // type, bit depth and interlacing must therefore match those of the default image.
    ApngBuilder& frame(const Bytes& png, FrameControl control)
    {
        uint32_t width = 0;
        uint32_t height = 0;
        std::vector<Bytes> data;
        for (const Chunk& chunk : splitChunks(png)) {
            if (chunk.type == "IHDR") {
                width = readU32(chunk.data.data());
                height = readU32(chunk.data.data() + 4);
            } else if (chunk.type == "IDAT") {
                data.push_back(chunk.data);
            }
        }
        m_chunks.push_back({"fcTL", frameControl(width, height, control)});
        for (const Bytes& piece : data) {
            Bytes fdat;
            // fcTL and fdAT share one running number. With a shown default image, fcTL takes 0,
            // the next frame's fcTL 1 and its fdAT 2.
            putU32(fdat, m_sequence++);
            fdat.insert(fdat.end(), piece.begin(), piece.end());
            m_chunks.push_back({"fdAT", fdat});
        }
        ++m_frames;
        return *this;
    }

    // numFrames 0 means the number of frames added.
    Bytes build(uint32_t plays = 0, uint32_t numFrames = 0) const
    {
        // Works on a copy, so the builder stays unchanged and can be built again or extended.
        std::vector<Chunk> chunks = m_chunks;
        Bytes actl;
        putU32(actl, numFrames ? numFrames : m_frames);
        putU32(actl, plays);
        chunks[m_actl].data = actl;
        chunks.push_back({"IEND", {}});
        return joinChunks(chunks);
    }

private:
    Bytes frameControl(uint32_t width, uint32_t height, const FrameControl& control)
    {
        Bytes out;
        putU32(out, m_sequence++);
        putU32(out, width);
        putU32(out, height);
        putU32(out, control.x);
        putU32(out, control.y);
        putU16(out, control.delayNum);
        putU16(out, control.delayDen);
        out.push_back(control.dispose);
        out.push_back(control.blend);
        return out;
    }

    std::vector<Chunk> m_chunks;
    // An index, because m_chunks may move its elements as it grows.
    size_t m_actl{0};
    uint32_t m_sequence{0};
    uint32_t m_frames{0};
    uint32_t m_width{0};
    uint32_t m_height{0};
};

// Values of the last two FrameControl fields, as they are stored in fcTL.
constexpr uint8_t DisposeNone = 0;
constexpr uint8_t DisposeBackground = 1;
constexpr uint8_t DisposePrevious = 2;
constexpr uint8_t BlendSource = 0;
constexpr uint8_t BlendOver = 1;

// A GIF written by hand: 2-bit colour indexes, every code preceded by a clear code so the
// LZW code width stays at 3 bits and no compressor is needed.
struct GifFrame
{
    // Values from 0 to 3, as there are four colours.
    std::vector<uint8_t> indexes; // canvas-sized
    uint16_t delayCentiseconds{0};
};

inline Bytes encodeGif(uint16_t width, uint16_t height, const std::vector<Rgba>& colors,
                       const std::vector<GifFrame>& frames, int repeat /* -1: no loop block */)
{
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    // GIF numbers are little-endian, unlike those of PNG.
    const auto put16 = [&](uint16_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    put16(width);
    put16(height);
    out.insert(out.end(), {0x81, 0, 0}); // global table of 4 entries
    // Missing colours are filled up with black, and a fifth or later one is ignored. Alpha is not
    // written.
    for (size_t i = 0; i < 4; ++i) {
        const Rgba c = i < colors.size() ? colors[i] : Rgba{0, 0, 0, 255};
        out.insert(out.end(), {c.r, c.g, c.b});
    }
    if (repeat >= 0) {
        // The loop count sits in an application extension: an 11-byte identifier, then a block of
        // 3 bytes, then the closing 0.
        out.insert(out.end(), {0x21, 0xFF, 11});
        out.insert(out.end(), {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1});
        put16(static_cast<uint16_t>(repeat));
        out.push_back(0);
    }
    for (const GifFrame& frame : frames) {
        out.insert(out.end(), {0x21, 0xF9, 4, 0x04});
        put16(frame.delayCentiseconds);
        out.insert(out.end(), {0, 0});
        out.push_back(0x2C);
        put16(0);
        put16(0);
        put16(width);
        put16(height);
        out.push_back(0);
        out.push_back(2); // LZW minimum code size
        Bytes codes;
        uint32_t bits = 0;
        int bitCount = 0;
        // Packs 3-bit codes from the lowest bit up. Clear (4), index 1, clear (4) give 4 + 8 + 256
        // = 268: byte 0x0C goes out and one bit, 1, stays behind.
        const auto emit = [&](uint32_t code) {
            bits |= code << bitCount;
            bitCount += 3;
            while (bitCount >= 8) {
                codes.push_back(uint8_t(bits));
                bits >>= 8;
                bitCount -= 8;
            }
        };
        for (uint8_t index : frame.indexes) {
            emit(4); // clear
            emit(index);
        }
        emit(5); // end of information
        if (bitCount > 0) codes.push_back(uint8_t(bits));
        // A block's length is a single byte, so longer data is split: 301 bytes become 255 and 46.
        // The 0 after the loop ends the list.
        for (size_t pos = 0; pos < codes.size(); pos += 255) {
            const size_t length = std::min<size_t>(255, codes.size() - pos);
            out.push_back(uint8_t(length));
            out.insert(out.end(), codes.begin() + pos, codes.begin() + pos + length);
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    return out;
}

} // namespace fixture
