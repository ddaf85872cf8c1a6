/*
 * Builds small PNG, APNG, GIF and JPEG files in memory, decodes them with Image::decode and
 * compares pixels, frames, delays and loop counts. Damaged input must give null or an image whose
 * buffer fits its size. The remaining tests work on hand-made images: mipmaps, blitting, masks,
 * flipping, QR codes and a save and load through the resource manager. The stb writer is compiled
 * into this translation unit as static functions, for the JPEG samples. Messages are checked with
 * WarningLog, which has to be made before the call under test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "framework/core/color.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/image.h"
#include "framework/graphics/pngfixture.h"
#include "framework/stdext/exception.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

using namespace fixture;

namespace {

// Holds only for images of four bytes per pixel, and does not check the coordinates.
Rgba pixelAt(const Image& image, int x, int y)
{
    const uint8_t* p = image.getPixelData() + (size_t(y) * image.getWidth() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

ImagePtr decode(const Bytes& bytes)
{
    return Image::decode(bytes.data(), bytes.size());
}

// Writes the pixels row by row, as many as it is given, so the list must hold exactly width times
// height entries.
ImagePtr imageOf(int width, int height, std::initializer_list<Rgba> pixels)
{
    auto image = std::make_shared<Image>(Size(width, height));
    uint8_t* out = image->getPixelData();
    for (const Rgba& c : pixels) {
        *out++ = c.r;
        *out++ = c.g;
        *out++ = c.b;
        *out++ = c.a;
    }
    return image;
}

// A JPEG of one colour. The alpha of the colour is dropped, since the format stores three
// channels, and quality 100 keeps the decoded values close to the input.
Bytes jpegOf(int width, int height, Rgba color)
{
    std::vector<uint8_t> rgb;
    for (int i = 0; i < width * height; ++i) rgb.insert(rgb.end(), {color.r, color.g, color.b});
    Bytes out;
    stbi_write_jpg_to_func(
        [](void* context, void* data, int size) {
            // The writer may hand over its output in several pieces, so each is appended to the
            // buffer passed as context.
            auto* bytes = static_cast<Bytes*>(context);
            bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, width, height, 3, rgb.data(), 100);
    return out;
}

// The warnings and errors logged since it was made.
struct WarningLog
{
    // Marks the end of the log at construction; older messages are left out of lines().
    size_t start = g_logger.history().size();
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        const auto& history = g_logger.history();
        for (size_t i = std::min(start, history.size()); i < history.size(); ++i)
            if (history[i].level >= Fw::LogWarning) out.push_back(history[i].message);
        return out;
    }
};

const Rgba Red{255, 0, 0, 255};
const Rgba Green{0, 255, 0, 255};
const Rgba Blue{0, 0, 255, 255};
const Rgba White{255, 255, 255, 255};

} // namespace

TEST(ImageDecode, StillPngHasNoFrames)
{
    const ImagePtr image = decode(solidPng(3, 2, {10, 20, 30, 255}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getSize(), Size(3, 2));
    EXPECT_EQ(image->getBpp(), 4);
    EXPECT_FALSE(image->isAnimated());
    EXPECT_EQ(image->getLoopCount(), 0);
    EXPECT_EQ(pixelAt(*image, 2, 1), (Rgba{10, 20, 30, 255}));
}

// The frames are {x, y, delay numerator, delay denominator, ...}, and the delay is kept in
// milliseconds: 1/10 s gives 100, 25/100 gives 250 and 3/1 gives 3000.
TEST(ImageDecode, ApngFramesCarryTheirDelays)
{
    const Bytes apng = ApngBuilder(solidPng(2, 2, Red), true, {0, 0, 1, 10, 0, 0})
                           .frame(solidPng(2, 2, Green), {0, 0, 25, 100, 0, 0})
                           .frame(solidPng(1, 1, Blue), {1, 1, 3, 1, 0, 0})
                           .build(2);
    const ImagePtr image = decode(apng);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->getFrames().size(), 3u);
    EXPECT_EQ(image->getLoopCount(), 0); // the play count is not kept on the image
    EXPECT_EQ(image->getFrames()[0].delay, 100);
    EXPECT_EQ(image->getFrames()[1].delay, 250);
    EXPECT_EQ(image->getFrames()[2].delay, 3000);
    // The image's own pixels are those of its first frame, so code that ignores animation still
    // has a picture.
    EXPECT_EQ(image->getPixels(), image->getFrames()[0].image->getPixels());
    EXPECT_EQ(pixelAt(*image->getFrames()[1].image, 0, 0), Green);
    // The third frame is a single blue pixel placed at (1, 1). Each stored frame is the full
    // picture after composition, so the corner still shows the green of the frame before.
    EXPECT_EQ(pixelAt(*image->getFrames()[2].image, 0, 0), Green);
    EXPECT_EQ(pixelAt(*image->getFrames()[2].image, 1, 1), Blue);
}

// With false the default image is not part of the animation: the white picture must appear neither
// as the image's pixels nor as a frame.
TEST(ImageDecode, HiddenDefaultImageIsNotThePicture)
{
    const Bytes apng = ApngBuilder(solidPng(2, 2, White), false)
                           .frame(solidPng(2, 2, Red), {0, 0, 1, 10, 0, 0})
                           .frame(solidPng(2, 2, Blue), {0, 0, 1, 10, 0, 0})
                           .build();
    const ImagePtr image = decode(apng);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelAt(*image, 0, 0), Red);
    ASSERT_EQ(image->getFrames().size(), 2u);
    EXPECT_EQ(pixelAt(*image->getFrames()[1].image, 1, 1), Blue);
}

// A single frame does not make an animation. In the hidden case the picture still comes from that
// one frame, blue, and not from the white default image.
TEST(ImageDecode, OneFrameApngIsStill)
{
    const ImagePtr shown = decode(ApngBuilder(solidPng(2, 2, Red), true).build());
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->isAnimated());
    const ImagePtr hidden = decode(ApngBuilder(solidPng(2, 2, White), false).frame(solidPng(2, 2, Blue), {}).build());
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->isAnimated());
    EXPECT_EQ(pixelAt(*hidden, 0, 0), Blue);
}

TEST(ImageDecode, GifFramesLoopAndDelays)
{
    const std::vector<Rgba> colors = {Red, Green, Blue, White};
    // 0 cs (none) and 1 cs (10 ms) become 100 ms; 2 cs stays 20 ms.
    const std::vector<GifFrame> frames = {{{0, 1, 2, 3}, 0}, {{3, 2, 1, 0}, 1}, {{1, 1, 1, 1}, 2}};
    // Maps the repeat value written to the file to the loop count on the image. Endless stays 0, 2
    // repeats after the first play make 3, and -1 gives a single play.
    const struct
    {
        int repeat;
        uint16_t loopCount;
    } loops[] = {{0, 0}, {2, 3}, {-1, 1}};
    for (const auto& loop : loops) {
        SCOPED_TRACE(loop.repeat);
        const ImagePtr image = decode(encodeGif(2, 2, colors, frames, loop.repeat));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getLoopCount(), loop.loopCount);
        ASSERT_EQ(image->getFrames().size(), 3u);
        EXPECT_EQ(image->getFrames()[0].delay, 100);
        EXPECT_EQ(image->getFrames()[1].delay, 100);
        EXPECT_EQ(image->getFrames()[2].delay, 20);
        // Indexes fill the picture row by row: {0, 1, 2, 3} puts colour 1, green, at (1, 0) and
        // colour 2, blue, at (0, 1).
        EXPECT_EQ(pixelAt(*image, 1, 0), Green);
        EXPECT_EQ(pixelAt(*image, 0, 1), Blue);
        EXPECT_EQ(pixelAt(*image->getFrames()[1].image, 0, 0), White);
        EXPECT_EQ(pixelAt(*image->getFrames()[2].image, 1, 1), Green);
    }
}

// The file asks for endless repeats and a delay, but one frame leaves a still image with a loop
// count of 0. Index 1 comes first, so the left pixel is blue.
TEST(ImageDecode, SingleFrameGifIsStill)
{
    const ImagePtr image = decode(encodeGif(2, 1, {Red, Blue}, {{{1, 0}, 5}}, 0));
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->isAnimated());
    EXPECT_EQ(image->getLoopCount(), 0);
    EXPECT_EQ(pixelAt(*image, 0, 0), Blue);
}

TEST(ImageDecode, OversizedGifKeepsOnlyItsFirstFrame)
{
    // Every frame is blue except the first, which is green, so the colour tells which one was
    // kept. At 1x1 the picture itself is tiny; the number of frames is what makes it too large.
    std::vector<GifFrame> frames(1025, GifFrame{{2}, 5});
    frames[0].indexes = {1};
    WarningLog log;
    const ImagePtr image = decode(encodeGif(1, 1, {Red, Green, Blue}, frames, 0));
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->isAnimated());
    EXPECT_EQ(pixelAt(*image, 0, 0), Green);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "GIF animation too large (1x1, 1025 frames); only the first frame is shown.");
}

TEST(ImageDecode, Jpeg)
{
    const ImagePtr image = decode(jpegOf(16, 8, {200, 40, 90, 255}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getSize(), Size(16, 8));
    const Rgba got = pixelAt(*image, 5, 5);
    // JPEG is lossy, so each channel may be off by 3. Alpha must be 255 because the format carries
    // none.
    EXPECT_NEAR(got.r, 200, 3);
    EXPECT_NEAR(got.g, 40, 3);
    EXPECT_NEAR(got.b, 90, 3);
    EXPECT_EQ(got.a, 255);
}

// Data that cannot be decoded must return null rather than throw, also when the signature is right
// and the rest is absent.
TEST(ImageDecode, DamagedDataGivesNull)
{
    Bytes truncatedJpeg = jpegOf(16, 16, Red);
    truncatedJpeg.resize(truncatedJpeg.size() / 3);
    Bytes truncatedGif = encodeGif(2, 2, {Red}, {{{0, 0, 0, 0}, 0}}, 0);
    truncatedGif.resize(20);
    const struct
    {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"jpeg marker, no jpeg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0}},
        {"png signature, nothing else", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}},
        {"gif header only", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}},
        {"truncated gif", truncatedGif},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decode(c.bytes));
    }
    // A truncated JPEG may still decode partially; it must not crash.
    decode(truncatedJpeg);
    // A null pointer is refused even with a length that claims ten bytes.
    EXPECT_FALSE(Image::decode(nullptr, 10));
}

// Tries each prefix of a valid file and then each single damaged byte. No particular result is
// expected; what counts is that decoding returns and that any image has a buffer matching its
// size.
TEST(ImageDecode, EveryTruncationAndByteFlipOfJpegAndGifIsSurvived)
{
    const Bytes samples[] = {
        jpegOf(9, 7, {10, 200, 30, 255}),
        encodeGif(3, 2, {Red, Green, Blue}, {{{0, 1, 2, 2, 1, 0}, 3}, {{2, 2, 2, 0, 0, 0}, 0}}, 1),
    };
    for (const Bytes& sample : samples) {
        // Begins with length 0 and stops one byte short of the full file.
        for (size_t length = 0; length < sample.size(); ++length) {
            const ImagePtr image = Image::decode(sample.data(), length);
            if (image) {
                ASSERT_EQ(image->getPixels().size(), size_t(image->getWidth()) * image->getHeight() * 4);
            }
        }
        for (size_t pos = 0; pos < sample.size(); ++pos) {
            // Takes a fresh copy each time, so exactly one byte is wrong.
            Bytes damaged = sample;
            // XOR with a value other than zero always changes the byte: 0xFF becomes 0xA5, for
            // example.
            damaged[pos] ^= 0x5A;
            const ImagePtr image = decode(damaged);
            if (image) {
                ASSERT_EQ(image->getPixels().size(), size_t(image->getWidth()) * image->getHeight() * 4);
            }
        }
    }
}

// Zero bytes count in every channel, not just in alpha. One opaque black pixel has three and is
// not transparent; adding an opaque pixel with red 0 makes four, and the answer turns to true.
TEST(ImageDecode, TransparentAfterTheFourthZeroByte)
{
    EXPECT_FALSE(decode(solidPng(1, 1, {0, 0, 0, 255}))->isTransparent());
    EXPECT_TRUE(decode(rgbaPng(2, 1, [](uint32_t x, uint32_t) {
                    return x == 0 ? Rgba{0, 0, 0, 255} : Rgba{0, 255, 255, 255};
                }))->isTransparent());
}

TEST(ImageMipmap, Levels)
{
    const ImagePtr single = imageOf(1, 1, {Red});
    // An image of 1x1 has no smaller level, so the call returns false; that is what ends the loop
    // over the chain below.
    EXPECT_FALSE(single->nextMipmap());

    const ImagePtr thin = imageOf(4, 1, {Red, Green, Blue, Red});
    ASSERT_TRUE(thin->nextMipmap());
    EXPECT_EQ(thin->getSize(), Size(2, 1));
    // With a height of 1 the colours are not averaged: both pixels of the new level come out as
    // opaque white, 8 bytes of 255.
    EXPECT_EQ(thin->getPixels(), std::vector<uint8_t>(8, 255));

    const ImagePtr invisible = imageOf(2, 2, {{9, 9, 9, 0}, {9, 9, 9, 0}, {9, 9, 9, 0}, {9, 9, 9, 0}});
    ASSERT_TRUE(invisible->nextMipmap());
    // The colour 9 of fully transparent pixels is dropped and does not reach the next level.
    EXPECT_EQ(pixelAt(*invisible, 0, 0), (Rgba{0, 0, 0, 0}));

    const ImagePtr mixed = imageOf(2, 2, {{100, 0, 0, 255}, {200, 0, 0, 255}, {0, 250, 0, 10}, {0, 250, 0, 10}});
    ASSERT_TRUE(mixed->nextMipmap());
    // The two pixels of alpha 10 are left out altogether. Red is (100 + 200) / 2 = 150 and green
    // stays 0, while alpha is still divided by four: (255 + 255) / 4 = 127.
    EXPECT_EQ(pixelAt(*mixed, 0, 0), (Rgba{150, 0, 0, 127}));

    const ImagePtr chain = std::make_shared<Image>(Size(8, 4));
    int levels = 0;
    while (chain->nextMipmap()) ++levels;
    // Each side halves until it reaches 1: 8x4, 4x2, 2x1, 1x1, which is three steps.
    EXPECT_EQ(levels, 3);
    EXPECT_EQ(chain->getSize(), Size(1, 1));
}

TEST(ImageBlit, CopiesVisiblePixelsAndClipsToTheDestination)
{
    // The top right pixel is fully transparent and must leave the destination as it was, which is
    // why the cases expect white there.
    const ImagePtr source = imageOf(2, 2, {Red, {1, 1, 1, 0}, Green, Blue});
    // Each case lists the destination pixels to look at. At (-1, -1) only the source's (1, 1),
    // blue, falls on the target, at (0, 0); at (3, 3) and (-2, 0) nothing does.
    const struct
    {
        Point dest;
        std::vector<std::pair<Point, Rgba>> expected;
    } cases[] = {
        {{1, 1}, {{{1, 1}, Red}, {{2, 1}, White}, {{1, 2}, Green}, {{2, 2}, Blue}}},
        {{-1, -1}, {{{0, 0}, Blue}, {{1, 0}, White}}},
        {{2, 2}, {{{2, 2}, Red}}},
        {{3, 3}, {}},
        {{-2, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "dest " << c.dest.x << "," << c.dest.y);
        const ImagePtr target = std::make_shared<Image>(Size(3, 3));
        for (size_t i = 0; i < target->getPixels().size(); ++i) target->getPixels()[i] = 255;
        target->blit(c.dest, source);
        // Counting every pixel that is no longer white also catches writes outside the listed
        // points. The first case lists four points but only three changes, as one of them stays
        // white.
        size_t changed = 0;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) changed += pixelAt(*target, x, y) != White;
        size_t expectedChanged = 0;
        for (const auto& [point, color] : c.expected) {
            EXPECT_EQ(pixelAt(*target, point.x, point.y), color) << "at " << point.x << "," << point.y;
            expectedChanged += color != White;
        }
        EXPECT_EQ(changed, expectedChanged);
    }
    const ImagePtr target = imageOf(1, 1, {Red});
    // A null source and an empty one are both ignored, so the red pixel survives.
    target->blit({0, 0}, nullptr);
    target->blit({0, 0}, std::make_shared<Image>(Size(0, 0)));
    EXPECT_EQ(pixelAt(*target, 0, 0), Red);
}

TEST(ImagePixels, OverwriteMaskAndFlip)
{
    const ImagePtr image = imageOf(1, 3, {Red, Green, Red});
    image->flipVertically();
    // Red, green, red reads the same upside down, so this shows that an odd number of rows keeps
    // its middle row in place.
    EXPECT_EQ(pixelAt(*image, 0, 0), Red);
    // Pixels equal to the mask colour turn white and all others become fully transparent, with
    // their colour cleared.
    image->overwriteMask(Color(255, 0, 0, 255));
    EXPECT_EQ(pixelAt(*image, 0, 0), White);
    EXPECT_EQ(pixelAt(*image, 0, 1), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(pixelAt(*image, 0, 2), White);

    // Two different rows, so that here the flip itself is visible.
    const ImagePtr rows = imageOf(1, 2, {Red, Blue});
    rows->flipVertically();
    EXPECT_EQ(pixelAt(*rows, 0, 0), Blue);
    EXPECT_EQ(pixelAt(*rows, 0, 1), Red);
}

TEST(ImageQrCode, BorderAndModules)
{
    const ImagePtr qr = Image::fromQRCode("abc", 2);
    ASSERT_TRUE(qr);
    // A text this short fits the smallest QR symbol, 21 modules a side; a border of 2 on both
    // sides makes 25, with one pixel per module.
    EXPECT_EQ(qr->getSize(), Size(25, 25));
    for (int i = 0; i < 25; ++i) {
        for (int b = 0; b < 2; ++b) {
            EXPECT_EQ(pixelAt(*qr, i, b), White);
            EXPECT_EQ(pixelAt(*qr, b, i), White);
            EXPECT_EQ(pixelAt(*qr, i, 24 - b), White);
            EXPECT_EQ(pixelAt(*qr, 24 - b, i), White);
        }
    }
    // Finder pattern: dark corner module, light ring inside it.
    EXPECT_EQ(pixelAt(*qr, 2, 2), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixelAt(*qr, 3, 3), White);
    EXPECT_EQ(pixelAt(*qr, 4, 4), (Rgba{0, 0, 0, 255}));

    WarningLog log;
    // 8000 characters are more than the largest QR symbol holds, so encoding fails and gives null
    // with one message.
    EXPECT_FALSE(Image::fromQRCode(std::string(8000, 'x'), 1));
    ASSERT_EQ(log.lines().size(), 1u);
    // rfind with position 0 tests for a prefix. The reason after the colon is left unchecked.
    EXPECT_EQ(log.lines()[0].rfind("Failed to encode qr-code: '" + std::string(8000, 'x') + "': ", 0), 0u);
}

TEST(ImageFiles, SaveThenLoadRoundTrips)
{
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("lumora-image-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    g_resources.init("test_image");
    // The same directory is both written and searched, so the file saved below can be loaded
    // again.
    ASSERT_TRUE(g_resources.setWriteDir(dir.string()));
    ASSERT_TRUE(g_resources.addSearchPath(dir.string()));

    // Contains a coloured pixel of alpha 0 and a nearly transparent one; both must come back byte
    // for byte, so saving may not clear or premultiply colours.
    const ImagePtr image = imageOf(3, 2, {Red, Green, Blue, White, {1, 2, 3, 0}, {9, 8, 7, 6}});
    image->savePNG("/shot.png");
    // Loaded without an extension, although the file was saved as "/shot.png".
    const ImagePtr loaded = Image::load("/shot");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getSize(), Size(3, 2));
    EXPECT_EQ(loaded->getPixels(), image->getPixels());

    WarningLog log;
    EXPECT_FALSE(Image::load("/missing"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("Unable to load image '/missing': ", 0), 0u);

    try {
        // Three bytes per pixel are refused by the PNG writer with an exception, whereas a failed
        // load only logs and returns null.
        Image(Size(2, 2), 3).savePNG("/rgb.png");
        ADD_FAILURE() << "no exception";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "failed to save PNG: invalid image");
    }

    // The resource manager lets go of the directory before it is deleted.
    g_resources.terminate();
    std::filesystem::remove_all(dir);
}
