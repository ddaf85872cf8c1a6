/*
 * Lays out small trees of flex containers without a style parser and compares the resulting
 * rectangles, sizes and stale flags. Most placement rules are rows of one table: build() turns a
 * row into a container with its items, layoutFlex() places them, and the rectangles are compared
 * by index. The other tests build their trees by hand, for nesting, exceptions, measuring text
 * again and invalidating sizes. CSS fields have to be set before layoutFlex() runs, because the
 * tests call it directly and read the result straight after.
 */
#include <functional>
#include <stdexcept>
#include <vector>

#include <gmock/gmock.h>

#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luainterface.h"
#include "framework/ui/layouts/uicssvalues.h"
#include "framework/ui/layouts/uiflexlayout.h"
#include "framework/ui/uitestfixture.h"

namespace {

// The CSS fields are written by the style parser; the tests set them directly.
struct FlexBox : UIWidget
{
    // Writes the display straight into the CSS box and gives the widget its rectangle while it has
    // no parent yet, so the starting size is exactly the one passed in.
    static std::shared_ptr<FlexBox> make(const Rect& rect, DisplayType display = DisplayType::Block)
    {
        auto box = std::make_shared<FlexBox>();
        box->m_cssBox.display = display;
        box->setRect(rect);
        return box;
    }
    // Returns the concrete type, so a test can reach the CSS fields and the text hook of a child
    // and nest further boxes in it.
    std::shared_ptr<FlexBox> addBox(const Rect& rect, DisplayType display = DisplayType::Block)
    {
        auto box = make(rect, display);
        addChild(box);
        return box;
    }
    // Hands out a reference: tests write the unit through it and later read the flags the layout
    // left there. Copy the value to remember an earlier state.
    CssLength& cssWidth() { return m_cssBox.width; }
    CssLength& cssHeight() { return m_cssBox.height; }
    // Replaces the text measuring of the base class with the test's callback. Without a callback
    // it does nothing, so a box keeps the size it already has.
    void updateText() override
    {
        if (onUpdateText) onUpdateText(*this);
    }
    // Receives the box itself, so the callback can read the width set by the layout and resize the
    // box, or throw in the middle of a layout.
    std::function<void(FlexBox&)> onUpdateText;
};
using FlexBoxPtr = std::shared_ptr<FlexBox>;

// One flex item as a table row describes it. The defaults give a 10x10 item that does not grow,
// may shrink and has no automatic size, so a row spells out just what it tests.
struct ItemSetup
{
    Size size{10, 10};
    // With an automatic basis the item starts from the width of its rectangle, which is why
    // sized(30) comes out 30 wide.
    FlexBasis basis{cssvalue::BasisAuto, 0};
    float grow{0};
    // Items shrink unless told otherwise. A case that wants real overflow has to pass 0, as
    // EndOverflowsAtTheStart does: two items of 60 in a row of 100 then begin at -20.
    float shrink{1};
    int32_t order{0};
    uint8_t alignSelf{cssvalue::SelfAuto};
    // -1 stands for no maximum. With a maximum of 40, an item due 75 of 100 pixels stops at 40 and
    // the other item gets the remaining 60.
    int32_t maxWidth{-1};
    int32_t borderLeft{0};
    int32_t borderRight{0};
    bool marginLeftAuto{false};
    // Stretching needs this: the container stretches its items by default, yet items with a pixel
    // height keep their 10 pixels in a container 50 high.
    bool heightAuto{false};
};

// The container of a table row. It defaults to a single line, 100 wide and 50 high, packed at the
// start with stretched items.
struct ContainerSetup
{
    Size size{100, 50};
    uint8_t direction{cssvalue::FlexRow};
    uint8_t wrap{cssvalue::FlexNoWrap};
    uint8_t justify{cssvalue::JustifyFlexStart};
    uint8_t alignItems{cssvalue::ItemsStretch};
    uint8_t alignContent{cssvalue::ContentStretch};
    // Used for both the row gap and the column gap, so it separates wrapped lines as well as the
    // items in a line.
    int32_t gap{0};
    // Start and end are applied as the top and bottom padding whatever the direction is, so they
    // lie along the main axis only for a column.
    int32_t paddingStart{0};
    int32_t paddingEnd{0};
    bool heightAuto{false};
};

struct FlexCase
{
    const char* name;
    ContainerSetup container;
    std::vector<ItemSetup> items;
    // Listed in the order the items were added, not in the order they appear on screen. In
    // OrderPlacesSecondThirdFirst the first entry is therefore the rightmost box, at 50 = 20 + 30.
    std::vector<Rect> expected;
    // Compared only when its width is above zero, so a row that does not care about the container
    // leaves it out.
    Size containerSize{};
};

FlexBasis px(float value)
{
    return {cssvalue::BasisLength, value};
}

ItemSetup sized(int32_t width, int32_t height = 10)
{
    ItemSetup item;
    item.size = Size(width, height);
    return item;
}
// The rectangle stays 10x10, so the main size can come only from the basis. Growing: bases of 0
// with factors 1 and 3 split 100 into 25 and 75. Shrinking: bases of 100 and 300 are 100 too wide
// for a row of 300, and the loss is weighted by base size, 25 and 75, which leaves 75 and 225.
ItemSetup basis(float value, float grow = 0, float shrink = 1)
{
    ItemSetup item;
    item.basis = px(value);
    item.grow = grow;
    item.shrink = shrink;
    return item;
}
// Takes the item by value, changes the copy and returns it, so a variation fits inside the table's
// initializer. The type of the first argument selects this overload or the one for containers.
template <typename Change> ItemSetup with(ItemSetup item, Change change)
{
    change(item);
    return item;
}

ContainerSetup row(int32_t width, int32_t height = 50)
{
    ContainerSetup container;
    container.size = Size(width, height);
    return container;
}
template <typename Change> ContainerSetup with(ContainerSetup container, Change change)
{
    change(container);
    return container;
}
ContainerSetup wrapped(int32_t gap, uint8_t alignContent = cssvalue::ContentFlexStart)
{
    // Capturing by reference is fine here because with() calls the lambda before wrapped()
    // returns.
    return with(row(100), [&](ContainerSetup& c) {
        c.wrap = cssvalue::FlexWrapOn;
        c.gap = gap;
        c.alignContent = alignContent;
    });
}

// Positions are relative to a container at 0,0. Some rows sit right beside a limit: in
// TinyFreeSpaceIsNotGrown the bases add up to 99.95, and the spare 0.05 must not go to the growing
// item, since 10.5 would round to 11 instead of 10. In SpaceAroundHalvesTheGapAtTheEdges 40 pixels
// are free, 10 on either side of both items, so the items start at 10 and 60. Centring an item of
// 30 in a height of 100 puts it at 35.
const std::vector<FlexCase> kCases = {
    {"OrderPlacesSecondThirdFirst",
     row(300),
     {with(sized(10), [](ItemSetup& i) { i.order = 2; }), sized(20), sized(30)},
     {Rect(50, 0, 10, 10), Rect(0, 0, 20, 10), Rect(20, 0, 30, 10)}},
    {"WrapKeepsTwoThatFitExactly",
     wrapped(10),
     {sized(45), sized(45), sized(45)},
     {Rect(0, 0, 45, 10), Rect(55, 0, 45, 10), Rect(0, 20, 45, 10)}},
    {"WrapToleratesHalfAPixel",
     wrapped(10),
     {basis(45.2f), basis(45.2f), basis(45.2f)},
     {Rect(0, 0, 45, 10), Rect(55, 0, 45, 10), Rect(0, 20, 45, 10)}},
    {"WrapBreaksBeyondHalfAPixel",
     wrapped(10),
     {basis(45.3f), basis(45.3f), basis(45.3f)},
     {Rect(0, 0, 45, 10), Rect(0, 20, 45, 10), Rect(0, 40, 45, 10)}},
    {"StretchedLinesShareTheFreeCrossSpace",
     wrapped(0, cssvalue::ContentStretch),
     {sized(60), sized(60)},
     {Rect(0, 0, 60, 10), Rect(0, 25, 60, 10)}},
    {"WrapReversePlacesTheSecondLineFirst",
     with(wrapped(0), [](ContainerSetup& c) { c.wrap = cssvalue::FlexWrapReverse; }),
     {sized(60), sized(60)},
     {Rect(0, 10, 60, 10), Rect(0, 0, 60, 10)}},
    {"GrowByFactors", row(100), {basis(0, 1), basis(0, 3)}, {Rect(0, 0, 25, 10), Rect(25, 0, 75, 10)}},
    {"GrowFreezesAtTheMaximum",
     row(100),
     {basis(0, 1), with(basis(0, 3), [](ItemSetup& i) { i.maxWidth = 40; })},
     {Rect(0, 0, 60, 10), Rect(60, 0, 40, 10)}},
    {"ShrinkWeighsByBaseSize", row(300), {basis(100), basis(300)}, {Rect(0, 0, 75, 10), Rect(75, 0, 225, 10)}},
    {"TinyFreeSpaceIsNotGrown", row(100), {basis(10.45f, 1), basis(89.5f)}, {Rect(0, 0, 10, 10), Rect(10, 0, 90, 10)}},
    {"AutoMarginTakesTheSpaceBeforeGrowing",
     row(100),
     {with(basis(20, 1), [](ItemSetup& i) { i.marginLeftAuto = true; })},
     {Rect(80, 0, 20, 10)}},
    {"EndOverflowsAtTheStart",
     with(row(100), [](ContainerSetup& c) { c.justify = cssvalue::JustifyFlexEnd; }),
     {basis(60, 0, 0), basis(60, 0, 0)},
     {Rect(-20, 0, 60, 10), Rect(40, 0, 60, 10)}},
    {"SpaceAroundHalvesTheGapAtTheEdges",
     with(row(100), [](ContainerSetup& c) { c.justify = cssvalue::JustifySpaceAround; }),
     {sized(30), sized(30)},
     {Rect(10, 0, 30, 10), Rect(60, 0, 30, 10)}},
    {"RowReverseStartsAtTheMainEnd",
     with(row(100), [](ContainerSetup& c) { c.direction = cssvalue::FlexRowReverse; }),
     {sized(20), sized(30)},
     {Rect(80, 0, 20, 10), Rect(50, 0, 30, 10)}},
    {"StretchToTheTallestItem",
     with(row(300, 0), [](ContainerSetup& c) { c.heightAuto = true; }),
     {with(sized(100, 50), [](ItemSetup& i) { i.heightAuto = true; }),
      with(sized(100, 80), [](ItemSetup& i) { i.heightAuto = true; })},
     {Rect(0, 0, 100, 80), Rect(100, 0, 100, 80)},
     Size(300, 80)},
    {"StretchToTheContainerHeight",
     row(300, 120),
     {with(sized(100, 50), [](ItemSetup& i) { i.heightAuto = true; }),
      with(sized(100, 80), [](ItemSetup& i) { i.heightAuto = true; })},
     {Rect(0, 0, 100, 120), Rect(100, 0, 100, 120)}},
    {"CenterInTheLine",
     with(row(100, 100), [](ContainerSetup& c) { c.alignItems = cssvalue::ItemsCenter; }),
     {sized(10, 30)},
     {Rect(0, 35, 10, 30)}},
    {"AlignSelfOverridesAlignItems",
     with(row(100, 100), [](ContainerSetup& c) { c.alignItems = cssvalue::ItemsFlexStart; }),
     {sized(10, 20), with(sized(10, 20), [](ItemSetup& i) { i.alignSelf = cssvalue::SelfFlexEnd; })},
     {Rect(0, 0, 10, 20), Rect(10, 80, 10, 20)}},
    {"ColumnSizedByItemsGapAndPaddings",
     with(row(50, 0),
          [](ContainerSetup& c) {
              c.direction = cssvalue::FlexColumn;
              c.heightAuto = true;
              // The automatic height adds up to 4 + 20 + 5 + 30 + 6 = 65, and the second item
              // starts at 4 + 20 + 5 = 29.
              c.gap = 5;
              c.paddingStart = 4;
              c.paddingEnd = 6;
          }),
     {sized(10, 20), sized(10, 30)},
     {Rect(0, 4, 10, 20), Rect(0, 29, 10, 30)},
     Size(50, 65)},
    {"BordersComeOffTheMainSize",
     row(100),
     {with(basis(100),
           [](ItemSetup& i) {
               // The basis of 100 fills the row, and the two borders take 2 + 3 from it, leaving a
               // width of 95.
               i.borderLeft = 2;
               i.borderRight = 3;
           })},
     {Rect(0, 0, 95, 10)}},
    {"RoundsHalfAwayFromZero", row(100), {basis(10.5f), basis(10.49f)}, {Rect(0, 0, 11, 10), Rect(11, 0, 10, 10)}},
};

class FlexLayoutTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        // FlexBox is a C++ type of its own, so it is registered with Lua as a child class of
        // UIWidget.
        g_lua.registerClass<FlexBox, UIWidget>();
    }

    // Fills items in the order of the table row, so items[i] belongs to expected[i] even when the
    // order property places them differently. The caller has to pass an empty vector.
    static FlexBoxPtr build(const FlexCase& flexCase, std::vector<FlexBoxPtr>& items)
    {
        const ContainerSetup& setup = flexCase.container;
        auto box = FlexBox::make(Rect(Point(0, 0), setup.size), DisplayType::Flex);
        box->setFlexDirection(setup.direction);
        box->setFlexWrap(setup.wrap);
        box->setJustifyContent(setup.justify);
        box->setAlignItems(setup.alignItems);
        box->setAlignContent(setup.alignContent);
        box->setGap(setup.gap, setup.gap);
        box->setPaddingTop(setup.paddingStart);
        box->setPaddingBottom(setup.paddingEnd);
        // Changes the unit and nothing else: the rectangle set above stays as the starting size
        // until the layout replaces it.
        if (setup.heightAuto) box->cssHeight().unit = CssLength::Auto;
        for (const ItemSetup& itemSetup : flexCase.items) {
            auto item = box->addBox(Rect(Point(0, 0), itemSetup.size));
            item->setFlexBasis(itemSetup.basis);
            item->setFlexGrow(itemSetup.grow);
            item->setFlexShrink(itemSetup.shrink);
            item->setOrder(itemSetup.order);
            item->setAlignSelf(itemSetup.alignSelf);
            item->setMaxWidth(itemSetup.maxWidth);
            item->setBorderWidthLeft(itemSetup.borderLeft);
            item->setBorderWidthRight(itemSetup.borderRight);
            item->setMarginLeftAuto(itemSetup.marginLeftAuto);
            if (itemSetup.heightAuto) item->cssHeight().unit = CssLength::Auto;
            items.push_back(item);
        }
        return box;
    }

    // A chain of flex rows, each holding the next and growing it to its own width; the
    // innermost holds a plain leaf.
    static std::vector<FlexBoxPtr> nest(int32_t depth, FlexBoxPtr& leaf)
    {
        std::vector<FlexBoxPtr> chain{FlexBox::make(Rect(0, 0, 200, 50), DisplayType::Flex)};
        // Counts containers only. A depth of 32 gives 32 flex rows, and the leaf comes on top of
        // that.
        while (static_cast<int32_t>(chain.size()) < depth) {
            auto inner = chain.back()->addBox(Rect(0, 0, 10, 10), DisplayType::Flex);
            inner->setFlexGrow(1);
            chain.push_back(inner);
        }
        leaf = chain.back()->addBox(Rect(0, 0, 10, 10));
        leaf->setFlexGrow(1);
        return chain;
    }
};

