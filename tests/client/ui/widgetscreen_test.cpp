/*
 * Draws one widget of each of seven client classes along the whole interface path and compares the
 * frame with a stored PNG. The fixture makes the widget classes known to Lua, builds a tiny set of
 * sprites and things in single colours, and starts the interface with a root widget the size of
 * the frame. The test then loads a screen from markup, feeds its graph, renders the widget tree
 * into the foreground pool and reads the frame back. Setup order matters: classes and things must
 * exist before the markup that names them is loaded.
 */
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

// Before the context header: X11 defines None, a display type name.
#include "client/ui/uicreature.h"
#include "client/ui/uieffect.h"
#include "client/ui/uigraph.h"
#include "client/ui/uiitem.h"
#include "client/ui/uimissile.h"
#include "client/ui/uiprogressrect.h"
#include "client/ui/uisprite.h"
#include "client/world/creature.h"
#include "framework/core/eventdispatcher.h"
#include "framework/graphics/pngcodec.h"
#include "framework/luaengine/luabinder.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uitestfixture.h"

#include "client/thingdrawfixture.h"
#include "support/testpaths.h"

namespace {

// The root widget, the pool's frame buffer, the viewport and the stored picture all share this
// edge, and the markup's rectangles are laid out for it by hand, so changing it means changing the
// markup and the picture too.
constexpr int Side = 64;

// The class is registered with UIWidget as its base, so UIWidget itself has to be registered
// first, and T's own create is bound so that Lua gets an object of the derived class.
template <typename T> void registerWidgetClass()
{
    g_lua.registerClass<T, UIWidget>();
    g_lua.bindClassStaticFunction<T>("create", [] { return T::create(); });
}

// Item 100, creature 1, effect 1 and missile 1, each of one solid colour; sprite 5 for the
// sprite widget.
class WidgetScreenTest : public ThingDrawTest
{
protected:
    void SetUp() override
    {
        ThingDrawTest::SetUp();
        g_dispatcher.init(2);
        luafunctions::registerUIWidget();
        luafunctions::registerUIWidgetProperties();
        luafunctions::registerUIManager();
        g_lua.registerClass<Creature>();
        registerWidgetClass<UIItem>();
        registerWidgetClass<UISprite>();
        registerWidgetClass<UICreature>();
        registerWidgetClass<UIEffect>();
        registerWidgetClass<UIMissile>();
        registerWidgetClass<UIProgressRect>();
        registerWidgetClass<UIGraph>();
        // The colours become sprites 1 to 5 in this order: the groups below use 1 to 4 and the
        // markup asks for 5.
        writeSprites(
            {{220, 150, 40, 255}, {200, 30, 30, 255}, {40, 190, 60, 255}, {50, 60, 220, 255}, {230, 230, 230, 255}});
        // Every pattern cell gets the same sprite, so whichever direction or pattern a widget
        // picks, the colour is the same; group(4, 3, 3) holds nine copies of sprite 4.
        const auto group = [](uint32_t sprite, uint8_t patternX, uint8_t patternY) {
            assets::DatGroup g;
            g.patternX = patternX;
            g.patternY = patternY;
            g.sprites.assign(std::size_t(patternX) * patternY, sprite);
            return g;
        };
        std::array<std::vector<assets::DatThing>, 4> things;
        things[ThingCategoryItem] = {thing(group(1, 1, 1))};
        things[ThingCategoryCreature] = {thing(group(2, 4, 1))};
        things[ThingCategoryEffect] = {thing(group(3, 1, 1))};
        things[ThingCategoryMissile] = {thing(group(4, 3, 3))};
        useLayout(assets::DatLayout{});
        // The file is written with the same default layout that was selected just above; the two
        // must agree for the data to be read as it was written.
        ASSERT_TRUE(loadDat(assets::datFile(1, things, assets::DatLayout{}))) << m_log.all();
        g_ui.init();
        g_ui.getRootWidget()->setRect(Rect(0, 0, Side, Side));
    }
    void TearDown() override
    {
        // The interface goes first, then one poll runs the events still due in the dispatcher
        // while Lua and the graphics are up, and only then does the dispatcher shut down.
        g_ui.terminate();
        g_dispatcher.poll();
        g_dispatcher.shutdown();
        ThingDrawTest::TearDown();
    }

