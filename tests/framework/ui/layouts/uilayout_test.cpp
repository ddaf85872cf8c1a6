/*
 * Checks when a layout runs its pass: at once, deferred to the dispatcher, held back, disabled or
 * without a parent. CountingLayout counts the passes in C++, while a Lua handler on the widget
 * counts the onLayoutUpdate calls. A deferred pass runs only inside g_dispatcher.poll(), so the
 * tests read the counts before and after a poll. The last test drives a UIAnchorLayout from Lua
 * and sees its passes through the handler alone.
 */
#include <functional>

#include "framework/ui/layouts/uianchorlayout.h"
#include "framework/ui/layouts/uilayout.h"
#include "framework/ui/uitestfixture.h"

namespace {

// Counts its passes; a pass may run a hook, as a child's resize would.
class CountingLayout : public UILayout
{
public:
    using UILayout::UILayout;
    int passes{0};
    std::function<void(CountingLayout&)> duringPass;

protected:
    bool internalUpdate() override
    {
        ++passes;
        // Called after the count has gone up, so a hook sees 1 during the first pass.
        if (duringPass) duringPass(*this);
        return false;
    }
};

class UILayoutTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        widget = UIWidget::create();
        layout = std::make_shared<CountingLayout>(widget);
        // setGlobal() takes the pushed widget as its value, which lets the handler below be
        // attached to "w".
        push_luavalue(widget);
        g_lua.setGlobal("w");
        run("updates = 0 w.onLayoutUpdate = function(self) updates = updates + 1 end");
    }
    int layoutUpdates() { return std::stoi(runString("return updates")); }

    UIWidgetPtr widget;
    std::shared_ptr<CountingLayout> layout;
};

TEST_F(UILayoutTest, AnUpdateFromInsideAPassBecomesOneDeferredPass)
{
    layout->duringPass = [](CountingLayout& self) {
        // Limited to the first pass; otherwise each deferred pass would ask for another one and
        // the count would not come to rest at 2.
        if (self.passes == 1) {
            EXPECT_TRUE(self.isUpdating());
            self.update();
            self.update();
        }
    };
    layout->update();
    EXPECT_EQ(layout->passes, 1);
    EXPECT_FALSE(layout->isUpdating());
    EXPECT_EQ(layoutUpdates(), 1);

    g_dispatcher.poll();
    EXPECT_EQ(layout->passes, 2);
    EXPECT_EQ(layoutUpdates(), 2);
    g_dispatcher.poll();
    EXPECT_EQ(layout->passes, 2);
}

TEST_F(UILayoutTest, UpdateLaterCoalescesUntilTheDispatcherHasRun)
{
    layout->updateLater();
    layout->updateLater();
    layout->updateLater();
    EXPECT_EQ(layout->passes, 0);
    g_dispatcher.poll();
    EXPECT_EQ(layout->passes, 1);

    // The pass that ran has cleared the pending mark, so this request is not merged with the
    // earlier ones and gets a pass of its own.
    layout->updateLater();
    g_dispatcher.poll();
    EXPECT_EQ(layout->passes, 2);
    EXPECT_EQ(layoutUpdates(), 2);
}

TEST_F(UILayoutTest, HeldDeferredPassesWaitForTheRelease)
{
    UILayout::holdDeferredUpdates(true);
    layout->updateLater();
    layout->updateLater();
    g_dispatcher.poll();
    UILayout::holdDeferredUpdates(false);
    g_dispatcher.poll();
    EXPECT_EQ(layout->passes, 0) << "held until released, also after the hold ends";
    UILayout::releaseHeldUpdates();
    g_dispatcher.poll();
    EXPECT_EQ(layout->passes, 1) << "the two requests make one pass";
    // Nothing is held any more, so a second release must not bring the old requests back.
    UILayout::releaseHeldUpdates();
    g_dispatcher.poll();
    EXPECT_EQ(layout->passes, 1);
}

