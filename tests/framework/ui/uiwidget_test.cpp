/*
 * Checks what a new widget records about its maker and which defaults it starts with. The source
 * tests load Lua chunks under chosen names and compare the path and line that creation takes from
 * the call stack. The defaults are read from C++ and then again through Lua, so both views must
 * agree.
 */
#include "framework/ui/uitestfixture.h"

namespace {

using UIWidgetTest = UITest;

// Lua takes a chunk name that starts with @ as a file name and drops the sign, so the expected
// sources begin with the slash.
constexpr std::string_view corelib = "@/modules/corelib/ui.lua";
constexpr std::string_view gameModule = "@/modules/game_bar/bar.lua";

// The result goes through a local first because a Lua tail call would replace the caller's frame,
// and the levels counted here would shift.
TEST_F(UIWidgetTest, SourceNamesTheFirstCallerOutsideTheLibraryModules)
{
    // Widgets are made two frames below the caller; none of these is a tail call.
    runAs("function makeWidget()\n"
          "  local w = UIWidget.create()\n"
          "  return w\n"
          "end\n"
          "function makeThroughLibrary()\n"
          "  local w = makeWidget()\n"
          "  return w\n"
          "end\n",
          corelib);
    runAs("function build()\n"
          "  direct = makeWidget()\n"
          "  nested = makeThroughLibrary()\n"
          "end\n",
          gameModule);
    run("build()");

    EXPECT_EQ(global("direct")->getSource(), "/modules/game_bar/bar.lua:2");
    // The library frame at level 2 is skipped for the module's own line.
    EXPECT_EQ(global("nested")->getSource(), "/modules/game_bar/bar.lua:3");
}

TEST_F(UIWidgetTest, SourceKeepsTheSeventhLevelWhenEveryLevelIsALibrary)
{
    std::string chain = "function c1()\n  local w = UIWidget.create()\n  return w\nend\n";
    for (int i = 2; i <= 8; ++i) chain += fmt::format("function c{}()\n  local w = c{}()\n  return w\nend\n", i, i - 1);
    runAs(chain, corelib);
    run("widget = c8()");

    // c7's call of c6 stands on line 26 of the chunk.
    EXPECT_EQ(global("widget")->getSource(), "/modules/corelib/ui.lua:26");
}

TEST_F(UIWidgetTest, AWidgetMadeWithoutAScriptRecordsTheEmptySource)
{
    EXPECT_EQ(UIWidget::create()->getSource(), ":0");
    // Creation has to work without an interpreter too; init() brings it back for whatever runs
    // after this check.
    g_lua.terminate();
    EXPECT_EQ(UIWidget::create()->getSource(), ":0");
    g_lua.init();
}

TEST_F(UIWidgetTest, AFreshWidgetHasTheDefaults)
{
    const UIWidgetPtr widget = UIWidget::create();
    EXPECT_TRUE(widget->isExplicitlyEnabled());
    EXPECT_TRUE(widget->isExplicitlyVisible());
    EXPECT_TRUE(widget->isFocusable());
    EXPECT_TRUE(widget->isFirstOnStyle());
    EXPECT_FALSE(widget->isDestroyed());
    // Compares the whole flag word, so any further flag set at creation fails here even if it has
    // no reader above.
    EXPECT_EQ(widget->getFlags(), (1u << UIWidget::FlagEnabled) | (1u << UIWidget::FlagVisible) |
                                      (1u << UIWidget::FlagFocusable) | (1u << UIWidget::FlagFirstOnStyle));
    EXPECT_EQ(widget->getRect(), Rect(0, 0, 0, 0));
    EXPECT_TRUE(widget->getRect().isNull());
    EXPECT_EQ(widget->getOpacity(), 1.0f);
    EXPECT_EQ(widget->getLayout(), nullptr);
    EXPECT_EQ(widget->getOverflow(), OverflowType::Hidden);
    EXPECT_EQ(widget->getDisplay(), DisplayType::Inline);
    EXPECT_EQ(widget->getTextAlign(), 48u);
    EXPECT_EQ(widget->getParent(), nullptr);
    EXPECT_EQ(widget->getChildIndexInParent(), -1);
    EXPECT_EQ(widget->getStates(), 0u);
    EXPECT_EQ(widget->getLastFocusReason(), Fw::ActiveFocusReason);
    EXPECT_EQ(widget->getAutoFocusPolicy(), Fw::AutoFocusLast);

    // The same through the script face.
    push_luavalue(widget);
    g_lua.setGlobal("w");
    EXPECT_TRUE(runBool("local r = w:getRect() return r.x == 0 and r.y == 0 and r.width == 0 and r.height == 0 "
                        "and w:getLayout() == nil and w:getParent() == nil and w:isFocusable() "
                        "and w:getTextAlign() == 48 and w:getChildCount() == 0"));
}

} // namespace
