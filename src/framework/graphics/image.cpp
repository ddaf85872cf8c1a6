/*
 * Turns PNG, JPEG and GIF bytes into pixel images, writes images back as PNG, draws QR codes and
 * edits pixels in place. Decoding tries PNG, then JPEG, then GIF: a decoder that cannot use the
 * bytes returns null and the next one gets them, so callers must expect null at the end. An
 * animation becomes one image with its opening frame as its own pixels, plus a list of full-size
 * frame images with their delays.
 */
#include "framework/graphics/image.h"

#include <climits>
#include <cstring>
#include <optional>
#include <sstream>

#include <qrcodegen.hpp>

#include "framework/core/color.h"
#include "framework/core/logger.h"
#include "framework/core/resources/filestream.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/pngcodec.h"

// stb_image is compiled here only, with internal linkage, for the JPEG and GIF paths.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#elif defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#pragma clang diagnostic ignored "-Wunused-parameter"
#endif
#include <stb_image.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#elif defined(__clang__)
#pragma clang diagnostic pop
#endif

namespace {

// Largest JPEG or GIF frame, and the pixel budget of a whole GIF animation.
constexpr int64_t MaxDecodedPixels = 0x1000000;
constexpr uint32_t MaxGifFrames = 1024;

// Widening each factor before multiplying keeps large sizes from overflowing int: 30000x30000 at 4
// bytes is 3600000000, past the 2147483647 an int holds. A zero or negative side gives 0, so the
// buffer is empty rather than enormous.
std::size_t byteCount(const Size& size, int bpp)
{
    if (size.width() <= 0 || size.height() <= 0 || bpp <= 0) return 0;
    return std::size_t(size.width()) * std::size_t(size.height()) * std::size_t(bpp);
}

ImagePtr decodePngImage(const uint8_t* data, std::size_t size)
{
    // Each shown frame of an animation becomes an image of its own.
    ImagePtr still;
    std::vector<uint8_t> frames;
    PngImageData png;
    if (Image::readPng(data, size, png, still, frames) != 0) return nullptr;
    if (still) return still;

    const Size frameSize(static_cast<int>(png.width), static_cast<int>(png.height));
    const std::size_t frameBytes = byteCount(frameSize, 4);
    const uint32_t first = png.firstFrame;
    // Stored frames before firstFrame are not shown, and numFrames caps the rest: frameCount 5,
    // firstFrame 1 and numFrames 4 show stored frames 1 to 4. The comparison keeps the unsigned
    // subtraction from wrapping.
    const uint32_t shown = std::min(png.frameCount > first ? png.frameCount - first : 0, png.numFrames);
    const auto frameAt = [&](uint32_t index) { return frames.data() + std::size_t(index) * frameBytes; };

    auto image = std::make_shared<Image>(frameSize, 4, frameAt(shown > 0 ? first : 0));
    // Delays count from the first shown frame, pixels from the first stored one, hence i for one
    // and first + i for the other. A single shown frame stays a plain image without a frame list.
    if (shown > 1 && !png.delays.empty()) {
        for (uint32_t i = 0; i < shown; ++i)
            image->addFrame(std::make_shared<Image>(frameSize, 4, frameAt(first + i)), png.delays[i]);
    }
    return image;
}

// Reads the header only, so an oversized picture is turned down before its pixels are allocated.
// The limit is 16777216 pixels, for instance 4096x4096.
bool fitsStbi(const uint8_t* data, std::size_t size, int& width, int& height)
{
    int components = 0;
    if (!stbi_info_from_memory(data, static_cast<int>(size), &width, &height, &components)) return false;
    return width > 0 && height > 0 && int64_t(width) * height <= MaxDecodedPixels;
}

ImagePtr decodeStill(const uint8_t* data, std::size_t size)
{
    int width = 0;
    int height = 0;
    int components = 0;
    // Asking for 4 channels makes stb expand whatever the file holds to RGBA; components merely
    // receives the file's own count. Image copies the buffer, so it is freed right after.
    stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &components, 4);
    if (!pixels) return nullptr;
    auto image = std::make_shared<Image>(Size(width, height), 4, pixels);
    stbi_image_free(pixels);
    return image;
}

