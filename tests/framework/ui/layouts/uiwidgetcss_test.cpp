/*
 * Checks how CSS text becomes widget state: units and display classes first, then sizes, line
 * height, offsets, display and overflow. The setters store a parsed length or keyword and may
 * queue a size or flow pass, which runs when g_dispatcher.poll() is called. The fixture records
 * those passes, so tests poll to flush the queue and then count the runs of one widget. A widget
 * from boundWidget() has an HTML node, which also receives the recorded style; one from
 * UIWidget::create() is used as the unbound counterpart. The overflow tests add a Lua scroll bar
 * class that logs the calls made to it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/stdext/string.h"
#include "framework/ui/layouts/uianchorlayout.h"
#include "framework/ui/layouts/uicsslength.h"
#include "uihtmltestfixture.h"

namespace {

class UIWidgetCssTest : public UIHtmlTest
{
};

TEST(CssUnitText, UnitsAndSuffixes)
{
    struct Row
    {
        const char* text;
        CssUnit unit;
        const char* stripped;
    };
    // The suffix decides the unit, even after a keyword, so "auto%" is a percentage with "auto"
    // left over. A bare suffix strips to an empty string. Keywords are matched in lower case only,
    // so "AUTO" falls back to pixels with its text unchanged; callers have to lower the text
    // first.
    const std::vector<Row> rows = {
        {"auto", CssLength::Auto, "auto"},   {"fit-content", CssLength::FitContent, "fit-content"},
        {"12px", CssLength::Pixels, "12"},   {"px", CssLength::Pixels, ""},
        {"3em", CssLength::Em, "3"},         {"em", CssLength::Em, ""},
        {"50%", CssLength::Percent, "50"},   {"%", CssLength::Percent, ""},
        {"7.5", CssLength::Pixels, "7.5"},   {"", CssLength::Pixels, ""},
        {"AUTO", CssLength::Pixels, "AUTO"}, {"wide", CssLength::Pixels, "wide"},
        {"p", CssLength::Pixels, "p"},       {"auto%", CssLength::Percent, "auto"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(parseCssUnit(row.text), row.unit) << '"' << row.text << '"';
        EXPECT_EQ(stripCssUnit(row.text), row.stripped) << '"' << row.text << '"';
    }
}

TEST(CssDisplayClasses, Members)
{
    using D = DisplayType;
    // Table parts and captions are block level but not full width, so the two sets must stay
    // separate.
    const std::set<D> blockLevel = {
        D::Block,    D::Flex,         D::Grid,    D::Table, D::TableRowGroup, D::TableHeaderGroup, D::TableFooterGroup,
        D::TableRow, D::TableCaption, D::ListItem};
    const std::set<D> fullWidth = {D::Block, D::Flex, D::Grid, D::ListItem};
    const std::set<D> inlineLevel = {D::Inline, D::InlineBlock, D::InlineFlex, D::InlineGrid};
    const std::set<D> flex = {D::Flex, D::InlineFlex};
    // The loop treats Inherit as the last enumerator; a display type added after it would not be
    // visited. Values found in none of the sets are checked too, and must answer false.
    for (int value = 0; value <= static_cast<int>(D::Inherit); ++value) {
        const auto display = static_cast<D>(value);
        EXPECT_EQ(isBlockLevelDisplay(display), blockLevel.contains(display)) << value;
        EXPECT_EQ(isFullWidthDisplay(display), fullWidth.contains(display)) << value;
        EXPECT_EQ(isInlineLevelDisplay(display), inlineLevel.contains(display)) << value;
        EXPECT_EQ(isFlexContainerDisplay(display), flex.contains(display)) << value;
        // The table parts are expected as one unbroken run of enumerator values, so inserting a
        // display type before or inside the run means changing these bounds.
        EXPECT_EQ(isTablePartDisplay(display), value >= 9 && value <= 16) << value;
    }
}

TEST_F(UIWidgetCssTest, DimensionsFromText)
{
    struct Row
    {
        const char* name;
        const char* text;
        bool isWidth;
        DisplayType display;
        // True for a widget with an HTML node. Only these add their paddings to a pixel size, and
        // only these get a size pass in the rows below.
        bool bound;
        bool absolute;
        CssUnit unit;
        // The length as stored, including the paddings: on a bound widget "120px" becomes 120 + 4
        // + 6 = 130, and a height of "20PX" becomes 20 + 1 + 1 = 22.
        int32_t value;
        // The number before paddings are added, or -1 when the size cannot be known until a pass
        // has run.
        int32_t computed;
        bool dirty;
        int32_t size; // the rect's size on the axis; -1 when left alone
        int sizeRuns;
    };
    const DisplayType block = DisplayType::Block;
    const DisplayType inl = DisplayType::Inline;
    // Pixel, em and plain numbers resolve inside the setter and queue nothing in these rows, with
    // 7.5 rounded to 8. Auto turns into fit-content for an inline width, for a height and for an
    // absolute widget, but stays auto for the width of a block in the flow. A percentage waits for
    // a pass on a block and is left clean on an inline widget.
    const std::vector<Row> rows = {
        {"auto block", "Auto ", true, block, true, false, CssLength::Auto, 0, -1, true, -1, 1},
        {"auto inline", "Auto ", true, inl, true, false, CssLength::FitContent, 0, -1, true, -1, 1},
        {"auto height of a block", "auto", false, block, true, false, CssLength::FitContent, 0, -1, true, -1, 1},
        {"auto block unbound", "auto", true, block, false, false, CssLength::Auto, 0, -1, true, -1, 0},
        {"auto block without parent", "auto", true, block, false, false, CssLength::Auto, 0, -1, false, -1, 0},
        {"percent inline", "50%", true, inl, true, false, CssLength::Percent, 50, -1, false, -1, 0},
        {"percent block", "50%", true, block, true, false, CssLength::Percent, 50, -1, true, -1, 1},
        {"px with paddings", "120px", true, inl, true, false, CssLength::Pixels, 130, 120, false, 130, 0},
        {"px unbound", "120px", true, inl, false, false, CssLength::Pixels, 120, 120, false, 120, 0},
        {"px height with paddings", "20PX", false, inl, true, false, CssLength::Pixels, 22, 20, false, 22, 0},
        {"em as px", "2em", true, inl, false, false, CssLength::Em, 2, 2, false, 2, 0},
        {"rounded number", "7.5", false, inl, false, false, CssLength::Pixels, 8, 8, false, 8, 0},
        {"lone percent", "%", true, block, true, false, CssLength::Percent, 0, -1, true, -1, 1},
        {"lone px", "px", true, inl, false, false, CssLength::Pixels, 0, 0, false, 0, 0},
        {"empty", "", true, inl, false, false, CssLength::Pixels, 0, 0, false, 0, 0},
        {"absolute auto", "auto", true, block, true, true, CssLength::FitContent, 0, -1, true, -1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const UIWidgetPtr parent = boundWidget();
        const UIWidgetPtr widget = row.bound ? boundWidget() : UIWidget::create();
        // The row's name selects this case, so renaming the row would give the widget a parent and
        // change the expected dirty flag.
        if (std::string_view(row.name) != "auto block without parent") parent->addChild(widget);
        widget->setRect(Rect(5, 7, 40, 30));
        widget->setPaddingLeft(4);
        widget->setPaddingRight(6);
        widget->setPaddingTop(1);
        widget->setPaddingBottom(1);
        widget->setDisplay(row.display);
        if (row.absolute) widget->setPositionType(PositionType::Absolute);
        g_dispatcher.poll();
        // The setup above may queue passes of its own. They are flushed and forgotten here, so
        // that the counts below belong to applyCssDimension() alone.
        sizeRuns().clear();

        widget->applyCssDimension(row.isWidth, row.text);
        const CssLength& length = row.isWidth ? widget->getCssWidth() : widget->getCssHeight();
        EXPECT_EQ(length.unit, row.unit);
        EXPECT_EQ(length.value, row.value);
        EXPECT_EQ(length.computed, row.computed);
        EXPECT_EQ(length.stamp, 0u);
        EXPECT_EQ(length.dirty, row.dirty);
        const Size size = widget->getSize();
        // A size of -1 in the row means that the starting 40 by 30 must still be there after the
        // setter.
        EXPECT_EQ(row.isWidth ? size.width() : size.height(), row.size < 0 ? (row.isWidth ? 40 : 30) : row.size);
        EXPECT_EQ(widget->getRect().topLeft(), Point(5, 7));
        EXPECT_EQ(sizeRunsOf(widget), 0) << "the size pass runs in the batch, never inside the setter";
        g_dispatcher.poll();
        EXPECT_EQ(sizeRunsOf(widget), row.sizeRuns);
        if (row.bound) {
            const auto* group = widget->getHtmlNode()->styles.find("styles");
            ASSERT_NE(group, nullptr);
            const StyleValue& recorded = group->at(row.isWidth ? "width" : "height");
            // The node keeps the text trimmed and in lower case but with its unit, so "20PX" is
            // recorded as "20px" and not as the padded 22.
            std::string expected = row.text;
            stdext::trim(expected);
            stdext::tolower(expected);
            EXPECT_EQ(recorded.value, expected);
        }
    }
}

TEST_F(UIWidgetCssTest, RecordedSizeReplacesTheEarlierOne)
{
    const UIWidgetPtr widget = boundWidget();
    // The earlier entry has a source and both flags set, so that anything surviving the new size
    // would show.
    widget->getHtmlNode()->styles["styles"]["width"] = StyleValue{"10px", "p", true, true};
    widget->applyCssDimension(true, "  30PX");
    const StyleValue& recorded = widget->getHtmlNode()->styles["styles"]["width"];
    EXPECT_EQ(recorded.value, "30px");
    // The whole entry is replaced, not just its value: even an important declaration gives way,
    // and its source and flags return to their defaults.
    EXPECT_EQ(recorded.source, "");
    EXPECT_FALSE(recorded.important);
    EXPECT_FALSE(recorded.universal);
}

TEST_F(UIWidgetCssTest, FixedSizeOfAFlexContainerQueuesItsSizePass)
{
    const UIWidgetPtr widget = boundWidget();
    widget->setDisplay(DisplayType::Flex);
    // The return value is false although a pass has been queued, so it cannot be used to tell
    // whether one is coming. The inline widgets with pixel sizes in the table above queue none.
    EXPECT_FALSE(widget->applyDimension(true, CssLength::Pixels, 50));
    g_dispatcher.poll();
    EXPECT_EQ(sizeRunsOf(widget), 1);
}

TEST_F(UIWidgetCssTest, LineHeightAndOffsets)
{
    const UIWidgetPtr widget = boundWidget();
    widget->setLineHeight(" 1.5EM ");
    EXPECT_EQ(widget->getLineHeight().unit, CssLength::Em);
    // The text is trimmed and read without regard to case, and 1.5 is rounded to 2. The computed
    // value is the same number, not yet multiplied by a font size, and the length is still marked
    // dirty.
    EXPECT_EQ(widget->getLineHeight().value, 2);
    EXPECT_EQ(widget->getLineHeight().computed, 2);
    EXPECT_TRUE(widget->getLineHeight().dirty);

    widget->setCssOffset("top", "10px");
    widget->setCssOffset("right", "25%");
    widget->setCssOffset("bottom", "-3px");
    widget->setCssOffset("middle", "9px");
    EXPECT_EQ(widget->getCssTop().unit, CssLength::Pixels);
    EXPECT_EQ(widget->getCssTop().value, 10);
    EXPECT_EQ(widget->getCssRight().unit, CssLength::Percent);
    EXPECT_EQ(widget->getCssRight().value, 25);
    // The sign survives parsing, so an offset can be negative.
    EXPECT_EQ(widget->getCssBottom().value, -3);
    EXPECT_EQ(widget->getCssLeft().unit, CssLength::Auto) << "an unknown side touches no offset";
    EXPECT_EQ(widget->getCssLeft().value, 0);
    g_dispatcher.poll();
    EXPECT_EQ(sizeRunsOf(widget) + flowRunsOf(widget), 0) << "neither setter queues a pass";
}

TEST_F(UIWidgetCssTest, DisplayNoneHidesAndQueuesTheFlowPass)
{
    const UIWidgetPtr widget = boundWidget();
    widget->setDisplay(DisplayType::Block);
    g_dispatcher.poll();
    EXPECT_EQ(flowRunsOf(widget), 1);

    widget->setDisplay(DisplayType::None);
    EXPECT_FALSE(widget->isExplicitlyVisible());
    widget->setDisplay(DisplayType::None);
    g_dispatcher.poll();
    // The count includes the run for Block above. Of the two changes to None only the first adds
    // to it.
    EXPECT_EQ(flowRunsOf(widget), 2) << "an unchanged display queues nothing";

    widget->setDisplay(DisplayType::Block);
    EXPECT_TRUE(widget->isExplicitlyVisible());
    // Hiding the widget by hand while it has a visible display must outlast a later change between
    // two visible displays.
    widget->setVisible(false);
    widget->setDisplay(DisplayType::InlineBlock);
    EXPECT_FALSE(widget->isExplicitlyVisible()) << "only leaving none shows the widget";
}

// A parent holding the widget and a sibling after it; the scroll bar class
// and the widget's hook record their calls.
class UIWidgetOverflowTest : public UIHtmlTest
{
protected:
    // The Lua class and the hook have to be in place before a test sets the overflow. Each bar is
    // a plain widget with two methods replaced by recorders, and the parent starts with exactly
    // two children, box and after.
    void SetUp() override
    {
        UIHtmlTest::SetUp();
        run("calls = {}\n"
            "ScrollBar = setmetatable({}, { __index = UIWidget })\n"
            "function ScrollBar.create()\n"
            "  local bar = UIWidget.create()\n"
            "  bar.setStep = function(self, step) table.insert(calls, 'setStep ' .. step) end\n"
            "  bar.setPixelsScroll = function(self, on) table.insert(calls, 'setPixelsScroll ' .. tostring(on)) end\n"
            "  return bar\n"
            "end");
        parent = UIWidget::create();
        box = boundWidget();
        box->setId("box");
        parent->addChild(box);
        const UIWidgetPtr after = UIWidget::create();
        after->setId("after");
        parent->addChild(after);
        // Lua gets the same widget object under the name box, so the hook defined next is the one
        // reached when a bar is handed to it. The hook also keeps the bar in a global for the
        // tests to compare.
        g_lua.pushObject(box);
        g_lua.setGlobal("box");
        run("function box:setVerticalScrollBar(bar) table.insert(calls, 'setVerticalScrollBar') scrollBar = bar end");
    }
    void TearDown() override
    {
        // The parent goes first, taking box, its sibling and the bars with it, while the base
        // fixture is still up.
        parent->destroy();
        UIHtmlTest::TearDown();
    }
    // Kept out of SetUp so that a test can also run without the style. The __class entry makes the
    // style build its widget through the ScrollBar table.
    void declareScrollBarStyle()
    {
        g_ui.declareStyle(uitest::parseStyle("VerticalScrollBar < UIWidget\n  __class: ScrollBar\n"));
    }

    UIWidgetPtr parent;
    UIWidgetPtr box;
};

TEST_F(UIWidgetOverflowTest, ScrollCreatesOneAnchoredBarAfterTheWidget)
{
    declareScrollBarStyle();
    box->setDisplay(DisplayType::Block);
    box->setOverflow("SCROLL");
    EXPECT_EQ(box->getOverflow(), OverflowType::Scroll);
    EXPECT_TRUE(box->isClipping());
    ASSERT_EQ(parent->getChildCount(), 3);
    // Index 1 lies between box and its sibling, so the bar was inserted directly after its widget
    // and not appended at the end.
    const UIWidgetPtr bar = parent->getChildren()[1];
    EXPECT_EQ(global("scrollBar"), bar);
    EXPECT_EQ(childIds(parent).substr(0, 4), "box ");
    EXPECT_EQ(parent->getChildren()[2]->getId(), "after");
    // The bar leaves the HTML flow and is placed by anchors instead, while box stays in the flow.
    EXPECT_FALSE(bar->isInHtmlFlow());
    EXPECT_TRUE(box->isInHtmlFlow());
    EXPECT_EQ(bar->getDisplay(), DisplayType::Block);
    // The order matters: the widget receives the bar first, and the bar is configured afterwards.
    EXPECT_EQ(runString("return table.concat(calls, ',')"), "setVerticalScrollBar,setStep 48,setPixelsScroll true");

    const auto layout = std::dynamic_pointer_cast<UIAnchorLayout>(parent->getLayout());
    ASSERT_TRUE(layout);
    const UIAnchorGroup* group = layout->getAnchorGroup(bar);
    ASSERT_NE(group, nullptr);
    std::vector<std::string> anchors;
    // Each anchor is flattened to its own edge, the hooked id and the hooked edge, so one
    // comparison covers the number, order and targets of the anchors.
    for (const UIAnchorPtr& anchor : group->anchors)
        anchors.push_back(std::to_string(anchor->anchoredEdge) + anchor->hookedWidgetId +
                          std::to_string(anchor->hookedEdge));
    // Three edges are each hooked to the same edge of box. The fourth has no anchor, so the bar
    // keeps its own width.
    const std::vector<std::string> expected = {"1box1", "4box4", "2box2"};
    EXPECT_EQ(anchors, expected);

    box->setOverflow("scroll");
    EXPECT_EQ(parent->getChildCount(), 3) << "scroll while scrolling makes nothing";
    box->setOverflow("hidden");
    EXPECT_TRUE(box->isClipping());
    EXPECT_EQ(parent->getChildCount(), 3) << "leaving scroll removes nothing";
    box->setOverflow("scroll");
    ASSERT_EQ(parent->getChildCount(), 4) << "entering scroll again makes another bar";
    // The new bar again goes directly after box, which pushes the first one to index 2.
    const UIWidgetPtr second = parent->getChildren()[1];
    EXPECT_NE(second, bar);
    // Box must destroy every bar it caused, including the first, which stopped being the current
    // one when the second was made.
    box->destroy();
    EXPECT_TRUE(bar->isDestroyed()) << "the bars go with their widget";
    EXPECT_TRUE(second->isDestroyed());
    EXPECT_EQ(childIds(parent), "after");
}

TEST_F(UIWidgetOverflowTest, ClippingFollowsTheOverflowWord)
{
    // Case is ignored but spaces are not trimmed, so " hidden" counts as an unknown word and
    // becomes visible, unlike the size texts. All rows use the same box, so a row such as "auto"
    // after "clip" also proves that the clipping flag is cleared.
    const std::vector<std::pair<const char*, OverflowType>> rows = {
        {"clip", OverflowType::Clip},       {"auto", OverflowType::Auto},       {"Hidden", OverflowType::Hidden},
        {" hidden", OverflowType::Visible}, {"visible", OverflowType::Visible}, {"wavy", OverflowType::Visible}};
    for (const auto& [text, overflow] : rows) {
        box->setOverflow(text);
        EXPECT_EQ(box->getOverflow(), overflow) << text;
        const bool clipping = overflow == OverflowType::Clip || overflow == OverflowType::Hidden;
        EXPECT_EQ(box->hasFlag(UIWidget::FlagClipping), clipping) << text;
    }
}

TEST_F(UIWidgetOverflowTest, WithoutTheStyleOrAParentNoBarIsMade)
{
    LogCapture log;
    box->setOverflow("scroll");
    // The overflow value is stored even when the bar cannot be built. The failure shows as one
    // logged error, with no child added and no call to the hook.
    EXPECT_EQ(box->getOverflow(), OverflowType::Scroll);
    EXPECT_EQ(parent->getChildCount(), 2);
    EXPECT_EQ(log.errors().size(), 1u);
    EXPECT_EQ(loggedCount("'VerticalScrollBar' is not a defined style"), 1);
    EXPECT_EQ(runString("return table.concat(calls, ',')"), "");

    declareScrollBarStyle();
    // The style is declared by now, so its absence cannot be the reason that this widget gets no
    // bar.
    const UIWidgetPtr orphan = UIWidget::create();
    orphan->setOverflow("scroll");
    EXPECT_EQ(orphan->getOverflow(), OverflowType::Scroll);
    EXPECT_EQ(runString("return table.concat(calls, ',')"), "");
}

} // namespace
