/*
 * Draws images, QR codes and particles through a recording draw pool and checks the rectangles,
 * clips and colours that come out. Pictures are generated and written as files first, then loaded
 * through the widget's setters or style keys. A draw is recorded, its vertex arrays are turned
 * back into inclusive rects, and texture coordinates are freed from their atlas position, so
 * expectations can be given in picture pixels. The later tests cover style parsing, inline data,
 * animation restarts, QR sizes and the list of live particle effects shared by all particle
 * widgets.
 */
#include <algorithm>
#include <sstream>
#include <vector>

// Before the fixtures: X11 defines None, a display type name.
#include "framework/ui/uiparticles.h"
#include "framework/ui/uiqrcode.h"
#include "framework/ui/uiwidget.h"

#include "framework/core/crypt.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/animatedtexture.h"
#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/image.h"
#include "framework/graphics/pngfixture.h"
#include "framework/graphics/textureatlas.h"
#include "framework/klml/klmldocument.h"
#include "framework/particles/particlefixture.h"
#include "framework/texmgr/uipoolfixture.h"
#include "support/logcapture.h"

namespace probes {

class UIImageProbe : public UIWidget
{
public:
    using UIWidget::drawImage;
    using UIWidget::parseImageStyle;
    // Gives access to the cached geometry itself, so a test can plant a marker in it.
    CoordsBuffer& coords() { return *m_imageCoords; }
    const Rect& imageClip() const { return m_imageClip; }
    // This frame and the timer below belong to the widget. The texture has a frame of its own,
    // shared by all widgets that show it.
    uint32_t frame() const { return m_imageAnimationFrame; }
    int64_t timerStart() const { return m_imageAnimationTimer.start; }
};

} // namespace probes

using probes::UIImageProbe;

namespace {

// The inclusive rects of every quad of an array.
std::vector<Rect> quads(const VertexArray& array, const Point& shift = {})
{
    std::vector<Rect> result;
    // Six vertices are the two triangles of one quad. Taking the smallest and largest coordinates
    // makes the result independent of the order in which the corners were written.
    for (int quad = 0; quad + 6 <= array.vertexCount(); quad += 6) {
        float x1 = 1e9f, y1 = 1e9f, x2 = -1e9f, y2 = -1e9f;
        for (int v = quad; v < quad + 6; ++v) {
            x1 = std::min(x1, array.vertices()[2 * v]);
            y1 = std::min(y1, array.vertices()[2 * v + 1]);
            x2 = std::max(x2, array.vertices()[2 * v]);
            y2 = std::max(y2, array.vertices()[2 * v + 1]);
        }
        // Vertices mark the far edge exclusively while Rect corners are inclusive, hence the 1
        // taken off: x from 10 to 26 becomes 10 to 25, 16 pixels wide.
        result.emplace_back(Point(int(x1) - shift.x, int(y1) - shift.y),
                            Point(int(x2) - 1 - shift.x, int(y2) - 1 - shift.y));
    }
    return result;
}

KLMLNodePtr styleNode(const std::string& text, const std::string& source = "/styles/a.klui")
{
    // The keys need a node above them, so a "Style" line is put in front and that node is
    // returned. The source path matters too, as relative image paths are resolved against its
    // directory.
    std::istringstream in("Style\n" + text);
    return KLMLDocument::parse(in, source)->children().front();
}

class UIWidgetImageTest : public UIPoolGLTest
{
protected:
    // Hides the base function of the same name, so that every recording in this file also checks
    // that drawing put the draw order back to First.
    static std::vector<const DrawObject*> record(const std::function<void()>& commands)
    {
        std::vector<const DrawObject*> objects = UIPoolGLTest::record(commands);
        EXPECT_EQ(g_drawPool.get(DrawPoolType::ForegroundUI)->getDrawOrder(), DrawOrder::First) << "order not reset";
        return objects;
    }