TEST_F(UILayoutTest, TheDisableCounterNestsStopsAtZeroAndDoesNotCatchUp)
{
    layout->disableUpdates();
    layout->disableUpdates();
    // Two disables and one enable leave the counter at 1. Both requests made in that state are
    // dropped, not kept for later.
    layout->enableUpdates();
    EXPECT_TRUE(layout->isUpdateDisabled());
    layout->update();
    layout->updateLater();
    g_dispatcher.poll();
    EXPECT_EQ(layout->passes, 0);

    layout->enableUpdates();
    // One enable too many, at a counter of zero. If it went below zero, the disable that follows
    // would only bring it back to zero and not disable anything.
    layout->enableUpdates();
    EXPECT_FALSE(layout->isUpdateDisabled());
    EXPECT_EQ(layout->passes, 0);
    layout->disableUpdates();
    EXPECT_TRUE(layout->isUpdateDisabled());
    layout->enableUpdates();

    // Saturates instead of wrapping round to "enabled".
    for (int i = 0; i < 256; ++i) layout->disableUpdates();
    EXPECT_TRUE(layout->isUpdateDisabled());
    // 255 enables undo 256 disables, because the counter stops at 255 and the last disable added
    // nothing.
    for (int i = 0; i < 255; ++i) layout->enableUpdates();
    EXPECT_FALSE(layout->isUpdateDisabled());
}

TEST_F(UILayoutTest, AScheduledPassOfADisabledLayoutStillClearsItsMark)
{
    layout->updateLater();
    layout->disableUpdates();
    g_dispatcher.poll();
    EXPECT_EQ(layout->passes, 0);
    layout->enableUpdates();
    // If the skipped pass had left its pending mark set, this request would be taken for a repeat
    // and no pass would follow.
    layout->updateLater();
    g_dispatcher.poll();
    EXPECT_EQ(layout->passes, 1);
}

TEST_F(UILayoutTest, ADetachedLayoutIgnoresEveryRequest)
{
    layout->updateLater();
    // Detached after the request, so the pass already queued has to notice at the poll that there
    // is no parent.
    layout->setParent(nullptr);
    g_dispatcher.poll();
    layout->update();
    layout->updateLater();
    g_dispatcher.poll();
    EXPECT_EQ(layout->passes, 0);
    EXPECT_EQ(layoutUpdates(), 0);

    // The deferred pass keeps a layout alive that nothing else holds.
    layout->setParent(widget);
    layout->updateLater();
    std::weak_ptr<CountingLayout> weak = layout;
    // Drops the test's own reference, so what keeps the layout alive is the queued pass. Its
    // counter dies with it after the poll, which is why the Lua count has to prove that the pass
    // ran.
    layout.reset();
    ASSERT_FALSE(weak.expired());
    g_dispatcher.poll();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(layoutUpdates(), 1);
}

TEST_F(UILayoutTest, ScriptsDriveLayoutsThroughTheirMembers)
{
    run("anchors = UIAnchorLayout.create(w)");
    EXPECT_TRUE(runBool("return anchors:getParentWidget() == w and anchors:isUIAnchorLayout() "
                        "and not anchors:isUIBoxLayout() and not anchors:isUpdating()"));
    run("anchors:disableUpdates()");
    EXPECT_TRUE(runBool("return anchors:isUpdateDisabled()"));
    run("anchors:enableUpdates() anchors:update()");
    // The single update comes from update(); enabling does not run a pass by itself.
    EXPECT_EQ(layoutUpdates(), 1);
    run("anchors:updateLater()");
    g_dispatcher.poll();
    EXPECT_EQ(layoutUpdates(), 2);
    run("anchors:setParent(nil)");
    // Scripts can create an anchor layout, but the base class offers them no create function.
    EXPECT_TRUE(runBool("return anchors:getParentWidget() == nil and UILayout.create == nil"));
}

} // namespace