ImagePtr decodeJpeg(const uint8_t* data, std::size_t size)
{
    // stb takes the length as an int, so anything above INT_MAX is refused before the cast. The
    // signature test keeps a GIF from being decoded here, since stb is built with both formats.
    if (!data || size < 3 || size > INT_MAX || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) return nullptr;
    int width = 0;
    int height = 0;
    if (!fitsStbi(data, size, width, height)) return nullptr;
    return decodeStill(data, size);
}

struct GifScan
{
    uint32_t frameCount{0};
    // Counts whole plays, with 0 for endless; a GIF without a loop extension plays once.
    uint16_t loopCount{1};
};

// Skips data sub-blocks up to their 0 terminator; false when the data ends first.
bool skipGifSubBlocks(const uint8_t* data, std::size_t size, std::size_t& pos)
{
    for (;;) {
        if (pos >= size) return false;
        const uint8_t length = data[pos++];
        if (length == 0) return true;
        // A block must leave at least one byte after it for the next length or the terminator:
        // with 5 bytes left, a length of 5 fails and 4 passes.
        if (length >= size - pos) return false;
        pos += length;
    }
}

// Counts frames and reads the loop extension without decoding anything.
std::optional<GifScan> scanGif(const uint8_t* data, std::size_t size)
{
    if (size < 13) return std::nullopt;
    GifScan scan;
    std::size_t pos = 13;
    // Bit 7 announces a global colour table and the low three bits give its size: 7 means 3 << 8,
    // 768 bytes for 256 colours. If the jump passes the end, the loop does not run and decodeGif
    // rejects the zero frame count.
    if (data[10] & 0x80) pos += 3u << ((data[10] & 7) + 1);
    while (pos < size) {
        const uint8_t introducer = data[pos++];
        if (introducer == 0x3B) break;
        if (introducer == 0x21) {
            if (pos >= size) return std::nullopt;
            const uint8_t label = data[pos++];
            // Each part is read only after the remaining length is checked: an 11-byte application
            // name, then a 3-byte sub-block holding 1 and the repeat count, low byte first. pos
            // does not move, so the skip below walks these sub-blocks like those of other
            // extensions.
            if (label == 0xFF && size - pos >= 12 && data[pos] == 11 &&
                (std::memcmp(data + pos + 1, "NETSCAPE2.0", 11) == 0 ||
                 std::memcmp(data + pos + 1, "ANIMEXTS1.0", 11) == 0) &&
                size - pos - 12 >= 4 && data[pos + 12] == 3 && data[pos + 13] == 1) {
                const uint32_t repeat = data[pos + 14] | data[pos + 15] << 8;
                // The file stores repeats after the first play, so 3 becomes 4 plays. 65535 is
                // held there, because wrapping to 0 would mean endless.
                scan.loopCount = repeat == 0 ? 0 : static_cast<uint16_t>(std::min<uint32_t>(repeat + 1, 65535));
            }
            if (!skipGifSubBlocks(data, size, pos)) return std::nullopt;
        } else if (introducer == 0x2C) {
            if (size - pos < 9) return std::nullopt;
            const uint8_t flags = data[pos + 8];
            pos += 9;
            if (flags & 0x80) pos += 3u << ((flags & 7) + 1);
            if (pos >= size) return std::nullopt;
            ++pos; // LZW minimum code size
            if (pos >= size) return std::nullopt;
            if (!skipGifSubBlocks(data, size, pos)) return std::nullopt;
            ++scan.frameCount;
        } else {
            // An unknown block type gives no length to skip by, so the scan fails as a whole.
            return std::nullopt;
        }
    }
    return scan;
}

