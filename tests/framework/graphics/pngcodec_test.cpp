/*
 * Checks PNG and APNG reading and writing on files built in memory, so the right pixels are known
 * in advance. A test encodes a picture or assembles an animation, passes the bytes to readPng and
 * looks at the resulting PngImageData through pixelAt. That result holds complete canvases one
 * after another, so a composed animation frame is probed just like a still picture. Unusable input
 * must give -1 and an empty result, while an oversized animation shrinks to its default image.
 * Tests of logged messages compare the shared g_logger history before and after the call.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "framework/core/logger.h"
#include "framework/graphics/pngcodec.h"
#include "framework/graphics/pngfixture.h"
#include "framework/stdext/exception.h"

using namespace fixture;

namespace {

// Frames lie back to back, each a full canvas of 4-byte pixels in row order. On a 4x4 canvas,
// frame 1 at (1, 1) starts at byte (16 + 4 + 1) * 4 = 84. The caller must pass a position inside
// the picture, as nothing is checked here.
Rgba pixelAt(const PngImageData& png, uint32_t frame, uint32_t x, uint32_t y)
{
    const uint8_t* p = png.pixels.data() + (size_t(frame) * png.width * png.height + size_t(y) * png.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// For input that must decode. EXPECT does not end the test, so after a failure the caller carries
// on with whatever readPng left in the result.
PngImageData read(const Bytes& bytes)
{
    PngImageData png;
    EXPECT_EQ(readPng(bytes.data(), bytes.size(), png), 0);
    return png;
}

// Goes row by row, the order in which PlainCase lists its expected pixels, so the two can be
// compared index by index.
std::vector<Rgba> allPixels(const PngImageData& png, uint32_t frame = 0)
{
    std::vector<Rgba> out;
    for (uint32_t y = 0; y < png.height; ++y)
        for (uint32_t x = 0; x < png.width; ++x) out.push_back(pixelAt(png, frame, x, y));
    return out;
}

struct PlainCase
{
    const char* name;
    PngSpec spec;
    std::vector<Rgba> expected;
};

} // namespace

TEST(PngCodec, PlainFormatsDecodeToExactRgba)
{
    // The specs are filled by position, in the field order of PngSpec. The palette case has two
    // tRNS entries for three colours, so index 2 comes out with alpha 255. The 2-bit grey samples
    // 0, 1, 2, 3 spread in steps of 85 over 0 to 255. The 16-bit samples come out as their high
    // byte: 0x12 0x34 gives 0x12.
    const std::vector<PlainCase> cases = {
        {"palette with tRNS",
         {2,
          2,
          PNG_COLOR_TYPE_PALETTE,
          8,
          false,
          {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}},
          {0, 128},
          {{0, 1}, {2, 1}}},
         {{10, 20, 30, 0}, {40, 50, 60, 128}, {70, 80, 90, 255}, {40, 50, 60, 128}}},
        {"grey, 2 bits",
         {4, 1, PNG_COLOR_TYPE_GRAY, 2, false, {}, {}, {{0b00011011}}},
         {{0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, {255, 255, 255, 255}}},
        {"grey with alpha", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {}, {}, {{200, 100}}}, {{200, 200, 200, 100}}},
        {"rgb, 16 bits",
         {2,
          1,
          PNG_COLOR_TYPE_RGB,
          16,
          false,
          {},
          {},
          {{0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00, 0x00, 0x01, 0x80, 0xFF, 0x7F, 0x00}}},
         {{0x12, 0xAB, 0xFF, 255}, {0x00, 0x80, 0x7F, 255}}},
    };
    for (const PlainCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PngImageData png = read(encodePng(c.spec));
        // A still picture counts as one frame without delays. Colour type 6 with 4 channels is
        // RGBA, whatever format the file itself uses.
        EXPECT_EQ(png.frameCount, 1u);
        EXPECT_EQ(png.numFrames, 1u);
        EXPECT_EQ(png.numPlays, 0u);
        EXPECT_EQ(png.firstFrame, 0u);
        EXPECT_EQ(png.channels, 4);
        EXPECT_EQ(png.colorType, 6);
        EXPECT_TRUE(png.delays.empty());
        const std::vector<Rgba> got = allPixels(png);
        // Has to stop the test on a mismatch, because the loop below indexes both vectors.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], c.expected[i])
                << "pixel " << i << ": expected " << toString(c.expected[i]) << ", got " << toString(got[i]);
    }
}

TEST(PngCodec, InterlacedMatchesItsPlainTwin)
{
    // Each channel depends on the position in a different way, so a pixel that an Adam7 pass puts
    // in the wrong place shows up. The far corner (10, 8) is (170, 184, 80, 237), so nothing
    // wraps.
    const auto fill = [](uint32_t x, uint32_t y) {
        return Rgba{uint8_t(x * 17), uint8_t(y * 23), uint8_t(x * y), uint8_t(255 - x - y)};
    };
    // Neither 11 nor 9 is a multiple of the 8-pixel Adam7 tile, so the passes also have to handle
    // partial tiles.
    const PngImageData interlaced = read(rgbaPng(11, 9, fill, true));
    const PngImageData plain = read(rgbaPng(11, 9, fill, false));
    ASSERT_EQ(interlaced.width, 11u);
    EXPECT_EQ(interlaced.pixels, plain.pixels);
    EXPECT_EQ(pixelAt(interlaced, 0, 10, 8), fill(10, 8));
}

TEST(PngCodec, ApngComposesEachDisposeAndBlendOp)
{
    const Rgba red{255, 0, 0, 255};
    const Rgba blueHalf{0, 0, 255, 128};
    const Rgba green{0, 255, 0, 255};
    const Rgba clear{0, 0, 0, 0};
    // The regions are laid out so that each probe below tells one operation apart. Frame 1 covers
    // (1, 1) to (2, 2) and is cleared afterwards, frame 2 covers just (0, 0) and is then undone,
    // and frame 3 writes one transparent pixel at (3, 3). Delays come back in milliseconds: 3/100
    // s is 30, while 100 s would be 100000, more than uint16_t holds.
    const Bytes apng = ApngBuilder(solidPng(4, 4, red), true, {0, 0, 1, 10, DisposeNone, BlendSource})
                           .frame(solidPng(2, 2, blueHalf), {1, 1, 0, 0, DisposeBackground, BlendOver})
                           .frame(solidPng(1, 1, green), {0, 0, 3, 0, DisposePrevious, BlendSource})
                           .frame(solidPng(1, 1, clear), {3, 3, 100, 1, DisposeNone, BlendSource})
                           .build(5);
    const PngImageData png = read(apng);
    EXPECT_EQ(png.width, 4u);
    EXPECT_EQ(png.numFrames, 4u);
    EXPECT_EQ(png.frameCount, 4u);
    EXPECT_EQ(png.firstFrame, 0u);
    EXPECT_EQ(png.numPlays, 5u);
    // 1/10 s, 0/0 (no delay), 3/0 (denominator 100), 100/1 (capped)
    EXPECT_EQ(png.delays, (std::vector<uint16_t>{100, 0, 30, 65535}));

    // Half-transparent blue over opaque red: red keeps 255 * 127 / 255 = 127, blue adds 255 * 128
    // / 255 = 128, and alpha is 128 + 127 = 255.
    const Rgba blended{127, 0, 128, 255};
    struct Probe
    {
        uint32_t frame, x, y;
        Rgba expected;
        const char* why;
    };
    const Probe probes[] = {
        {0, 0, 0, red, "default image"},
        {1, 1, 1, blended, "over-blend onto opaque keeps alpha 255"},
        {1, 0, 0, red, "outside the region"},
        {2, 0, 0, green, "source blend"},
        {2, 1, 1, clear, "previous frame's region disposed to background"},
        {2, 3, 3, red, "untouched"},
        {3, 0, 0, red, "frame 2 disposed to previous"},
        {3, 2, 2, clear, "background disposal persists"},
        {3, 3, 3, clear, "source blend writes a transparent pixel"},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(pixelAt(png, p.frame, p.x, p.y), p.expected)
            << p.why << ": frame " << p.frame << " (" << p.x << "," << p.y << ") got "
            << toString(pixelAt(png, p.frame, p.x, p.y));
}

TEST(PngCodec, HiddenDefaultImageIsNotPartOfTheAnimation)
{
    const Rgba white{255, 255, 255, 255};
    const Rgba redHalf{255, 0, 0, 128};
    const Rgba green{0, 255, 0, 255};
    // The first shown frame asks for over-blending and previous-disposal; it gets source and background.
    const Bytes apng = ApngBuilder(solidPng(4, 4, white), false)
                           .frame(solidPng(2, 2, redHalf), {0, 0, 1, 100, DisposePrevious, BlendOver})
                           .frame(solidPng(1, 1, green), {3, 3, 2, 100, DisposeNone, BlendOver})
                           .build();
    const PngImageData png = read(apng);
    // The hidden image still takes slot 0 of the pixels, so frameCount is 3 while numFrames and
    // the delays cover the two animated frames. firstFrame is the slot where the animation begins.
    EXPECT_EQ(png.firstFrame, 1u);
    EXPECT_EQ(png.numFrames, 2u);
    EXPECT_EQ(png.frameCount, 3u);
    EXPECT_EQ(png.delays, (std::vector<uint16_t>{10, 20}));
    EXPECT_EQ(pixelAt(png, 0, 3, 3), white);
    EXPECT_EQ(pixelAt(png, 1, 0, 0), redHalf);
    // The animation starts from a clear canvas, not from the default image.
    EXPECT_EQ(pixelAt(png, 1, 3, 3), (Rgba{0, 0, 0, 0}));
    // The red square of slot 1 is gone by slot 2, which shows that its region was cleared in
    // between.
    EXPECT_EQ(pixelAt(png, 2, 0, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(pixelAt(png, 2, 3, 3), green);
}

TEST(PngCodec, OverBlendOntoTransparentKeepsSourceAlpha)
{
    // The clear canvas adds nothing, so the expected colours are the source scaled by its alpha
    // and rounded down: 200 * 128 / 255 = 100, then 50 and 25. The alpha itself stays 128.
    const Bytes apng = ApngBuilder(solidPng(1, 1, {0, 0, 0, 0}), true)
                           .frame(solidPng(1, 1, {200, 100, 50, 128}), {0, 0, 0, 0, DisposeNone, BlendOver})
                           .build();
    const PngImageData png = read(apng);
    EXPECT_EQ(pixelAt(png, 1, 0, 0), (Rgba{100, 50, 25, 128}));
}

TEST(PngCodec, RejectedStreamsGiveMinusOneAndAClearedResult)
{
    const Bytes still = solidPng(4, 4, {1, 2, 3, 4});
    Bytes badCrc = still;
    // Signature (8), length (4), type (4) and data (13) take offsets 0 to 28, so offset 30 falls
    // in the stored checksum, which then no longer matches the header.
    badCrc[30] ^= 0x40; // inside IHDR
    // 20 pixels starting at 20 would reach 40 on a canvas of 32.
    const Bytes outside = ApngBuilder(solidPng(32, 32, {9, 9, 9, 255}), true)
                              .frame(solidPng(20, 20, {1, 1, 1, 255}), {20, 20, 1, 1, 0, 0})
                              .build();
    // One frame is present, but the second argument of build makes acTL announce 3.
    const Bytes missingFrames = ApngBuilder(solidPng(4, 4, {9, 9, 9, 255}), true).build(0, 3);
    Bytes outOfOrder =
        ApngBuilder(solidPng(4, 4, {9, 9, 9, 255}), true).frame(solidPng(1, 1, {1, 1, 1, 255}), {}).build();
    {
        std::vector<Chunk> chunks = splitChunks(outOfOrder);
        // The data of fdAT starts with a big-endian sequence number, so byte 3 is its low byte and
        // 2 becomes 7. joinChunks computes fresh checksums, which leaves the order as the one
        // thing wrong.
        for (Chunk& chunk : chunks)
            if (chunk.type == "fdAT") chunk.data[3] = 7;
        outOfOrder = joinChunks(chunks);
    }
    // An IEND chunk has no data and takes 12 bytes, so dropping the last 12 bytes of a file
    // removes exactly that chunk.
    const struct
    {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"not a png", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0}},
        {"bad IHDR checksum", badCrc},
        {"frame outside the canvas", outside},
        {"fewer frames than acTL says", missingFrames},
        {"out-of-order sequence number", outOfOrder},
        {"missing IEND", Bytes(still.begin(), still.end() - 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PngImageData png;
        // A leftover value that must be gone afterwards: a failed read has to reset the result it
        // was given.
        png.width = 99;
        EXPECT_EQ(readPng(c.bytes.data(), c.bytes.size(), png), -1);
        EXPECT_EQ(png.width, 0u);
        EXPECT_TRUE(png.pixels.empty());
    }

    // The accepted counterpart: 10 + 20 = 30 fits into 32, so it was the position that got the
    // earlier file refused.
    const Bytes inside = ApngBuilder(solidPng(32, 32, {9, 9, 9, 255}), true)
                             .frame(solidPng(20, 20, {1, 1, 1, 255}), {10, 10, 1, 1, 0, 0})
                             .build();
    EXPECT_EQ(read(inside).frameCount, 2u);
}

TEST(PngCodec, EveryTruncationAndByteFlipFailsCleanly)
{
    // Both pictures are interlaced because fdAT data is decoded under the IHDR of the default
    // image, and that header also sets the interlacing.
    const Bytes apng = ApngBuilder(rgbaPng(
                                       5, 3,
                                       [](uint32_t x, uint32_t y) {
                                           return Rgba{uint8_t(x * 40), uint8_t(y * 70), 9, 200};
                                       },
                                       true),
                                   true)
                           .frame(rgbaPng(
                                      2, 2,
                                      [](uint32_t, uint32_t) {
                                          return Rgba{1, 2, 3, 128};
                                      },
                                      true),
                                  {1, 1, 1, 10, DisposeBackground, BlendOver})
                           .build();
    const PngImageData whole = read(apng);
    ASSERT_EQ(whole.frameCount, 2u);
    // Slot 0 is the plain fill: (4 * 40, 2 * 70, 9, 200). In slot 1 the blend rounds down: red is
    // (1 * 128 + 80 * 127) / 255 = 40, and alpha is 128 + 200 * 127 / 255 = 227.
    EXPECT_EQ(pixelAt(whole, 0, 4, 2), (Rgba{160, 140, 9, 200}));
    // (1, 2, 3, 128) over (80, 140, 9, 200)
    EXPECT_EQ(pixelAt(whole, 1, 2, 2), (Rgba{40, 70, 5, 227}));
    // Runs through the stream overload. The loop stops one short of the full size, so even a file
    // that lacks just its last byte must be refused.
    for (size_t length = 0; length < apng.size(); ++length) {
        std::istringstream in(std::string(apng.begin(), apng.begin() + length));
        PngImageData png;
        ASSERT_EQ(readPng(in, png), -1) << "prefix of " << length << " bytes";
        ASSERT_TRUE(png.pixels.empty());
    }
    // A flipped byte may still leave a readable file, so 0 is accepted as well. The pixel buffer
    // must then have exactly the size that the width, height and frame count imply, since pixelAt
    // computes its offsets from them.
    for (size_t pos = 0; pos < apng.size(); ++pos) {
        Bytes damaged = apng;
        damaged[pos] ^= 0xA5;
        PngImageData png;
        const int result = readPng(damaged.data(), damaged.size(), png);
        ASSERT_TRUE(result == -1 || result == 0);
        if (result == 0) {
            ASSERT_EQ(png.pixels.size(), size_t(png.width) * png.height * 4 * png.frameCount);
        }
    }
}

TEST(PngCodec, ForgedAnimationIsCappedToItsDefaultImage)
{
    // 1024 x 1024 x 17 frames is above the animation pixel budget.
    ApngBuilder builder(solidPng(1024, 1024, {0, 0, 0, 0}), true);
    // These frames are tiny in the file but cost a full canvas each once composed: with the
    // default image that is 17 * 1048576 = 17825792 pixels.
    for (int i = 0; i < 16; ++i) builder.frame(solidPng(1, 1, {255, 0, 0, 255}), {});
    // The history may already hold entries from other tests, so the check is on what this call
    // adds.
    const size_t logged = g_logger.history().size();
    const PngImageData png = read(builder.build());
    ASSERT_EQ(g_logger.history().size(), logged + 1);
    EXPECT_EQ(g_logger.history().back().level, Fw::LogWarning);
    EXPECT_EQ(g_logger.history().back().message,
              "APNG animation too large (1024x1024, 17 frames); only the first frame is shown.");
    // The read still succeeds, but the result looks like a still picture.
    EXPECT_EQ(png.frameCount, 1u);
    EXPECT_EQ(png.numFrames, 1u);
    EXPECT_TRUE(png.delays.empty());
    EXPECT_EQ(png.pixels.size(), 1024u * 1024u * 4u);
}

TEST(PngCodec, HeaderClaimingMoreThanItsDataIsRefused)
{
    std::vector<Chunk> chunks = splitChunks(solidPng(2, 2, {5, 5, 5, 255}));
    // The width bytes 00 00 00 02 become 00 0F 00 02. 983042 x 2 is 1966084 pixels, below the
    // limit of 16777216, so the pixel budget does not catch this file and the lack of data has to.
    chunks[0].data[1] = 0x0F; // 983042 columns from a few bytes of data
    PngImageData png;
    const Bytes forged = joinChunks(chunks);
    EXPECT_EQ(readPng(forged.data(), forged.size(), png), -1);
}

TEST(PngCodec, PixelBudgetIsCheckedBeforeDecoding)
{
    struct Case
    {
        uint32_t width, height;
        bool decoded;
    };
    // 4096 x 4096 is 16777216, exactly the limit, and still decodes. One more column makes
    // 16781312 and is refused.
    for (const Case c : {Case{4096, 4096, true}, Case{4097, 4096, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const Bytes file = solidPng(c.width, c.height, {9, 8, 7, 255});
        const size_t logged = g_logger.history().size();
        PngImageData png;
        EXPECT_EQ(readPng(file.data(), file.size(), png), c.decoded ? 0 : -1);
        if (c.decoded) {
            EXPECT_EQ(png.pixels.size(), size_t(c.width) * c.height * 4);
            continue;
        }
        EXPECT_TRUE(png.pixels.empty());
        ASSERT_EQ(g_logger.history().size(), logged + 1);
        EXPECT_EQ(g_logger.history().back().level, Fw::LogError);
        EXPECT_EQ(g_logger.history().back().message,
                  "PNG image of " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                      " pixels is above the limit of 16777216 pixels; it is not decoded");
    }
}

TEST(PngCodec, WriteThenReadRoundTrips)
{
    std::vector<uint8_t> rgba;
    // The largest products are 34 * 7 = 238 and 34 * 3 = 102, so nothing wraps. The first pixel
    // has green 255 under alpha 0, so the comparison also shows that colour survives full
    // transparency.
    for (int i = 0; i < 7 * 5; ++i)
        rgba.insert(rgba.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), uint8_t(i * 3)});
    std::stringstream stream;
    savePngToStream(stream, 7, 5, rgba.data());
    PngImageData png;
    ASSERT_EQ(readPng(stream, png), 0);
    EXPECT_EQ(png.width, 7u);
    EXPECT_EQ(png.height, 5u);
    EXPECT_EQ(png.pixels, rgba);
}

TEST(PngCodec, WriteFailuresCarryTheirText)
{
    const uint8_t pixel[4] = {1, 2, 3, 4};
    // Turns the exception text into a return value that can be compared. A call that does not
    // throw gives a string that matches none of the expected messages.
    const auto saveError = [&](std::ostream& out, uint32_t width, uint32_t height, const uint8_t* rgba) {
        try {
            savePngToStream(out, width, height, rgba);
        } catch (const stdext::exception& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    std::stringstream good;
    EXPECT_EQ(saveError(good, 0, 0, pixel), "failed to save PNG: invalid image");
    EXPECT_EQ(saveError(good, 1, 1, nullptr), "failed to save PNG: invalid image");
    std::stringstream broken;
    // The stream is bad before the first byte and has no exception mask, so the write fails
    // silently.
    broken.setstate(std::ios::badbit);
    EXPECT_EQ(saveError(broken, 1, 1, pixel), "failed to save PNG: png writer failure");
    // A stream that throws from inside libpng's write callback.
    struct FullBuffer : std::streambuf
    {
        // The buffer has no space of its own, so the first character written ends up here and is
        // refused, which makes the stream set badbit.
        int_type overflow(int_type) override { return traits_type::eof(); }
    } full;
    std::ostream throwing(&full);
    // With this mask the failed write throws out of the stream itself. The caller must still see
    // the same text as for the silent failure above.
    throwing.exceptions(std::ios::badbit);
    EXPECT_EQ(saveError(throwing, 2, 2, std::vector<uint8_t>(16, 7).data()), "failed to save PNG: png writer failure");
    // Called directly, writePng reports the zero width as a PngError.
    EXPECT_THROW(writePng(good, 0, 1, pixel), PngError);
}
