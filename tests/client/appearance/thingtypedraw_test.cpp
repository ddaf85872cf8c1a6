#include <gmock/gmock.h>

#include <GLES2/gl2.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "client/appearance/spriteappearances.h"
#include "client/thingdrawfixture.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/garbagecollector.h"
#include "framework/core/globals.h"
#include "framework/graphics/image.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/paintershaderprogram.h"
#include "framework/graphics/texture.h"

using assets::Rgba;

namespace {

const Rgba Clear{0, 0, 0, 0};
const Rgba MaskRed{255, 0, 0, 255};
const Rgba MaskGreen{0, 255, 0, 255};
const Rgba MaskBlue{0, 0, 255, 255};
const Rgba MaskYellow{255, 255, 0, 255};
const Rgba White{255, 255, 255, 255};

Rgba shade(int i)
{
    return {uint8_t(20 + i * 10), uint8_t(200 - i * 7), 90, 255};
}

std::vector<Rgba> shades(int count)
{
    std::vector<Rgba> colours;
    for (int i = 0; i < count; ++i) colours.push_back(shade(i));
    return colours;
}

assets::DatGroup group(uint8_t width, uint8_t height, uint8_t layers, uint8_t px, uint8_t py, uint8_t pz,
                       std::vector<uint32_t> sprites)
{
    assets::DatGroup g;
    g.width = width;
    g.height = height;
    g.realSize = 32 * std::max(width, height);
    g.layers = layers;
    g.patternX = px;
    g.patternY = py;
    g.patternZ = pz;
    g.sprites = std::move(sprites);
    return g;
}

std::vector<uint32_t> ids(uint32_t first, uint32_t count)
{
    std::vector<uint32_t> result;
    for (uint32_t i = 0; i < count; ++i) result.push_back(first + i);
    return result;
}

// Light of intensity 6 and colour 40; from client version 1000 on the light is attribute 22.
assets::Bytes lightAttribute()
{
    return assets::attrU16s(22, {6, 40});
}

class ThingTypeDrawTest : public ThingDrawTest
{
protected:
    void TearDown() override
    {
        g_spriteAppearances.unload();
        ThingDrawTest::TearDown();
    }

    // Loads the things, then serves their sprites from two sheets: ids 1 to 36 are 64 x 64
    // pictures (layout 3), ids 100 to 243 32 x 32 ones (layout 0), every pixel opaque.
    ThingTypePtr loadSheetThings(const std::vector<assets::DatThing>& things)
    {
        g_game.setProtocolVersion(0);
        const ThingTypePtr type = load(ThingCategoryItem, things);
        if (!m_smallSheet) {
            const std::vector<Rgba> pixels(assets::SheetPixels, shade(2));
            write("sheets/big.bmp.lzma", assets::sheetFile(assets::bmp(pixels)));
            write("sheets/small.bmp.lzma", assets::sheetFile(assets::bmp(pixels)));
            g_spriteAppearances.setPath("/sheets/");
            g_spriteAppearances.addSpriteSheet(std::make_shared<SpriteSheet>(1, 36, 3, "big.bmp.lzma"));
            m_smallSheet = std::make_shared<SpriteSheet>(100, 243, 0, "small.bmp.lzma");
            g_spriteAppearances.addSpriteSheet(m_smallSheet);
        }
        g_game.setProtocolVersion(1281);
        return type;
    }

