/*
 * Checks how a widget turns setter calls into a final rect, deferred events, layout passes and
 * stored flex values. Rect changes take effect at once, but their events wait for the dispatcher,
 * so tests change the widget, poll and then compare a string built by Lua handlers. The fixture
 * starts from a 10 by 10 rect whose own events are already delivered and wiped. Layout tests use a
 * counting layout to see how many passes a request really caused.
 */
#include "framework/stdext/exception.h"
#include "framework/ui/layouts/uilayout.h"
#include "framework/ui/uitestfixture.h"

namespace {

class PassCounter : public UILayout
{
public:
    using UILayout::UILayout;
    // Counts the passes that reach the layout, so a request held back while updates are disabled
    // does not show here.
    int passes{0};

protected:
    bool internalUpdate() override
    {
        ++passes;
        return false;
    }
};

// A widget "w" whose geometry events are written into "events".
class UIWidgetGeometryTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        widget = UIWidget::create();
        push_luavalue(widget);
        g_lua.setGlobal("w");
        // The handlers differ in argument order: width and height changes get the new value first,
        // resize gets the old rect first. The strings mark this with "new<old" and "old>new".
        run("events = '' "
            "local function r(rect) return rect.x .. ',' .. rect.y .. ',' .. rect.width .. 'x' .. rect.height end "
            "w.onWidthChange = function(self, new, old) events = events .. 'width ' .. new .. '<' .. old .. '; ' end "
            "w.onHeightChange = function(self, new, old) events = events .. 'height ' .. new .. '<' .. old .. '; ' end "
            "w.onResize = function(self, old, new) events = events .. 'resize ' .. r(old) .. '>' .. r(new) .. '; ' "
            "end");
        widget->setRect(Rect(0, 0, 10, 10));
        g_dispatcher.poll();
        run("events = ''");
    }
    std::string events() { return runString("return events"); }

    UIWidgetPtr widget;
};

struct LimitCase
{
    const char* name;
    // A limit of -1 means that side has none.
    Size minSize;
    Size maxSize;
    Size requested;
    Size result;
};

TEST_F(UIWidgetGeometryTest, SizeLimitsLetTheMaximumWin)
{
    // The minimum is applied before the maximum: a width of 10 is raised to 50 and then cut to 40.
    // With both minimum sides at -1 a width of -3 passes unchanged. Once the minimum has another
    // value, such as (-5, -1), both sides are held at 0 or above, so -3 by -4 becomes 0 by 0.
    const LimitCase cases[] = {
        {"maximum over minimum", {50, -1}, {40, -1}, {10, 10}, {40, 10}},
        {"a negative minimum counts as none", {-5, -1}, {-1, -1}, {-3, -4}, {0, 0}},
        {"no limits keep a negative width", {-1, -1}, {-1, -1}, {-3, 5}, {-3, 5}},
        {"the minimum raises", {20, 30}, {-1, -1}, {10, 10}, {20, 30}},
        {"the maximum cuts", {-1, -1}, {15, 5}, {30, 30}, {15, 5}},
    };
    for (const auto& c : cases) {
        const UIWidgetPtr probe = UIWidget::create();
        probe->setMinSize(c.minSize);
        probe->setMaxSize(c.maxSize);
        probe->setRect(Rect(Point(3, 4), c.requested));
        EXPECT_EQ(probe->getRect(), Rect(Point(3, 4), c.result)) << c.name;
    }
}

TEST_F(UIWidgetGeometryTest, ABurstOfChangesIsReportedOnceAgainstItsFirstRect)
{
    EXPECT_TRUE(widget->setRect(Rect(0, 0, 20, 10)));
    EXPECT_TRUE(widget->setRect(Rect(0, 0, 20, 30)));
    // Setting the same rect again returns false and adds nothing to the pending event.
    EXPECT_FALSE(widget->setRect(Rect(0, 0, 20, 30)));
    EXPECT_EQ(events(), "");
    g_dispatcher.poll();
    // The old values come from the rect before the burst, 10 by 10, and not from the 20 by 10 in
    // between.
    EXPECT_EQ(events(), "width 20<10; height 30<10; resize 0,0,10x10>0,0,20x30; ");

    run("events = ''");
    widget->setRect(Rect(0, 0, 50, 50));
    // The burst ends on the rect it began with, so the comparison at delivery finds no difference
    // and nothing is raised.
    widget->setRect(Rect(0, 0, 20, 30));
    g_dispatcher.poll();
    EXPECT_EQ(events(), "");
}

TEST_F(UIWidgetGeometryTest, MovesCoalesceIntoOneRectAppliedFromTheInvalidOne)
{
    widget->move(10, 0);
    EXPECT_EQ(widget->getRect(), Rect(10, 0, 10, 10));
    widget->move(20, 0);
    EXPECT_EQ(widget->getRect(), Rect(20, 0, 10, 10));
    g_dispatcher.poll();
    // The rect itself follows each move at once, but the refresh reports from an empty rect. Width
    // and height therefore count as changed from 0 to 10, although the size stayed the same.
    EXPECT_EQ(events(), "width 10<0; height 10<0; resize 0,0,0x0>20,0,10x10; ");
    EXPECT_EQ(widget->getRect(), Rect(20, 0, 10, 10));
}

TEST_F(UIWidgetGeometryTest, DeferredWorkOnADestroyedWidgetOnlyClearsItsMarks)
{
    // Leaves both kinds of deferred work pending, the geometry event and the move refresh, before
    // the widget is destroyed.
    widget->setRect(Rect(0, 0, 99, 99));
    widget->move(5, 5);
    widget->destroy();
    g_dispatcher.poll();
    EXPECT_FALSE(widget->hasFlag(UIWidget::FlagGeometryEventPending));
    EXPECT_FALSE(widget->hasFlag(UIWidget::FlagMoveRefreshPending));
    // The fields table went with destroy, so the events string is as it was.
    EXPECT_EQ(events(), "");
    EXPECT_EQ(widget->getRect(), Rect(5, 5, 99, 99));
}

