/*
 * Checks the HTML size, flow and table passes on real widget trees. A test builds a page, adds
 * children with a display and CSS sizes, then polls the dispatcher so that the queued passes run,
 * and compares anchors, margins and rectangles. Nothing is laid out before that poll, so changes
 * go before it and checks after it. Some tests then call the size or table functions directly on
 * the settled tree. The text tests extend the same fixture with a fixed-width font.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/fonts/fontfixture.h"
#include "framework/graphics/text/ttfloader.h"
#include "framework/ui/layouts/uianchorlayout.h"
#include "framework/ui/layouts/uihtmlsizepass.h"
#include "framework/ui/layouts/uihtmltable.h"
#include "framework/ui/layouts/uilayout.h"
#include "framework/ui/layouts/uiverticallayout.h"
#include "uihtmlanchors.h"
#include "uihtmltestfixture.h"

namespace {

// Bound widgets under the real size, flow and table passes.
class UIHtmlPassTest : public UIHtmlTest
{
protected:
    // Installs the real passes after the base set-up. A test that swaps in its own passes has to
    // put the previous ones back.
    void SetUp() override
    {
        UIHtmlTest::SetUp();
        setHtmlLayoutPasses(defaultHtmlLayoutPasses());
    }

    // A block without a parent whose size comes from its rectangle and not from CSS. No pass is
    // queued for it here; the work is queued by its children.
    static UIWidgetPtr page(int width, int height)
    {
        const UIWidgetPtr root = boundWidget("page");
        root->setId("page");
        root->setDisplay(DisplayType::Block);
        root->setRect(Rect(0, 0, width, height));
        return root;
    }
    // A negative size means that no CSS size is applied on that axis, while 0 would be applied as
    // 0px. The widget is queued for both passes but stays unplaced until the dispatcher is polled.
    static UIWidgetPtr child(const UIWidgetPtr& parent, const std::string& id, DisplayType display, int width = -1,
                             int height = -1)
    {
        const UIWidgetPtr widget = boundWidget(id);
        widget->setId(id);
        parent->addChild(widget);
        widget->setDisplay(display);
        // The first argument selects the axis: true for the width, false for the height.
        if (width >= 0) widget->applyCssDimension(true, std::to_string(width) + "px");
        if (height >= 0) widget->applyCssDimension(false, std::to_string(height) + "px");
        // As the document builder does for a new element.
        widget->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
        widget->scheduleHtmlTask(UIWidget::HtmlTask::AlignPass);
        return widget;
    }
    // Polls several times because passes may queue further work for a later poll. The fixed count
    // means that a layout which keeps requeueing itself still comes to an end.
    static void settle()
    {
        for (int i = 0; i < 8; ++i) g_dispatcher.poll();
    }
    static std::string anchorsOf(const UIWidgetPtr& widget) { return htmlanchors::anchorsOf(widget); }
    // Gives "x,y widthxheight", for example "0,5 100x20", so one comparison covers position and
    // size and a failure shows both.
    static std::string rectOf(const UIWidgetPtr& widget)
    {
        const Rect& r = widget->getRect();
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height());
    }
    // Every widget's size and flow queued again: the batch must leave each rect as it was.
    static void expectStableUnderRequeue(const UIWidgetPtr& root)
    {
        // Taken before anything is queued and in the order of all, so the two lists can be
        // compared by index afterwards.
        std::vector<std::string> before;
        const std::vector<UIWidgetPtr> all = root->recursiveGetChildren();
        for (const UIWidgetPtr& widget : all) before.push_back(rectOf(widget));
        for (const UIWidgetPtr& widget : all) {
            widget->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
            widget->scheduleHtmlTask(UIWidget::HtmlTask::AlignPass);
        }
        settle();
        for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(rectOf(all[i]), before[i]) << all[i]->getId();
    }
};

// The page offers 300 - 10 - 10 = 280 pixels to its content. The automatic width takes all of it,
// and 50% takes 140.
TEST_F(UIHtmlPassTest, AutoAndPercentWidthsFollowTheContainer)
{
    const UIWidgetPtr root = page(300, 200);
    root->setPaddingLeft(10);
    root->setPaddingRight(10);
    const UIWidgetPtr full = child(root, "full", DisplayType::Block);
    full->applyCssDimension(true, "auto");
    const UIWidgetPtr half = child(root, "half", DisplayType::Block);
    half->applyCssDimension(true, "50%");
    settle();
    EXPECT_EQ(full->getWidth(), 280);
    EXPECT_EQ(half->getWidth(), 140);
    EXPECT_EQ(half->getCssWidth().computed, 140);
    EXPECT_FALSE(half->getCssWidth().dirty);

    // A wider parent leaves the applied percent alone until it is dirty again.
    root->setWidth(420);
    // Queueing the pass is not enough to resolve the percentage again, because the width is not
    // marked stale.
    half->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
    settle();
    EXPECT_EQ(half->getWidth(), 140);
    // Applying the same text again marks the width stale, and 50% of the new 420 - 20 = 400 gives
    // 200.
    half->applyCssDimension(true, "50%");
    settle();
    EXPECT_EQ(half->getWidth(), 200);
    expectStableUnderRequeue(root);
}

// Inline children are measured with their margins: 5 + 40 + 5 and 5 + 60 + 5 make one line of 120,
// as high as the taller child.
TEST_F(UIHtmlPassTest, FitContentMeasuresItsInlineChildren)
{
    const UIWidgetPtr root = page(400, 300);
    const UIWidgetPtr span = child(root, "span", DisplayType::InlineBlock);
    span->applyCssDimension(true, "fit-content");
    span->applyCssDimension(false, "fit-content");
    const UIWidgetPtr a = child(span, "a", DisplayType::InlineBlock, 40, 20);
    const UIWidgetPtr b = child(span, "b", DisplayType::InlineBlock, 60, 30);
    for (const UIWidgetPtr& item : {a, b}) {
        item->setMarginLeft(5);
        item->setMarginRight(5);
    }
    settle();
    EXPECT_EQ(span->getWidth(), 120);
    EXPECT_EQ(span->getHeight(), 30);

    struct Case
    {
        // The width the children may use, with -1 for no limit. At 100 the two boxes of 50 and 70
        // no longer share a line, so the width drops to the wider one, 70, and the heights add up
        // to 20 + 30 = 50.
        int available;
        int width;
        int height;
    } cases[] = {{-1, 120, 30}, {200, 120, 30}, {100, 70, 50}};
    for (const Case& c : cases) {
        int32_t width = 0;
        int32_t height = 0;
        HtmlSizePass::measureContent(*span, width, height, c.available);
        EXPECT_EQ(width, c.width) << c.available;
        EXPECT_EQ(height, c.height) << c.available;
    }
    EXPECT_EQ(HtmlSizePass::fitContentWidth(*span, 0), 70) << "the widest child";
    EXPECT_EQ(HtmlSizePass::fitContentWidth(*span, 33), 0);
}

// Offsets of absolute boxes are resolved against the containing block and stored as margins, next
// to the anchors for the same sides. With a block of 200x100, offsets of 10 on the left and right
// leave an automatic width of 180, and a box of 30x30 in the bottom right corner starts at 170,70.
TEST_F(UIHtmlPassTest, AbsoluteOffsetsBecomeMargins)
{
    const UIWidgetPtr root = page(400, 300);
    const UIWidgetPtr block = child(root, "block", DisplayType::Block, 200, 100);
    // Being positioned makes this block the containing block of the absolute boxes inside it.
    // Without it they would be measured against the page.
    block->setPositionType(PositionType::Relative);
    const UIWidgetPtr both = child(block, "both", DisplayType::Block);
    both->setPositionType(PositionType::Absolute);
    both->setCssOffset("left", "10px");
    both->setCssOffset("right", "10px");
    both->setCssOffset("top", "0px");
    both->applyCssDimension(true, "auto");
    const UIWidgetPtr quarter = child(root, "quarter", DisplayType::Block, 50, 50);
    quarter->setPositionType(PositionType::Absolute);
    // Its containing block is the page, so the margin becomes 25% of 400 = 100.
    quarter->setCssOffset("left", "25%");
    const UIWidgetPtr own = child(block, "own", DisplayType::Block, 100, 10);
    own->setPositionType(PositionType::Absolute);
    own->setMarginLeft(5);
    own->setCssOffset("left", "10px");
    // The box is over-determined: left 10, width 100 and right 20 do not add up to 200. The width
    // wins, and the right margin becomes 200 - 10 - 100 = 90 instead of 20.
    own->setCssOffset("right", "20px");
    // Its own margins are dropped: the box lies between the offsets alone.
    const UIWidgetPtr spaced = child(block, "spaced", DisplayType::Block, -1, 10);
    spaced->setPositionType(PositionType::Absolute);
    spaced->setMarginLeft(5);
    spaced->setMarginRight(5);
    spaced->setCssOffset("left", "10px");
    spaced->setCssOffset("right", "10px");
    spaced->setCssOffset("top", "20px");
    spaced->applyCssDimension(true, "auto");
    const UIWidgetPtr corner = child(block, "corner", DisplayType::Block, 30, 30);
    corner->setPositionType(PositionType::Absolute);
    corner->setCssOffset("right", "0px");
    corner->setCssOffset("bottom", "0px");
    settle();

    EXPECT_EQ(both->getWidth(), 180);
    EXPECT_EQ(both->getMarginLeft(), 10);
    EXPECT_EQ(both->getMarginRight(), 10);
    // The text lists anchors in the order they were added, so this pins the order as well as the
    // set.
    EXPECT_EQ(anchorsOf(both), "right>parent.right left>parent.left top>parent.top");
    EXPECT_EQ(HtmlSizePass::getContainingBlock(*quarter), root) << "only static ancestors: the top-most one";
    EXPECT_EQ(quarter->getMarginLeft(), 100);
    EXPECT_EQ(own->getMarginLeft(), 10) << "the offset alone";
    EXPECT_EQ(own->getMarginRight(), 90) << "the right side follows from the fixed width between the offsets";
    EXPECT_EQ(rectOf(own), "10,0 100x10") << "anchored on both sides, it keeps its width";
    EXPECT_EQ(rectOf(spaced), "10,20 180x10");
    EXPECT_EQ(spaced->getMarginLeft(), 10);
    EXPECT_EQ(spaced->getMarginRight(), 10);
    EXPECT_EQ(anchorsOf(corner), "right>parent.right bottom>parent.bottom");
    EXPECT_EQ(rectOf(corner), "170,70 30x30");
    // The offsets now sit in the margin fields, where a second pass could mistake them for margins
    // from the style. The checks after this call make sure that the values do not drift.
    expectStableUnderRequeue(root);
    EXPECT_EQ(own->getMarginRight(), 90) << "the offset margins are not taken for its own";
    EXPECT_EQ(rectOf(spaced), "10,20 180x10") << "nor are they subtracted again";
}

// Two spans of 100 fit into 250 and the third wraps. The first line is as high as its taller span,
// 30, so the first span is centred at (30 - 20) / 2 = 5, and the next line hangs below the second
// span, not the first.
TEST_F(UIHtmlPassTest, InlineSpansWrapAndBlocksGoBelowTheTallest)
{
    const UIWidgetPtr root = page(250, 300);
    root->applyStyle(uitest::parseStyle("Page\n  text-align: left\n"));
    const UIWidgetPtr first = child(root, "first", DisplayType::Inline, 100, 20);
    const UIWidgetPtr second = child(root, "second", DisplayType::Inline, 100, 30);
    const UIWidgetPtr third = child(root, "third", DisplayType::Inline, 100, 20);
    const UIWidgetPtr block = child(root, "block", DisplayType::Block, 50, 10);
    settle();
    EXPECT_EQ(anchorsOf(first), "left>parent.left top>parent.top");
    EXPECT_EQ(anchorsOf(second), "left>first.right vcenter>first.vcenter");
    EXPECT_EQ(anchorsOf(third), "left>parent.left top>second.bottom");
    EXPECT_EQ(rectOf(first), "0,5 100x20") << "centred on the line its taller follower makes";
    EXPECT_EQ(rectOf(second), "100,0 100x30");
    EXPECT_EQ(rectOf(third), "0,30 100x20");
    EXPECT_EQ(rectOf(block), "0,50 50x10") << "below the tallest span of the last line";
    expectStableUnderRequeue(root);
}

// The flow passes of one round read the siblings before them once; a sibling changed after it
// was read is read again.
TEST_F(UIHtmlPassTest, AFlowSeesASiblingThatChangedAfterItWasRead)
{
    const UIWidgetPtr root = page(250, 300);
    root->applyStyle(uitest::parseStyle("Page\n  text-align: left\n"));
    // Three widths of 100 do not fit into 250, so the third span starts on a second line. That is
    // the state the change below has to undo.
    const UIWidgetPtr first = child(root, "first", DisplayType::Inline, 100, 20);
    const UIWidgetPtr second = child(root, "second", DisplayType::Inline, 100, 20);
    const UIWidgetPtr third = child(root, "third", DisplayType::Inline, 100, 20);
    settle();
    ASSERT_EQ(anchorsOf(third), "left>parent.left top>first.bottom") << "the line is full";

    // The second's flow reads the first; then, in the same round, the third's size pass narrows it.
    static UIWidget* narrowing = nullptr;
    static UIWidget* narrowed = nullptr;
    narrowing = third.get();
    narrowed = first.get();
    // Replaces only the size pass and keeps the real flow pass. The return value holds the passes
    // that were installed before, which are needed to restore them.
    const HtmlLayoutPasses passes = setHtmlLayoutPasses({[](UIWidget& widget) {
                                                             if (&widget == narrowing) narrowed->resize(20, 20);
                                                         },
                                                         defaultHtmlLayoutPasses().flow});
    // The order matters: the second's flow has to read the first before the third's size pass
    // makes it narrower, and the third's flow has to come after that.
    second->scheduleHtmlTask(UIWidget::HtmlTask::AlignPass);
    third->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
    third->scheduleHtmlTask(UIWidget::HtmlTask::AlignPass);
    settle();
    // The replaced pass points at widgets of this test, so it is taken out as soon as the round is
    // over.
    setHtmlLayoutPasses(passes);
    EXPECT_EQ(anchorsOf(third), "left>second.right vcenter>second.vcenter") << "20 + 100 + 100 fit in 250";
}

// A box leaves and another comes in the middle in one round, as a script swaps a row: the
// count and the last child are as they were, and the boxes from the new one on follow it.
TEST_F(UIHtmlPassTest, ABoxSwappedInTheMiddlePlacesTheBoxesAfterIt)
{
    // The boxes already on the page are 10 high and the new one is 20, so the boxes behind it end
    // up right only if they are placed again. As blocks they stack: 10 for the first, 20 for the
    // new one, then the others at 30 and 40.
    struct Case
    {
        DisplayType display;
        int width;
        std::vector<std::string> rects; // the new box, then the two after it
    };
    const Case cases[] = {
        {DisplayType::Block, 50, {"0,10 50x20", "0,30 50x10", "0,40 50x10"}},
        // Two boxes a line: the new one makes the first line 20 high, its follower wraps below.
        {DisplayType::InlineBlock, 100, {"100,0 100x20", "0,20 100x10", "100,20 100x10"}},
    };
    for (const Case& c : cases) {
        for (const bool queuedBefore : {false, true}) {
            const UIWidgetPtr root = page(250, 300);
            root->applyStyle(uitest::parseStyle("Page\n  text-align: left\n"));
            std::vector<UIWidgetPtr> boxes;
            for (const char* id : {"a", "b", "c", "d"}) boxes.push_back(child(root, id, c.display, c.width, 10));
            // Laid out before it comes in, or with its flow still queued.
            const UIWidgetPtr swapped = child(page(250, 300), "x", c.display, c.width, 20);
            swapped->getParent()->removeChild(swapped);
            settle();
            // Queues the flow while the box has no parent. That early entry must not stop the box
            // from being placed once it is inserted.
            if (queuedBefore) swapped->scheduleHtmlTask(UIWidget::HtmlTask::AlignPass);
            root->removeChild(boxes[1]);
            // Positions count from 1 here, so 2 puts the new box between the first box and the one
            // that followed the removed one.
            root->insertChild(2, swapped);
            // A single poll instead of settle(): one round has to place the new box and both boxes
            // after it.
            g_dispatcher.poll();
            const std::string label = std::to_string(c.width) + (queuedBefore ? " queued" : "");
            EXPECT_EQ(rectOf(swapped), c.rects[0]) << label;
            EXPECT_EQ(rectOf(boxes[2]), c.rects[1]) << label;
            EXPECT_EQ(rectOf(boxes[3]), c.rects[2]) << label;
            root->destroy();
        }
    }
}

// The second left float goes beside the first, at 40, and the right float starts at 300 - 40 =
// 260. Clearing both sides moves the last block below the tallest float, which is the right one
// with 80.
TEST_F(UIHtmlPassTest, FloatsAndClear)
{
    const UIWidgetPtr root = page(300, 300);
    const UIWidgetPtr left = child(root, "left", DisplayType::Block, 40, 50);
    left->setFloat(FloatType::Left);
    const UIWidgetPtr left2 = child(root, "left2", DisplayType::Block, 40, 30);
    left2->setFloat(FloatType::Left);
    const UIWidgetPtr right = child(root, "right", DisplayType::Block, 40, 80);
    right->setFloat(FloatType::Right);
    const UIWidgetPtr cleared = child(root, "cleared", DisplayType::Block, 100, 10);
    cleared->setClear(ClearType::Both);
    settle();
    EXPECT_EQ(anchorsOf(left2), "left>left.right top>left.top");
    EXPECT_EQ(anchorsOf(right), "right>parent.right top>parent.top");
    // Anchored on both sides, the block spans from the right edge of the left floats to the edge
    // of the page, 300 - 80 = 220, and its CSS width of 100 gives way.
    EXPECT_EQ(anchorsOf(cleared), "top>right.bottom left>left2.right right>parent.right");
    EXPECT_EQ(rectOf(left2), "40,0 40x30");
    EXPECT_EQ(rectOf(right), "260,0 40x80");
    EXPECT_EQ(rectOf(cleared), "80,80 220x10");
}

// The display of the parent decides who places a child. Children of a flex container get no
// anchors from the flow, grid children line up beside each other, and an explicit placement
// replaces the inline flow with anchors to the page.
TEST_F(UIHtmlPassTest, ParentDisplayDecidesTheAnchors)
{
    const UIWidgetPtr root = page(300, 300);
    const UIWidgetPtr flex = child(root, "flex", DisplayType::Flex, 300, 50);
    const UIWidgetPtr item = child(flex, "item", DisplayType::Block, 40, 20);
    const UIWidgetPtr grid = child(root, "grid", DisplayType::Grid, 300, 50);
    const UIWidgetPtr g1 = child(grid, "g1", DisplayType::Block, 40, 20);
    const UIWidgetPtr g2 = child(grid, "g2", DisplayType::Block, 40, 20);
    const UIWidgetPtr placed = child(root, "placed", DisplayType::Inline, 20, 20);
    placed->setPlacement("center");
    settle();
    EXPECT_EQ(anchorsOf(item), "");
    EXPECT_EQ(anchorsOf(g2), "left>g1.right top>g1.top");
    // right() is the last pixel inside the rectangle, so the neighbour starts one further on.
    EXPECT_EQ(g2->getRect().x(), g1->getRect().right() + 1);
    EXPECT_EQ(g2->getRect().y(), g1->getRect().y());
    EXPECT_EQ(placed->getPlacement(), 48);
    EXPECT_EQ(anchorsOf(placed), "vcenter>parent.vcenter hcenter>parent.hcenter");

    // A parent with another layout: the anchors go and none come.
    const UIWidgetPtr boxed = child(root, "boxed", DisplayType::Block, 100, 100);
    const UIWidgetPtr inner = child(boxed, "inner", DisplayType::Block, 10, 10);
    settle();
    EXPECT_EQ(anchorsOf(inner), "left>parent.left top>parent.top");
    boxed->setLayout(std::make_shared<UIVerticalLayout>(boxed));
    // The flow pass has to run once more for the child, and it finds that the parent no longer
    // uses anchors.
    inner->scheduleHtmlTask(UIWidget::HtmlTask::AlignPass);
    settle();
    EXPECT_FALSE(inner->hasAnchoredLayout());
}

TEST_F(UIHtmlPassTest, CellChildFollowsItsRowsVerticalAlign)
{
    const UIWidgetPtr root = page(300, 300);
    const UIWidgetPtr table = child(root, "table", DisplayType::Table, 300, 100);
    const UIWidgetPtr row = child(table, "row", DisplayType::TableRow);
    // Set on the row, not on the cell, so the pass has to look further up than the parent of the
    // inline box.
    row->getHtmlNode()->inlineStyle["vertical-align"] = "middle";
    const UIWidgetPtr cell = child(row, "cell", DisplayType::TableCell);
    const UIWidgetPtr only = child(cell, "only", DisplayType::Inline, 20, 10);
    const UIWidgetPtr cell2 = child(row, "cell2", DisplayType::TableCell);
    const UIWidgetPtr top = child(cell2, "top", DisplayType::Inline, 20, 10);
    // A second child in the cell is what makes the difference: a single child is centred
    // vertically, while the first of several starts at the top.
    child(cell2, "next2", DisplayType::Inline, 20, 10);
    settle();
    EXPECT_EQ(anchorsOf(only), "left>parent.left vcenter>parent.vcenter");
    EXPECT_EQ(anchorsOf(top), "left>parent.left top>parent.top");
}

// Spans are forced into the range 1 to 1000. Zero, negative numbers and text that is not a number
// give 1, 5000 is cut to 1000, and 2.6 is rounded to 3.
TEST_F(UIHtmlPassTest, SpanAttributes)
{
    struct Case
    {
        const char* name;
        const char* value;
        int32_t span;
    } cases[] = {{"colspan", "0", 1},       {"colspan", "-2", 1},  {"colspan", "wide", 1},
                 {"colspan", "5000", 1000}, {"rowspan", "2.6", 3}, {"colrows", "2", 2}};
    for (const Case& c : cases) {
        const HtmlNodePtr node = HtmlNode::create(HtmlNodeType::Element, "td");
        node->attributes[c.name] = c.value;
        // Every name but colspan is read as a row span, with colrows as the second name to look
        // for. That is how the last case finds its 2.
        const bool isRow = std::string(c.name) != "colspan";
        EXPECT_EQ(HtmlTableLayout::readSpanAttribute(node, isRow ? "rowspan" : "colspan", isRow ? "colrows" : ""),
                  c.span)
            << c.name << "=" << c.value;
    }
    // A missing node counts as a single cell and is not an error.
    EXPECT_EQ(HtmlTableLayout::readSpanAttribute(nullptr, "colspan", ""), 1);
}

// Fixed widths and percentages are kept while they fit: 50, 70 and half of 300 give 50, 70 and
// 150. Cells without a width share 100 pixels, and the pixel left over goes to the first one, 34 +
// 33 + 33. Two cells of 80 in a table of 100 are both reduced to 50.
TEST_F(UIHtmlPassTest, ColumnPassSharesTheTableWidth)
{
    struct Case
    {
        std::vector<std::string> widths; // "" for a cell sized by its content
        std::vector<int32_t> expected;
    } cases[] = {
        {{"50px", "70px", "50%"}, {50, 70, 150}},
        {{"", "", ""}, {34, 33, 33}},
        {{"80px", "80px"}, {50, 50}},
    };
    for (const Case& c : cases) {
        const UIWidgetPtr root = page(400, 300);
        // The table is 100 wide for the case with two cells and 300 otherwise. The next line
        // brings the case without cell widths down to 100 as well.
        const UIWidgetPtr table = child(root, "table", DisplayType::Table, c.expected.size() == 2 ? 100 : 300);
        if (c.widths[0].empty()) table->applyCssDimension(true, "100px");
        const UIWidgetPtr row = child(table, "row", DisplayType::TableRow);
        std::vector<UIWidgetPtr> cells;
        for (const std::string& width : c.widths) {
            cells.push_back(child(row, "c" + std::to_string(cells.size()), DisplayType::TableCell));
            if (!width.empty()) cells.back()->applyCssDimension(true, width);
        }
        settle();
        // Runs the column pass directly on a settled table, so the widths checked below have been
        // through it at least once.
        HtmlTableLayout::computeAndApplyTableColumns(*table);
        for (std::size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(cells[i]->getWidth(), c.expected[i]) << i;
        root->destroy();
    }
}

// The longest row has 5 cells of 30, so the table is 150 wide. The rows end up 25, 25 and 30 high,
// which adds up to 80.
TEST_F(UIHtmlPassTest, TableGridSizesRowsAndTable)
{
    const UIWidgetPtr root = page(400, 300);
    const UIWidgetPtr table = child(root, "table", DisplayType::Table);
    table->applyCssDimension(true, "fit-content");
    table->applyCssDimension(false, "fit-content");
    std::vector<UIWidgetPtr> rows;
    for (int r = 0; r < 3; ++r) {
        rows.push_back(child(table, "r" + std::to_string(r), DisplayType::TableRow));
        rows.back()->applyCssDimension(false, "auto");
    }
    // The number of cells in each row. The rows are uneven so that the column count has to come
    // from the longest one and not from the first.
    const int columns[] = {3, 3, 5};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < columns[r]; ++c)
            child(rows[r], "c" + std::to_string(r) + std::to_string(c), DisplayType::TableCell, 30, 10 + 10 * r);
    const UIWidgetPtr tall = rows[0]->getChildren().front();
    tall->getHtmlNode()->attributes["rowspan"] = "2";
    // Drops the fixed 10 pixels from the loop above, so the height of the cell follows its content
    // of 50. Spread over two rows this needs 25 in each, more than the 10 and 20 of the other
    // cells there.
    tall->applyCssDimension(false, "auto");
    child(tall, "content", DisplayType::Block, 30, 50);
    settle();
    HtmlTableLayout::layoutTable(*table);
    EXPECT_EQ(HtmlTableLayout::countTableColumns(*table), 5);
    EXPECT_EQ(table->getWidth(), 150) << "as wide as its columns";
    EXPECT_EQ(rows[0]->getHeight(), 25) << "the spanning cell gives each row half its height";
    EXPECT_EQ(tall->getHeight(), 25) << "a spanning cell takes its first row's height";
    EXPECT_EQ(rows[1]->getHeight(), 25);
    EXPECT_EQ(rows[2]->getHeight(), 30);
    EXPECT_EQ(table->getHeight(), 80);
}

// A thousand cells that each ask for a thousand columns would make a million columns if the spans
// were simply added up. The second half hangs 200 blocks inside one another, which a measurement
// that recurses without a limit would follow to the end.
TEST_F(UIHtmlPassTest, HugeSpansAndDeepNestingStayBounded)
{
    const UIWidgetPtr root = page(400, 300);
    const UIWidgetPtr table = child(root, "table", DisplayType::Table, 400);
    const UIWidgetPtr row = child(table, "row", DisplayType::TableRow);
    for (int i = 0; i < 1000; ++i) {
        const UIWidgetPtr cell = child(row, "c" + std::to_string(i), DisplayType::TableCell);
        cell->getHtmlNode()->attributes["colspan"] = "1000";
    }
    UIWidgetPtr deepest = root;
    for (int i = 0; i < 200; ++i) deepest = child(deepest, "d" + std::to_string(i), DisplayType::Block);
    deepest->applyCssDimension(true, "fit-content");
    settle();
    HtmlTableLayout::layoutTable(*table);
    EXPECT_EQ(table->getWidth(), 400);
    int32_t width = 0;
    int32_t height = 0;
    // The measured numbers are not compared. The call only has to return on a tree this deep.
    HtmlSizePass::measureContent(*root, width, height, -1);
    EXPECT_EQ(HtmlSizePass::fitContentWidth(*root, 0), 0);
}

// The content is 40 wide. Widths of 41 and 39 differ by one pixel and are kept, while 45 and 20
// are corrected to 40. The tolerance keeps an item from moving back and forth over a rounding
// difference.
TEST_F(UIHtmlPassTest, FlexItemKeepsAWidthWithinOnePixel)
{
    struct Case
    {
        int current;
        int expected;
    } cases[] = {{41, 41}, {39, 39}, {45, 40}, {20, 40}};
    for (const Case& c : cases) {
        const UIWidgetPtr root = page(400, 300);
        const UIWidgetPtr row = child(root, "row", DisplayType::Flex, 300, 50);
        const UIWidgetPtr item = child(row, "item", DisplayType::Block);
        item->applyCssDimension(true, "auto");
        child(item, "content", DisplayType::InlineBlock, 40, 10);
        settle();
        // Puts the item at the width under test. Applying the automatic width again afterwards
        // makes the size stale, so the pass has to decide between keeping 41 and going back to 40.
        item->resize(c.current, 10);
        item->applyCssDimension(true, "auto");
        // Queued on the flex row, not on the item, so the item is resized through its container.
        row->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
        settle();
        EXPECT_EQ(item->getWidth(), c.expected) << c.current;
        root->destroy();
    }
}

// Text nodes in a fixed-width font: glyphs 5 wide, lines 8 high.
class UIHtmlTextPassTest : public UIHtmlPassTest
{
protected:
    // The font services start after the base suite and stop before it, so the two are nested.
    static void SetUpTestSuite()
    {
        UIHtmlPassTest::SetUpTestSuite();
        fonts::FontFiles::startServices();
        TTFLoader::init();
    }
    static void TearDownTestSuite()
    {
        fonts::FontFiles::stopServices();
        UIHtmlPassTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        UIHtmlPassTest::SetUp();
        // Both the grid and the font description that refers to it are written before the import,
        // which reads them by name.
        files.writeGrid();
        files.write("grid.klfont",
                    fonts::klfont("grid", fonts::GridKeys + std::string("  fixed-glyph-width: 5\n  space-width: 3\n")));
        // A fatal failure during set-up makes gtest skip the test body, so no text is measured
        // with some other font.
        ASSERT_TRUE(g_fonts.importFont("/grid"));
    }
    // Builds a text node instead of an element. The font and the wrapping are set before the text,
    // and only the size pass is queued, because these tests compare sizes and not positions.
    static UIWidgetPtr textNode(const UIWidgetPtr& parent, const std::string& text)
    {
        const UIWidgetPtr widget = bind(UIWidget::create(), HtmlNode::create(HtmlNodeType::Text));
        parent->addChild(widget);
        widget->setFont("grid");
        widget->setTextWrap(true);
        widget->setText(text);
        widget->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
        return widget;
    }

    fonts::FontFiles files;
};

// The same word in three parents. In a fit-content box it is as wide as the text, in a cell
// narrower than the text it takes the width of the cell and wraps, and in a block it fills all 300
// pixels.
TEST_F(UIHtmlTextPassTest, TextTakesItsWidthOrTheNarrowCell)
{
    const UIWidgetPtr root = page(400, 300);
    const UIWidgetPtr fit = child(root, "fit", DisplayType::InlineBlock);
    fit->applyCssDimension(true, "fit-content");
    const UIWidgetPtr free = textNode(fit, "abcdefgh");
    const UIWidgetPtr cell = child(root, "cell", DisplayType::TableCell, 20, 40);
    cell->applyCssDimension(true, "fit-content");
    const UIWidgetPtr narrow = textNode(cell, "abcdefgh");
    const UIWidgetPtr block = child(root, "block", DisplayType::Block, 300, 40);
    const UIWidgetPtr wide = textNode(block, "abcdefgh");
    settle();
    const int32_t textWidth = free->getTextSize().width();
    // The word has to be wider than the cell of 20, or the wrapping checked below would never
    // happen.
    ASSERT_GT(textWidth, 20);
    EXPECT_EQ(free->getWidth(), textWidth);
    // The column pass narrows the cell below the text.
    cell->resize(20, 40);
    narrow->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
    // Just one poll, so the text is measured against the width the cell has been given here.
    g_dispatcher.poll();
    EXPECT_EQ(narrow->getWidth(), 20) << "the cell's content width";
    EXPECT_GT(narrow->getHeight(), free->getHeight()) << "and it wraps";
    EXPECT_EQ(wide->getWidth(), 300) << "the parent's full width";
}

} // namespace
