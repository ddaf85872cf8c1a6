/*
 * Runs the size pass, the flow pass and the table layout one at a time on small trees built by
 * hand, and checks the widths, margins, rects and anchors they leave. box() creates a widget bound
 * to an HTML node, hangs it under its parent and gives it a display type, and sized() adds the CSS
 * dimensions. The tests then call the pass directly and read the result without polling the
 * dispatcher. A box therefore needs its parent, position type and dimensions before the call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ui/layouts/uihtmlflow.h"
#include "framework/ui/layouts/uihtmlsizepass.h"
#include "framework/ui/layouts/uihtmltable.h"
#include "uihtmlanchors.h"
#include "uihtmltestfixture.h"

namespace {

// Each pass run by hand on a small tree: the batch runs only the fixture's counters, so what
// the tree shows is the work of the one pass called.
class UIHtmlPassesTest : public UIHtmlTest
{
protected:
    // The id goes on both the node, through boundWidget(), and the widget itself. A null parent
    // leaves the widget as the top of its own tree; the fixture still records it and destroys it
    // at the end.
    static UIWidgetPtr box(const UIWidgetPtr& parent, const std::string& id, DisplayType display)
    {
        const UIWidgetPtr widget = boundWidget(id);
        widget->setId(id);
        if (parent) parent->addChild(widget);
        widget->setDisplay(display);
        return widget;
    }
    static void sized(const UIWidgetPtr& widget, const std::string& width, const std::string& height)
    {
        // The flag picks the axis: true is the width, false the height.
        widget->applyCssDimension(true, width);
        widget->applyCssDimension(false, height);
    }
};

TEST_F(UIHtmlPassesTest, SizePassSizesOneWidgetFromItsBox)
{
    const UIWidgetPtr page = box(nullptr, "page", DisplayType::Block);
    page->setRect(Rect(0, 0, 300, 100));
    page->setPaddingLeft(10);
    page->setPaddingRight(10);
    const UIWidgetPtr full = box(page, "full", DisplayType::Block);
    full->applyCssDimension(true, "auto");
    const UIWidgetPtr half = box(page, "half", DisplayType::Block);
    half->applyCssDimension(true, "50%");
    // Both widths are measured against the page's content, 300 - 10 - 10 = 280, and not against
    // its full rect.
    HtmlSizePass::updateHtmlSize(*full);
    HtmlSizePass::updateHtmlSize(*half);
    EXPECT_EQ(full->getWidth(), 280);
    EXPECT_EQ(half->getWidth(), 140);

    // An absolute box takes its offsets from its containing block as margins.
    const UIWidgetPtr block = box(page, "block", DisplayType::Block);
    // Being positioned makes this the containing block of the absolute boxes inside it, so their
    // offsets count against its 200 pixels and not the page's 300: 200 - 10 - 10 = 180 for the
    // stretched one, and 25% gives 50.
    block->setPositionType(PositionType::Relative);
    block->setRect(Rect(0, 0, 200, 50));
    const UIWidgetPtr stretched = box(block, "stretched", DisplayType::Block);
    stretched->setPositionType(PositionType::Absolute);
    stretched->setCssOffset("left", "10px");
    stretched->setCssOffset("right", "10px");
    stretched->applyCssDimension(true, "auto");
    const UIWidgetPtr quarter = box(block, "quarter", DisplayType::Block);
    quarter->setPositionType(PositionType::Absolute);
    quarter->setCssOffset("left", "25%");
    HtmlSizePass::updateHtmlSize(*stretched);
    HtmlSizePass::updateHtmlSize(*quarter);
    EXPECT_EQ(stretched->getWidth(), 180);
    EXPECT_EQ(stretched->getMarginLeft(), 10);
    EXPECT_EQ(stretched->getMarginRight(), 10);
    EXPECT_EQ(quarter->getMarginLeft(), 50);

    // A flex container's size pass lays its items out.
    const UIWidgetPtr row = box(page, "row", DisplayType::Flex);
    sized(row, "200px", "50px");
    const UIWidgetPtr first = box(row, "first", DisplayType::Block);
    const UIWidgetPtr second = box(row, "second", DisplayType::Block);
    sized(first, "50px", "20px");
    sized(second, "50px", "20px");
    // Only the container is passed in. Its items get their rects from that one call, the second
    // starting where the first one's 50 pixels end.
    HtmlSizePass::updateHtmlSize(*row);
    EXPECT_EQ(first->getRect(), Rect(0, 0, 50, 20));
    EXPECT_EQ(second->getRect(), Rect(50, 0, 50, 20));
}

TEST_F(UIHtmlPassesTest, FlowPassAnchorsInlineBoxesAfterTheSiblingsBefore)
{
    const UIWidgetPtr page = box(nullptr, "page", DisplayType::Block);
    page->setRect(Rect(0, 0, 250, 100));
    page->setTextAlign(Fw::AlignLeft);
    std::vector<UIWidgetPtr> spans;
    for (const char* id : {"a", "b", "c"}) {
        spans.push_back(box(page, id, DisplayType::InlineBlock));
        sized(spans.back(), "100px", "20px");
    }
    // In document order, as a span is anchored to those before it. Two spans use 200 of the 250
    // pixels; the third would need 300 and starts a new line below "a", the box that began the
    // first one.
    for (const UIWidgetPtr& span : spans) HtmlFlowPass::updateHtmlFlow(*span);
    EXPECT_EQ(htmlanchors::anchorsOf(spans[0]), "left>parent.left top>parent.top");
    EXPECT_EQ(htmlanchors::anchorsOf(spans[1]), "left>a.right vcenter>a.vcenter");
    EXPECT_EQ(htmlanchors::anchorsOf(spans[2]), "left>parent.left top>a.bottom") << "the third wraps";
}

TEST_F(UIHtmlPassesTest, TableLayoutSizesGroupsAndCaptionsAndSharesTheColumns)
{
    const UIWidgetPtr page = box(nullptr, "page", DisplayType::Block);
    page->setRect(Rect(0, 0, 400, 300));
    const UIWidgetPtr table = box(page, "table", DisplayType::Table);
    sized(table, "fit-content", "fit-content");
    const UIWidgetPtr caption = box(table, "caption", DisplayType::TableCaption);
    caption->applyCssDimension(true, "auto");
    const UIWidgetPtr group = box(table, "group", DisplayType::TableRowGroup);
    sized(group, "auto", "auto");
    const UIWidgetPtr row = box(group, "row", DisplayType::TableRow);
    sized(row, "auto", "auto");
    const UIWidgetPtr left = box(row, "left", DisplayType::TableCell);
    const UIWidgetPtr right = box(row, "right", DisplayType::TableCell);
    sized(left, "40px", "30px");
    sized(right, "60px", "10px");

    // The columns need 40 + 60 = 100, and the fit-content table takes that width although the page
    // offers 400. The caption has neither text nor a height, so the row's 30 is the whole height
    // of the table.
    HtmlTableLayout::layoutTable(*table);
    EXPECT_EQ(table->getWidth(), 100) << "as wide as its columns";
    EXPECT_EQ(group->getWidth(), 100);
    EXPECT_EQ(caption->getWidth(), 100);
    EXPECT_EQ(row->getHeight(), 30) << "the tallest cell";
    EXPECT_EQ(table->getHeight(), 30);

    // Now only the left column has a width of its own. It keeps 40 of the table's 100, which
    // leaves 60 for the right one.
    right->applyCssDimension(true, "auto");
    HtmlTableLayout::computeAndApplyTableColumns(*table);
    EXPECT_EQ(left->getWidth(), 40);
    EXPECT_EQ(right->getWidth(), 60) << "a column without a width of its own takes what the others leave";
}

} // namespace