TEST_F(FlexLayoutTest, PlacesEveryCaseOfTheTable)
{
    for (const FlexCase& flexCase : kCases) {
        SCOPED_TRACE(flexCase.name);
        std::vector<FlexBoxPtr> items;
        const auto box = build(flexCase, items);
        FlexLayout::layoutFlex(*box);
        // A fatal check, because the loop below indexes both lists with the same i.
        ASSERT_EQ(items.size(), flexCase.expected.size());
        for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i]->getRect(), flexCase.expected[i]) << i;
        if (flexCase.containerSize.width() > 0) {
            EXPECT_EQ(box->getSize(), flexCase.containerSize);
        }
        // The flag that marks a running layout has to be down again once layoutFlex() returns.
        EXPECT_FALSE(box->isInFlexLayout());
    }
}

TEST_F(FlexLayoutTest, HiddenItemsTakePartAndAbsoluteOrNoneDoNot)
{
    const auto box = FlexBox::make(Rect(0, 0, 100, 50), DisplayType::Flex);
    const auto hidden = box->addBox(Rect(0, 0, 20, 10));
    // Being hidden is not the same as having no display: the hidden box still takes its 20 pixels,
    // so the last box starts at 20 instead of 0.
    hidden->hide();
    const auto none = box->addBox(Rect(0, 0, 20, 10), DisplayType::None);
    const auto absolute = box->addBox(Rect(0, 0, 20, 10));
    absolute->setPositionType(PositionType::Absolute);
    const auto last = box->addBox(Rect(0, 0, 30, 10));
    FlexLayout::layoutFlex(*box);
    EXPECT_EQ(hidden->getRect(), Rect(0, 0, 20, 10));
    EXPECT_EQ(last->getRect(), Rect(20, 0, 30, 10));
    EXPECT_EQ(none->getRect(), Rect(0, 0, 20, 10));
    EXPECT_EQ(absolute->getRect(), Rect(0, 0, 20, 10));
}

