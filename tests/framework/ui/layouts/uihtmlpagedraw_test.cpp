// Before the GL and X11 headers: X11 defines None, a display type name.
#include "uihtmlpagefixture.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/graphics.h"
#include "support/eglcontext.h"

namespace {

// Context, viewport, pool framebuffer, root widget and read-back share these two sizes, so a
// widget coordinate is also a pixel coordinate in the frame.
constexpr int Width = 200;
constexpr int Height = 150;

// A built page drawn by the interface pool on a real GL context and read back.
class HtmlPageDrawTest : public HtmlPageTest
{
protected:
    static void SetUpTestSuite()
    {
        HtmlPageTest::SetUpTestSuite();
        // GL calls need a current context, so the context comes before the graphics and the pool.
        // If it is not valid, the assertion returns from this function and neither of them is
        // initialised.
        context = std::make_unique<EglContext>(Width, Height);
        ASSERT_TRUE(context->isValid()) << context->error();
        g_graphics.setViewportSize(Size(Width, Height));
        g_graphics.init();
        g_drawPool.init(0);
        g_drawPool.get(DrawPoolType::ForegroundUI)->setFrameBufferSize(Size(Width, Height));
    }
    static void TearDownTestSuite()
    {
        // Undone in reverse order: the pool and the graphics give up their GL objects while the
        // context still exists.
        g_drawPool.terminate();
        g_graphics.terminate();
        context.reset();
        HtmlPageTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        HtmlPageTest::SetUp();
        // The base fixture makes the root 400x300. Here it shrinks to the frame, so that whatever
        // is laid out inside the root can be read back.
        g_ui.getRootWidget()->setRect(Rect(0, 0, Width, Height));
    }

    // The frame as the window would show it, top row first, as 0xRRGGBB.
    static std::vector<uint32_t> drawFrame()
    {
        g_drawPool.get(DrawPoolType::ForegroundUI)->repaint();
        g_ui.render(DrawPoolType::ForegroundUI);
        glViewport(0, 0, Width, Height);
        // Cleared to black, a colour no box here uses, so a spot that nothing painted cannot pass
        // for a background.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
        std::vector<uint8_t> bottomUp(static_cast<std::size_t>(Width) * Height * 4);
        g_graphics.readPixels(Size(Width, Height), bottomUp.data());
        std::vector<uint32_t> pixels(static_cast<std::size_t>(Width) * Height);
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                // GL hands back the bottom row first, so row y comes from row Height - 1 - y: the
                // top row, y 0, is read from row 149, four bytes per pixel.
                const uint8_t* p = &bottomUp[(static_cast<std::size_t>(Height - 1 - y) * Width + x) * 4];
                // The first three bytes become one number, 255,128,0 giving 0xff8000. The alpha
                // byte p[3] is dropped.
                pixels[static_cast<std::size_t>(y) * Width + x] = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
            }
        return pixels;
    }

    static inline std::unique_ptr<EglContext> context;
};

std::string hex(uint32_t rgb)
{
    // Exactly enough for '#', six digits and the terminating zero. Comparing text makes a failed
    // expectation print colours instead of decimal numbers.
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", rgb);
    return text;
}

