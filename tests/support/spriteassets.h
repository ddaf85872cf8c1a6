#pragma once

// Writes sprite data files for tests, fuzz seeds and benchmarks: .spr files, ZRP
// files and LZMA sprite sheets, laid out byte by byte from the file formats.
// Nothing here calls the client's readers.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <lzma.h>
#include <png.h>

namespace assets {

using Bytes = std::vector<uint8_t>;
using Rgba = std::array<uint8_t, 4>;

inline void putU16(Bytes& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void putU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline std::string asString(const Bytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// One run of a .spr sprite: T transparent pixels, then the declared coloured count
// followed by the pixels given (a test may declare more or fewer than it gives).
struct SprRun
{
    uint16_t transparent = 0;
    uint16_t coloured = 0;
    std::vector<Rgba> pixels;
};

inline SprRun run(uint16_t transparent, std::vector<Rgba> pixels)
{
    return {transparent, static_cast<uint16_t>(pixels.size()), std::move(pixels)};
}

// A sprite record: colour key, uint16 data size, the runs; pixels as R, G, B or R, G, B, A.
inline Bytes sprRecord(const std::vector<SprRun>& runs, bool alphaChannel)
{
    Bytes data;
    for (const auto& r : runs) {
        putU16(data, r.transparent);
        putU16(data, r.coloured);
        for (const auto& p : r.pixels) data.insert(data.end(), p.begin(), p.begin() + (alphaChannel ? 4 : 3));
    }
    Bytes record = {0xFF, 0x00, 0xFF};
    putU16(record, static_cast<uint16_t>(data.size()));
    record.insert(record.end(), data.begin(), data.end());
    return record;
}

// A record whose data bytes are given raw, with their own size field.
inline Bytes sprRawRecord(const Bytes& data)
{
    Bytes record = {0xFF, 0x00, 0xFF};
    putU16(record, static_cast<uint16_t>(data.size()));
    record.insert(record.end(), data.begin(), data.end());
    return record;
}

// signature, count (uint32 with the 32-bit sprite feature, else uint16), the address
// table and the records after it. An empty record gets address 0.
inline Bytes sprFile(uint32_t signature, const std::vector<Bytes>& records, bool u32Count)
{
    Bytes out;
    putU32(out, signature);
    if (u32Count)
        putU32(out, static_cast<uint32_t>(records.size()));
    else
        putU16(out, static_cast<uint16_t>(records.size()));
    uint32_t address = static_cast<uint32_t>(out.size() + 4 * records.size());
    for (const auto& record : records) {
        putU32(out, record.empty() ? 0 : address);
        address += static_cast<uint32_t>(record.size());
    }
    for (const auto& record : records) out.insert(out.end(), record.begin(), record.end());
    return out;
}

// A PNG of RGBA pixels, rows top-down.
inline Bytes png(int width, int height, const std::vector<Rgba>& pixels)
{
    if (pixels.size() != std::size_t(width) * std::size_t(height)) throw std::invalid_argument("png pixel count");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error("png size");
    Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error(image.message);
    out.resize(size);
    return out;
}

struct ZrpEntry
{
    std::string name;
    Bytes image;
};

// version, uint16 sprite count, uint32 entry count, the entries (offset into the data
// area, size, uint16 name length, name), then the data area.
inline Bytes zrpFile(uint8_t version, uint16_t spriteCount, const std::vector<ZrpEntry>& entries)
{
    Bytes out = {version};
    putU16(out, spriteCount);
    putU32(out, static_cast<uint32_t>(entries.size()));
    uint32_t offset = 0;
    for (const auto& e : entries) {
        putU32(out, offset);
        putU32(out, static_cast<uint32_t>(e.image.size()));
        putU16(out, static_cast<uint16_t>(e.name.size()));
        out.insert(out.end(), e.name.begin(), e.name.end());
        offset += static_cast<uint32_t>(e.image.size());
    }
    for (const auto& e : entries) out.insert(out.end(), e.image.begin(), e.image.end());
    return out;
}

constexpr int SheetSide = 384;
constexpr std::size_t SheetPixels = std::size_t(SheetSide) * SheetSide;

// Header fields of a sheet's BMP. The layout is always the common 122-byte header
// with the pixels right after it, whatever the fields claim.
struct BmpFields
{
    uint32_t pixelOffset = 122;
    int32_t width = SheetSide;
    int32_t height = SheetSide;
    uint16_t bitsPerPixel = 32;
    std::size_t trailingBytes = 0;
};

// RGBA pixels, rows top-down, stored bottom-up as blue, green, red, alpha.
inline Bytes bmp(const std::vector<Rgba>& pixels, const BmpFields& fields = {})
{
    constexpr uint32_t HeaderSize = 122;
    const auto fileSize = static_cast<uint32_t>(HeaderSize + SheetPixels * 4);
    Bytes out = {'B', 'M'};
    putU32(out, fileSize);
    putU32(out, 0);
    putU32(out, fields.pixelOffset);
    putU32(out, 108); // BITMAPV4HEADER
    putU32(out, static_cast<uint32_t>(fields.width));
    putU32(out, static_cast<uint32_t>(fields.height));
    putU16(out, 1);
    putU16(out, fields.bitsPerPixel);
    putU32(out, 3); // bit fields
    putU32(out, static_cast<uint32_t>(SheetPixels * 4));
    putU32(out, 2835);
    putU32(out, 2835);
    putU32(out, 0);
    putU32(out, 0);
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) putU32(out, mask);
    putU32(out, 0x73524742); // "sRGB"
    out.resize(HeaderSize, 0);
    for (int row = SheetSide - 1; row >= 0; --row)
        for (int x = 0; x < SheetSide; ++x) {
            const Rgba& p = pixels[std::size_t(row) * SheetSide + std::size_t(x)];
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    out.resize(out.size() + fields.trailingBytes, 0x5A);
    return out;
}

struct SheetFields
{
    std::size_t padding = 0;
    // Written into the header; the stream itself is always encoded with lc 3, lp 0, pb 2.
    int properties = -1;
    std::size_t cutStream = 0;
    // Written into the header in place of the encoder's own dictionary size.
    int64_t dictionarySize = -1;
};

// Zero padding, a 5-byte marker, the compressed size in 7-bit groups, the LZMA
// properties byte, the dictionary size, 8 bytes of uncompressed size, the raw LZMA1 stream.
inline Bytes sheetFile(const Bytes& bmpBytes, const SheetFields& fields = {})
{
    lzma_options_lzma options{};
    if (lzma_lzma_preset(&options, 0)) throw std::runtime_error("lzma preset");
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK) throw std::runtime_error("lzma encoder");
    Bytes compressed(bmpBytes.size() + bmpBytes.size() / 2 + 1024);
    stream.next_in = bmpBytes.data();
    stream.avail_in = bmpBytes.size();
    stream.next_out = compressed.data();
    stream.avail_out = compressed.size();
    const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    compressed.resize(compressed.size() - stream.avail_out);
    lzma_end(&stream);
    if (result != LZMA_STREAM_END) throw std::runtime_error("lzma encode");
    compressed.resize(compressed.size() - fields.cutStream);

    Bytes out(fields.padding, 0);
    out.insert(out.end(), {0x70, 0x0A, 0xFA, 0x00, 0x00});
    std::size_t size = compressed.size();
    do {
        const auto group = static_cast<uint8_t>(size & 0x7F);
        size >>= 7;
        out.push_back(size ? (group | 0x80) : group);
    } while (size);
    const int properties = fields.properties >= 0 ? fields.properties : (options.pb * 5 + options.lp) * 9 + options.lc;
    out.push_back(static_cast<uint8_t>(properties));
    putU32(out, fields.dictionarySize >= 0 ? static_cast<uint32_t>(fields.dictionarySize) : options.dict_size);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bmpBytes.size() >> (8 * i)));
    out.insert(out.end(), compressed.begin(), compressed.end());
    return out;
}

} // namespace assets
