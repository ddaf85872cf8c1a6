/*
 * Exercises the texture atlas on a live GL context, checking where textures land, how regions are
 * reused, what a copy writes and how page storage grows. A texture enters through addTexture,
 * which reserves a region and leaves the copy waiting; flush then copies the waiting textures into
 * their pages and marks the regions ready. Layer 0 takes nearest textures and layer 1 smooth ones,
 * which get a two pixel border. Expected pixels come from the seeded patterns of the fixture, so a
 * test has to flush before it compares a newly placed texture with its page.
 */
#include "framework/graphics/textureatlas.h"

#include <set>

#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/framebuffer.h"
#include "glfixture.h"

namespace {

// Helpers that look into an atlas by layer and page index. The page index is used as given, so it
// must name a page the layer already has.
class TextureAtlasTest : public GLTest
{
protected:
    // Reads the region back through the texture's own link for this atlas id instead of a result
    // of addTexture, so the link is tested along with the placement. Null means the texture was
    // not placed.
    static const AtlasRegion* placed(TextureAtlas& atlas, const TexturePtr& texture)
    {
        atlas.addTexture(texture);
        return texture->getAtlasRegionAt(atlas.getId());
    }

    // Returned by value, so the result keeps the state of the moment while later placements change
    // the layer.
    static std::set<FreeRect> freeRects(const TextureAtlas& atlas, uint8_t layer)
    {
        return atlas.getLayer(layer).freeRects;
    }

    // The page's pixels in the painter's orientation (top row first).
    static std::vector<uint32_t> pagePixels(const TextureAtlas& atlas, uint8_t layer, int page, const Rect& area)
    {
        const FrameBuffer& frameBuffer = *atlas.getLayer(layer).pages[std::size_t(page)].frameBuffer;
        return readPixels(frameBuffer.getId(), frameBuffer.getSize().height(), area);
    }