    // The frame as the window would show it, top row first, opaque.
    static std::vector<uint8_t> drawFrame()
    {
        // Size and repaint request are set before the widgets record their draws; the recorded
        // pool reaches the cleared screen only in g_drawPool.draw().
        DrawPool* pool = g_drawPool.get(DrawPoolType::ForegroundUI);
        pool->setFrameBufferSize(Size(Side, Side));
        pool->repaint();
        g_ui.render(DrawPoolType::ForegroundUI);
        glViewport(0, 0, Side, Side);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
        std::vector<uint8_t> bottomUp(std::size_t(Side) * Side * 4);
        g_graphics.readPixels(Size(Side, Side), bottomUp.data());
        std::vector<uint8_t> pixels(bottomUp.size());
        // OpenGL returns the bottom row first, so row y is taken from row Side - 1 - y: the top
        // row, y = 0, comes from row 63, at byte 63 * 256 = 16128.
        const std::size_t row = std::size_t(Side) * 4;
        for (int y = 0; y < Side; ++y)
            std::copy_n(bottomUp.begin() + static_cast<std::ptrdiff_t>((Side - 1 - y) * row), row,
                        pixels.begin() + static_cast<std::ptrdiff_t>(y * row));
        // Blending may leave other values in the alpha channel, which a window would not show, so
        // bytes 3, 7, 11 and so on are made opaque.
        for (std::size_t alpha = 3; alpha < pixels.size(); alpha += 4) pixels[alpha] = 255;
        return pixels;
    }
};

// One widget of each client class from a klui screen, against the picture in the fixtures.
TEST_F(WidgetScreenTest, AScreenOfClientWidgetsMatchesItsPicture)
{
    // The first six widgets are 20 px squares at 0, 22 and 44, which leaves gaps of 2 px and ends
    // at 64; the graph fills the whole bottom strip.
    const UIWidgetPtr screen = g_ui.loadUIFromString("UIWidget\n"
                                                     "  rect: 0 0 64 64\n"
                                                     "  UIItem\n"
                                                     "    id: item\n"
                                                     "    rect: 0 0 20 20\n"
                                                     "    item-id: 100\n"
                                                     "  UISprite\n"
                                                     "    rect: 22 0 20 20\n"
                                                     "    sprite-id: 5\n"
                                                     "    sprite-color: #8080ff\n"
                                                     "  UICreature\n"
                                                     "    rect: 44 0 20 20\n"
                                                     "    outfit-id: 1\n"
                                                     "  UIEffect\n"
                                                     "    rect: 0 22 20 20\n"
                                                     "    background-color: #404040\n"
                                                     "    effect-id: 1\n"
                                                     "  UIMissile\n"
                                                     "    rect: 22 22 20 20\n"
                                                     "    missile-id: 1\n"
                                                     "  UIProgressRect\n"
                                                     "    rect: 44 22 20 20\n"
                                                     "    background-color: #c0c040\n"
                                                     "    percent: 30\n"
                                                     "  UIGraph\n"
                                                     "    id: graph\n"
                                                     "    rect: 0 44 64 20\n",
                                                     g_ui.getRootWidget());
    ASSERT_TRUE(screen) << m_log.all();
    ASSERT_EQ(screen->getChildCount(), 7) << m_log.all();
    const auto graph = std::dynamic_pointer_cast<UIGraph>(screen->getChildById("graph"));
    ASSERT_TRUE(graph);
    graph->setShowLabels(false);
    graph->setShowInfo(false);
    // The graph has to be created before it can take a colour or values; the calls below address
    // it as 1.
    graph->createGraph();
    graph->setLineColor(1, Color(240, 240, 240));
    for (const int value : {1, 4, 2, 8, 5, 7}) graph->addValue(1, value);
    const std::vector<uint8_t> pixels = drawFrame();

    const std::filesystem::path picture = testpaths::fixtures() / "client/widgetscreen.png";
    // If the variable is set, even to nothing, the new frame replaces the picture before it is
    // read, so such a run compares the frame with itself and checks only the PNG round trip.
    if (std::getenv("LUMORA_WRITE_FIXTURES")) {
        std::ofstream out(picture, std::ios::binary);
        writePng(out, Side, Side, pixels.data());
    }
    std::ifstream in(picture, std::ios::binary);
    PngImageData expected;
    ASSERT_EQ(readPng(in, expected), 0) << picture;
    // The loop below indexes the expected pixels by the frame's own length, 64 * 64 * 4 = 16384
    // bytes, so a picture of another size has to stop the test here.
    ASSERT_EQ(expected.width, static_cast<uint32_t>(Side));
    ASSERT_EQ(expected.height, static_cast<uint32_t>(Side));
    // Rasterisers may differ by a step or two along the scaled and slanted edges.
    int differing = 0;
    // This counts channels, not pixels: a pixel wrong in red, green and blue counts three times,
    // so 13 such pixels (39) pass and 14 (42) fail.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (std::abs(pixels[i] - expected.pixels[i]) > 8) ++differing;
    EXPECT_LE(differing, 40) << "channels off by more than 8";
}

} // namespace