    SpriteSheetPtr m_smallSheet;
};

TEST_F(ThingTypeDrawTest, PatternsPackIntoTheSmallestPowerOfTwoTexture)
{
    writeSprites(shades(8));
    const ThingTypePtr item = load(ThingCategoryItem, {thing(group(1, 1, 1, 4, 2, 1, ids(1, 8)))});
    ASSERT_TRUE(item) << m_log.all();

    const ThingTexturePhasePtr phase = item->getTexturePhase(0);
    ASSERT_TRUE(phase && phase->texture) << m_log.all();
    EXPECT_EQ(phase->texture->getSize(), Size(64, 128));
    ASSERT_EQ(phase->frames.size(), 8u);
    EXPECT_EQ(phase->frames[3].cellRect, Rect(32, 32, 32, 32));
    EXPECT_EQ(phase->frames[3].pixelBounds, Rect(32, 32, 32, 32));
    for (int cell = 0; cell < 8; ++cell) {
        const Rect& rect = phase->frames[cell].cellRect;
        EXPECT_EQ(texel(phase->texture, rect.left() + 5, rect.top() + 7), shade(cell)) << "cell " << cell;
    }
    EXPECT_EQ(item->getOpaque(), 1) << "no sprite had transparent pixels";
    EXPECT_EQ(item->getExactSize(0, 3, 0, 0, 0), 32);
    EXPECT_EQ(item->getExactSize(0, 3, 0, 0, 7), 32) << "an out-of-range phase wraps";

    // Sizes by tiles and cells: the area first, then the squarer shape, then the first found.
    const struct
    {
        uint8_t width, height, px, py;
        Size texture;
    } sizes[] = {{1, 1, 1, 1, {32, 32}},
                 {1, 1, 2, 1, {32, 64}},
                 {2, 1, 4, 1, {64, 128}},
                 {2, 2, 1, 1, {64, 64}},
                 {1, 1, 4, 4, {128, 128}}};
    for (const auto& row : sizes) {
        const int cells = row.px * row.py;
        writeSprites(shades(row.width * row.height * cells));
        const ThingTypePtr type =
            load(ThingCategoryItem,
                 {thing(group(row.width, row.height, 1, row.px, row.py, 1, ids(1, row.width * row.height * cells)))});
        ASSERT_TRUE(type);
        const TexturePtr texture = type->getTexture(0);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->getSize(), row.texture) << int(row.width) << "x" << int(row.height) << ", " << cells;
    }
}

TEST_F(ThingTypeDrawTest, TileZeroIsTheBottomRightTileOfItsCell)
{
    writeSprites(shades(4));
    const ThingTypePtr item = load(ThingCategoryItem, {thing(group(2, 2, 1, 1, 1, 1, ids(1, 4)))});
    ASSERT_TRUE(item);
    const TexturePtr texture = item->getTexture(0);
    ASSERT_TRUE(texture) << m_log.all();
    // Sprites by tile (x, y): (0, 0), (1, 0), (0, 1), (1, 1).
    EXPECT_EQ(texel(texture, 40, 40), shade(0));
    EXPECT_EQ(texel(texture, 8, 40), shade(1));
    EXPECT_EQ(texel(texture, 40, 8), shade(2));
    EXPECT_EQ(texel(texture, 8, 8), shade(3));
}

TEST_F(ThingTypeDrawTest, CreatureLayersBecomeColourMasks)
{
    // Layer 1's sprite: rows 0-7 red, 8-15 green, 16-23 blue, 24-29 yellow, 30-31 another colour.
    std::vector<Rgba> masks;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const Rgba colours[] = {MaskRed, MaskGreen, MaskBlue, MaskYellow};
            masks.push_back(y >= 30 ? shade(3) : colours[y / 8]);
        }
    std::vector<assets::Bytes> records;
    for (int x = 0; x < 4; ++x) {
        records.push_back(sprite(std::vector<Rgba>(32 * 32, shade(x))));
        records.push_back(sprite(masks));
    }
    writeSpriteRecords(records);
    // Per pattern: layer 0, then layer 1.
    const ThingTypePtr creature = load(ThingCategoryCreature, {thing(group(1, 1, 2, 4, 1, 1, ids(1, 8)))});
    ASSERT_TRUE(creature);

    const ThingTexturePhasePtr phase = creature->getTexturePhase(0);
    ASSERT_TRUE(phase && phase->texture) << m_log.all();
    ASSERT_EQ(phase->frames.size(), 20u);
    for (int x = 0; x < 4; ++x) {
        const Rect& base = phase->frames[creature->getCellIndex(0, x, 0, 0)].cellRect;
        EXPECT_EQ(texel(phase->texture, base.left(), base.top() + 20), shade(x)) << "base of pattern " << x;
        for (int layer = 1; layer <= 4; ++layer) {
            const int cell = creature->getCellIndex(layer, x, 0, 0);
            ASSERT_GE(cell, 4);
            const Rect& rect = phase->frames[cell].cellRect;
            for (int y = 0; y < 32; y += 3) {
                const bool masked = y < 30 && y / 8 == layer - 1;
                EXPECT_EQ(texel(phase->texture, rect.left() + 9, rect.top() + y), masked ? White : Clear)
                    << "pattern " << x << ", layer " << layer << ", row " << y;
            }
            const int top = (layer - 1) * 8;
            EXPECT_EQ(phase->frames[cell].pixelBounds, Rect(rect.left(), rect.top() + top, 32, layer == 4 ? 6 : 8));
        }
    }
}