    // Destination and source rects of the widget's image at a screen rect; sources in texture pixels.
    struct Pieces
    {
        std::vector<Rect> dest;
        std::vector<Rect> source;
    };
    Pieces draw(const Rect& screen)
    {
        const auto objects = record([&] { widget->drawImage(screen); });
        Pieces pieces;
        // A widget without a visible image records nothing; both lists are then empty.
        if (objects.empty()) return pieces;
        EXPECT_EQ(objects.size(), 1u);
        const TexturePtr& texture = widget->getImageTexture();
        // A texture placed in an atlas is drawn with the coordinates of its region. Subtracting
        // the region's origin gives pixels of the picture again; without a ready region there is
        // nothing to subtract.
        const AtlasRegion* region = texture ? texture->getAtlasRegionAt(1) : nullptr;
        const Point shift = region && region->ready ? Point(region->x, region->y) : Point();
        pieces.dest = quads(objects[0]->coords->getVertexArray());
        pieces.source = quads(objects[0]->coords->getTextureCoordArray(), shift);
        return pieces;
    }

    void picture(const std::string& name, uint32_t width, uint32_t height)
    {
        m_files.write(name, fixture::solidPng(width, height, {255, 0, 0, 255}));
    }

    // One 2x2 particle that stays at the emitter's origin.
    void importSpot()
    {
        // Zero velocity, acceleration and position radius keep the particle where it is born, so
        // its drawn centre shows the reference point directly.
        ASSERT_TRUE(m_particles.import("spot", particletest::klps({
                                                   "Particle",
                                                   "  name: dot",
                                                   "  size: 2 2",
                                                   "  duration: 100",
                                                   "  velocity: 0",
                                                   "  acceleration: 0",
                                                   "  position-radius: 0",
                                                   "Effect",
                                                   "  name: spot",
                                                   "  System",
                                                   "    Emitter",
                                                   "      particle-type: dot",
                                                   "      burst-count: 1",
                                               })));
    }

    // The centre of the one particle as drawn, and the clip it was drawn under.
    std::pair<PointF, Rect> drawn(UIParticles& particles)
    {
        // One simulation step lets the emitter release its burst; before that there is no particle
        // to draw.
        for (const ParticleEffectPtr& effect : particles.getEffects())
            particletest::runSteps(particletest::firstSystem(effect), 1);
        const auto objects = record([&] { particles.drawSelf(DrawPoolType::ForegroundUI); });
        EXPECT_EQ(objects.size(), 1u);
        // A function that returns a value cannot use the ASSERT macros, so the empty case is
        // reported above and left here by hand.
        if (objects.empty()) return {};
        const Rect r = quads(objects[0]->coords->getVertexArray()).front();
        // The translation rides in the state's transform.
        const Matrix3& transform = objects[0]->state.transformMatrix;
        // The added 1 makes up for the inclusive far edge: a particle covering 58 and 59 has its
        // centre at (58 + 59 + 1) / 2 = 59. Elements 6 and 7 of the matrix are the translation in
        // x and y.
        const PointF centre((r.left() + r.right() + 1) / 2.0f + transform[6],
                            (r.top() + r.bottom() + 1) / 2.0f + transform[7]);
        return {centre, objects[0]->state.clipRect};
    }

