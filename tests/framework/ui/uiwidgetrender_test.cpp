/*
 * Draws widgets through the interface draw pool on a real GL context and checks both when a
 * repaint is requested and what ends up on screen. The suite creates the context, graphics and
 * pools once, and each test starts its own UI manager with a root the size of the frame. One test
 * runs script calls against a settled pool and a counting layout. The other loads a klui screen,
 * draws it, reads the pixels back and compares them with a stored PNG within a tolerance.
 */
#include <GLES2/gl2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/pngcodec.h"
#include "framework/luaengine/luabinder.h"
#include "framework/ui/layouts/uilayout.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uitestfixture.h"
#include "support/eglcontext.h"
#include "support/testpaths.h"

namespace probes {

// Fills its rect; reads the few keys the screen below needs, standing in for
// the base style parser.
class UIFillProbe : public UIWidget
{
protected:
    void drawSelf(DrawPoolType) override { g_drawPool.addFilledRect(getRect(), m_fill); }
    // Keys are applied in the order the node lists them, and a key not named here is ignored,
    // since the base parser is not called. A new key in the test screen needs a branch here to
    // have any effect.
    void parseCustomStyle(const KLMLNodePtr& styleNode) override
    {
        for (const KLMLNodePtr& key : styleNode->children()) {
            const std::string& tag = key->tag();
            if (tag == "fill")
                m_fill = key->value<Color>();
            else if (tag == "rect")
                setRect(key->value<Rect>());
            else if (tag == "rotation")
                setRotation(key->value<float>());
            else if (tag == "opacity")
                setOpacity(key->value<float>());
            else if (tag == "anchors.centerIn")
                centerIn(key->value());
        }
    }

private:
    // Shows until a style supplies a fill, so an unstyled probe is drawn white.
    Color m_fill{Color::white};
};

} // namespace probes

using probes::UIFillProbe;

namespace {

// Counts passes without moving any child, so a relayout leaves no trace other than the number.
class CountingLayout : public UILayout
{
public:
    using UILayout::UILayout;
    int passes{0};

protected:
    bool internalUpdate() override
    {
        ++passes;
        return false;
    }
};

// The context, viewport, pool framebuffer, root widget and stored picture all share this size.
// Changing it also means changing the screen's outer rect and regenerating the picture.
constexpr int Width = 160;
constexpr int Height = 120;

// The interface pool on a real GL context, driven by scripts.
class UIRenderTest : public UITest
{
protected:
    // The order matters: graphics and pools issue GL calls, so the context has to exist first, and
    // a failed assertion returns before they are initialised. TearDownTestSuite goes the opposite
    // way and releases the context after both.
    static void SetUpTestSuite()
    {
        UITest::SetUpTestSuite();
        context = std::make_unique<EglContext>(Width, Height);
        ASSERT_TRUE(context->isValid()) << context->error();
        g_graphics.setViewportSize(Size(Width, Height));
        g_graphics.init();
        g_drawPool.init(0);
        g_drawPool.get(DrawPoolType::ForegroundUI)->setFrameBufferSize(Size(Width, Height));
    }
    static void TearDownTestSuite()
    {
        g_drawPool.terminate();
        g_graphics.terminate();
        context.reset();
        UITest::TearDownTestSuite();
    }
    void SetUp() override
    {
        UITest::SetUp();
        luafunctions::registerUIWidgetProperties();
        luafunctions::registerUIManager();
        g_lua.registerClass<UIFillProbe, UIWidget>();
        // Gives scripts a create function that returns a probe, so that a UIFillProbe made from
        // Lua has the overrides above and is not a plain widget.
        g_lua.bindClassStaticFunction<UIFillProbe>("create", [] { return std::make_shared<UIFillProbe>(); });
        g_ui.init();
        g_ui.getRootWidget()->setRect(Rect(0, 0, Width, Height));
    }
    void TearDown() override
    {
        g_ui.terminate();
        UITest::TearDown();
    }

    static DrawPool& uiPool() { return *g_drawPool.get(DrawPoolType::ForegroundUI); }
    // Two equal fills in a row leave the pool's draw hash unchanged, so that
    // only a repaint request marks it again.
    static bool settleUiPool()
    {
        for (int fill = 0; fill < 2; ++fill)
            g_drawPool.preDraw(DrawPoolType::ForegroundUI,
                               [] { g_drawPool.addFilledRect(Rect(0, 0, 4, 4), Color::red); });
        return !uiPool().getHashTracker().isChanged();
    }