ImagePtr decodeGifFrames(const uint8_t* data, std::size_t size, uint16_t loopCount)
{
    int* delays = nullptr;
    int width = 0;
    int height = 0;
    int frames = 0;
    int components = 0;
    // stb returns the frames back to back in one block, each composed to the full canvas, with the
    // delays in a second one. The images below hold copies, so both blocks are freed before
    // returning.
    stbi_uc* pixels =
        stbi_load_gif_from_memory(data, static_cast<int>(size), &delays, &width, &height, &frames, &components, 4);
    if (!pixels || frames <= 0 || width <= 0 || height <= 0) {
        stbi_image_free(pixels);
        stbi_image_free(delays);
        return nullptr;
    }
    const Size frameSize(width, height);
    const std::size_t frameBytes = byteCount(frameSize, 4);
    auto image = std::make_shared<Image>(frameSize, 4, pixels);
    if (frames > 1) {
        for (int i = 0; i < frames; ++i) {
            const int decoded = delays ? delays[i] : 0;
            // Delays of 10 ms or less, a missing one included, become 100 ms; 20 stays 20, and
            // larger values are held at 65535 to fit the field.
            const uint16_t delay = decoded <= 10 ? 100 : static_cast<uint16_t>(std::min(decoded, 65535));
            image->addFrame(std::make_shared<Image>(frameSize, 4, pixels + std::size_t(i) * frameBytes), delay);
        }
        image->setLoopCount(loopCount);
    }
    stbi_image_free(pixels);
    stbi_image_free(delays);
    return image;
}

ImagePtr decodeGif(const uint8_t* data, std::size_t size)
{
    if (!data || size < 6 || size > INT_MAX ||
        (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0))
        return nullptr;
    int width = 0;
    int height = 0;
    if (!fitsStbi(data, size, width, height)) return nullptr;
    const std::optional<GifScan> scan = scanGif(data, size);
    if (!scan || scan->frameCount == 0) return nullptr;

    // The frames share one pixel budget: at 512x512, 64 frames make exactly 16777216 pixels and
    // are decoded, while 65 leave only the first frame shown.
    if (scan->frameCount <= MaxGifFrames && int64_t(width) * height * scan->frameCount <= MaxDecodedPixels)
        return decodeGifFrames(data, size, scan->loopCount);

    g_logger.warning("GIF animation too large ({}x{}, {} frames); only the first frame is shown.", width, height,
                     scan->frameCount);
    return decodeStill(data, size);
}

// The see-through flag is a cheap guess shared with the sprite code: four zero bytes anywhere.
bool hasSeeThroughBytes(const std::vector<uint8_t>& pixels)
{
    // The zeros need not be adjacent or belong to one pixel: two opaque black pixels hold six and
    // set the flag, one holds three and does not.
    int zeros = 0;
    for (const uint8_t byte : pixels)
        if (byte == 0 && ++zeros == 4) return true;
    return false;
}

} // namespace

// Without pixels the buffer stays zeroed, which is transparent black at 4 bytes per pixel. Given
// pixels must hold width * height * bpp bytes, as that many are copied.
Image::Image(const Size& size, int bpp, const uint8_t* pixels)
    : m_pixels(byteCount(size, bpp)), m_size(size), m_bpp(bpp)
{
    if (pixels && !m_pixels.empty()) std::memcpy(m_pixels.data(), pixels, m_pixels.size());
}

ImagePtr Image::load(const std::string& file)
{
    try {
        std::stringstream stream;
        g_resources.readFileStream(g_resources.guessFilePath(file, "png"), stream);
        const std::string bytes = std::move(stream).str();
        return decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    } catch (const std::exception& e) {
        g_logger.error("Unable to load image '{}': {}", file, e.what());
        return nullptr;
    }
}