// Floats, a line of text, a bordered table and a flex row, each box read back at its centre.
TEST_F(HtmlPageDrawTest, BoxesShowTheirBackgroundsWhereTheLayoutPutThem)
{
    // The four parts stack without gaps: floats in rows 0 to 29, the line in 30 to 49, the table
    // in 50 to 73, the flex row in 74 to 103. The text box is 3 * 5 + 2 * 4 = 23 wide and centred
    // in 200, which puts it at x 88.
    load(R"(<div id="page"><div id="floats"><div id="left"></div><div id="right"></div></div>)"
         R"(<div id="line"><span id="text">abc</span></div>)"
         R"(<table id="t"><tr id="row"><td id="c1"></td><td id="c2"></td></tr></table>)"
         R"(<div id="flex"><div id="f1"></div><div id="f2"></div></div></div>)",
         "#page { display: block; width: 200px; height: 150px; text-align: left; background-color: #202020 } "
         "#floats { display: block; width: 200px; height: 30px } "
         "#left { display: block; float: left; width: 40px; height: 30px; background-color: #ff0000 } "
         "#right { display: block; float: right; width: 40px; height: 30px; background-color: #00ff00 } "
         "#line { display: block; width: 200px; height: 20px; text-align: center } "
         "#text { display: inline-block; width: fit-content; height: fit-content; padding: 4px; "
         "  background-color: #0000ff; color: #ffffff } "
         "#t { display: table; width: 100px; height: fit-content; padding: 2px; border-width: 2px; "
         "  border-color: #ffff00; background-color: #404040 } "
         "#row { display: table-row; height: auto } td { display: table-cell; height: 20px } "
         "#c1 { background-color: #ff00ff } #c2 { background-color: #00ffff } "
         "#flex { display: flex; width: 200px; height: 30px; background-color: #808080; "
         "  justify-content: space-between } "
         "#flex div { display: block; width: 30px; height: 20px } #f1 { background-color: #ff8000 } "
         "#f2 { background-color: #0080ff }");
    const struct
    {
        const char* id;
        const char* rect;
        // The colour expected at the sampled spot. For "t" that is the border, not the background.
        uint32_t colour;
    } boxes[] = {
        {"left", "0,0 40x30", 0xff0000},  {"right", "160,0 40x30", 0x00ff00}, {"text", "88,30 23x16", 0x0000ff},
        {"c1", "2,52 50x20", 0xff00ff},   {"c2", "52,52 50x20", 0x00ffff},    {"f1", "0,74 30x20", 0xff8000},
        {"f2", "170,74 30x20", 0x0080ff}, {"t", "0,50 104x24", 0xffff00},     {"flex", "0,74 200x30", 0x808080},
    };
    const std::vector<uint32_t> pixels = drawFrame();
    const auto at = [&](int x, int y) { return hex(pixels[static_cast<std::size_t>(y) * Width + x]); };
    for (const auto& box : boxes) {
        const UIWidgetPtr widget = byId(box.id);
        // Stops the test before a pixel is sampled at the wrong place. A missing widget reads as
        // "missing" and fails here too, before it is dereferenced below.
        ASSERT_EQ(rectOf(widget), box.rect) << box.id;
        const Rect& r = widget->getRect();
        // The centre of the table is covered by its cells, so its border is sampled instead.
        if (std::string(box.id) == "t") {
            // The border on the left and below the cells.
            EXPECT_EQ(at(r.left(), r.center().y), hex(box.colour)) << box.id;
            // bottom() is the last row inside the rect, 73 here. The cells end at row 71, so row
            // 72 is the first one below them.
            EXPECT_EQ(at(r.center().x, r.bottom() - 1), hex(box.colour)) << "the bottom border below the cells";
        } else if (std::string(box.id) == "text") {
            // The centre could fall on a glyph. One pixel in from the left is still within the 4
            // pixels of padding.
            EXPECT_EQ(at(r.left() + 1, r.center().y), hex(box.colour)) << "the padding beside the glyphs";
        } else if (std::string(box.id) == "flex") {
            // The items cover x 0 to 29 and 170 to 199, so the centre shows the container's own
            // background.
            EXPECT_EQ(at(r.center().x, r.center().y), hex(box.colour)) << "between the items";
        } else {
            EXPECT_EQ(at(r.center().x, r.center().y), hex(box.colour)) << box.id;
        }
    }
    // The left float ends at x 39 and the right one starts at 160.
    EXPECT_EQ(at(100, 10), hex(0x202020)) << "the page between the floats";
    EXPECT_EQ(at(100, 140), hex(0x202020)) << "the page below the flex row";
    // The first glyph's ink inside the text box's padding.
    const Rect& text = byId("text")->getRect();
    // With 4 pixels of padding this is the top left pixel of the first glyph. The next check stays
    // on the same row but 2 pixels further left, so together they show that the ink starts where
    // the padding ends.
    EXPECT_NE(at(text.left() + 4, text.top() + 4), hex(0x0000ff)) << "ink of the first glyph";
    EXPECT_EQ(at(text.left() + 2, text.top() + 4), hex(0x0000ff)) << "the padding before it";
}

} // namespace
