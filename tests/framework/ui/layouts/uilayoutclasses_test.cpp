/*
 * Checks where the anchor, vertical, horizontal and grid layouts put their children, down to the
 * pixel. Each fixture builds a parent with a known rectangle and attaches one layout; the tests
 * add children, change settings and compare rectangles. A call to update() runs a pass at once,
 * while work the layout has put off, such as passes asked for by anchor changes and
 * fit-to-children resizes, shows only after g_dispatcher.poll(). Many tests therefore hold the
 * layout with disableUpdates() until the children are ready. Rectangles include their last pixel,
 * so one at 30 with size 10 ends at 39.
 */
#include <gmock/gmock.h>

#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luainterface.h"

#include "framework/ui/layouts/uianchorlayout.h"
#include "framework/ui/layouts/uigridlayout.h"
#include "framework/ui/layouts/uihorizontallayout.h"
#include "framework/ui/layouts/uiverticallayout.h"
#include "framework/ui/uitestfixture.h"

namespace {

// The text alignment is a style value of the text layer; the test sets the field directly.
struct AlignedWidget : UIWidget
{
    void setAlign(uint32_t align) { m_textAlign = align; }
};

// The id and rectangle are set before addChild, so the child is complete when the parent's layout
// first meets it. It has no anchors yet; tests that need them add them to the returned child,
// which changes a widget already in the layout.
UIWidgetPtr childOf(const UIWidgetPtr& parent, const std::string& id, const Rect& rect)
{
    auto child = UIWidget::create();
    child->setId(id);
    child->setRect(rect);
    parent->addChild(child);
    return child;
}

// SetUp gives the parent the anchor layout with updates enabled, so a test that must add several
// anchors before a pass sees them has to call disableUpdates() itself.
class AnchorLayoutTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        parent = UIWidget::create();
        parent->setId("panel");
        parent->setRect(Rect(0, 0, 101, 101)); // content x 0 to 100
        layout = std::make_shared<UIAnchorLayout>(parent);
        parent->setLayout(layout);
    }
    UIWidgetPtr parent;
    std::shared_ptr<UIAnchorLayout> layout;
};

TEST_F(AnchorLayoutTest, FillWithPaddingAndVirtualOffset)
{
    parent->setPadding(5);
    const auto a = childOf(parent, "a", Rect(0, 0, 10, 10));
    a->fill("parent");
    // An anchor change asks for the deferred pass.
    g_dispatcher.poll();
    // The content runs from 0 to 100 on both axes, and a padding of 5 takes five pixels from each
    // end, leaving 5 to 95.
    EXPECT_EQ(a->getRect(), Rect(Point(5, 5), Point(95, 95)));

    // Children hooked to the parent scroll with its offset; those hooked to siblings follow them.
    const auto b = childOf(parent, "b", Rect(0, 0, 10, 10));
    b->addAnchor(Fw::AnchorTop, "a", Fw::AnchorBottom);
    b->addAnchor(Fw::AnchorLeft, "a", Fw::AnchorLeft);
    // The offset of 20 is subtracted from a's edges: 5 - 20 = -15 and 95 - 20 = 75. For b the
    // offset must not be applied a second time; its top is a's new bottom, 75, and its own height
    // of 10 takes it to 84.
    parent->setVirtualOffset(Point(0, 20));
    layout->update();
    EXPECT_EQ(a->getRect(), Rect(Point(5, -15), Point(95, 75)));
    EXPECT_EQ(b->getRect(), Rect(Point(5, 75), Point(14, 84)));
}