void Image::savePNG(const std::string& fileName)
{
    const FileStreamPtr file = g_resources.createFile(fileName);
    file->cache();
    std::stringstream encoded;
    // Pixels that are not RGBA for the size go to the encoder as none, which refuses them.
    const bool rgba = m_bpp == 4 && m_pixels.size() == byteCount(m_size, 4);
    savePngToStream(encoded, static_cast<uint32_t>(std::max(0, getWidth())),
                    static_cast<uint32_t>(std::max(0, getHeight())), rgba ? m_pixels.data() : nullptr);
    const std::string bytes = std::move(encoded).str();
    file->write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file->flush();
    file->close();
}

ImagePtr Image::decode(const uint8_t* data, std::size_t size)
{
    ImagePtr image = decodePngImage(data, size);
    if (!image) image = decodeJpegOrGif(data, size);
    // Only the image itself is scanned; the images in its frame list keep the flag at false.
    if (image) image->m_transparent = hasSeeThroughBytes(image->m_pixels);
    return image;
}

int Image::readPng(const uint8_t* data, std::size_t size, PngImageData& png, ImagePtr& still,
                   std::vector<uint8_t>& frames)
{
    // Hands the codec the memory to write into. Which output is filled tells the caller what was
    // read: a single frame sets still and leaves frames untouched, several do the reverse.
    const PngFrameStore store = [&](uint32_t width, uint32_t height, uint32_t frameCount) -> uint8_t* {
        const Size frameSize(static_cast<int>(width), static_cast<int>(height));
        if (frameCount == 1) {
            still = std::make_shared<Image>(frameSize);
            return still->getPixelData();
        }
        frames.resize(byteCount(frameSize, 4) * frameCount);
        return frames.data();
    };
    return ::readPng(data, size, png, store);
}

ImagePtr Image::decodeJpegOrGif(const uint8_t* data, std::size_t size)
{
    ImagePtr image = decodeJpeg(data, size);
    return image ? image : decodeGif(data, size);
}

ImagePtr Image::fromQRCode(const std::string& code, int border)
{
    try {
        const qrcodegen::QrCode qr = qrcodegen::QrCode::encodeText(code.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
        const int modules = qr.getSize();
        // The border is counted in modules and added on both sides, one pixel per module: 21
        // modules with a border of 2 give a 25x25 image.
        const int side = modules + 2 * border;
        auto image = std::make_shared<Image>(Size(side, side));
        uint8_t* pixel = image->getPixelData();
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x, pixel += 4) {
                const int mx = x - border;
                const int my = y - border;
                const bool dark = mx >= 0 && my >= 0 && mx < modules && my < modules && qr.getModule(mx, my);
                const uint8_t value = dark ? 0 : 255;
                pixel[0] = pixel[1] = pixel[2] = value;
                pixel[3] = 255;
            }
        }
        return image;
    } catch (const std::exception& e) {
        g_logger.error("Failed to encode qr-code: '{}': {}", code, e.what());
        return nullptr;
    }
}

void Image::addFrame(const ImagePtr& image, uint16_t delay)
{
    m_frames.push_back(ImageFrame{image, delay});
}