    texmgr::TextureFiles m_files;
    particletest::ParticleFiles m_particles;
    const std::shared_ptr<UIImageProbe> widget = std::make_shared<UIImageProbe>();
};

TEST_F(UIWidgetImageTest, GeometryOfStretchedTiledFixedAndNineSliceImages)
{
    picture("wide.png", 100, 50);
    picture("tile.png", 16, 16);

    widget->setImageSource("/wide.png", false);
    widget->setImageFixedRatio(true);
    // A square target uses a 50 by 50 part of the 100 by 50 picture. The 50 spare columns are
    // split evenly, so the source runs from 25 to 74.
    Pieces p = draw(Rect(Point(0, 0), Point(49, 49)));
    EXPECT_EQ(p.source, std::vector<Rect>{Rect(Point(25, 0), Point(74, 49))}) << "centred crop";
    EXPECT_EQ(p.dest, std::vector<Rect>{Rect(Point(0, 0), Point(49, 49))});

    widget->setImageFixedRatio(false);
    widget->setImageSource("/tile.png", false);
    widget->setImageRepeated(true);
    // The target is 40 by 20. Tiles of 16 fill it with columns of 16, 16 and 8 and rows of 16 and
    // 4, six quads in row order.
    p = draw(Rect(Point(10, 10), Point(49, 29)));
    EXPECT_EQ(p.dest, (std::vector<Rect>{Rect(10, 10, 16, 16), Rect(26, 10, 16, 16), Rect(42, 10, 8, 16),
                                         Rect(10, 26, 16, 4), Rect(26, 26, 16, 4), Rect(42, 26, 8, 4)}));
    EXPECT_EQ(p.source[2], Rect(0, 0, 8, 16)) << "the last column is cut with its texture coordinates";
    EXPECT_EQ(p.source[5], Rect(0, 0, 8, 4));

    widget->setImageRepeated(false);
    widget->setImageBorder(4);
    p = draw(Rect(Point(0, 0), Point(5, 15)));
    // No centre: 6 - 4 - 4 is negative; the corners overlap and the top and bottom edges are empty.
    EXPECT_EQ(p.dest, (std::vector<Rect>{Rect(0, 0, 4, 4), Rect(2, 0, 4, 4), Rect(0, 4, 4, 8), Rect(2, 4, 4, 8),
                                         Rect(0, 12, 4, 4), Rect(2, 12, 4, 4)}));
    p = draw(Rect(Point(0, 0), Point(19, 19)));
    // Every piece is tiled: the 12-pixel centre and edges take two 8-pixel tiles a side.
    ASSERT_EQ(p.dest.size(), 16u);
    EXPECT_EQ(p.dest[0], Rect(4, 4, 8, 8)) << "the centre comes first";
    EXPECT_EQ(p.dest[3], Rect(12, 12, 4, 4)) << "the last centre tile is cut";
    EXPECT_EQ(p.source[0], Rect(4, 4, 8, 8));
    EXPECT_EQ(p.dest[4], Rect(0, 0, 4, 4)) << "then the top-left corner";
    EXPECT_EQ(p.dest[15], Rect(16, 16, 4, 4));
    EXPECT_EQ(p.source[15], Rect(12, 12, 4, 4));
}

TEST_F(UIWidgetImageTest, TheGeometryIsBuiltOncePerScreenRect)
{
    picture("tile.png", 16, 16);
    widget->setImageSource("/tile.png", false);
    const Rect screen(Point(0, 0), Point(31, 31));
    draw(screen);
    // A marker quad survives every draw that reuses the cached geometry.
    widget->coords().addRect(Rect(0, 0, 1, 1), Rect(0, 0, 1, 1));
    // The count now includes the marker's 6 vertices. A rebuild would clear them, so an unchanged
    // count means the cache was used.
    const int marked = widget->coords().getVertexCount();
    draw(screen);
    EXPECT_EQ(widget->coords().getVertexCount(), marked) << "rebuilt at the same rect";
    widget->setImageColor(Color::blue);
    const auto objects = record([&] { widget->drawImage(screen); });
    EXPECT_EQ(widget->coords().getVertexCount(), marked) << "a colour change rebuilt the geometry";
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->state.color, Color::blue) << "the colour is taken at draw time";
    widget->setImageClip(Rect(0, 0, 8, 8));
    draw(screen);
    // Six vertices are a single quad: the rebuilt image without the marker.
    EXPECT_EQ(widget->coords().getVertexCount(), 6) << "a clip change rebuilds";
    draw(Rect(Point(1, 1), Point(32, 32)));
    EXPECT_EQ(widget->getImageCachedRect(), Rect(Point(1, 1), Point(32, 32)));
}