TEST_F(AnchorLayoutTest, EdgesShiftStretchAndCentre)
{
    const auto a = childOf(parent, "a", Rect(30, 30, 10, 10));
    a->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    g_dispatcher.poll();
    EXPECT_EQ(a->getRect(), Rect(0, 30, 10, 10)) << "a left anchor alone moves and keeps the width";
    a->addAnchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
    g_dispatcher.poll();
    // The right anchor goes to the parent's last pixel, 100. The vertical edges have no anchor, so
    // rows 30 to 39 stay as they were.
    EXPECT_EQ(a->getRect(), Rect(Point(0, 30), Point(100, 39))) << "left and right stretch";

    const auto c = childOf(parent, "c", Rect(0, 0, 10, 10));
    c->centerIn("parent");
    g_dispatcher.poll();
    // The parent's middle pixel is 50. Ten columns have no middle one, so 50 becomes the fifth of
    // them: 46 to 55 has four columns before it and five after.
    EXPECT_EQ(c->getRect().left(), 46);
    EXPECT_EQ(c->getRect().right(), 55);

    // Without an HTML node nothing is added between differing edges.
    const auto d = childOf(parent, "d", Rect(70, 0, 10, 10));
    d->addAnchor(Fw::AnchorTop, "c", Fw::AnchorBottom);
    g_dispatcher.poll();
    // Hooking a top to a bottom gives both edges the same coordinate, so the two widgets share one
    // pixel row.
    EXPECT_EQ(d->getRect().top(), c->getRect().bottom());
}

TEST_F(AnchorLayoutTest, PrevOfTheFirstChildAndMissingIdsAreIgnored)
{
    const auto a = childOf(parent, "a", Rect(30, 30, 10, 10));
    a->addAnchor(Fw::AnchorTop, "prev", Fw::AnchorBottom);
    a->addAnchor(Fw::AnchorLeft, "nobody", Fw::AnchorLeft);
    // This is read before the poll, so it shows only that adding the anchors moved nothing.
    EXPECT_EQ(a->getRect(), Rect(30, 30, 10, 10));
    const auto b = childOf(parent, "b", Rect(0, 0, 10, 10));
    b->addAnchor(Fw::AnchorTop, "prev", Fw::AnchorBottom);
    g_dispatcher.poll();
    // Here "prev" is a, whose bottom is 30 + 9 = 39. The value also proves that the pass left a's
    // top at 30 in spite of its two unresolved anchors.
    EXPECT_EQ(b->getRect().top(), 39);
}

TEST_F(AnchorLayoutTest, TheSameAnchorTwiceRunsOnePass)
{
    const auto a = childOf(parent, "a", Rect(30, 30, 10, 10));
    int passes = 0;
    push_luavalue(parent);
    g_lua.setGlobal("p");
    // The hook on the parent counts passes in a Lua global, which the test reads back as text and
    // converts.
    run("passes = 0 p.onLayoutUpdate = function() passes = passes + 1 end");
    a->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    a->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    a->addAnchor(Fw::AnchorTop, "none", Fw::AnchorTop);
    g_dispatcher.poll();
    passes = std::stoi(runString("return passes"));
    EXPECT_EQ(passes, 1);
    // Three addAnchor calls leave one entry: the repeated left anchor is not stored twice, and the
    // one hooked to "none" is not kept.
    EXPECT_EQ(layout->getAnchorGroup(a)->anchors.size(), 1u);
}

// A module anchoring and then dropping a whole list pays one pass for each, at the next poll.
TEST_F(AnchorLayoutTest, AnchoringAndRemovingManyChildrenRunsOnePassEach)
{
    push_luavalue(parent);
    g_lua.setGlobal("p");
    run("passes = 0 p.onLayoutUpdate = function() passes = passes + 1 end "
        "rows = {} "
        "for i = 1, 50 do "
        "  local w = UIWidget.create() w:setId('row' .. i) w:setHeight(10) p:addChild(w) rows[i] = w "
        "  w:addAnchor(1, 'prev', 2) w:addAnchor(3, 'parent', 3) "
        "end");
    // Passes that ran while the rows were being added are counted here and subtracted below, so
    // that the expectation covers the poll alone.
    const int afterAdding = std::stoi(runString("return passes"));
    g_dispatcher.poll();
    EXPECT_EQ(std::stoi(runString("return passes")) - afterAdding, 1) << "one deferred pass for all the anchors";
    // Each top lies on the bottom row of the widget before it, so a row of height 10 advances by
    // 9. The first row has no predecessor and stays at 0, which puts row 50 at 49 * 9 = 441.
    EXPECT_EQ(runString("return tostring(rows[50]:getY())"), "441") << "each row below the one before";

    // The counter starts again from zero, and reading it before the poll shows that breakAnchors()
    // runs no pass by itself, even when called fifty times.
    run("passes = 0 for i = 1, 50 do rows[i]:breakAnchors() end");
    EXPECT_EQ(std::stoi(runString("return passes")), 0);
    g_dispatcher.poll();
    EXPECT_EQ(std::stoi(runString("return passes")), 1);
}

