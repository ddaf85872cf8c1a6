/*
 * Checks widget property setters by their side effects: the value stored, the layout passes run
 * and the text updates requested. Each test gets a fresh widget with a counting layout attached,
 * sets properties and compares counters and getters. The counters are running totals, so the
 * expected numbers depend on the order of calls within a test. The last test drives the same
 * widget from Lua, through the bindings registered in SetUp.
 */
#include <cmath>
#include <limits>

#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luainterface.h"
#include "framework/ui/layouts/uilayout.h"
#include "framework/ui/uitestfixture.h"

namespace {

// Places nothing and returns false, so a pass has no effect beyond the count and a test can tell
// one relayout from two.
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

// Counts text re-layouts, the follow-up of the text setters.
struct TextCountingWidget : UIWidget
{
    int textUpdates{0};
    // The base version is not called, so the count rises without any text being laid out.
    void updateText() override { ++textUpdates; }
    const Rect& cachedImageRect() const { return m_imageCachedRect; }
    void setCachedImageRect(const Rect& rect) { m_imageCachedRect = rect; }
};

class WidgetPropertiesTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        luafunctions::registerUIWidgetProperties();
        g_lua.registerClass<TextCountingWidget, UIWidget>();
        widget = std::make_shared<TextCountingWidget>();
        widget->setRect(Rect(0, 0, 50, 50));
        layout = std::make_shared<CountingLayout>(widget);
        widget->setLayout(layout);
        // Attaching the layout may already have run a pass, so counting starts here.
        layout->passes = 0;
    }
    std::shared_ptr<TextCountingWidget> widget;
    std::shared_ptr<CountingLayout> layout;
};