TEST_F(FlexLayoutTest, ARowTakesTheWidthItsAncestorsLeave)
{
    const auto outer = FlexBox::make(Rect(0, 0, 100, 100));
    const auto page = outer->addBox(Rect(0, 0, 250, 100));
    // The two paddings leave 250 - 10 - 10 = 230 of the page for its content.
    page->setPaddingLeft(10);
    page->setPaddingRight(10);
    const auto section = page->addBox(Rect(0, 0, 300, 100));
    section->cssWidth().unit = CssLength::Auto;
    const auto box = section->addBox(Rect(0, 0, 50, 20), DisplayType::Flex);
    box->setMarginLeft(5);
    box->setPaddingLeft(3);
    box->setPaddingRight(2);
    const auto item = box->addBox(Rect(0, 0, 10, 10));
    item->setFlexGrow(1);
    FlexLayout::layoutFlex(*box);
    // The walk passes the auto-width section and stops at the sized page: min(300, 230), less
    // the margin of 5 and the paddings of 5; the narrower outer widget is not looked at.
    EXPECT_EQ(item->getWidth(), 220);
}

TEST_F(FlexLayoutTest, RowItemsAreMeasuredAgainAtTheirFinalWidth)
{
    const auto page = FlexBox::make(Rect(0, 0, 100, 100));
    page->cssHeight().unit = CssLength::Auto;
    const auto box = page->addBox(Rect(0, 0, 100, 0), DisplayType::Flex);
    box->cssHeight().unit = CssLength::Auto;
    const auto text = box->addBox(Rect(0, 0, 0, 0));
    text->setFlexGrow(1);
    text->cssHeight().unit = CssLength::Auto;
    const auto below = text->addBox(Rect(0, 0, 5, 5));
    // A percentage depends on the size of the parent, so it has to be marked stale when the text
    // box changes its width.
    below->cssWidth().unit = CssLength::Percent;
    // A value no measurement can produce, so the check below also fails when the callback never
    // runs.
    int32_t measuredAt = -1;
    text->onUpdateText = [&](FlexBox& self) {
        measuredAt = self.getWidth();
        // Models text with a fixed area of 2000: at a width of 100 it is 20 high. The box starts
        // with a width of 0, so the layout must set the final width before it measures, or this
        // would divide by zero.
        self.resize(self.getWidth(), 2000 / self.getWidth());
    };
    FlexLayout::layoutFlex(*box);
    EXPECT_EQ(measuredAt, 100);
    EXPECT_EQ(text->getRect(), Rect(0, 0, 100, 20));
    EXPECT_EQ(box->getSize(), Size(100, 20));
    // The container grew, so its parent's content-sized height is stale; its pixel width is not.
    EXPECT_TRUE(page->cssHeight().dirty);
    EXPECT_FALSE(page->cssWidth().dirty);
    // The resized item's subtree recomputes its percentage sizes.
    EXPECT_TRUE(below->cssWidth().dirty);
}