    // The frame as the window would show it, top row first.
    static std::vector<uint8_t> drawFrame()
    {
        // Without this request, a pool whose content hash has not changed could keep its earlier
        // image.
        uiPool().repaint();
        g_ui.render(DrawPoolType::ForegroundUI);
        glViewport(0, 0, Width, Height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
        // Four bytes per pixel: 160 * 120 * 4 = 76800.
        std::vector<uint8_t> bottomUp(static_cast<std::size_t>(Width) * Height * 4);
        g_graphics.readPixels(Size(Width, Height), bottomUp.data());
        std::vector<uint8_t> pixels(bottomUp.size());
        const std::size_t row = static_cast<std::size_t>(Width) * 4;
        // GL returns the bottom row first, so rows are copied in reverse. For y = 0 the source is
        // row 119, at byte 119 * 640 = 76160.
        for (int y = 0; y < Height; ++y)
            std::copy_n(bottomUp.begin() + static_cast<std::ptrdiff_t>((Height - 1 - y) * row), row,
                        pixels.begin() + static_cast<std::ptrdiff_t>(y * row));
        // Blending can leave other alpha values in the framebuffer, while a window shows the frame
        // as opaque. Fixing alpha at 255 keeps the comparison to colour.
        for (std::size_t alpha = 3; alpha < pixels.size(); alpha += 4) pixels[alpha] = 255;
        return pixels;
    }

    static inline std::unique_ptr<EglContext> context;
};

TEST_F(UIRenderTest, AccessorsRepaintOrRelayoutAsTheirPropertyNeeds)
{
    const auto widget = UIWidget::create();
    widget->setRect(Rect(0, 0, 50, 50));
    const auto layout = std::make_shared<CountingLayout>(widget);
    widget->setLayout(layout);
    push_luavalue(widget);
    g_lua.setGlobal("w");

    // Each row gives a script call, whether it marks the pool for repaint, and how many layout
    // passes it adds. One border side repaints without relayout, while all sides together do the
    // reverse; the last rows do neither.
    const struct
    {
        const char* call;
        bool repaints;
        int passes;
    } cases[] = {
        {"w:setBorderWidthTop(3)", true, 0},      {"w:setBorderWidth(2)", false, 1},
        {"w:setBorderColorLeft('red')", true, 0}, {"w:setBorderColor('blue')", false, 1},
        {"w:setOpacity(0.5)", true, 0},           {"w:setRotation(30)", true, 0},
        {"w:setPaddingLeft(4)", false, 1},        {"w:setImageSmooth(true)", false, 0},
        {"w:setClipping(true)", false, 0},
    };
    for (const auto& c : cases) {
        // If the pool were still marked as changed, a call that requests nothing would look like a
        // repaint, so the test stops here.
        ASSERT_TRUE(settleUiPool()) << c.call;
        // The total carries over between cases, so each one is judged by the difference from this
        // value.
        const int passes = layout->passes;
        run(c.call);
        EXPECT_EQ(uiPool().getHashTracker().isChanged(), c.repaints) << c.call;
        EXPECT_EQ(layout->passes - passes, c.passes) << c.call;
    }
}

// A klui screen drawn into the window's frame: nesting, a centred anchor, a
// rotation and a half-transparent widget, against the picture in the fixtures.
TEST_F(UIRenderTest, AScreenMatchesItsPicture)
{
    // Rects are window coordinates, not offsets from the parent. The first Box gives only its
    // 30x20 size: the anchor moves it to the middle of the inner Panel, at 20 + 120 / 2 = 80 by 20
    // + 80 / 2 = 60. It keeps the inherited red fill, while the other two replace it. The
    // half-transparent Box starts at 90,60 and so also overlaps the corner of the centred one,
    // which makes drawing order visible.
    const UIWidgetPtr screen = g_ui.loadUIFromString("Panel < UIFillProbe\n"
                                                     "  fill: #203040\n"
                                                     "Box < UIFillProbe\n"
                                                     "  fill: #c03030\n"
                                                     "Panel\n"
                                                     "  rect: 0 0 160 120\n"
                                                     "  Panel\n"
                                                     "    fill: #30a050\n"
                                                     "    rect: 20 20 120 80\n"
                                                     "    Box\n"
                                                     "      rect: 0 0 30 20\n"
                                                     "      anchors.centerIn: parent\n"
                                                     "    Box\n"
                                                     "      rect: 30 30 20 20\n"
                                                     "      rotation: 45\n"
                                                     "      fill: #e0e040\n"
                                                     "    Box\n"
                                                     "      rect: 90 60 40 30\n"
                                                     "      opacity: 0.5\n"
                                                     "      fill: #4040ff\n",
                                                     g_ui.getRootWidget());
    ASSERT_TRUE(screen);
    // The anchors place the boxes in the layout's deferred pass, as at the next frame's poll.
    g_dispatcher.poll();
    const std::vector<uint8_t> pixels = drawFrame();

    const std::filesystem::path picture = testpaths::fixtures() / "ui/kluiscreen.png";
    // When the variable is set, even to an empty value, the current frame becomes the stored
    // picture and the comparison below reads it back. Such a run therefore only records the
    // output. The inner scope closes the stream, so the file is complete before it is reopened.
    if (std::getenv("LUMORA_WRITE_FIXTURES")) {
        std::ofstream out(picture, std::ios::binary);
        writePng(out, Width, Height, pixels.data());
    }
    std::ifstream in(picture, std::ios::binary);
    PngImageData expected;
    ASSERT_EQ(readPng(in, expected), 0) << picture;
    // The loop below indexes the stored pixels by the size of the drawn frame, so a picture of
    // another size has to end the test first.
    ASSERT_EQ(expected.width, static_cast<uint32_t>(Width));
    ASSERT_EQ(expected.height, static_cast<uint32_t>(Height));
    // Rasterisers may differ by a step or two along the rotated edges.
    int differing = 0;
    // The bytes are promoted to int before the subtraction, so a negative difference is handled by
    // abs. A difference of 8 passes and 9 counts.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (std::abs(pixels[i] - expected.pixels[i]) > 8) ++differing;
    // The limit is in channels, not pixels: a pixel wrong in red, green and blue counts three
    // times, so about 13 such pixels out of 19200 are tolerated.
    EXPECT_LE(differing, 40) << "channels off by more than 8";
}

} // namespace