// A child that arrives with anchors is placed at once; children without them wait for the one
// deferred pass their arrival asks for.
TEST_F(AnchorLayoutTest, AChildArrivingWithAnchorsIsPlacedAtOnce)
{
    push_luavalue(parent);
    g_lua.setGlobal("p");
    run("passes = 0 p.onLayoutUpdate = function() passes = passes + 1 end");
    const auto passes = [this] { return std::stoi(runString("return passes")); };
    const auto pinned = UIWidget::create();
    pinned->setRect(Rect(30, 30, 10, 10));
    // The anchor goes through the layout because the widget is not yet a child of the parent. This
    // order is what the test is about: the anchors must exist before addChild.
    layout->addAnchor(pinned, Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    parent->addChild(pinned);
    EXPECT_EQ(pinned->getRect().left(), 0);
    EXPECT_EQ(passes(), 1);

    // Three arrivals without anchors leave the count at 1 until the poll, and then add one pass
    // between them, not three.
    for (const char* id : {"r1", "r2", "r3"}) childOf(parent, id, Rect(0, 0, 10, 10));
    EXPECT_EQ(passes(), 1);
    g_dispatcher.poll();
    EXPECT_EQ(passes(), 2);
}

TEST_F(AnchorLayoutTest, AMutualCycleLogsOnceAndStillPlacesBoth)
{
    const auto a = childOf(parent, "a", Rect(10, 10, 10, 10));
    const auto b = childOf(parent, "b", Rect(50, 50, 10, 10));
    // With updates held, no pass can run while only half of the cycle exists. The log capture
    // starts after they are enabled again, so it counts the errors of the explicit update() alone.
    layout->disableUpdates();
    a->addAnchor(Fw::AnchorLeft, "b", Fw::AnchorRight);
    b->addAnchor(Fw::AnchorTop, "a", Fw::AnchorBottom);
    layout->enableUpdates();
    LogCapture log;
    layout->update();
    EXPECT_EQ(log.errors().size(), 1u) << log.all();
    EXPECT_THAT(
        log.all(),
        testing::HasSubstr("Child 'a' of parent widget 'panel' is recursively anchored to itself, please fix this"));
    // B from A's old rectangle, A from B's new one.
    EXPECT_EQ(b->getRect().top(), 19);
    // Old a ends at row 19, which becomes b's top. Only b's vertical position changes, so its
    // right edge is still 59, and a's left edge lands there.
    EXPECT_EQ(a->getRect().left(), 59);
}

TEST_F(AnchorLayoutTest, ACycleNotThroughTheFirstWidgetEnds)
{
    const auto a = childOf(parent, "a", Rect(0, 0, 10, 10));
    const auto b = childOf(parent, "b", Rect(0, 0, 10, 10));
    const auto c = childOf(parent, "c", Rect(0, 0, 10, 10));
    layout->disableUpdates();
    a->addAnchor(Fw::AnchorTop, "b", Fw::AnchorBottom);
    b->addAnchor(Fw::AnchorTop, "c", Fw::AnchorBottom);
    c->addAnchor(Fw::AnchorTop, "b", Fw::AnchorBottom);
    layout->enableUpdates();
    LogCapture log;
    layout->update();
    EXPECT_EQ(log.errors().size(), 1u) << log.all();
    // Following a leads to b, then c, then back to b, where the recursion has to stop. So c uses
    // b's old bottom, 9, and ends at 18; b starts at 18 and ends at 27; a starts at 27.
    EXPECT_EQ(c->getRect().top(), 9);
    EXPECT_EQ(b->getRect().top(), 18);
    EXPECT_EQ(a->getRect().top(), 27);
    // B and C chase each other, so every pass moves them on and asks for the
    // next: one pass per poll, never a burst.
    for (int poll = 1; poll <= 3; ++poll) {
        g_dispatcher.poll();
        EXPECT_EQ(log.errors().size(), 1u + poll) << log.all();
        // One trip round the cycle moves c and b by 9 each, so a, which hangs on b, goes down by
        // 18 per poll: 45, 63, 81.
        EXPECT_EQ(a->getRect().top(), 27 + 18 * poll) << "poll " << poll;
    }
}

// A handler that runs inside the parent's pass resizes a child after the pass
// placed its siblings: the pass the resize asks for moves them on.
TEST_F(AnchorLayoutTest, AChildResizedDuringItsParentsPassMovesItsAnchoredSibling)
{
    const auto a = childOf(parent, "a", Rect(0, 0, 10, 10));
    const auto b = childOf(parent, "b", Rect(0, 0, 10, 10));
    b->addAnchor(Fw::AnchorTop, "a", Fw::AnchorBottom);
    push_luavalue(parent);
    g_lua.setGlobal("p");
    // The handler runs in every pass but asks for the same size each time, so only its first call
    // changes a. Without that the passes would keep asking for more.
    run("p.onLayoutUpdate = function(self) self:getChildById('a'):resize(10, 30) end");
    layout->update();
    ASSERT_EQ(a->getRect().height(), 30);
    g_dispatcher.poll();
    EXPECT_EQ(b->getRect().top(), a->getRect().bottom());
    // A height of 30 starting at row 0 ends at row 29.
    EXPECT_EQ(b->getRect().top(), 29);
}

// The parent is 100 wide and 200 high, with last pixels 99 and 199. Each test picks its layout
// through attach(), which leaves updates enabled.
class BoxLayoutTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        parent = UIWidget::create();
        parent->setRect(Rect(Point(0, 0), Point(99, 199)));
    }
    template <typename Layout> std::shared_ptr<Layout> attach()
    {
        auto layout = std::make_shared<Layout>(parent);
        parent->setLayout(layout);
        return layout;
    }
    UIWidgetPtr parent;
};

