#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/stdext/point.h"
#include "framework/stdext/size.h"

class Color;
class Image;
using ImagePtr = std::shared_ptr<Image>;
struct PngImageData;

// One full-size, already composed animation frame and how long it stays, in milliseconds.
struct ImageFrame
{
    ImagePtr image;
    uint16_t delay{0};
};

// Pixel bytes, rows top to bottom without padding; 4 bytes per pixel are R, G, B, A.
class Image
{
public:
    explicit Image(const Size& size, int bpp = 4, const uint8_t* pixels = nullptr);

    static ImagePtr load(const std::string& file);
    static ImagePtr decode(const uint8_t* data, std::size_t size);
    // The decoders after the PNG one, for callers that read PNG themselves; no transparency scan.
    static ImagePtr decodeJpegOrGif(const uint8_t* data, std::size_t size);
    // A PNG or APNG read without a copy: a still picture into the pixels of a new image (`still`),
    // an animation's composed frames into `frames`, one after the other. 0 on success.
    static int readPng(const uint8_t* data, std::size_t size, PngImageData& png, ImagePtr& still,
                       std::vector<uint8_t>& frames);
    static ImagePtr fromQRCode(const std::string& code, int border);

    void savePNG(const std::string& fileName);

    void addFrame(const ImagePtr& image, uint16_t delay);
    void overwriteMask(const Color& maskedColor);
    void blit(const Point& dest, const ImagePtr& other);
    bool nextMipmap();
    void flipVertically();

    std::vector<uint8_t>& getPixels() { return m_pixels; }
    const std::vector<uint8_t>& getPixels() const { return m_pixels; }
    uint8_t* getPixelData() { return m_pixels.data(); }
    const uint8_t* getPixelData() const { return m_pixels.data(); }
    std::size_t getPixelCount() const { return m_pixels.size() / static_cast<std::size_t>(m_bpp); }
    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    int getBpp() const { return m_bpp; }
    bool isTransparent() const { return m_transparent; }
    void setTransparent(bool transparent) { m_transparent = transparent; }
    const std::vector<ImageFrame>& getFrames() const { return m_frames; }
    bool isAnimated() const { return !m_frames.empty(); }
    uint16_t getLoopCount() const { return m_loopCount; }
    void setLoopCount(uint16_t loopCount) { m_loopCount = loopCount; }

private:
    std::vector<uint8_t> m_pixels;
    Size m_size;
    int m_bpp;
    bool m_transparent{false};
    std::vector<ImageFrame> m_frames;
    uint16_t m_loopCount{0};
};