TEST_F(UIWidgetImageTest, StyleKeys)
{
    picture("styles/small.png", 32, 16);
    widget->setImageRect(Rect(Point(0, 0), Point(99, 99)));
    // The single-axis key moves the left edge alone, so the rect shrinks from 100 to 90 pixels.
    // The two-value key below shifts the whole rect and keeps its width.
    widget->parseImageStyle(styleNode("  image-offset-x: 10\n"));
    EXPECT_EQ(widget->getImageRect(), Rect(Point(10, 0), Point(99, 99)));
    widget->setImageRect(Rect(Point(0, 0), Point(99, 99)));
    widget->parseImageStyle(styleNode("  image-offset: 10 0\n"));
    EXPECT_EQ(widget->getImageRect(), Rect(Point(10, 0), Point(109, 99)));

    // The source comes first in the node, yet loads smoothed; relative to the node's file.
    widget->setRect(Rect(Point(5, 5), Point(104, 104)));
    // Smoothing is applied to the load whatever the order of the keys, but auto-resize counts from
    // the moment it is read. The rect therefore stays at 100 by 100 here. The next load finds the
    // flag set and resizes to 32 by 16, ending at 5 + 31 = 36 and 5 + 15 = 20.
    widget->parseImageStyle(styleNode("  image-source: small\n  image-auto-resize: true\n  image-smooth: true\n"));
    ASSERT_TRUE(widget->getImageTexture());
    EXPECT_TRUE(widget->getImageTexture()->isSmooth());
    EXPECT_EQ(widget->getImageSource(), "/styles/small");
    EXPECT_EQ(widget->getRect(), Rect(Point(5, 5), Point(104, 104))) << "auto-resize was read after the source";
    widget->parseImageStyle(styleNode("  image-source: small\n"));
    EXPECT_EQ(widget->getRect(), Rect(Point(5, 5), Point(36, 20)));

    for (const char* none : {"  image-source: none\n", "  image-source: \"\"\n", "  image-source: ::\n"}) {
        // Loads a picture again before each spelling of "none", so that every pass has something
        // to clear.
        widget->parseImageStyle(styleNode("  image-source: small\n"));
        widget->parseImageStyle(styleNode(none));
        EXPECT_FALSE(widget->getImageTexture()) << none;
        EXPECT_EQ(widget->getImageSource(), "") << none;
    }
    widget->parseImageStyle(styleNode("  image-source: base64\n"));
    EXPECT_EQ(widget->getImageSource(), "/styles/base64") << "base64 alone is a path";

    EXPECT_THROW(widget->parseImageStyle(styleNode("  image-border: wide\n")), stdext::exception);
    const KLMLNodePtr unplaced = styleNode("  image-source: a.png\n");
    // The name has no slash and so offers no directory against which "a.png" could be resolved.
    unplaced->children().front()->setSource("x");
    try {
        widget->parseImageStyle(unplaced);
        ADD_FAILURE() << "a relative path under a source without a directory";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "Invalid source path 'x' for file 'a.png'");
    }
}

TEST_F(UIWidgetImageTest, Base64SourcesAreDecodedAndNeverResolved)
{
    const fixture::Bytes png = fixture::solidPng(12, 6, {0, 0, 255, 255});
    const std::string data =
        Crypt::base64Encode(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    widget->parseImageStyle(styleNode("  image-source: base64:" + data + "\n"));
    ASSERT_TRUE(widget->getImageTexture());
    EXPECT_EQ(widget->getImageTexture()->getSize(), Size(12, 6));
    EXPECT_EQ(widget->getImageSource(), "") << "data is not stored as a path";
    EXPECT_EQ(widget->getRect().size(), Size(12, 6)) << "a widget without a rect takes the picture's size";

    // Holding the old texture allows a comparison by identity: the failed decoding must throw
    // before the widget's texture is replaced.
    const TexturePtr before = widget->getImageTexture();
    try {
        widget->parseImageStyle(styleNode("  image-source: base64:@@@@\n"));
        ADD_FAILURE() << "malformed data";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "invalid base64 text: unexpected character at 0");
    }
    EXPECT_EQ(widget->getImageTexture(), before) << "the old texture stays";
}

