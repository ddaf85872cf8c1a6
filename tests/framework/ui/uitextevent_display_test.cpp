#include <gtest/gtest.h>

#include <vector>

#include "framework/fonts/fontfixture.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/luaengine/luainterface.h"
#include "uiappclick.h"

namespace {

// With wrapping on, the wrap writes a tab as a space: the event after it keeps
// its area where its glyphs are drawn, and a click of the X server's test
// extension there raises the event's text.
TEST(UITextEventDisplay, AClickOnAnEventAfterATabInAWrappedLineRaisesIt)
{
    const uiapp::App app("test_ui_textevent_display");
    fonts::FontFiles files;
    // Glyphs 5 wide, the space 3, lines 8 high; text alignment 5 is the top left.
    files.writeGrid();
    files.write("grid.klfont", fonts::klfont("grid", fonts::GridKeys + "  fixed-glyph-width: 5\n  space-width: 3\n"));
    ASSERT_TRUE(g_fonts.importFont("/grid"));

    g_lua.loadBuffer("events = {} "
                     "line = UIWidget.create() "
                     "line:setRect({x = 20, y = 20, width = 200, height = 40}) "
                     "g_ui.getRootWidget():addChild(line) "
                     "line:setFont('grid') line:setTextAlign(5) line:setTextWrap(true) "
                     "line:setEventListener(1) "
                     "line:setText('go\\t[text-event]here[/text-event] now') "
                     "line.onTextClick = function(self, text) table.insert(events, 'text ' .. text) end "
                     "line.onClick = function() table.insert(events, 'click') g_app.exit() return true end",
                     "text event test");
    g_lua.safeCall(0, 0);

    // Inside the "h" of the event, as the font lays the drawn line out from the widget's corner.
    std::vector<Point> pens;
    g_fonts.getFont("grid")->calculateGlyphsPositions("go here now", Fw::AlignTopLeft, pens);
    ASSERT_TRUE(uiapp::App::runAndClick(Point(20, 20) + pens.at(3) + Point(2, 3)))
        << "the application never showed its window";

    g_lua.loadBuffer("return table.concat(events, '; ')", "text event test");
    g_lua.safeCall(0, 1);
    EXPECT_EQ(g_lua.popString(), "text here; click");
}

} // namespace
