/*
 * Checks how a parent widget hands focus, locks, input grabs and anchors to its children. The
 * fixture builds a parent with three children in Lua and leaves them all as globals, so a test can
 * drive them from scripts and inspect the same objects from C++. Focus tests compare the id of the
 * focused child, and event tests let Lua handlers build a string whose order is the result. The
 * grab test also starts and ends the UI manager itself, because the root widget it compares with
 * exists between those two calls.
 */
#include "framework/ui/layouts/uianchorlayout.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uitestfixture.h"

namespace {

// Places nothing and counts nothing. The anchor test needs it as a layout that is not the anchor
// layout.
class CountingLayout : public UILayout
{
public:
    using UILayout::UILayout;

protected:
    bool internalUpdate() override { return false; }
};

// A parent "p" with the children "a", "b" and "c".
class UIWidgetFocusTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        run("p = UIWidget.create() p:setAutoFocusPolicy(0) "
            "for _, id in ipairs({'a', 'b', 'c'}) do "
            "  local c = UIWidget.create() c:setId(id) p:addChild(c) _G[id] = c "
            "end");
        parent = global("p");
    }
    std::string focused()
    {
        const UIWidgetPtr child = parent->getFocusedChild();
        return child ? child->getId() : "none";
    }

    UIWidgetPtr parent;
};

TEST_F(UIWidgetFocusTest, TheScansStopAtTheEndUnlessTheyRotate)
{
    // "c" is the last child, so a scan without rotation finds nothing behind it and leaves the
    // focus alone. With rotation it wraps to "a", and the backward scans mirror this.
    run("p:focusChild(c, 1) p:focusNextChild(1, false)");
    EXPECT_EQ(focused(), "c");
    run("p:focusNextChild(1, true)");
    EXPECT_EQ(focused(), "a");
    run("p:focusPreviousChild(1, false)");
    EXPECT_EQ(focused(), "a");
    run("p:focusPreviousChild(1, true)");
    EXPECT_EQ(focused(), "c");
    EXPECT_EQ(global("c")->getLastFocusReason(), Fw::KeyboardFocusReason);
}

TEST_F(UIWidgetFocusTest, HiddenUnfocusableAndDisabledChildrenAreSkipped)
{
    run("d = UIWidget.create() d:setId('d') p:addChild(d) "
        "p:focusChild(a, 1) b:setVisible(false) c:setFocusable(false) d:setEnabled(false)");
    // "a" is the one child that can still take focus, so the rotating scan comes back to it. With
    // "d" enabled, the next scan passes over "b" and "c" and stops there.
    run("p:focusNextChild(1, true)");
    EXPECT_EQ(focused(), "a");
    run("d:setEnabled(true) p:focusNextChild(1, true)");
    EXPECT_EQ(focused(), "d");
}

TEST_F(UIWidgetFocusTest, FocusEventsGoToTheNewChildThenTheOldThenTheParent)
{
    run("order = '' "
        "for _, x in ipairs({a, b}) do "
        "  x.onFocusChange = function(self, on, reason) order = order .. self:getId() .. tostring(on) .. reason .. ' ' "
        "end "
        "end "
        "p.onChildFocusChange = function(self, new, old, reason) "
        "  order = order .. 'p:' .. (new and new:getId() or 'nil') .. '/' .. (old and old:getId() or 'nil') end "
        "p:focusChild(a, 1) order = '' p:focusChild(b, 2)");
    EXPECT_EQ(runString("return order"), "btrue2 afalse2 p:b/a");
    EXPECT_TRUE(global("b")->hasState(Fw::FocusState));
    EXPECT_FALSE(global("a")->hasState(Fw::FocusState));
    // Focusing the child that already has the focus raises no event, neither on the child nor on
    // the parent.
    run("order = '' p:focusChild(b, 2)");
    EXPECT_EQ(runString("return order"), "");
}

TEST_F(UIWidgetFocusTest, ALockEnablesOneChildAndItsReleaseEnablesAll)
{
    // "c" is disabled before the handlers are attached, so the lock changes nothing on it and the
    // log names "a" alone. The release does not bring back the earlier state: it enables "c" as
    // well.
    run("c:setEnabled(false) log = '' "
        "for _, x in ipairs({a, b, c}) do "
        "  x.onEnabled = function(self, on) log = log .. self:getId() .. tostring(on) .. ' ' end "
        "end "
        "p:lockChild(b)");
    EXPECT_EQ(runString("return log"), "afalse ");
    EXPECT_TRUE(parent->isChildLocked(global("b")));
    EXPECT_EQ(focused(), "b");
    EXPECT_TRUE(global("a")->hasState(Fw::DisabledState));

    run("log = '' p:unlockChild(b)");
    EXPECT_EQ(runString("return log"), "atrue ctrue ");
    EXPECT_FALSE(parent->isChildLocked(global("b")));
    for (const char* id : {"a", "b", "c"}) EXPECT_TRUE(global(id)->isExplicitlyEnabled()) << id;
}