    // The size of the frame buffer behind the page, which can be smaller than the page side: a
    // 2048 page that holds one 8 x 8 texture has 256 x 256 of storage.
    static Size storageSize(const TextureAtlas& atlas, uint8_t layer, int page)
    {
        return atlas.getLayer(layer).pages[std::size_t(page)].frameBuffer->getSize();
    }
};

// Both sides must reach 8 and fit the page, border included, and the area is limited as well. The
// textures here have no create() call, so canAdd decides from size and smoothing before any
// upload.
TEST_F(TextureAtlasTest, AdmitsTexturesBetweenEightPixelsAndTheAreaLimit)
{
    TextureAtlas atlas(0, 2048, false);
    struct Case
    {
        int width, height;
        bool smooth;
        bool admitted;
    };
    // Smoothing adds 2 pixels on each edge, 4 per side: 4 + 4 = 8 just reaches the minimum while 3
    // + 4 = 7 does not, and 2044 + 4 = 2048 still fits while 2045 + 4 = 2049 does not. For the
    // area, 1211 x 1211 = 1466521 pixels pass and 1212 x 1212 = 1468944 are refused, though both
    // sides fit easily.
    const Case cases[] = {
        {7, 7, false, false},     {8, 8, false, true},      {8, 7, false, false},
        {4, 4, true, true},       {3, 3, true, false},      {1212, 1212, false, false},
        {1211, 1211, false, true}, {2048, 8, false, true},  {2049, 8, false, false},
        {2045, 8, true, false},   {2044, 8, true, true},    {0, 0, false, false},
    };
    for (const Case& c : cases) {
        Texture texture(std::make_shared<Image>(Size(c.width, c.height)));
        texture.setSmooth(c.smooth);
        EXPECT_EQ(atlas.canAdd(texture), c.admitted)
            << c.width << "x" << c.height << (c.smooth ? " smooth" : " nearest");
    }
}

// The texture takes the top left corner, and what remains is cut into a strip to its right, a
// strip below it and the large corner between them.
TEST_F(TextureAtlasTest, FirstPlacementSplitsThePageIntoThreeFreeRectangles)
{
    struct Case
    {
        bool smooth;
        uint8_t layer;
        int needed; // the side with its border
        // The region's x and y, past the border: (12 - 8) / 2 = 2 for the smooth texture.
        int regionAt;
    };
    for (const Case c : {Case{false, 0, 8, 0}, Case{true, 1, 12, 2}}) {
        SCOPED_TRACE(c.smooth ? "smooth" : "nearest");
        TextureAtlas atlas(1, 2048, true);
        const TexturePtr texture = patternTexture(8, 8, 0, c.smooth);
        const AtlasRegion* region = placed(atlas, texture);
        ASSERT_TRUE(region);
        // The region must be found both through the texture's link and by GL name in the atlas,
        // and both ways must lead to the same object.
        EXPECT_EQ(region, atlas.findRegion(texture->getId()));
        EXPECT_EQ(region->textureId, texture->getId());
        EXPECT_EQ(region->x, c.regionAt);
        EXPECT_EQ(region->y, c.regionAt);
        EXPECT_EQ(region->page, 0);
        // Width and height are those of the texture itself; the border shows only in the offset
        // and in the free rectangles.
        EXPECT_EQ(region->width, 8);
        EXPECT_EQ(region->height, 8);
        EXPECT_EQ(region->textureMatrixId, texture->getTextureMatrixId());
        EXPECT_EQ(region->pageTexture, atlas.getLayer(c.layer).pages[0].frameBuffer->getTexture().get());
        // Placement only reserves the space. The page does not hold the pixels until flush.
        EXPECT_FALSE(region->ready);
        const int n = c.needed;
        // Fields are x, y, width, height and page. With n = 8 the right strip is {8, 0, 2040, 8,
        // 0}, the lower one {0, 8, 8, 2040, 0} and the corner {8, 8, 2040, 2040, 0}.
        EXPECT_EQ(freeRects(atlas, c.layer), (std::set<FreeRect>{{n, 0, 2048 - n, n, 0},
                                                                  {0, n, n, 2048 - n, 0},
                                                                  {n, n, 2048 - n, 2048 - n, 0}}));
        // The other layer is untouched.
        EXPECT_EQ(freeRects(atlas, 1 - c.layer), (std::set<FreeRect>{{0, 0, 2048, 2048, 0}}));
    }
}

// The 16 x 16 texture has an acceptable size but was not created, so it has no GL name to copy
// from or to be found by. The last placement shows that the refusals leave the atlas usable.
TEST_F(TextureAtlasTest, TexturesOutsideTheLimitsOrWithoutAGLNameAreNotPlaced)
{
    TextureAtlas atlas(0, 2048, false);
    const TexturePtr tooSmall = patternTexture(7, 7);
    const TexturePtr tooBig = patternTexture(1212, 1212);
    const TexturePtr notUploaded = std::make_shared<Texture>(std::make_shared<Image>(Size(16, 16)));
    for (const TexturePtr& texture : {tooSmall, tooBig, notUploaded}) EXPECT_FALSE(placed(atlas, texture));
    EXPECT_TRUE(placed(atlas, patternTexture(1211, 1211)));
}

// Follows one region through placement, removal and reuse. The atlas keeps the removed region's
// object, so the pointer taken at the start stays readable and comes back for the next 32 x 32
// texture.
TEST_F(TextureAtlasTest, ARemovedRegionServesTheNextTextureOfExactlyItsSize)
{
    TextureAtlas atlas(0, 2048, false);
    const TexturePtr first = patternTexture(32, 32);
    const AtlasRegion* region = placed(atlas, first);
    ASSERT_TRUE(region);
    atlas.flush();
    EXPECT_TRUE(region->ready);

    // A removal for the other layer leaves it.
    atlas.removeRegion(first->getId(), TextureAtlas::LinearLayer);
    EXPECT_EQ(atlas.findRegion(first->getId()), region);

    // Removal clears ready as well, so nothing draws from the region until another texture has
    // been copied into it.
    atlas.removeRegion(first->getId(), TextureAtlas::NearestLayer);
    EXPECT_FALSE(atlas.findRegion(first->getId()));
    EXPECT_FALSE(region->ready);
    const std::size_t freeBefore = atlas.getLayer(0).freeRects.size();

    // Seed 100 gives pixels that differ from the first texture's, so the comparison at the end
    // would notice stale contents.
    const TexturePtr same = patternTexture(32, 32, 100);
    EXPECT_EQ(placed(atlas, same), region);
    EXPECT_EQ(region->textureId, same->getId());
    EXPECT_EQ(region->x, 0);
    EXPECT_FALSE(region->ready);
    // Reuse takes the inactive region and splits nothing, so the number of free rectangles stays
    // the same.
    EXPECT_EQ(atlas.getLayer(0).freeRects.size(), freeBefore);

    // One row too many for the old region. The texture goes to the strip below it, at (0, 32), and
    // gets a region of its own.
    const TexturePtr taller = patternTexture(32, 33);
    const AtlasRegion* other = placed(atlas, taller);
    ASSERT_TRUE(other);
    EXPECT_NE(other, region);
    EXPECT_EQ(other->x, 0);
    EXPECT_EQ(other->y, 32);

    // The reused region shows the new texture's pixels once flushed.
    atlas.flush();
    EXPECT_TRUE(region->ready);
    EXPECT_EQ(pagePixels(atlas, 0, 0, Rect(0, 0, 32, 32)), pattern(32, 32, 100));
}

// The statistics count as textures those still waiting for their copy, so the removal must bring
// the count back to 0 before flush runs.
TEST_F(TextureAtlasTest, ARegionRemovedBeforeItsCopyIsNotCopied)
{
    TextureAtlas atlas(0, 2048, false);
    const TexturePtr texture = patternTexture(16, 16);
    const AtlasRegion* region = placed(atlas, texture);
    ASSERT_TRUE(region);
    atlas.removeRegion(texture->getId(), TextureAtlas::NearestLayer);
    EXPECT_NE(atlas.getStats().find("nearest:layers=1 textures=0"), std::string::npos) << atlas.getStats();
    atlas.flush();
    EXPECT_FALSE(region->ready);
}

// The first texture leaves three free rectangles of 32 x 32 and the next three fill them exactly,
// so the fifth finds no room and opens page 1 at its origin.
TEST_F(TextureAtlasTest, AFullPageStartsTheNextOne)
{
    // A 64 x 64 page holds four 32 x 32 textures.
    TextureAtlas atlas(0, 64, false);
    std::vector<TexturePtr> textures;
    for (int i = 0; i < 5; ++i) {
        textures.push_back(patternTexture(32, 32, i));
        ASSERT_TRUE(placed(atlas, textures.back())) << i;
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(textures[std::size_t(i)]->getAtlasRegionAt(0)->page, 0) << i;
    const AtlasRegion* fifth = textures[4]->getAtlasRegionAt(0);
    EXPECT_EQ(fifth->page, 1);
    EXPECT_EQ(fifth->x, 0);
    EXPECT_EQ(fifth->y, 0);
    EXPECT_EQ(fifth->pageTexture, atlas.getLayer(0).pages[1].frameBuffer->getTexture().get());
    // Here layers counts the pages of a layer. All 5 textures are unflushed, page 0 has no free
    // rectangle left and page 1 has the 3 from its first split.
    EXPECT_EQ(atlas.getStats(),
              "size=64x64 cached=5 | nearest:layers=2 textures=5 free=3 inactive=0 | linear:layers=0 textures=0 "
              "free=0 inactive=0");
}

// An unused page is one free rectangle covering its whole side, hence free=1 for each layer that
// exists. Without the smooth layer the linear half reports 0 pages.
TEST_F(TextureAtlasTest, StatisticsRightAfterStartUp)
{
    struct Case
    {
        int id, size;
        bool smoothLayer;
        const char* stats;
    };
    const Case cases[] = {
        {0, 8192, false,
         "size=8192x8192 cached=0 | nearest:layers=1 textures=0 free=1 inactive=0 | linear:layers=0 textures=0 "
         "free=0 inactive=0"},
        {1, 2048, true,
         "size=2048x2048 cached=0 | nearest:layers=1 textures=0 free=1 inactive=0 | linear:layers=1 textures=0 "
         "free=1 inactive=0"},
        // maxAtlasSize (8192 by default) bounds the side.
        {0, 9000, false,
         "size=8192x8192 cached=0 | nearest:layers=1 textures=0 free=1 inactive=0 | linear:layers=0 textures=0 "
         "free=0 inactive=0"},
    };
    for (const Case& c : cases) {
        TextureAtlas atlas(c.id, c.size, c.smoothLayer);
        EXPECT_EQ(atlas.getStats(), c.stats);
    }
}

// The copy draws into other frame buffers with their own resolution, so whatever painter state it
// changes has to be put back, or the next ordinary drawing would go to the wrong target or scale.
TEST_F(TextureAtlasTest, FlushCopiesPixelsAndRestoresThePainter)
{
    TextureAtlas atlas(1, 256, true);
    const TexturePtr left = patternTexture(8, 8, 1);
    const TexturePtr right = patternTexture(10, 9, 2);
    const TexturePtr smooth = patternTexture(8, 8, 3, true);
    for (const TexturePtr& texture : {left, right, smooth}) ASSERT_TRUE(placed(atlas, texture));
    const AtlasRegion* rightRegion = right->getAtlasRegionAt(1);
    // Kept as a copy, to compare with the painter's matrix after the flush.
    const Matrix3 projection = g_painter->getProjectionMatrix();

    atlas.flush();

    EXPECT_EQ(g_currentFrameBufferId, 0u);
    EXPECT_EQ(g_painter->getResolution(), Size(Width, Height));
    EXPECT_EQ(g_painter->getProjectionMatrix(), projection);
    EXPECT_FALSE(g_painter->getClipRect().isValid());
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    for (const TexturePtr& texture : {left, right, smooth}) EXPECT_TRUE(texture->getAtlasRegionAt(1)->ready);
    // Nothing is left waiting in either layer, although the regions stay in place.
    EXPECT_NE(atlas.getStats().find("nearest:layers=1 textures=0"), std::string::npos);
    EXPECT_NE(atlas.getStats().find("linear:layers=1 textures=0"), std::string::npos);

    EXPECT_EQ(pagePixels(atlas, 0, 0, Rect(0, 0, 8, 8)), pattern(8, 8, 1));
    EXPECT_EQ(pagePixels(atlas, 0, 0, Rect(rightRegion->x, rightRegion->y, 10, 9)), pattern(10, 9, 2));

    // Layer 1: the texture at (2, 2) with its edge pixels repeated two pixels outwards.
    const auto page = pagePixels(atlas, 1, 0, Rect(0, 0, 12, 12));
    // The clamp maps the border to the nearest edge pixel: (0, 5) becomes pattern pixel (0, 3) and
    // (11, 11) becomes (7, 7). Filtering at the region's edge then blends with the texture's own
    // colour instead of a neighbour's.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(rgba(page[std::size_t(y * 12 + x)]),
                      rgba(patternPixel(std::clamp(x - 2, 0, 7), std::clamp(y - 2, 0, 7), 3)))
                << "at " << x << "," << y;
}

// Both changes reach the atlas through g_mainDispatcher, so the region disappears from it only
// after a poll. The id is taken early because the texture is gone by the last lookup.
TEST_F(TextureAtlasTest, DestroyingOrResmoothingATextureTakesItOutOfThePoolAtlases)
{
    g_drawPool.init(32);
    const TextureAtlasPtr& foreground = g_drawPool.get(DrawPoolType::ForegroundUI)->getAtlas();
    ASSERT_TRUE(foreground);

    auto texture = patternTexture(16, 16);
    texture->allowAtlasCache();
    const uint32_t id = texture->getId();
    ASSERT_TRUE(placed(*foreground, texture));

    // A smoothing change clears the links at once and takes it out of the nearest layer.
    texture->setSmooth(true);
    EXPECT_FALSE(texture->getAtlasRegionAt(1));
    g_mainDispatcher.poll();
    EXPECT_FALSE(foreground->findRegion(id));
    EXPECT_NE(foreground->getStats().find("nearest:layers=1 textures=0 free=3 inactive=1"), std::string::npos)
        << foreground->getStats();

    // Now smooth, the same texture goes to the linear layer, which starts with its own unsplit
    // page; the nearest layer's inactive region does not serve it.
    ASSERT_TRUE(placed(*foreground, texture));
    texture.reset();
    g_mainDispatcher.poll();
    EXPECT_FALSE(foreground->findRegion(id));
    EXPECT_NE(foreground->getStats().find("linear:layers=1 textures=0 free=3 inactive=1"), std::string::npos)
        << foreground->getStats();
    // The atlas reference was taken from the pool, so the atlas must not be used past this call.
    g_drawPool.terminate();
}

} // namespace