TEST_F(ThingTypeDrawTest, SheetPicturesAlignWithTheCellsBottomRight)
{
    const struct
    {
        uint32_t sprite;
        Rect bounds;
    } cases[] = {{1, Rect(0, 0, 64, 64)}, {100, Rect(32, 32, 32, 32)}};
    // The thing-type file lists a sprite per tile; with sheets only the first of a pattern counts.
    for (const auto& c : cases) {
        const ThingTypePtr type = loadSheetThings({thing(group(2, 2, 1, 1, 1, 1, {c.sprite, 0, 0, 0}))});
        ASSERT_TRUE(type);
        const ThingTexturePhasePtr phase = type->getTexturePhase(0);
        ASSERT_TRUE(phase && phase->texture) << m_log.all();
        EXPECT_EQ(phase->frames[0].pixelBounds, c.bounds) << "sprite " << c.sprite;
    }

    // A sheet busy on another thread abandons the build; the next request builds.
    const ThingTypePtr type = loadSheetThings({thing(group(1, 1, 1, 1, 1, 1, {101}))});
    m_smallSheet->loadingState.store(SpriteSheet::Loading);
    m_log.restart();
    EXPECT_FALSE(type->getTexture(0));
    EXPECT_TRUE(m_log.errors().empty()) << "a busy sprite is no missing one: " << m_log.all();
    m_smallSheet->loadingState.store(SpriteSheet::NotLoaded);
    EXPECT_TRUE(type->getTexture(0));

    // A sprite no sheet holds is logged and builds nothing.
    const ThingTypePtr missing = loadSheetThings({thing(group(1, 1, 1, 2, 1, 1, {101, 5000}))});
    m_log.restart();
    EXPECT_FALSE(missing->getTexture(0));
    EXPECT_EQ(m_log.errors(), std::vector<std::string>{"Failed to fetch sprite id 5000 for thing  (100, item), layer "
                                                       "0, pattern 1x0x0, frame 0"});
}