TEST_F(BoxLayoutTest, VerticalStackAndDeferredFit)
{
    const auto layout = attach<UIVerticalLayout>();
    layout->disableUpdates();
    const auto a = childOf(parent, "a", Rect(0, 0, 10, 20));
    const auto b = childOf(parent, "b", Rect(0, 0, 10, 30));
    layout->setSpacing(5);
    layout->setFitChildren(true);
    layout->enableUpdates();
    layout->update();
    EXPECT_EQ(a->getRect(), Rect(0, 0, 100, 20));
    // The stack starts at row 0, a takes 20 rows and the spacing 5, so b starts at 25. Both widths
    // grow from 10 to the parent's 100.
    EXPECT_EQ(b->getRect(), Rect(0, 25, 100, 30));
    EXPECT_EQ(parent->getHeight(), 200) << "the fit is deferred";
    g_dispatcher.poll();
    // The fitted height is 20 + 5 + 30 = 55, with spacing only between the children.
    EXPECT_EQ(parent->getHeight(), 55);
}

TEST_F(BoxLayoutTest, AlignBottomVisitsBackwardsOneRowInside)
{
    const auto layout = attach<UIVerticalLayout>();
    layout->disableUpdates();
    const auto a = childOf(parent, "a", Rect(0, 0, 10, 20));
    const auto hidden = childOf(parent, "h", Rect(7, 7, 10, 10));
    hidden->setVisible(false);
    const auto b = childOf(parent, "b", Rect(0, 0, 10, 30));
    layout->setSpacing(5);
    layout->setAlignBottom(true);
    layout->enableUpdates();
    layout->update();
    // The last child is placed first and ends at 198, one row above the parent's last. Its 30 rows
    // start at 169; five rows of spacing, 164 to 168, follow upwards, so a ends at 163 and starts
    // at 144. The hidden child between them adds neither height nor spacing.
    EXPECT_EQ(b->getRect().top(), 169);
    EXPECT_EQ(b->getRect().bottom(), 198);
    EXPECT_EQ(a->getRect().top(), 144);
    EXPECT_EQ(a->getRect().bottom(), 163);
    EXPECT_EQ(hidden->getRect(), Rect(7, 7, 10, 10));
}