TEST_F(FlexLayoutTest, NestingStopsAtTheThirtyThirdContainer)
{
    // The last depth that is allowed and the first that is not.
    for (const int32_t depth : {32, 33}) {
        SCOPED_TRACE(depth);
        FlexBoxPtr leaf;
        const auto chain = nest(depth, leaf);
        LogCapture log;
        FlexLayout::layoutFlex(*chain.front());
        // Follows the constant, while the log text and the two depths are written out. Changing
        // the limit means changing those as well.
        const bool refused = depth > MaxFlexNestingDepth;
        EXPECT_EQ(log.contains("LayoutFlex: maximum nesting depth (32) exceeded, skipping layout"), refused)
            << log.all();
        // The innermost row gets its 200 pixels from its parent in both runs. When it is refused,
        // only its own content is left alone, so the leaf keeps 10x10.
        EXPECT_EQ(leaf->getRect(), refused ? Rect(0, 0, 10, 10) : Rect(0, 0, 200, 10));
        EXPECT_EQ(chain.back()->getWidth(), 200);
        for (const auto& box : chain) EXPECT_FALSE(box->isInFlexLayout());
    }
}

TEST_F(FlexLayoutTest, AnExceptionLeavesNoStateBehind)
{
    // The thrower sits in a nested row laid out once with its stale width flag cleared
    // (its height follows its content) and once with pixel sizes (it has a fixed height).
    for (const bool crossAuto : {true, false}) {
        SCOPED_TRACE(crossAuto);
        const auto box = FlexBox::make(Rect(0, 0, 200, 50), DisplayType::Flex);
        const auto inner = box->addBox(Rect(0, 0, 10, 10), DisplayType::Flex);
        inner->setFlexGrow(1);
        // Starts out stale on purpose, so the checks below can tell whether a flag cleared during
        // the layout was put back.
        inner->cssWidth() = CssLength{CssLength::Auto, 0, -1, 7, true};
        if (crossAuto) inner->cssHeight().unit = CssLength::Auto;
        // Copies, not references: cssWidth() returns the live field, and comparing that with
        // itself would prove nothing.
        const CssLength innerWidth = inner->cssWidth();
        const CssLength innerHeight = inner->cssHeight();
        const auto thrower = inner->addBox(Rect(0, 0, 10, 0));
        thrower->setFlexGrow(1);
        thrower->cssHeight().unit = CssLength::Auto;
        // Thrown while the inner row is laid out inside the outer one, so the exception has to
        // pass through two running layouts, and both must clean up.
        thrower->onUpdateText = [](FlexBox&) { throw std::runtime_error("text failed"); };

        EXPECT_THROW(FlexLayout::layoutFlex(*box), std::runtime_error);
        EXPECT_FALSE(box->isInFlexLayout());
        EXPECT_FALSE(inner->isInFlexLayout());
        EXPECT_EQ(inner->cssWidth().unit, innerWidth.unit);
        EXPECT_EQ(inner->cssWidth().dirty, innerWidth.dirty);
        EXPECT_EQ(inner->cssWidth().computed, innerWidth.computed);
        EXPECT_EQ(inner->cssHeight().unit, innerHeight.unit);
        EXPECT_EQ(inner->cssHeight().dirty, innerHeight.dirty);
    }
    // The depth came back down: a full-depth chain still lays out to its leaf.
    FlexBoxPtr leaf;
    // Exactly at the limit, so a depth left even one too high by either of the throws above would
    // refuse the innermost row.
    const auto chain = nest(MaxFlexNestingDepth, leaf);
    FlexLayout::layoutFlex(*chain.front());
    EXPECT_EQ(leaf->getWidth(), 200);
}