namespace {

// A page is listed from the start, with its whole side free, but its frame buffer has no texture
// until something is placed. Layers that stay empty therefore cost no texture memory.
TEST_F(TextureAtlasTest, APageGetsItsStorageWithItsFirstTexture)
{
    TextureAtlas atlas(1, 2048, true);
    // Looks the texture up anew on each call, because placement is what creates it.
    const auto storage = [&atlas](uint8_t layer, std::size_t page) {
        return atlas.getLayer(layer).pages[page].frameBuffer->getTexture();
    };
    EXPECT_FALSE(storage(0, 0));
    EXPECT_FALSE(storage(1, 0));
    const std::string statsBefore = atlas.getStats();

    const AtlasRegion* region = placed(atlas, patternTexture(8, 8));
    ASSERT_TRUE(region);
    ASSERT_TRUE(storage(0, 0));
    EXPECT_EQ(storage(0, 0)->getSize(), Size(256, 256)) << "only as large as its contents need";
    EXPECT_EQ(region->pageTexture, storage(0, 0).get());
    EXPECT_FALSE(storage(1, 0)) << "the linear page has no texture yet";
    EXPECT_NE(atlas.getStats(), statsBefore);
    EXPECT_EQ(statsBefore, "size=2048x2048 cached=0 | nearest:layers=1 textures=0 free=1 inactive=0 | "
                           "linear:layers=1 textures=0 free=1 inactive=0");

    // The copy lands in the page made at placement.
    atlas.flush();
    EXPECT_TRUE(region->ready);
}

} // namespace