TEST_F(ThingTypeDrawTest, DrawPlacesTheVisibleBoundsAndAddsLight)
{
    // Sprite 1 has its visible pixels in columns 8-15 of rows 4-11; sprite 2 is empty.
    std::vector<Rgba> partial(32 * 32, Clear);
    for (int y = 4; y < 12; ++y)
        for (int x = 8; x < 16; ++x) partial[std::size_t(y) * 32 + x] = shade(1);
    writeSpriteRecords(
        {sprite(partial), sprite(std::vector<Rgba>(32 * 32, Clear)), sprite(std::vector<Rgba>(32 * 32, shade(4)))});
    const ThingTypePtr item = load(ThingCategoryItem, {thing(group(1, 1, 1, 2, 1, 1, {1, 2}), lightAttribute())});
    ASSERT_TRUE(item);

    LightView light;

    light.setInUse(true);
    auto drawn = fill([&] { item->draw(Point(100, 200), 0, 0, 0, 0, 0, Color::white, true, &light); });
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].dest, Rect(108, 204, 8, 8));
    ASSERT_EQ(light.getSources().size(), 1u);
    EXPECT_EQ(light.getSources()[0].pos, Point(111, 207));
    EXPECT_EQ(light.getSources()[0].intensity, 6);
    EXPECT_EQ(item->getOpaque(), 0);

    // A transparent cell draws no rectangle but still lights; drawThings false only lights.
    light.clear();
    drawn = fill([&] {
        item->draw(Point(0, 0), 0, 1, 0, 0, 0, Color::white, true, &light);
        item->draw(Point(300, 300), 0, 0, 0, 0, 0, Color::white, false, &light);
    });
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(light.getSources().size(), 2u);

    // The pool's scale factor scales offsets and sizes; a 2 x 2 type grows up and left of dest.
    const ThingTypePtr big = load(ThingCategoryItem, {thing(group(2, 2, 1, 1, 1, 1, {3, 3, 3, 3}))});
    drawn = fill([&] {
        big->draw(Point(100, 100), 0, 0, 0, 0, 0, Color::white);
        g_drawPool.getCurrentPool()->setScaleFactor(2.0f);
        item->draw(Point(100, 200), 0, 0, 0, 0, 0, Color::white);
        g_drawPool.getCurrentPool()->setScaleFactor(1.0f);
    });
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].dest, Rect(68, 68, 64, 64));
    EXPECT_EQ(drawn[1].dest, Rect(116, 208, 16, 16));
}

TEST_F(ThingTypeDrawTest, AWalkingOutfitShowsEveryPhaseOfBothGroups)
{
    // Phase 0 is the idle group's standing picture, phases 1 to 8 the moving group's steps;
    // each phase has a sprite of its own colour.
    writeSprites(shades(9));
    assets::DatGroup moving = group(1, 1, 1, 1, 1, 1, ids(2, 8));
    moving.type = 1;
    moving.phases = 8;
    assets::DatThing outfit;
    outfit.groups = {group(1, 1, 1, 1, 1, 1, {1}), moving};
    const ThingTypePtr type = loadOne(outfit, ThingCategoryCreature, assets::DatLayout{1100, false, true, true});
    ASSERT_TRUE(type) << m_log.all();
    ASSERT_EQ(type->getAnimationPhases(), 8) << "the moving group's animator counts its own phases";

    for (int phase = 0; phase <= 8; ++phase) {
        // Every pool empty but the light pool, which the screen shows as drawn.
        for (int pool = 0; pool < static_cast<int>(DrawPoolManager::PoolCount); ++pool)
            fill([] {}, static_cast<DrawPoolType>(pool));
        fill([&] { type->draw(Point(32, 32), 0, 0, 0, 0, phase, Color::white); });
        g_painter->setAlphaWriting(true);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_painter->setAlphaWriting(false);
        g_drawPool.draw();
        uint8_t pixel[4] = {};
        glReadPixels(40, 64 - 1 - 40, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        EXPECT_EQ((Rgba{pixel[0], pixel[1], pixel[2], 255}), shade(phase)) << "phase " << phase;
    }
}

TEST_F(ThingTypeDrawTest, FrameBufferShadersDrawTheCellCentredInASquare)
{
    std::vector<Rgba> partial(32 * 32, Clear);
    for (int y = 4; y < 12; ++y)
        for (int x = 8; x < 16; ++x) partial[std::size_t(y) * 32 + x] = shade(1);
    writeSpriteRecords({sprite(partial)});
    const ThingTypePtr item = load(ThingCategoryItem, {thing(group(1, 1, 1, 1, 1, 1, {1}))});
    ASSERT_TRUE(item);
    const auto shader = std::make_shared<PainterShaderProgram>();
    shader->setNeedsFrameBuffer(true);

    bool shaderCleared = false;
    const auto drawn = fill([&] {
        g_drawPool.setShaderProgram(shader);
        item->draw(Point(100, 200), 0, 0, 0, 0, 0, Color::white);
        shaderCleared = g_drawPool.getCurrentPool()->getCurrentState().shaderProgram == nullptr;
    });
    // The 8 x 8 cell goes into a frame buffer of 2 x 32 pixels square, 28 pixels from each side;
    // the frame buffer's own draw is a stored action.
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].dest, Rect(28, 28, 8, 8));
    EXPECT_TRUE(shaderCleared);
}

