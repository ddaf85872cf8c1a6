#pragma once

// Thing types loaded from written .dat and .spr files, drawn into the pools of a real GL
// context, with the program clock driven by the test.

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// Before the X11 headers, whose macros (Status) break the catalogue schema's headers.
#include "thingfixture.h"

#include "client/appearance/spritemanager.h"
#include "client/map/lightview.h"
#include "framework/core/clock.h"
#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/image.h"
#include "framework/graphics/texture.h"
#include "support/eglcontext.h"

// One context for the whole program: X servers refuse programs that open and close EGL
// displays suite after suite.
class ThingDrawTest : public ThingFilesTest
{
public:
    static void shutdown()
    {
        g_drawPool.terminate();
        if (g_graphics.isInitialized()) g_graphics.terminate();
        s_context.reset();
    }

protected:
    static constexpr int64_t Start = 50'000'000;

    static void SetUpTestSuite()
    {
        if (s_context) return;
        s_context = std::make_unique<EglContext>(64, 64);
        if (!s_context->isValid()) return;
        g_graphics.setViewportSize(Size(64, 64));
        g_graphics.init();
        g_drawPool.init(32);
    }

    void SetUp() override
    {
        ThingFilesTest::SetUp();
        ASSERT_TRUE(s_context->isValid()) << "no GL context: " << s_context->error();
        setNow(Start);
    }
    void TearDown() override
    {
        g_sprites.unload();
        ThingFilesTest::TearDown();
    }

    static void setNow(int64_t millis) { g_clock.set(millis * 1000); }

    // Solid 32 x 32 sprites (RGB), one per colour, ids from 1; a colour of alpha 0 is an empty sprite.
    void writeSprites(const std::vector<assets::Rgba>& colours)
    {
        std::vector<assets::Bytes> records;
        for (const auto& colour : colours) records.push_back(sprite(std::vector<assets::Rgba>(32 * 32, colour)));
        writeSpriteRecords(records);
    }
    void writeSpriteRecords(const std::vector<assets::Bytes>& records)
    {
        write("things.spr", assets::sprFile(1, records, false));
        ASSERT_TRUE(g_sprites.loadSpr("/things")) << m_log.all();
    }
    // A sprite of the given 32 x 32 pixels; pixels of alpha 0 are left transparent.
    static assets::Bytes sprite(const std::vector<assets::Rgba>& pixels)
    {
        std::vector<assets::SprRun> runs;
        uint16_t transparent = 0;
        std::vector<assets::Rgba> coloured;
        for (const auto& pixel : pixels) {
            if (pixel[3] == 0) {
                if (!coloured.empty()) {
                    runs.push_back(assets::run(transparent, coloured));
                    coloured.clear();
                    transparent = 0;
                }
                ++transparent;
            } else {
                coloured.push_back(pixel);
            }
        }
        if (!coloured.empty() || transparent) runs.push_back(assets::run(transparent, coloured));
        return assets::sprRecord(runs, false);
    }

    // Loads the things (items from id 100, others from 1) and answers the first of the category.
    ThingTypePtr load(ThingCategory category, const std::vector<assets::DatThing>& list)
    {
        useLayout(assets::DatLayout{});
        std::array<std::vector<assets::DatThing>, 4> things;
        things[category] = list;
        if (!loadDat(assets::datFile(1, things, assets::DatLayout{}))) return nullptr;
        return g_things.getThingType(category == ThingCategoryItem ? 100 : 1, category);
    }
    static assets::DatThing thing(const assets::DatGroup& group, assets::Bytes attributes = {})
    {
        assets::DatThing t;
        t.attributes = std::move(attributes);
        t.groups = {group};
        return t;
    }

    struct Drawn
    {
        Rect dest;
        Color color;
        float opacity{1.0f};
    };
    // What one fill of the pool (the light pool unless named) published: each geometry
    // command's bounding rectangle.
    static std::vector<Drawn> fill(const std::function<void()>& commands, DrawPoolType type = DrawPoolType::Light)
    {
        DrawPool* pool = g_drawPool.get(type);
        pool->repaint();
        g_drawPool.preDraw(type, commands);
        std::vector<Drawn> drawn;
        for (const DrawObject& object : pool->getPublishedObjects()) {
            if (!object.coords) continue;
            const VertexArray& vertices = object.coords->getVertexArray();
            for (int quad = 0; quad + 6 <= vertices.vertexCount(); quad += 6) {
                const float* v = vertices.vertices() + quad * 2;
                float x1 = v[0], y1 = v[1], x2 = v[0], y2 = v[1];
                for (int i = 1; i < 6; ++i) {
                    x1 = std::min(x1, v[i * 2]);
                    x2 = std::max(x2, v[i * 2]);
                    y1 = std::min(y1, v[i * 2 + 1]);
                    y2 = std::max(y2, v[i * 2 + 1]);
                }
                // Vertices lie on the outer edges of the rectangle's pixels.
                drawn.push_back({Rect(Point(int(x1), int(y1)), Point(int(x2) - 1, int(y2) - 1)), object.state.color,
                                 object.state.opacity});
            }
        }
        return drawn;
    }

    // RGBA of a pixel of the picture the texture was made from.
    static assets::Rgba texel(const TexturePtr& texture, int x, int y)
    {
        const ImagePtr& image = texture->getImage();
        const uint8_t* p = image->getPixelData() + (std::size_t(y) * image->getWidth() + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    static inline std::unique_ptr<EglContext> s_context;
};

class ThingDrawEnvironment : public testing::Environment
{
public:
    void TearDown() override { ThingDrawTest::shutdown(); }
};

inline testing::Environment* const thingDrawEnvironment = testing::AddGlobalTestEnvironment(new ThingDrawEnvironment);