TEST_F(BoxLayoutTest, FixedSizeAlignmentMarginsAndClamping)
{
    const auto layout = attach<UIVerticalLayout>();
    layout->disableUpdates();
    // The subclass exists only in this test, so it is registered as a child of UIWidget before its
    // first instance is made.
    g_lua.registerClass<AlignedWidget, UIWidget>();
    const auto fixed = std::make_shared<AlignedWidget>();
    fixed->setRect(Rect(0, 0, 40, 10));
    parent->addChild(fixed);
    fixed->setFixedSize(true);
    const auto stretched = childOf(parent, "s", Rect(0, 0, 10, 30));
    stretched->setMarginLeft(4);
    stretched->setMarginRight(10);
    stretched->setMaxHeight(10);
    const auto next = childOf(parent, "n", Rect(0, 0, 10, 10));
    layout->enableUpdates();

    struct Case
    {
        const char* name;
        uint32_t align;
        int32_t marginLeft;
        int32_t x;
    };
    // A fixed-size child keeps its width of 40. Centred, it starts at (100 - 40) / 2 = 30. With a
    // left margin of 3 the result is (100 - 43) / 2 = 28 in whole pixels: the margin counts as
    // part of the centred width and is not added afterwards.
    for (const Case& c : {Case{"left", Fw::AlignLeft, 3, 3}, Case{"centred", Fw::AlignCenter, 0, 30},
                          Case{"centred with margin", Fw::AlignCenter, 3, 28}}) {
        fixed->setAlign(c.align);
        fixed->setMarginLeft(c.marginLeft);
        layout->update();
        EXPECT_EQ(fixed->getRect().left(), c.x) << c.name;
        EXPECT_EQ(fixed->getWidth(), 40) << c.name;
    }
    // The margins take 4 + 10 = 14 from the width, leaving 86. The left edge is at 7, half of the
    // 14 pixels left over, and not at the left margin of 4.
    EXPECT_EQ(stretched->getWidth(), 86);
    EXPECT_EQ(stretched->getRect().left(), 7);
    EXPECT_EQ(stretched->getHeight(), 10);
    EXPECT_EQ(next->getRect().top(), stretched->getRect().bottom() + 1) << "the clamped height is followed";
}

TEST_F(BoxLayoutTest, HorizontalAlignRightAndStyleKeys)
{
    const auto layout = attach<UIHorizontalLayout>();
    layout->applyStyle(uitest::parseStyle("L\n  align-right: true\n  spacing: 300\n  fit-children: true\n"));
    EXPECT_TRUE(layout->isAlignRight());
    // The spacing is kept in eight bits, so 300 wraps to 300 - 256 = 44. The positions and the
    // fitted width below both use 44.
    EXPECT_EQ(layout->getSpacing(), 44);
    EXPECT_TRUE(layout->isFitChildren());
    const auto a = childOf(parent, "a", Rect(0, 0, 10, 10));
    const auto b = childOf(parent, "b", Rect(0, 0, 20, 10));
    layout->update();
    EXPECT_EQ(b->getRect().right(), 98);
    // As with the bottom alignment, the last child ends one pixel inside, at 98, and covers 79 to
    // 98. After 44 columns of spacing a ends at 34.
    EXPECT_EQ(a->getRect().right(), 98 - 20 - 44);
    EXPECT_EQ(a->getHeight(), 200);
    g_dispatcher.poll();
    // The fitted width is 10 + 44 + 20 = 74.
    EXPECT_EQ(parent->getWidth(), 74);
}

// SetUp leaves the layout with updates disabled, so children and settings can be prepared in any
// order. Nothing is placed until pass() enables updates and runs the layout.
class GridLayoutTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        parent = UIWidget::create();
        parent->setRect(Rect(0, 0, 100, 500));
        layout = std::make_shared<UIGridLayout>(parent);
        parent->setLayout(layout);
        layout->disableUpdates();
    }
    std::vector<UIWidgetPtr> addChildren(int count)
    {
        std::vector<UIWidgetPtr> added;
        for (int i = 0; i < count; ++i) added.push_back(childOf(parent, "c" + std::to_string(i), Rect(0, 0, 1, 1)));
        return added;
    }
    void pass()
    {
        layout->enableUpdates();
        layout->update();
    }
    UIWidgetPtr parent;
    std::shared_ptr<UIGridLayout> layout;
};