// Queueing a widget removes its queued descendants, and queueing a widget below a queued ancestor
// adds nothing. Here child goes in first and is dropped when parent arrives, while sibling, on
// another branch, keeps its place ahead of parent.
TEST_F(FlexLayoutTest, AQueuedAncestorCoversItsSubtree)
{
    const auto root = FlexBox::make(Rect(0, 0, 10, 10));
    const auto parent = root->addBox(Rect(0, 0, 10, 10));
    const auto child = parent->addBox(Rect(0, 0, 10, 10));
    const auto sibling = root->addBox(Rect(0, 0, 10, 10));

    SizeInvalidationQueue queue;
    queue.queue(child);
    queue.queue(sibling);
    queue.queue(parent);
    EXPECT_THAT(queue.entries(), testing::ElementsAre(sibling, parent));
    queue.queue(child);
    // A null widget is ignored and does not end up as an entry.
    queue.queue(nullptr);
    EXPECT_THAT(queue.entries(), testing::ElementsAre(sibling, parent));

    child->cssWidth().unit = CssLength::Auto;
    // Only sibling and parent are in the queue, yet child becomes stale, because flushing works
    // down through the subtree of each entry.
    queue.flush();
    EXPECT_TRUE(queue.entries().empty());
    EXPECT_TRUE(child->cssWidth().dirty);
    // The flushed parent no longer covers anything, so its child can be queued again.
    queue.queue(child);
    EXPECT_THAT(queue.entries(), testing::ElementsAre(child));
}