void Image::overwriteMask(const Color& maskedColor)
{
    if (m_bpp != 4) return;
    static constexpr uint8_t White[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    static constexpr uint8_t Transparent[4] = {0, 0, 0, 0};
    const uint32_t masked = maskedColor.rgba();
    for (std::size_t i = 0; i + 4 <= m_pixels.size(); i += 4) {
        uint8_t* pixel = m_pixels.data() + i;
        // Packed with red in the lowest byte, so opaque red is 0xFF0000FF. Alpha takes part in the
        // comparison: the same red at another alpha does not match.
        const uint32_t value =
            uint32_t(pixel[0]) | uint32_t(pixel[1]) << 8 | uint32_t(pixel[2]) << 16 | uint32_t(pixel[3]) << 24;
        std::memcpy(pixel, value == masked ? White : Transparent, 4);
    }
}

void Image::blit(const Point& dest, const ImagePtr& other)
{
    if (!other || other->m_pixels.empty() || m_pixels.empty() || m_bpp != 4 || other->m_bpp != 4) return;
    // Only the part of other that lands inside this image is copied.
    const int64_t destX = dest.x;
    const int64_t destY = dest.y;
    // A negative dest cuts off the start of other: dest.x -3 begins at its column 3. The far end
    // stops at whichever image ends first: 32 columns placed at 50 in a 64 wide image stop before
    // column 14.
    const int64_t fromX = std::max<int64_t>(0, -destX);
    const int64_t fromY = std::max<int64_t>(0, -destY);
    const int64_t toX = std::min<int64_t>(other->getWidth(), getWidth() - destX);
    const int64_t toY = std::min<int64_t>(other->getHeight(), getHeight() - destY);
    for (int64_t y = fromY; y < toY; ++y) {
        const uint8_t* src = other->m_pixels.data() + std::size_t(y * other->getWidth() + fromX) * 4;
        uint8_t* dst = m_pixels.data() + std::size_t((destY + y) * getWidth() + destX + fromX) * 4;
        // Pixels are copied whole or skipped, not blended: alpha 1 replaces the target as fully as
        // 255 does.
        for (int64_t x = fromX; x < toX; ++x, src += 4, dst += 4)
            if (src[3] != 0) std::memcpy(dst, src, 4);
    }
}

bool Image::nextMipmap()
{
    const int width = getWidth();
    const int height = getHeight();
    if ((width == 1 && height == 1) || m_pixels.empty() || m_bpp != 4) return false;

    // Sides are halved rounding down but stay at 1 or more, so 5x3 becomes 2x1 and then 1x1. An
    // odd last row or column enters no block.
    const Size next(width < 2 ? 1 : width / 2, height < 2 ? 1 : height / 2);
    std::vector<uint8_t> pixels(byteCount(next, 4), 255);
    // A level that is one pixel thin keeps the opaque white fill.
    if (width != 1 && height != 1) {
        uint8_t* out = pixels.data();
        for (int j = 0; j < next.height(); ++j) {
            for (int i = 0; i < next.width(); ++i, out += 4) {
                unsigned sum[4] = {0, 0, 0, 0};
                unsigned contributors = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        const uint8_t* in =
                            m_pixels.data() + (std::size_t(2 * j + dy) * width + std::size_t(2 * i + dx)) * 4;
                        // Nearly invisible pixels would darken the edges of sprites.
                        if (in[3] <= 15) continue;
                        for (int c = 0; c < 4; ++c) sum[c] += in[c];
                        ++contributors;
                    }
                }
                // Colour is averaged over the visible pixels, alpha over all four: two opaque red
                // pixels beside two clear ones give full red at alpha 127, from 510 / 4.
                for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(contributors ? sum[c] / contributors : 0);
                out[3] = static_cast<uint8_t>(sum[3] / 4);
            }
        }
    }
    m_pixels = std::move(pixels);
    m_size = next;
    return true;
}

void Image::flipVertically()
{
    const std::size_t rowBytes = std::size_t(std::max(0, getWidth())) * std::size_t(m_bpp);
    const int height = getHeight();
    // The pixel buffer can be resized through getPixels(), so one shorter than the size claims is
    // left alone; the swaps would run past its end.
    if (rowBytes == 0 || m_pixels.size() < rowBytes * std::size_t(std::max(0, height))) return;
    // Rows trade places from the outside in: with height 5, rows 0 and 4, then 1 and 3, while row
    // 2 stays.
    for (int i = 0; i < height / 2; ++i)
        std::swap_ranges(m_pixels.begin() + std::ptrdiff_t(i * rowBytes),
                         m_pixels.begin() + std::ptrdiff_t((i + 1) * rowBytes),
                         m_pixels.begin() + std::ptrdiff_t((height - 1 - i) * rowBytes));
}