TEST_F(UIWidgetImageTest, SharedAndIndividualAnimationRestarts)
{
    const fixture::Bytes frame = fixture::solidPng(4, 4, {0, 255, 0, 255});
    // Each frame lasts 10/1000 of a second, so 15 ms after the first update the animation is in
    // its second frame, index 1.
    m_files.write("anim.png", fixture::ApngBuilder(frame, true, {0, 0, 10, 1000})
                                  .frame(frame, {0, 0, 10, 1000})
                                  .frame(frame, {0, 0, 10, 1000})
                                  .build());
    const auto shared = std::make_shared<UIImageProbe>();
    shared->setImageSource("/anim.png", false);
    const auto animated = std::dynamic_pointer_cast<AnimatedTexture>(shared->getImageTexture());
    ASSERT_TRUE(animated);
    animated->create();
    animated->update(g_clock.millis());
    animated->update(g_clock.millis() + 15);
    ASSERT_EQ(animated->getCurrentFrameIndex(), 1u);

    const auto individual = std::make_shared<UIImageProbe>();
    // Has to be set before the source, because loading the source restarts the animation and this
    // flag decides whether the widget's own or the shared one restarts.
    individual->setImageIndividualAnimation(true);
    individual->setImageSource("/anim.png", false);
    EXPECT_EQ(individual->getImageTexture(), animated) << "one texture for both";
    EXPECT_EQ(animated->getCurrentFrameIndex(), 1u) << "an individual restart moved the shared animation";
    EXPECT_EQ(individual->frame(), 0u);
    EXPECT_EQ(individual->timerStart(), g_clock.millis());

    // This widget uses the shared animation, so loading the same file sends the common texture
    // from frame 1 back to 0.
    widget->setImageSource("/anim.png", false);
    EXPECT_EQ(animated->getCurrentFrameIndex(), 0u) << "a shared restart moves every widget showing it";
}

TEST_F(UIWidgetImageTest, QrCodes)
{
    const auto qr = UIQrCode::create();
    qr->setCode("HELLO", 1);
    ASSERT_TRUE(qr->getImageTexture());
    // The smallest QR code has 21 modules a side, and a border of 1 on both sides makes 23 pixels.
    EXPECT_EQ(qr->getImageTexture()->getSize(), Size(23, 23));
    EXPECT_EQ(qr->getRect(), Rect(0, 0, 23, 23)) << "a widget without a size takes the picture's";
    const ImagePtr image = Image::fromQRCode("HELLO", 1);
    const auto pixel = [&](int x, int y) {
        // Pixels are stored row by row with four bytes each.
        const uint8_t* p = image->getPixelData() + 4 * (y * image->getWidth() + x);
        return std::vector<uint8_t>(p, p + 4);
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<uint8_t>{255, 255, 255, 255})) << "white quiet zone";
    EXPECT_EQ(pixel(1, 1), (std::vector<uint8_t>{0, 0, 0, 255})) << "the finder's dark corner";

    qr->setCodeBorder(0);
    EXPECT_EQ(qr->getImageTexture()->getSize(), Size(21, 21));
    EXPECT_EQ(qr->getRect().size(), Size(23, 23)) << "a valid rect stays without auto-resize";
    qr->setImageAutoResize(true);
    qr->setCode("HELLO", -3);
    EXPECT_EQ(qr->getImageTexture()->getSize(), Size(21, 21)) << "a negative border counts as 0";
    EXPECT_EQ(qr->getRect().size(), Size(21, 21));

    const TexturePtr before = qr->getImageTexture();
    LogCapture log;
    // A QR code holds at most 2953 bytes, so 4000 characters cannot be encoded. The error is
    // logged, not thrown, and the picture and size from before remain while the code text is
    // already the new one.
    qr->setCode(std::string(4000, 'x'), 1);
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_TRUE(log.errors()[0].starts_with("Failed to encode qr-code: '" + std::string(4000, 'x') + "': "));
    EXPECT_EQ(qr->getImageTexture(), before);
    EXPECT_EQ(qr->getCode(), std::string(4000, 'x')) << "the new code stays stored";
    EXPECT_EQ(qr->getRect().size(), Size(21, 21));

    // Drops the error recorded above, so that the next count starts from zero.
    log.restart();
    // The side would be 21 + 2 * 3000 = 6021 pixels, and the code is refused before the picture is
    // replaced.
    qr->setCode("HELLO", 3000);
    EXPECT_EQ(log.errors().size(), 1u) << "a side past 4096 pixels";
    EXPECT_EQ(qr->getImageTexture(), before);

    qr->setCodeBorder(2);
    // An empty code removes the picture and ignores the border passed with it: 2 stays, not 5.
    qr->setCode("", 5);
    EXPECT_FALSE(qr->getImageTexture());
    EXPECT_EQ(qr->getCodeBorder(), 2) << "an empty code keeps the border";
    qr->parseCustomStyle(styleNode("  code-border: 1\n  code: AB\n"));
    EXPECT_EQ(qr->getImageTexture()->getSize(), Size(23, 23));
}