namespace {

// A page's storage starts as large as its first contents need and grows, one side at a time,
// up to the page side; what was copied in before stays where it was placed.
TEST_F(TextureAtlasTest, APageGrowsItsStorageAndKeepsItsPixelsInPlace)
{
    // Two layers are filled so that growth of the nearest page can be shown to leave the linear
    // one alone.
    TextureAtlas atlas(1, 2048, true);
    const TexturePtr corner = patternTexture(8, 8, 1);
    const TexturePtr smooth = patternTexture(8, 8, 2, true);
    ASSERT_TRUE(placed(atlas, corner));
    ASSERT_TRUE(placed(atlas, smooth));
    atlas.flush();
    EXPECT_EQ(storageSize(atlas, 0, 0), Size(256, 256));
    const Texture* first = atlas.getLayer(0).pages[0].frameBuffer->getTexture().get();

    struct Step
    {
        int width, height, seed;
        Point at;
        Size storage;
    };
    // (8, 8) is the corner free rectangle, (0, 8) the column below the first texture; the second
    // step grows the height alone, the third the width alone.
    const Step steps[] = {
        {300, 300, 3, Point(8, 8), Size(512, 512)},
        {8, 600, 4, Point(0, 8), Size(512, 1024)},
        {600, 8, 5, Point(8, 0), Size(1024, 1024)},
    };
    struct Placed
    {
        TexturePtr texture;
        int seed;
        Point at;
    };
    // Holds the texture pointers too, so the textures and their links outlive the loop pass that
    // made them.
    std::vector<Placed> placedSoFar{{corner, 1, Point(0, 0)}};
    // Growth replaces the page's texture, so each earlier region must point to the new one; a
    // region left with the old pointer would sample storage the page no longer uses. The list is
    // captured by reference and grows with the steps.
    const auto expectInPlace = [&](const Texture* storage) {
        for (const Placed& earlier : placedSoFar) {
            const Size size = earlier.texture->getSize();
            EXPECT_EQ(earlier.texture->getAtlasRegionAt(1)->pageTexture, storage);
            EXPECT_EQ(pagePixels(atlas, 0, 0, Rect(earlier.at, size)), pattern(size.width(), size.height(), earlier.seed))
                << "texture at " << earlier.at.x << "," << earlier.at.y;
        }
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.width) + "x" + std::to_string(step.height));
        const TexturePtr texture = patternTexture(step.width, step.height, step.seed);
        const AtlasRegion* region = placed(atlas, texture);
        ASSERT_TRUE(region);
        EXPECT_EQ(Point(region->x, region->y), step.at);
        EXPECT_EQ(storageSize(atlas, 0, 0), step.storage);
        // Before anything is flushed, every earlier region samples the new storage, which
        // holds its pixels where they were.
        const Texture* storage = atlas.getLayer(0).pages[0].frameBuffer->getTexture().get();
        expectInPlace(storage);
        EXPECT_NE(region->pageTexture, nullptr);
        EXPECT_EQ(region->pageTexture, storage);
        atlas.flush();
        EXPECT_TRUE(region->ready);
        // Added only after the flush, since expectInPlace compares pixels and this texture had
        // none in the page before it.
        placedSoFar.push_back({texture, step.seed, step.at});
    }
    EXPECT_NE(atlas.getLayer(0).pages[0].frameBuffer->getTexture().get(), first);
    expectInPlace(atlas.getLayer(0).pages[0].frameBuffer->getTexture().get());

    // The linear layer's page kept its own storage and pixels.
    EXPECT_EQ(storageSize(atlas, 1, 0), Size(256, 256));
    // Starts at (2, 2) to skip the border and read just the texture.
    const auto border = pagePixels(atlas, 1, 0, Rect(2, 2, 8, 8));
    EXPECT_EQ(border, pattern(8, 8, 2));
}

// A width of 590 would round up to 1024, but the page side caps it at 600. The height of 40 gets
// the starting size of 256.
TEST_F(TextureAtlasTest, StorageNeverOutgrowsThePageSide)
{
    // A side that is no power of two still bounds the storage.
    TextureAtlas atlas(0, 600, false);
    const TexturePtr wide = patternTexture(590, 40, 6);
    ASSERT_TRUE(placed(atlas, wide));
    EXPECT_EQ(storageSize(atlas, 0, 0), Size(600, 256));
    atlas.flush();
    EXPECT_EQ(pagePixels(atlas, 0, 0, Rect(0, 0, 590, 40)), pattern(590, 40, 6));
}

} // namespace