TEST_F(UIWidgetGeometryTest, FlexSettersClampAndCompare)
{
    // The row gap comes first and the column gap second. A negative gap becomes 0, as does the
    // negative grow factor below.
    widget->setGap(-3, 4);
    EXPECT_EQ(widget->getRowGap(), 0);
    EXPECT_EQ(widget->getColumnGap(), 4);
    widget->setFlexGrow(-1);
    widget->setFlexShrink(0.5f);
    widget->setFlexBasis({2, 10.0f});
    const LayoutValues& values = widget->snapshotLayoutValues();
    EXPECT_EQ(values.flexGrow, 0.0f);
    EXPECT_EQ(values.flexShrink, 0.5f);
    EXPECT_EQ(values.columnGap, 4);
    EXPECT_EQ(values.flexBasis.unit, 2);
    EXPECT_EQ(values.display, DisplayType::Inline);
}

TEST_F(UIWidgetGeometryTest, OnlyAChangedFlexValueGivesTheWidgetItsFlexFields)
{
    // These four calls end on default values, the gap of -2 after clamping to 0. The widget
    // therefore keeps pointing at the shared defaults, which the address comparison proves.
    widget->setFlexShrink(1);
    widget->setGap(-2, 0);
    widget->setOrder(0);
    widget->setFlexBasis({});
    EXPECT_EQ(&widget->getFlexState(), &FlexState::defaults) << "the defaults again make no record";
    widget->setOrder(2);
    EXPECT_NE(&widget->getFlexState(), &FlexState::defaults);
    EXPECT_EQ(widget->getFlexState().order, 2);
    // The defaults are shared between widgets, so a setter must write to the widget's own record
    // and leave this object alone.
    EXPECT_EQ(FlexState::defaults.order, 0);
}

TEST_F(UIWidgetGeometryTest, EnableRaisesOnlyOnAChangeAndSetLayoutRefusesNil)
{
    // The first enable() meets an enabled widget and the second disable() a disabled one, so two
    // of the four calls raise nothing.
    run("enabled = '' w.onEnabled = function(self, on) enabled = enabled .. tostring(on) .. ' ' end "
        "w:enable() w:disable() w:disable() w:enable()");
    EXPECT_EQ(runString("return enabled"), "false true ");
    EXPECT_THROW(widget->setLayout(nullptr), stdext::exception);
}

TEST_F(UIWidgetGeometryTest, LayoutRequestsOfTheFlagSettersAndTheTemporaryDisable)
{
    const UIWidgetPtr parent = UIWidget::create();
    const auto parentLayout = std::make_shared<PassCounter>(nullptr);
    const auto ownLayout = std::make_shared<PassCounter>(nullptr);
    parent->setLayout(parentLayout);
    parent->addChild(widget);
    widget->setLayout(ownLayout);
    g_dispatcher.poll();
    // Attaching the layouts and the child causes passes of its own. They are flushed by the poll
    // and dropped here, so the counts below belong to the calls under test.
    parentLayout->passes = ownLayout->passes = 0;

    // Fixed size asks the parent every time, also without a change.
    widget->setFixedSize(true);
    widget->setFixedSize(true);
    EXPECT_EQ(parentLayout->passes, 2);
    // The virtual offset lays the own children out, also without a change.
    widget->setVirtualOffset(Point(0, 0));
    EXPECT_EQ(ownLayout->passes, 1);

    // Many changes in one dispatcher pass, one own pass at the end.
    widget->disableUpdateTemporarily();
    for (int i = 0; i < 5; ++i) widget->setGap(i, i);
    EXPECT_EQ(ownLayout->passes, 1);
    g_dispatcher.poll();
    EXPECT_EQ(ownLayout->passes, 2);
    EXPECT_FALSE(ownLayout->isUpdateDisabled());
    EXPECT_FALSE(widget->hasFlag(UIWidget::FlagUpdatesDisabledTemporarily));
}

TEST_F(UIWidgetGeometryTest, FocusableChangesMoveTheFocus)
{
    const UIWidgetPtr parent = UIWidget::create();
    const UIWidgetPtr other = UIWidget::create();
    parent->addChild(other);
    parent->addChild(widget);
    // Turning focusable off and on again makes the parent focus this widget. Turning it off once
    // more while it has the focus hands the focus to the sibling.
    widget->setFocusable(false);
    widget->setFocusable(true);
    EXPECT_EQ(parent->getFocusedChild(), widget);
    widget->setFocusable(false);
    EXPECT_EQ(parent->getFocusedChild(), other);
}

TEST_F(UIWidgetGeometryTest, PlacementNamesBecomeAlignmentBits)
{
    // Words may come in either order and in any case, and their bits add up: "center" gives 32
    // beside "left" (32 + 1) or "right" (32 + 2), but 16 beside "bottom" (16 + 8), and "middle"
    // sets both, 48. An unknown name yields 5, that is 4 + 1, while "auto" and the empty name
    // yield 0.
    const std::pair<const char*, int32_t> cases[] = {
        {"auto", 0},          {"", 0},        {"Top-Right", 6},      {"center-left", 33},
        {"right-center", 34}, {"middle", 48}, {"center-bottom", 24}, {"nowhere", 5},
    };
    for (const auto& [name, placement] : cases) {
        run(fmt::format("w:setPlacement('{}')", name));
        EXPECT_EQ(widget->getPlacement(), placement) << name;
    }
}

} // namespace
