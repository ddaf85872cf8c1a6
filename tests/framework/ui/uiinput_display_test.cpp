#include <gtest/gtest.h>

#include "framework/luaengine/luainterface.h"
#include "uiappclick.h"

namespace {

// A pointer moved and clicked by the X server's test extension reaches a
// widget through the window and the logic thread's input task.
TEST(UIInputDisplay, XTestClicksReachTheWidgetUnderThePointer)
{
    const uiapp::App app("test_ui_input_display");

    g_lua.loadBuffer(
        "events = {} "
        "target = UIWidget.create() target:setId('target') "
        "target:setRect({x = 20, y = 20, width = 60, height = 40}) "
        "g_ui.getRootWidget():addChild(target) "
        "target.onHoverChange = function(self, on) table.insert(events, 'hover ' .. tostring(on)) end "
        "target.onMousePress = function(self, pos) "
        "  table.insert(events, 'press ' .. pos.x .. ',' .. pos.y .. ' ' .. tostring(g_app.isOnInputEvent())) "
        "end "
        "target.onClick = function() table.insert(events, 'click') g_app.exit() return true end",
        "input test");
    g_lua.safeCall(0, 0);

    ASSERT_TRUE(uiapp::App::runAndClick(Point(30, 25))) << "the application never showed its window";
    g_lua.loadBuffer("return table.concat(events, '; ')", "input test");
    g_lua.safeCall(0, 1);
    EXPECT_EQ(g_lua.popString(), "hover true; press 30,25 true; click");
}

} // namespace
