/*
 * Measures what the painter and texture classes cost on a real GL context. One group draws many
 * small quads through the painter; the other compares an upload through Texture with a bare
 * glTexImage2D of the same picture. The benchmarks share one lazily made context and must check
 * that it is valid before any GL work. Geometry and pictures are prepared ahead of the timed
 * loops, which end each round with glFinish so that the GPU's work is counted too.
 */
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <map>
#include <memory>
#include <vector>

#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/image.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/texture.h"

#include "../../tests/support/eglcontext.h"

namespace {

constexpr int SurfaceSize = 512;

// One context for every run; null (and the reason kept) when no EGL display opens.
EglContext* benchContext()
{
    // Built on the first call and kept until exit. An invalid context is still returned as an
    // object, so callers test isValid() and can read error(); graphics and painter are set up only
    // for a valid one.
    static std::unique_ptr<EglContext> context = [] {
        auto made = std::make_unique<EglContext>(SurfaceSize, SurfaceSize);
        if (made->isValid()) {
            g_graphics.setViewportSize(Size(SurfaceSize, SurfaceSize));
            g_graphics.init();
            g_painter->setResolution(Size(SurfaceSize, SurfaceSize));
        }
        return made;
    }();
    return context.get();
}

// N textured 16x16 quads per frame from one 32x32 texture, each its own draw
// call as a frame without merged draws would issue them; glFinish closes the frame.
void BM_PainterTexturedQuads(benchmark::State& state)
{
    EglContext* context = benchContext();
    if (!context->isValid()) {
        state.SkipWithError(("painter benchmark skipped, no display: " + context->error()).c_str());
        return;
    }

    const std::vector<uint32_t> pixels(32 * 32, 0xff4080c0);
    auto texture = std::make_shared<Texture>(
        std::make_shared<Image>(Size(32, 32), 4, reinterpret_cast<const uint8_t*>(pixels.data())));
    texture->create();

    const auto quads = static_cast<int>(state.range(0));
    // Filled before timing starts, so the loop measures drawing and not the building of
    // coordinates.
    std::vector<CoordsBuffer> coords(static_cast<std::size_t>(quads));
    for (int i = 0; i < quads; ++i) {
        // The modulus keeps each quad on the surface: x is at most 495, so its right edge is at
        // most 510. For i = 30, x is 510 % 496 = 14 and y is 930 % 496 = 434.
        const int x = (i * 17) % (SurfaceSize - 16);
        const int y = (i * 31) % (SurfaceSize - 16);
        coords[static_cast<std::size_t>(i)].addRect(Rect(Point(x, y), Point(x + 15, y + 15)),
                                                    Rect(Point(0, 0), Point(31, 31)));
    }

    g_painter->resetState();
    g_painter->setTexture(texture);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        for (int i = 0; i < quads; ++i) {
            // Alpha runs from 128 to 255 and starts over every 128 quads, so two neighbouring
            // draws never share a colour.
            g_painter->setColor(Color(255, 255, 255, 128 + (i & 127)));
            g_painter->drawCoords(coords[static_cast<std::size_t>(i)]);
        }
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * quads);

    g_painter->setTexture(nullptr);
}
BENCHMARK(BM_PainterTexturedQuads)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// An RGBA picture of the argument's side, uploaded again into one texture each
// round: through the texture (size check, bind, filters) against a plain
// glTexImage2D of the same bytes (BM_TextureUploadRaw); glFinish ends each upload.
const ImagePtr& uploadImage(int side)
{
    // References into a std::map survive later insertions, so a picture handed out for one side
    // stays valid when another side is added.
    static std::map<int, ImagePtr> images;
    ImagePtr& image = images[side];
    if (!image) {
        std::vector<uint32_t> pixels(std::size_t(side) * side);
        // Varied colour under a fixed opaque alpha: pixel 0 is 0xff000000, pixel 1 is 0xff9e3779.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xff000000u | uint32_t(i * 2654435761u >> 8);
        image = std::make_shared<Image>(Size(side, side), 4, reinterpret_cast<const uint8_t*>(pixels.data()));
    }
    return image;
}

void BM_TextureUpload(benchmark::State& state)
{
    EglContext* context = benchContext();
    if (!context->isValid()) {
        state.SkipWithError(("texture benchmark skipped, no display: " + context->error()).c_str());
        return;
    }
    const auto side = static_cast<int>(state.range(0));
    const ImagePtr& image = uploadImage(side);
    auto texture = std::make_shared<Texture>(image);
    texture->create();
    for (auto _ : state) {
        texture->uploadImage(image, false);
        glFinish();
    }
    state.SetBytesProcessed(state.iterations() * side * side * 4);
}
BENCHMARK(BM_TextureUpload)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_TextureUploadRaw(benchmark::State& state)
{
    EglContext* context = benchContext();
    if (!context->isValid()) {
        state.SkipWithError(("texture benchmark skipped, no display: " + context->error()).c_str());
        return;
    }
    const auto side = static_cast<int>(state.range(0));
    const ImagePtr& image = uploadImage(side);
    GLuint id = 0;
    glGenTextures(1, &id);
    for (auto _ : state) {
        glBindTexture(GL_TEXTURE_2D, id);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, image->getPixelData());
        glFinish();
    }
    glDeleteTextures(1, &id);
    // The raw calls changed the bound texture without going through Texture, and deleting a bound
    // name resets the binding to 0, so this has to follow both.
    Texture::forgetBinding();
    state.SetBytesProcessed(state.iterations() * side * side * 4);
}
BENCHMARK(BM_TextureUploadRaw)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

} // namespace