TEST_F(GridLayoutTest, DefaultsStackSixteenPixelCells)
{
    const auto children = addChildren(2);
    children[1]->setMarginLeft(2);
    pass();
    EXPECT_EQ(children[0]->getRect(), Rect(0, 0, 16, 16));
    // The margin narrows the child within its cell: the cell covers columns 0 to 15, and the child
    // starts at 2 but still ends at 15.
    EXPECT_EQ(children[1]->getRect(), Rect(Point(2, 16), Point(15, 31)));
}

TEST_F(GridLayoutTest, FlowColumnsAndLines)
{
    const auto children = addChildren(7);
    layout->setCellSize(Size(30, 30));
    layout->setCellSpacing(5);
    layout->setFlow(true);
    pass();
    // Three cells and two gaps fill the width exactly, 3 * 30 + 2 * 5 = 100. Seven children then
    // need three lines, and the fifth falls in the second column of the second line.
    EXPECT_EQ(layout->getNumColumns(), 3);
    EXPECT_EQ(layout->getNumLines(), 3);
    EXPECT_EQ(children[4]->getRect().topLeft(), Point(35, 35));

    parent->setRect(Rect(0, 0, 20, 500));
    layout->setNumColumns(7);
    layout->setNumLines(9);
    layout->update();
    EXPECT_EQ(layout->getNumColumns(), 7) << "a flow of less than one column keeps the fields";
    EXPECT_EQ(layout->getNumLines(), 9);
    // Although the column field still says 7, the children are stacked in a single column, with
    // the second one at 30 + 5 = 35.
    EXPECT_EQ(children[1]->getRect().topLeft(), Point(0, 35));
}

TEST_F(GridLayoutTest, FlowColumnsSaturateAtTheFieldWidth)
{
    addChildren(1);
    parent->setRect(Rect(0, 0, 300, 10));
    layout->setCellSize(Size(1, 1));
    layout->setFlow(true);
    pass();
    // There is room for 300 cells of one pixel. The count stops at 255 and does not wrap to 44 as
    // the box layout's spacing does.
    EXPECT_EQ(layout->getNumColumns(), 255);
}

TEST_F(GridLayoutTest, AutoSpacingHiddenChildrenAndLineLimits)
{
    auto children = addChildren(4);
    children[1]->setVisible(false);
    layout->setCellSize(Size(30, 30));
    layout->setNumColumns(3);
    layout->setAutoSpacing(true);
    pass();
    EXPECT_EQ(children[0]->getRect().left(), 0);
    // Three cells of 30 leave 10 pixels for two gaps, so the automatic spacing is 5 and the
    // columns start at 0, 35 and 70.
    EXPECT_EQ(children[2]->getRect().left(), 35) << "the hidden child takes no cell";
    EXPECT_EQ(children[3]->getRect().left(), 70);

    layout->disableUpdates();
    const auto more = addChildren(3); // 6 visible
    layout->setAutoSpacing(false);
    layout->setNumColumns(2);
    layout->setNumLines(2);
    pass();
    EXPECT_EQ(more[1]->getRect(), Rect(0, 0, 1, 1)) << "the fifth visible child is not placed";
    // The fourth visible child takes the last of the 2 * 2 cells. Its position of 30, 30 also
    // shows that the automatic gap of 5 is gone.
    EXPECT_EQ(more[0]->getRect(), Rect(30, 30, 30, 30));

    layout->setNumColumns(0);
    layout->setNumLines(3);
    // Zero columns are treated as one, so the third visible child is on the third line, at 2 * 30
    // = 60. No update() or poll comes between, so the setters themselves ran the pass.
    EXPECT_EQ(children[3]->getRect(), Rect(0, 60, 30, 30));
}

TEST_F(GridLayoutTest, FitChildrenResizesTheHeightLater)
{
    addChildren(5);
    layout->setCellSize(Size(20, 20));
    layout->setCellSpacing(4);
    layout->setNumColumns(2);
    layout->applyStyle(uitest::parseStyle("L\n  fit-children: true\n"));
    pass();
    g_dispatcher.poll();
    // Five children in two columns make three lines: 3 * 20 + 2 * 4 = 68.
    EXPECT_EQ(parent->getHeight(), 68);
}

} // namespace