TEST_F(ThingTypeDrawTest, CollectorReleasesIdlePhasesThroughTheManager)
{
    writeSprites(shades(1));
    const ThingTypePtr item = load(ThingCategoryItem, {thing(group(1, 1, 1, 1, 1, 1, {1}))});
    ASSERT_TRUE(item && item->getTexture(0));
    GarbageCollector::reset(Start);
    GarbageCollector::poll(Start + 60'000);
    EXPECT_TRUE(item->hasTextures()) << "used 60,000 ms ago";
    GarbageCollector::poll(Start + 60'001);
    EXPECT_TRUE(item->hasTextures()) << "the next round is not due";
    GarbageCollector::reset(Start);
    GarbageCollector::poll(Start + 60'001);
    EXPECT_FALSE(item->hasTextures());
    EXPECT_TRUE(item->getTexture(0)) << "built again on use";
}

TEST_F(ThingTypeDrawTest, OpacityBelowOneDrawsTranslucent)
{
    writeSprites(shades(1));
    const ThingTypePtr item = load(ThingCategoryItem, {thing(group(1, 1, 1, 1, 1, 1, {1}))});
    ASSERT_TRUE(item);
    testing_fs::writeText(m_dir / "things.klml", "items\n  100\n    opacity: 0.5\n");
    ASSERT_TRUE(g_things.loadKlml("/things")) << m_log.all();

    const auto drawn = fill([&] { item->draw(Point(0, 0), 0, 0, 0, 0, 0, Color(10, 20, 30)); });
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].color, Color(10, 20, 30, 127));
    EXPECT_EQ(item->getOpaque(), 0) << "translucent although every sprite pixel is opaque";
}

TEST_F(ThingTypeDrawTest, TypesThatFitNoTextureBuildNothing)
{
    writeSprites(shades(1));
    // 32 x 32 tiles of 1 x 1 fit 1024 cells; 1025 patterns do not.
    const ThingTypePtr wide =
        load(ThingCategoryItem, {thing(group(1, 1, 1, 205, 5, 1, std::vector<uint32_t>(1025, 1)))});
    ASSERT_TRUE(wide);
    m_log.restart();
    EXPECT_FALSE(wide->getTexture(0));
    EXPECT_FALSE(wide->getTexture(0));
    EXPECT_EQ(m_log.errors(),
              std::vector<std::string>{"Thing  (100, item) of 1x1 tiles with 1025 cells fits no texture"});
    EXPECT_EQ(wide->getExactSize(0, 0, 0, 0, 0), 0);
    const auto drawn = fill([&] { wide->draw(Point(0, 0), 0, 0, 0, 0, 0, Color::white); });
    EXPECT_TRUE(drawn.empty());
}

TEST_F(ThingTypeDrawTest, BackgroundBuildRunsOneTaskAndReleasedPhasesBuildAgain)
{
    // Sprite 5000 is in no sheet, so each build logs once: the log counts the builds. The
    // sheet of sprite 101 is decoded first, so that no build finds it busy and gives up silently.
    const ThingTypePtr item = loadSheetThings({thing(group(1, 1, 1, 2, 1, 1, {101, 5000}))});
    ASSERT_TRUE(item);
    bool busy = false;
    ASSERT_TRUE(g_sprites.getSpriteImage(101, busy));
    g_app.setLoadingAsyncTexture(true);

    // Every worker waits, so the build stays queued while the type is asked again.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (std::size_t i = 0; i < EventDispatcher::workerPoolSize(); ++i)
        postToThreadPool([released] { released.wait(); });
    m_log.restart();
    EXPECT_FALSE(item->getTexture(0));
    EXPECT_FALSE(item->getTexture(0));
    release.set_value();
    // The log is read once the build has ended. Tasks queued after the builds run once those
    // were taken, so a second build would have started by then, and would log too.
    const auto waitForTheBuild = [&] {
        for (int spin = 0; spin < 5000 && item->isLoadingTexture(); ++spin)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    waitForTheBuild();
    std::vector<std::future<void>> markers;
    for (std::size_t i = 0; i < 2 * EventDispatcher::workerPoolSize(); ++i)
        markers.push_back(submitToThreadPool([] {}));
    for (auto& marker : markers) marker.wait();
    waitForTheBuild();
    g_app.setLoadingAsyncTexture(false);
    EXPECT_EQ(m_log.errors().size(), 1u) << m_log.all();

    // The UI pool of a sheet-based client builds at once, background loading or not.
    const ThingTypePtr widgetThing = loadSheetThings({thing(group(1, 1, 1, 1, 1, 1, {102}))});
    g_app.setLoadingAsyncTexture(true);
    TexturePtr atOnce;
    g_drawPool.preDraw(DrawPoolType::ForegroundUI, [&] { atOnce = widgetThing->getTexture(0); });
    g_app.setLoadingAsyncTexture(false);
    EXPECT_TRUE(atOnce);

    // With every sprite present the phase builds; the collector's release empties it.
    const ThingTypePtr present = loadSheetThings({thing(group(1, 1, 1, 2, 1, 1, {101, 102}))});
    ASSERT_TRUE(present->getTexture(0));
    EXPECT_TRUE(present->hasTextures());
    present->releaseTextures();
    EXPECT_FALSE(present->hasTextures());
    EXPECT_TRUE(present->getTexture(0));
}

TEST_F(ThingTypeDrawTest, ReadersSeeAWholePhaseOrNoneWhileItIsReleasedAndRebuilt)
{
    g_app.setLoadingAsyncTexture(true);
    writeSprites(shades(1));
    const ThingTypePtr item = load(ThingCategoryItem, {thing(group(1, 1, 1, 1, 1, 1, {1}))});
    ASSERT_TRUE(item);

    // Readers ask for the cell's size while the phase is built in the background and released
    // again: each answer is that of the whole phase (32) or of none (0).
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<int> built{0};
    bool stalled = false;
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const int size = item->getExactSize(0, 0, 0, 0, 0);
                if (size == 32)
                    built.fetch_add(1);
                else if (size != 0)
                    wrong.fetch_add(1);
            }
        });
    for (int round = 0; round < 200; ++round) {
        for (int spin = 0; spin < 10'000'000 && !item->hasTextures(); ++spin) std::this_thread::yield();
        if (!item->hasTextures()) {
            stalled = true;
            break;
        }
        // A reader sees the built phase before it goes again: on a busy machine the readers may
        // otherwise never run while it stands.
        const int seen = built.load();
        for (int spin = 0; spin < 10'000'000 && built.load() == seen; ++spin) std::this_thread::yield();
        if (built.load() == seen) break;
        item->releaseTextures();
    }
    stop.store(true);
    for (std::thread& reader : readers) reader.join();
    g_app.setLoadingAsyncTexture(false);
    EXPECT_FALSE(stalled) << "a released phase was not built again";
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(built.load(), 0);
}

TEST(LightViewTest, SourcesAtOnePointAndColourMerge)
{
    LightView view;
    view.setInUse(true);
    view.addLightSource(Point(1, 1), Light{3, 10});
    view.addLightSource(Point(1, 1), Light{5, 10});
    view.addLightSource(Point(1, 1), Light{2, 10});
    view.addLightSource(Point(1, 1), Light{0, 20});
    view.addLightSource(Point(1, 1), Light{4, 20});
    view.addLightSource(Point(2, 1), Light{4, 20});
    ASSERT_EQ(view.getSources().size(), 3u);
    EXPECT_EQ(view.getSources()[0].intensity, 5);
    EXPECT_EQ(view.getSources()[1].color, 20);
    EXPECT_EQ(view.getSources()[2].pos, Point(2, 1));
}

} // namespace