TEST_F(UIWidgetFocusTest, BindRectToParentAppliesTheLeftEdgeAfterTheRight)
{
    parent->setRect(Rect(0, 0, 50, 50));
    parent->setPadding(5);
    const UIWidgetPtr child = global("a");
    child->setRect(Rect(30, 10, 50, 10));
    // The inner box runs from 5 to 44. Aligning the right edge puts the left at 44 - 49 = -5, then
    // aligning the left edge moves it to 5. In the other order the child would end at -5.
    child->bindRectToParent();
    // 40 pixels inside the paddings: the 50-pixel child starts on the padded left edge.
    EXPECT_EQ(child->getRect(), Rect(5, 10, 50, 10));
}

TEST_F(UIWidgetFocusTest, GrabbingTakesTheReceiversAndUngrabbingGivesThemBack)
{
    // Must come before the grabs, as it creates the root widget that receives the input while
    // nobody holds it.
    g_ui.init();
    const UIWidgetPtr child = global("a");
    child->grabMouse();
    child->grabKeyboard();
    EXPECT_EQ(g_ui.getMouseReceiver(), child);
    EXPECT_TRUE(g_ui.isKeyboardGrabbed());
    // "b" does not hold the mouse, so its release must not take it from "a".
    global("b")->ungrabMouse();
    EXPECT_EQ(g_ui.getMouseReceiver(), child);
    child->ungrabMouse();
    child->ungrabKeyboard();
    EXPECT_EQ(g_ui.getMouseReceiver(), g_ui.getRootWidget());
    EXPECT_FALSE(g_ui.isKeyboardGrabbed());
    EXPECT_EQ(g_ui.getRootWidget()->getId(), "root");

    // A destroyed receiver gives the input back to the root.
    child->grabKeyboard();
    // Gives the child a second role besides the keyboard, so that destroy has to clear both.
    g_ui.setPressedWidget(child, Point(), false);
    EXPECT_TRUE(child->hasState(Fw::PressedState));
    child->destroy();
    EXPECT_FALSE(g_ui.isKeyboardGrabbed());
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);
    g_ui.terminate();
    EXPECT_EQ(g_ui.getRootWidget(), nullptr);
}

TEST_F(UIWidgetFocusTest, AnchorsNeedTheParentsAnchorLayout)
{
    // One anchor plus the two from centerIn make three. Removing an anchor keeps its slot and sets
    // the hook to "none", so the count stays 3 and the centre anchors keep their indices.
    // breakAnchors, in contrast, drops the whole group.
    run("a:addAnchor(3, 'parent', 3) a:centerIn('b') a:removeAnchor(3)");
    const auto layout = std::static_pointer_cast<UIAnchorLayout>(parent->getLayout());
    const UIAnchorGroup* group = layout->getAnchorGroup(global("a"));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->anchors.size(), 3u);
    EXPECT_EQ(group->anchors[0]->hookedWidgetId, "none");
    EXPECT_EQ(group->anchors[1]->anchoredEdge, Fw::AnchorHorizontalCenter);
    run("a:breakAnchors()");
    EXPECT_EQ(layout->getAnchorGroup(global("a")), nullptr);

    run("q = UIWidget.create() q:setId('q') p:addChild(q) x = UIWidget.create() x:setId('x') q:addChild(x)");
    LogCapture log;
    global("x")->getParent()->setLayout(std::make_shared<CountingLayout>(nullptr));
    // Both calls fail and log one error each, also fill, which would set several edges. The
    // traceback is part of the same message, hence the comparison by prefix and by search.
    run("x:addAnchor(1, 'parent', 1) x:fill('parent')");
    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 2u) << log.all();
    EXPECT_TRUE(errors[0].starts_with("cannot add anchors to widget 'x': the parent doesn't use anchors layout"))
        << errors[0];
    EXPECT_NE(errors[0].find("stack traceback"), std::string::npos) << errors[0];
}

} // namespace