// Walks down from the widget and marks the sizes that depend on something else, here a percentage
// and a fit-content height. The widget itself, pixel sizes and whole subtrees without a display
// stay untouched.
TEST_F(FlexLayoutTest, ResolvedSizesGoStaleBelowTheWidgetOnly)
{
    const auto root = FlexBox::make(Rect(0, 0, 10, 10));
    root->cssWidth().unit = CssLength::Auto;
    const auto child = root->addBox(Rect(0, 0, 10, 10));
    child->cssWidth() = CssLength{CssLength::Percent, 50, 5, 9, false};
    child->cssHeight() = CssLength{CssLength::Pixels, 10, 10, 9, false};
    const auto grandChild = child->addBox(Rect(0, 0, 10, 10));
    grandChild->cssHeight().unit = CssLength::FitContent;
    const auto none = root->addBox(Rect(0, 0, 10, 10), DisplayType::None);
    none->cssWidth().unit = CssLength::Auto;
    const auto underNone = none->addBox(Rect(0, 0, 10, 10));
    underNone->cssWidth().unit = CssLength::Auto;

    FlexLayout::invalidateResolvedSizes(root);
    EXPECT_FALSE(root->cssWidth().dirty);
    EXPECT_TRUE(child->cssWidth().dirty);
    // A stale size also loses its stamp, while the pixel height beside it keeps both its stamp and
    // its clean flag.
    EXPECT_EQ(child->cssWidth().stamp, 0u);
    EXPECT_FALSE(child->cssHeight().dirty);
    EXPECT_EQ(child->cssHeight().stamp, 9u);
    EXPECT_TRUE(grandChild->cssHeight().dirty);
    EXPECT_FALSE(none->cssWidth().dirty);
    EXPECT_FALSE(underNone->cssWidth().dirty);
}

} // namespace
