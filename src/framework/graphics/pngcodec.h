#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <vector>

// A decoded PNG or APNG: every frame is the full composed canvas after that frame, RGBA8.
struct PngImageData
{
    std::vector<uint8_t> pixels; // frameCount frames of width * height * 4 bytes
    uint32_t width{0};
    uint32_t height{0};
    uint32_t firstFrame{0}; // 1 when the default image is not part of the animation
    uint32_t frameCount{0};
    uint8_t channels{0};
    uint8_t colorType{0};
    uint32_t numFrames{0};
    uint32_t numPlays{0};         // 0 = endless
    std::vector<uint16_t> delays; // per animation frame, milliseconds; empty for a plain PNG

    void clear() { *this = PngImageData(); }
};

class PngError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Animations whose frame store would exceed this many pixels keep only their default image.
inline constexpr uint64_t MaxPngAnimationPixels = 0x1000000;
// A canvas above this many pixels (4096 x 4096, the budget of the JPEG and GIF decoders) is
// refused before anything is allocated: a small file must not claim gigabytes.
inline constexpr uint64_t MaxPngPixels = 0x1000000;

// Storage for the frames of a decode, asked for once their size is known: frameCount frames of
// width * height * 4 bytes, one after the other; every byte of it is written.
using PngFrameStore = std::function<uint8_t*(uint32_t width, uint32_t height, uint32_t frameCount)>;

// 0 on success, -1 on any failure with out cleared. Never throws.
int readPng(std::istream& in, PngImageData& out);
int readPng(const uint8_t* data, std::size_t size, PngImageData& out);
// As readPng, the frames decoded straight into the store's storage (out.pixels stays empty), so
// that a caller fills its own picture without a copy.
int readPng(const uint8_t* data, std::size_t size, PngImageData& out, const PngFrameStore& store);

// Writes width x height RGBA8 pixels as a PNG; throws PngError.
void writePng(std::ostream& out, uint32_t width, uint32_t height, const uint8_t* rgba);
// As writePng, every failure rethrown as stdext::exception "failed to save PNG: ...".
void savePngToStream(std::ostream& out, uint32_t width, uint32_t height, const uint8_t* rgba);