TEST_F(WidgetPropertiesTest, OpacityAndDrawOrdersAreClamped)
{
    struct Case
    {
        float in;
        float stored;
    };
    // NaN compares false with any bound, so a clamp needs to settle it explicitly; the stored
    // value must be 0.
    for (const Case& c : {Case{1.5f, 1.0f}, Case{-1.0f, 0.0f}, Case{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                          Case{0.25f, 0.25f}}) {
        widget->setOpacity(c.in);
        EXPECT_EQ(widget->getOpacity(), c.stored) << c.in;
    }
    // The argument is a zero-based index: 3 gives Fourth, while 9 lies past the end and is held at
    // Fifth.
    widget->setIconDrawOrder(9);
    widget->setTextDrawOrder(3);
    EXPECT_EQ(widget->getIconDrawOrder(), DrawOrder::Fifth);
    EXPECT_EQ(widget->getTextDrawOrder(), DrawOrder::Fourth);
}

TEST_F(WidgetPropertiesTest, RectangleOffsetRules)
{
    // Corners are inclusive, so 10 to 29 spans 20 pixels, and the same size placed at 0 ends at
    // 19.
    widget->setBackgroundRect(Rect(Point(10, 10), Point(29, 29)));
    widget->setBackgroundOffset(Point(0, 0));
    EXPECT_EQ(widget->getBackgroundRect(), Rect(Point(0, 0), Point(19, 19))) << "a point offset keeps the size";
    // The bottom edge stays at 19 while the top moves to 5, so the height falls from 20 to 15.
    widget->setBackgroundOffsetY(5);
    EXPECT_EQ(widget->getBackgroundRect(), Rect(Point(0, 5), Point(19, 19)));
    widget->setBackgroundRect(Rect(Point(10, 10), Point(29, 29)));
    widget->setBackgroundOffsetX(0);
    EXPECT_EQ(widget->getBackgroundRect(), Rect(Point(0, 10), Point(29, 29))) << "one axis moves the first corner";
    // With the left edge at 0, a width of 5 ends at 0 + 5 - 1 = 4.
    widget->setBackgroundWidth(5);
    EXPECT_EQ(widget->getBackgroundRect().right(), 4);
}

TEST_F(WidgetPropertiesTest, MinimumSizeAppliesAtOnce)
{
    // The widget starts at 50x50, so the minimum has to grow it and the maximum has to shrink it,
    // without a poll in between.
    widget->setMinWidth(100);
    EXPECT_EQ(widget->getWidth(), 100);
    widget->setMaxHeight(20);
    EXPECT_EQ(widget->getHeight(), 20);
}

TEST_F(WidgetPropertiesTest, BorderWidthRelaysOutOnlyForAllSides)
{
    widget->setBorderWidthTop(3);
    EXPECT_EQ(layout->passes, 0);
    EXPECT_EQ(widget->getBorderTopWidth(), 3);
    widget->setBorderWidth(2);
    EXPECT_EQ(layout->passes, 1);
    widget->setPaddingLeft(4);
    // Setting 4 again still relays out, taking the total from 1 to 3.
    widget->setPaddingLeft(4);
    EXPECT_EQ(layout->passes, 3) << "only the text setters compare";
    EXPECT_EQ(widget->getBorderLeftWidth(), 2);
}

TEST_F(WidgetPropertiesTest, MarginsUpdateTheParentLayout)
{
    const auto child = UIWidget::create();
    widget->addChild(child);
    // Adding the child can cause passes of its own, so the count restarts before the margin
    // changes. The poll then runs deferred layout work.
    layout->passes = 0;
    child->setMarginLeft(7);
    g_dispatcher.poll();
    EXPECT_EQ(layout->passes, 1);
    EXPECT_EQ(child->getMarginLeft(), 7);
}

TEST_F(WidgetPropertiesTest, TextSettersCompareWhereTheyShould)
{
    widget->setTextWrap(true);
    widget->setTextWrap(true);
    EXPECT_EQ(widget->textUpdates, 1);
    // Auto-resize is already off, so this adds nothing; the two calls that turn a flag on add one
    // update each.
    widget->setTextAutoResize(false);
    EXPECT_EQ(widget->textUpdates, 1);
    widget->setTextHorizontalAutoResize(true);
    widget->setTextAutoResize(true);
    EXPECT_EQ(widget->textUpdates, 3);
    // The font scale is not compared: two equal calls add two updates, from 3 to 5.
    widget->setFontScale(1.0f);
    widget->setFontScale(1.0f);
    EXPECT_EQ(widget->textUpdates, 5);
}

TEST_F(WidgetPropertiesTest, ImageSettersDropTheCacheExceptSmooth)
{
    widget->setCachedImageRect(Rect(0, 0, 10, 10));
    widget->setImageSmooth(true);
    EXPECT_EQ(widget->cachedImageRect(), Rect(0, 0, 10, 10));
    widget->setImageBorder(2);
    EXPECT_EQ(widget->cachedImageRect().width(), 0);
    EXPECT_EQ(widget->cachedImageRect().height(), 0);
}

TEST_F(WidgetPropertiesTest, TreeQueriesThroughScripts)
{
    push_luavalue(UIWidgetPtr(widget));
    g_lua.setGlobal("w");
    run("a = UIWidget.create() b = UIWidget.create() w:addChild(a) w:addChild(b)");
    EXPECT_EQ(runString("return tostring(a:getPrevWidget() == nil and b:getNextWidget() == nil)"), "true");
    EXPECT_EQ(runString("return tostring(a:getNextWidget() == b and b:getPrevWidget() == a)"), "true");
    // With nil, b answers its own one-based position in its parent, 2. Asking a about b gives -1,
    // because b is a sibling and not a child.
    EXPECT_EQ(runString("return b:getChildIndex(nil) .. ' ' .. w:getChildIndex(b) .. ' ' .. a:getChildIndex(b)"),
              "2 2 -1");
    EXPECT_EQ(runString("return tostring(w:getLastChild() == b)"), "true");
    EXPECT_EQ(runString("w:setOpacity(3) return w:getOpacity()"), "1");
}

} // namespace