TEST_F(UIWidgetImageTest, ParticlesReferencePointAndClip)
{
    importSpot();
    const auto particles = UIParticles::create();
    particles->setRect(Rect(Point(10, 20), Point(109, 69)));
    particles->setPadding(5);
    particles->addEffect("spot");

    auto [centre, clip] = drawn(*particles);
    // The rect covers 10 to 109 and 20 to 69, and integer halving gives (10 + 109) / 2 = 59 and
    // (20 + 69) / 2 = 44.
    EXPECT_EQ(centre, PointF(59, 44)) << "the default is the integer centre";
    EXPECT_EQ(clip, Rect(Point(15, 25), Point(104, 64))) << "the padded rect";

    particles->setReferencePos(PointF(0, 0));
    EXPECT_EQ(drawn(*particles).first, PointF(10, 20));
    // A set reference point is a fraction of the rect's size from its top left corner and may lie
    // outside: 10 + 0.5 * 100 = 60 and 20 - 1 * 50 = -30.
    particles->setReferencePos(PointF(0.5f, -1));
    EXPECT_EQ(drawn(*particles).first, PointF(60, -30)) << "half the width, one height above the top";

    g_drawPool.get(DrawPoolType::ForegroundUI)->repaint();
    // Draws by hand instead of through record(), because the particles must run under an outer
    // clip and be followed by another shape. That second shape shows which clip is in force
    // afterwards.
    g_drawPool.preDraw(DrawPoolType::ForegroundUI, [&] {
        g_drawPool.setClipRect(Rect(0, 0, 8, 8));
        particles->drawSelf(DrawPoolType::ForegroundUI);
        g_drawPool.addFilledRect(Rect(0, 0, 2, 2));
    });
    std::vector<Rect> clips;
    // Objects without coordinates carry no shape and are passed over, leaving the particle and the
    // filled rect.
    for (const DrawObject& object : g_drawPool.get(DrawPoolType::ForegroundUI)->getPublishedObjects())
        if (object.coords) clips.push_back(object.state.clipRect);
    EXPECT_EQ(clips, (std::vector<Rect>{Rect(Point(15, 25), Point(104, 64)), Rect(0, 0, 8, 8)}))
        << "replaced, not intersected, then restored";
}

TEST_F(UIWidgetImageTest, ParticlesFromStylesAndTheLiveList)
{
    importSpot();
    const auto particles = UIParticles::create();
    // A style cannot remove effects: each application adds its own.
    for (int i = 0; i < 3; ++i)
        particles->onStyleApply("UIParticles", styleNode("  effect: spot\n  reference-pos: 0.25 0.75\n"));
    EXPECT_EQ(particles->getEffects().size(), 3u) << "effects accumulate";
    EXPECT_EQ(particles->getReferencePos(), PointF(0.25f, 0.75f));
    const auto other = UIParticles::create();
    other->addEffect("spot");
    // Three effects of the first widget and one of the second are live together.
    ASSERT_EQ(g_particles.getEffects().size(), 4u);

    particles->setEffect("spot");
    EXPECT_EQ(particles->getEffects().size(), 1u);
    // Setting an effect drops the widget's three and adds one, so with the other widget's effect
    // two are left.
    EXPECT_EQ(g_particles.getEffects().size(), 2u) << "the cleared effects left the live list, the other's stays";
    LogCapture log;
    // The old effects are cleared even though the new one does not exist, so the widget ends up
    // with none and one error is logged.
    particles->setEffect("missing");
    EXPECT_TRUE(particles->getEffects().empty());
    EXPECT_EQ(log.errors().size(), 1u);
}

} // namespace
