/*
 * Loads small HTML pages with their stylesheets into a widget tree and checks where layout puts
 * the elements. A test builds a page through the fixture, lets the queued work settle, then
 * compares rectangles, anchors, margins or drawn text with values worked out by hand from the CSS.
 * Where a test changes a page afterwards, it has to settle again before it reads, because size and
 * align passes are queued rather than run at once. Many tests also requeue a finished page to show
 * that a second pass changes nothing. Widgets are looked up by id, so tests that load several
 * pages in turn close one before the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/html/htmlparser.h"
#include "framework/ui/layouts/uihtmlsizepass.h"
#include "support/logcapture.h"
#include "uihtmlanchors.h"
#include "uihtmlpagefixture.h"

using htmlanchors::anchorsOf;

namespace {

// The children of the page stack from the top: full at 0, half at 10, the line with fit and
// fitText at 20, box at 50 and row at 150. Changing one height moves the expected rectangles of
// what follows.
TEST_F(HtmlPageTest, SizePassOnAPage)
{
    load(R"(<div id="page"><div id="full"></div><div id="half"></div>)"
         R"(<span id="fit"><span id="fa"></span><span id="fb"></span></span><span id="fitText">abcdefgh</span>)"
         R"(<div id="box"><div id="both"></div><div id="own"></div></div><div id="quarter"></div>)"
         R"(<div id="row"><div id="item"><span id="content"></span></div></div></div>)",
         "#page { display: block; width: 280px; height: 300px; padding-left: 10px; padding-right: 10px } "
         "#full { display: block; width: auto; height: 10px } #half { display: block; width: 50%; height: 10px } "
         "#fit { display: inline-block; width: fit-content; height: fit-content } "
         "#fa, #fb { display: inline-block; margin-left: 5px; margin-right: 5px } "
         "#fa { width: 40px; height: 20px } #fb { width: 60px; height: 30px } "
         "#fitText { display: inline-block; width: fit-content; height: fit-content } "
         "#box { display: block; position: relative; width: 200px; height: 100px } "
         "#both { display: block; position: absolute; left: 10px; right: 10px; top: 0px; width: auto; height: 10px } "
         "#own { display: block; position: absolute; left: 10px; right: 20px; width: 100px; height: 10px; "
         "  margin-left: 5px } "
         "#quarter { display: block; position: absolute; left: 25%; width: 50px; height: 50px } "
         "#row { display: flex; width: 300px; height: 50px } #item { display: block; width: auto } "
         "#content { display: inline-block; width: 40px; height: 10px }");
    // Rectangles read as x,y widthxheight in coordinates shared by the whole page, not relative to
    // the parent. Here 280 of content plus paddings of 10 and 10 gives 300, and the children start
    // at x 10.
    EXPECT_EQ(rectOf("page"), "0,0 300x300") << "a px width holds the paddings";
    EXPECT_EQ(rectOf("full"), "10,0 280x10");
    EXPECT_EQ(rectOf("half"), "10,10 140x10") << "on the row after the block above";
    // The children take 5+40+5 and 5+60+5, so fit is 120 wide, and the text beside it adds 40. The
    // free 280 - 160 = 120 is split in two, which puts fit at the padding of 10 plus 60. Its
    // height is that of the taller child, 30.
    EXPECT_EQ(rectOf("fit"), "70,20 120x30") << "its line of 160 centred in 280";
    // The expected sizes in these tests rest on a font whose glyphs are 5 pixels wide, so 8 * 5 =
    // 40. Another font would change the numbers of every page that holds text.
    EXPECT_EQ(byId("fitText")->getWidth(), 40) << "eight glyphs";
    // An anchor reads as own edge, then the widget and edge it is tied to. The box hangs on fit,
    // which is 30 high, and not on the text beside it, which is the last element of the line but
    // lower.
    EXPECT_EQ(anchorsOf(byId("box")), "left>parent.left top>fit.bottom") << "below the line's tallest";
    EXPECT_EQ(rectOf("box"), "10,50 200x100");
    // Two offsets with an automatic width stretch the box between them: 200 - 10 - 10 = 180,
    // starting at the containing box's 10 plus 10. The offsets show up as the margins checked
    // next.
    EXPECT_EQ(rectOf("both"), "20,50 180x10");
    EXPECT_EQ(byId("both")->getMarginLeft(), 10);
    EXPECT_EQ(byId("both")->getMarginRight(), 10);
    EXPECT_EQ(rectOf("own"), "20,50 100x10") << "its own margin does not move it, and it keeps its width";
    // The page is not positioned, so the percentage does not refer to it: a quarter of its 280
    // would be 70, and of its 300 would be 75.
    EXPECT_EQ(byId("quarter")->getMarginLeft(), 100) << "25% of the top-most ancestor's 400";
    // The item's automatic width shrinks to its content of 40, while its height is stretched to
    // the row's 50 although the content is only 10 high.
    EXPECT_EQ(rectOf("item"), "10,150 40x50");
    // This has to come before the steps below, which set widths by hand and so leave the page in a
    // state its stylesheet does not describe.
    expectStableUnderRequeue(byId("page"));

    int32_t width = 0;
    int32_t height = 0;
    // Measures against a limit of 100 without needing a page that narrow. The children need 50 and
    // 70 with their margins, 120 together, so they take two lines: the width is the wider line,
    // 70, and the height is 20 + 30.
    HtmlSizePass::measureContent(*byId("fit"), width, height, 100);
    EXPECT_EQ(width, 70) << "the second child wraps";
    EXPECT_EQ(height, 50);

    // A wider page leaves the applied percent alone until the length is dirty again.
    const UIWidgetPtr half = byId("half");
    // A width of 420 leaves 400 inside the paddings, so half of it would be 200. Queueing the size
    // pass alone keeps the old 140; applying the CSS length again is what makes the percentage
    // resolve anew.
    byId("page")->setWidth(420);
    half->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
    settle();
    EXPECT_EQ(half->getWidth(), 140);
    half->applyCssDimension(true, "50%");
    settle();
    EXPECT_EQ(half->getWidth(), 200);

    // The flex item keeps a width within one pixel of what it measures.
    const UIWidgetPtr item = byId("item");
    // The content measures 40. Widths of 41 and 39 are one pixel off and stay, while 45 is five
    // off and is set to 40. The item starts from a forced size in each round, so the rounds do not
    // depend on each other.
    for (const auto& [current, expected] : {std::pair{41, 41}, {39, 39}, {45, 40}}) {
        item->resize(current, 10);
        item->applyCssDimension(true, "auto");
        byId("row")->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
        settle();
        EXPECT_EQ(item->getWidth(), expected) << current;
    }
}

TEST_F(HtmlPageTest, FlowOnAPage)
{
    // Defines the Lua handler that turns a placement attribute into a setPlacement call. It has to
    // exist before the page is loaded, or the attribute on the placed span would have nothing to
    // act on it.
    run("function UIWidget:__applyOrBindHtmlAttribute(name, value) "
        "  if name == 'placement' then self:setPlacement(value) end end");
    // One page mixes lines, floats, a clearing block, flex, grid, a table, a positioned box and a
    // box layout, so that each kind of flow also has to find its place after the one before it.
    load(R"(<div id="page"><span id="a"></span><span id="b"></span><span id="c"></span><div id="blk"></div>)"
         R"(<div id="fl" class="l"></div><div id="fl2" class="l"></div><div id="fr"></div><div id="clr"></div>)"
         R"(<div id="flex"><div id="item"></div></div><div id="grid"><div id="g1"></div><div id="g2"></div></div>)"
         R"(<table id="t"><tr id="tr"><td id="td1"><span id="only"></span></td>)"
         R"(<td id="td2"><span id="top"></span><span id="next"></span></td></tr></table>)"
         R"(<div id="rel"><div id="abs"></div><span id="placed" placement="center"></span></div>)"
         R"(<div id="boxed" layout="type: verticalBox"><div id="inner"></div></div></div>)",
         "#page { display: block; width: 250px; height: 400px; text-align: left } "
         "span { display: inline-block; width: 100px; height: 20px } #b { height: 30px } "
         "#blk { display: block; width: 50px; height: 10px } "
         ".l { display: block; float: left; width: 40px; height: 50px } #fl2 { height: 30px } "
         "#fr { display: block; float: right; width: 40px; height: 80px } "
         "#clr { display: block; clear: both; width: 100px; height: 10px } "
         "#flex { display: flex; width: 250px; height: 30px } #item { display: block; width: 20px; height: 20px } "
         "#grid { display: grid; width: 250px; height: 30px } #grid div { display: block; width: 30px; height: 10px } "
         "#t { display: table; width: 250px; height: 40px } #tr { display: table-row; height: auto; vertical-align: "
         "middle } "
         "td { display: table-cell; height: auto } td span { width: 20px; height: 10px } #next { height: 30px } "
         "#rel { display: block; position: relative; width: 200px; height: 100px } "
         "#abs { display: block; position: absolute; right: 0px; bottom: 0px; width: 30px; height: 30px } "
         "#placed { display: inline; width: 20px; height: 20px } "
         "#boxed { display: block; width: 100px; height: 30px } #inner { display: block; width: 10px; height: 10px }");
    // In a page 250 wide, a and b fill 200 and c would need 300, so c opens a second line at 30,
    // below the 30 high b. The floats start at the top of the page instead of below blk. The
    // clearing block goes below the float that reaches lowest: fr ends at 80, fl at 50.
    const struct
    {
        const char* id;
        // Children of a page flow are held by anchors to the parent or to an earlier sibling. The
        // inner element is different: its parent carries a vertical box layout, which places it
        // without anchors and widens it from its CSS width of 10 to the parent's 100.
        const char* anchors;
        // From clr on, the heights add up: flex at 80 + 10 = 90, grid at 120, table at 150, rel at
        // 190 and boxed at 290. The abs box ends in the corner of rel: 200 - 30 = 170 and 190 +
        // 100 - 30 = 260. The two cells share the table's 250 as 125 each.
        const char* rect;
    } expected[] = {
        // The line is as high as its tallest span, and the first span is centred on it.
        {"a", "left>parent.left top>parent.top", "0,5 100x20"},
        {"b", "left>a.right vcenter>a.vcenter", "100,0 100x30"},
        {"c", "left>parent.left top>b.bottom", "0,30 100x20"},
        {"blk", "left>parent.left top>c.bottom", "0,50 50x10"},
        {"fl2", "left>fl.right top>fl.top", "40,0 40x30"},
        {"fr", "right>parent.right top>parent.top", "210,0 40x80"},
        {"clr", "top>fr.bottom left>parent.left", "0,80 100x10"},
        {"item", "", "0,90 20x20"},
        {"g2", "left>g1.right top>g1.top", "30,120 30x10"},
        {"td2", "top>parent.top left>td1.right", "125,150 125x30"},
        {"only", "left>parent.left vcenter>parent.vcenter", "0,160 20x10"},
        // Centred on its line with the taller span after it, which starts at the cell's top.
        {"top", "left>parent.left top>parent.top", "125,160 20x10"},
        {"abs", "right>parent.right bottom>parent.bottom", "170,260 30x30"},
        {"placed", "vcenter>parent.vcenter hcenter>parent.hcenter", "90,230 20x20"},
        {"inner", "no layout", "0,290 100x10"},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(anchorsOf(byId(e.id)), e.anchors) << e.id;
        EXPECT_EQ(rectOf(e.id), e.rect) << e.id;
    }
    expectStableUnderRequeue(byId("page"));
}

TEST_F(HtmlPageTest, TextTakesItsWidthOrTheNarrowCell)
{
    // The same eight glyphs go into three kinds of parent: one that shrinks to the text, one wider
    // than it and a cell narrower than it. The element after the table shows whether the wrapped
    // height reaches the flow.
    load(R"(<div id="page"><span id="fit">abcdefgh</span><div id="wide">abcdefgh</div>)"
         R"(<table id="t"><tr id="row"><td id="cell">abcdefgh</td></tr></table><div id="after"></div></div>)",
         "#page { display: block; width: 400px; height: 300px; text-align: left } "
         "#fit { display: inline-block; width: fit-content; height: fit-content } "
         "#wide { display: block; width: 300px; height: fit-content } "
         "#t { display: table; width: 20px; height: fit-content } #row { display: table-row; height: auto } "
         "#cell { display: table-cell; width: fit-content; height: auto } "
         "#after { display: block; width: 10px; height: 10px }");
    // Text is laid out by a child widget of the element, which is why the tests ask for the child
    // and not the element. Child indexes start at 1 here.
    EXPECT_EQ(byId("fit")->getChildByIndex(1)->getWidth(), 40) << "the text's own width";
    EXPECT_EQ(byId("wide")->getChildByIndex(1)->getWidth(), 300) << "the parent's full width";
    // A cell of 20 holds four glyphs of 5, so eight glyphs make two lines of 8 pixels, 16 high.
    // The y of 16 comes from the two single text lines above the table.
    EXPECT_EQ(rectOf(byId("cell")->getChildByIndex(1)), "0,16 20x16") << "the cell's width, wrapped";
    EXPECT_EQ(rectOf("t"), "0,16 20x16") << "the table takes the wrapped text";
    EXPECT_EQ(rectOf("after"), "0,32 10x10");
    expectStableUnderRequeue(byId("page"));

    // A longer text wraps to more lines, and the table follows it.
    byId("cell")->getChildByIndex(1)->setText("abcdefghijkl");
    // The text now has twelve glyphs, which is three lines of four, so both the text and the table
    // have to grow from 16 to 24. No pass is queued by hand: changing the text must be enough to
    // cause it.
    settle();
    EXPECT_EQ(rectOf(byId("cell")->getChildByIndex(1)), "0,16 20x24");
    EXPECT_EQ(rectOf("t"), "0,16 20x24");
}

TEST_F(HtmlPageTest, SpansOnTablePages)
{
    // The tall cells hold a block of 60 or 40 pixels while the other blocks are 10, so a row's
    // height tells how many rows the tall cell was spread over. The class rules win over the td
    // div rule because a class outranks element names.
    load(
        R"(<div id="page"><table id="spans"><tr><td colspan="0"></td><td colspan="-2"></td><td colspan="wide"></td></tr></table>)"
        R"(<table id="rows"><tr id="r0"><td id="tall" rowspan="2.6"><div class="h60"></div></td><td><div></div></td></tr>)"
        R"(<tr id="r1"><td><div></div></td></tr><tr id="r2"><td><div></div></td></tr></table>)"
        R"(<table id="colrows"><tr id="q0"><td colrows="2"><div class="h40"></div></td></tr><tr id="q1"><td></td></tr></table>)"
        R"(<table id="cut"><tr id="k0"><td rowspan="7"><div class="h40"></div></td></tr><tr id="k1"><td></td></tr></table>)"
        R"(</div>)",
        "#page { display: block; width: 400px; height: 600px; text-align: left } "
        "table { display: table; width: fit-content; height: fit-content } tr { display: table-row; height: auto } "
        "td { display: table-cell; width: 30px; height: auto } "
        "td div { display: block; width: 30px; height: 10px } .h60 { height: 60px } .h40 { height: 40px }");
    // Three cells of 30 side by side give 90. A span value that is zero, negative or not a number
    // must neither drop a column nor add one.
    EXPECT_EQ(byId("spans")->getWidth(), 90) << "a colspan of 0, -2 or a word is 1";
    // The 60 pixel block is shared by three rows, 60 / 3 = 20 each. With a rowspan cut to 2 the
    // first two rows would be 30 high and the last one 10.
    for (const char* row : {"r0", "r1", "r2"}) EXPECT_EQ(byId(row)->getHeight(), 20) << "rowspan 2.6 is 3: " << row;
    // The cell's own rectangle covers one row only, although its content was counted over three.
    EXPECT_EQ(rectOf("tall"), "0,8 30x20") << "as high as its first row";
    EXPECT_EQ(rectOf("rows"), "0,8 60x60");
    // The colrows attribute acts as a rowspan here, so 40 is shared as 20 and 20. The rowspan of 7
    // is cut to the two rows that exist, or each row would get only a seventh of the 40.
    for (const char* row : {"q0", "q1", "k0", "k1"}) EXPECT_EQ(byId(row)->getHeight(), 20) << row;
    expectStableUnderRequeue(byId("page"));
}

// One table per case; the cells are c0, c1, ... in document order.
TEST_F(HtmlPageTest, ColumnPassOnTablePages)
{
    // Fixed widths that do not fit are scaled by their sum: 30, 60 and 90 in 100 give 16.67, 33.33
    // and 50, whose whole parts add up to 99, and the first column has the missing pixel. In a
    // table of 10, widths 30, 1 and 1 give 9, but no column goes below 1, so the pixel too many
    // comes off the first: 8, 1, 1.
    struct Case
    {
        // Printed when a check fails, and also read by the loop below: a name that starts with
        // "fit" turns on the check of the table's own width, so a new case must not start that way
        // by accident.
        const char* name;
        const char* rows;
        const char* css;
        // The entry at index i belongs to the cell with id c followed by i, counted across rows.
        // In the case with rows of three and five cells, the longest row sets the column count,
        // 300 / 5 = 60, and the shorter rows keep that width and leave the rest empty.
        std::vector<int32_t> widths;
    } cases[] = {
        {"px and percent",
         "<tr><td id=c0></td><td id=c1></td><td id=c2></td></tr>",
         "#t { width: 300px } #c0 { width: 50px } #c1 { width: 70px } #c2 { width: 50% }",
         {50, 70, 150}},
        {"text only",
         "<tr><td id=c0>ab</td><td id=c1>ab</td><td id=c2>ab</td></tr>",
         "#t { width: 100px }",
         {34, 33, 33}},
        {"fixed past the table",
         "<tr><td id=c0></td><td id=c1></td></tr>",
         "#t { width: 100px } td { width: 80px }",
         {50, 50}},
        {"scaled with a surplus pixel",
         "<tr><td id=c0></td><td id=c1></td><td id=c2></td></tr>",
         "#t { width: 100px } #c0 { width: 30px } #c1 { width: 60px } #c2 { width: 90px }",
         {17, 33, 50}},
        {"scaled with a shortfall",
         "<tr><td id=c0></td><td id=c1></td><td id=c2></td></tr>",
         "#t { width: 10px } #c0 { width: 30px } #c1, #c2 { width: 1px }",
         {8, 1, 1}},
        {"content past its share",
         "<tr><td id=c0><div></div></td><td id=c1><div></div></td></tr>",
         "#t { width: 100px } td div { display: block; width: 80px; height: 5px }",
         {50, 50}},
        {"percents past the table",
         "<tr><td id=c0></td><td id=c1></td></tr>",
         "#t { width: 100px } td { width: 60% }",
         {50, 50}},
        {"rows of three and five",
         "<tr><td id=c0></td><td id=c1></td><td id=c2></td></tr><tr><td id=c3></td><td id=c4></td><td id=c5></td></tr>"
         "<tr><td id=c6></td><td id=c7></td><td id=c8></td><td id=c9></td><td id=c10></td></tr>",
         "#t { width: 300px }",
         {60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60}},
        {"fit-content as wide as its columns",
         "<tr><td id=c0></td><td id=c1></td></tr>",
         "#t { width: fit-content } #c0 { width: 30px } #c1 { width: 50px }",
         {30, 50}},
    };
    for (const Case& c : cases) {
        // The css of the case comes after the common rules, so it adds to them and wins where both
        // set the same property with equal weight.
        load(std::string(R"(<div id="page"><table id="t">)") + c.rows + "</table></div>",
             std::string("#page { display: block; width: 400px; height: 300px } #t { display: table; height: 20px } "
                         "tr { display: table-row; height: auto } td { display: table-cell; height: auto } ") +
                 c.css);
        int32_t sum = 0;
        for (std::size_t i = 0; i < c.widths.size(); ++i) {
            std::string id = "c";
            id += std::to_string(i);
            EXPECT_EQ(byId(id)->getWidth(), c.widths[i]) << c.name << ", cell " << i;
            // The sum is compared with the table's width, so it must cover one row only. No first
            // row in the cases has more than three cells.
            if (i < 3) sum += c.widths[i];
        }
        // A fit-content table has no width of its own to share out, so it must end up exactly as
        // wide as its columns: 30 + 50 = 80.
        if (std::string(c.name).starts_with("fit")) {
            EXPECT_EQ(byId("t")->getWidth(), sum) << c.name;
        }
        expectStableUnderRequeue(byId("page"));
        // The next case uses the same ids, so this page has to be gone before byId looks them up
        // again.
        closeAll();
    }
}

// Rows of the table come first, then the groups' rows with the groups in reverse
// order: the table's own row spans into the body's first row, not the head's.
TEST_F(HtmlPageTest, TablePartsOnAPage)
{
    // The row that stands directly in the table is written last, and its rowspan cell holds 40
    // pixels, so the heights show which row it is joined with. The caption, column group, head and
    // body check how the other parts share the table's width and stack.
    load(R"(<div id="page"><table id="t"><caption id="cap"><span id="capa"></span><span id="capb"></span></caption>)"
         R"(<colgroup id="cg"><col id="col1"><col id="col2"></colgroup>)"
         R"(<thead id="head"><tr id="hr"><td><div></div></td></tr></thead>)"
         R"(<tbody id="body"><tr id="br1"><td><div></div></td></tr><tr id="br2"><td><div></div></td></tr></tbody>)"
         R"(<tr id="own"><td id="span2" rowspan="2"><div class="h40"></div></td></tr></table></div>)",
         "#page { display: block; width: 300px; height: 300px; text-align: left } "
         "#t { display: table; width: fit-content; height: fit-content } "
         "caption { display: table-caption; width: auto; height: 10px } "
         "caption span { display: inline-block; width: 20px; height: 10px } "
         "colgroup { display: table-column-group; width: 10px; height: 5px } "
         "col { display: table-column; width: 5px; height: 5px } "
         "thead { display: table-header-group; width: auto; height: auto } "
         "tbody { display: table-row-group; width: auto; height: auto } "
         "tr { display: table-row; height: auto } td { display: table-cell; width: 30px; height: auto } "
         "td div { display: block; width: 30px; height: 10px } td .h40 { height: 40px }");
    // The spanning cell gives 40 / 2 = 20 to its own row and 20 to br1, while hr and br2 keep the
    // 10 of their content. It also takes the first column in br1, which pushes that row's cell to
    // a second column, so the table is 2 * 30 = 60 wide.
    const struct
    {
        const char* id;
        // The anchors follow document order even though spans are counted in another one: head
        // hangs below the caption, body below head, and the table's own row below body.
        const char* anchors;
        // The heights add up to the table's 70: caption 10, head 10, body 30, own row 20. The
        // column group lies over the full height from the top of the table and moves none of them,
        // and its CSS height of 5 gives way to its top and bottom anchors.
        const char* rect;
    } expected[] = {
        {"t", "left>parent.left top>parent.top", "0,0 60x70"},
        {"cap", "left>parent.left right>parent.right top>parent.top", "0,0 60x10"},
        {"capb", "left>capa.right top>capa.top", "20,0 20x10"},
        {"cg", "left>parent.left top>parent.top bottom>parent.bottom", "0,0 10x70"},
        {"col2", "left>col1.right top>col1.top", "5,0 5x5"},
        {"head", "left>parent.left right>parent.right top>cap.bottom", "0,10 60x10"},
        {"hr", "left>parent.left right>parent.right top>parent.top", "0,10 60x10"},
        {"body", "left>parent.left right>parent.right top>head.bottom", "0,20 60x30"},
        {"br1", "left>parent.left right>parent.right top>parent.top", "0,20 60x20"},
        {"br2", "left>parent.left right>parent.right top>br1.bottom", "0,40 60x10"},
        {"own", "left>parent.left right>parent.right top>body.bottom", "0,50 60x20"},
        {"span2", "top>parent.top left>parent.left", "0,50 30x20"},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(anchorsOf(byId(e.id)), e.anchors) << e.id;
        EXPECT_EQ(rectOf(e.id), e.rect) << e.id;
    }
    expectStableUnderRequeue(byId("page"));
}

TEST_F(HtmlPageTest, AlignmentsOnAPage)
{
    // The blocks with class j are alike except for justify-items, each with a float and a plain
    // block inside, so their differences come from that property alone. The block jn leaves it
    // unset and shows the normal flow.
    load(R"(<div id="page"><div id="right"><span id="ra"></span><span id="rb"></span><span id="rc"></span></div>)"
         R"(<div id="wrap"><span id="wa"></span><span id="wb"></span><span id="wc"></span></div>)"
         R"(<div id="jc" class="j"><div id="jcf" class="f"></div><div id="jcc" class="c"></div></div>)"
         R"(<div id="js" class="j"><div class="f"></div><div id="jsc" class="c"></div></div>)"
         R"(<div id="je" class="j"><div class="f"></div><div id="jec" class="c"></div></div>)"
         R"(<div id="jn" class="j"><div id="jnf" class="f"></div><div id="jnc" class="c"></div></div>)"
         R"(<span id="mid"><span id="midc"></span></span><div id="ai"><span id="aic"></span></div></div>)",
         "#page { display: block; width: 300px; height: 400px; text-align: left } "
         "#right, #wrap { display: block; width: 250px; height: 30px; text-align: right } "
         "#right span { display: inline-block; width: 50px; height: 10px } "
         "#wrap span { display: inline-block; width: 100px; height: 10px } "
         ".j { display: block; width: 200px; height: 20px } #jc { justify-items: center } "
         "#js { justify-items: start } #je { justify-items: end } "
         ".f { display: block; float: left; width: 30px; height: 10px } "
         ".c { display: block; width: 50px; height: 10px } "
         "#mid { display: inline-block; width: 100px; height: 40px; vertical-align: middle } "
         "#midc { display: inline-block; width: 20px; height: 10px } "
         "#ai { display: block; width: 100px; height: 40px; align-items: center } "
         "#aic { display: inline-block; width: 20px; height: 10px }");
    // Blocks follow each other down the page: right at 0, wrap at 30, the four j blocks at 60, 80,
    // 100 and 120, mid at 140 and ai at 180. A child of 10 centred in a block of 40 is moved down
    // by 15, which gives 155 and 195.
    const struct
    {
        const char* id;
        // In a right-aligned line the last box hangs on the parent and the earlier ones on the box
        // after them, so a line is built from its end. In wrap only two boxes of 100 fit in 250,
        // and the third starts again at the parent's right edge.
        const char* anchors;
        // A box tied to the left edge of its neighbour ends on the neighbour's first pixel. So rc
        // starts at 250 - 50 = 200, rb at 200 - 49 = 151 and ra at 151 - 49 = 102. The block jnc
        // is held on both sides, so it fills the 200 - 30 = 170 beside the float and not its CSS
        // width of 50.
        const char* rect;
    } expected[] = {
        // Right-aligned lines keep their order, end at the right edge and share their top.
        {"ra", "right>next.left top>parent.top", "102,0 50x10"},
        {"rb", "right>next.left top>parent.top", "151,0 50x10"},
        {"rc", "right>parent.right top>parent.top", "200,0 50x10"},
        {"wa", "right>next.left top>parent.top", "51,30 100x10"},
        {"wb", "right>parent.right top>parent.top", "150,30 100x10"},
        {"wc", "right>parent.right top>wa.bottom", "150,40 100x10"},
        // Justify-items places block children, floats included; normal leaves them to the flow.
        {"jcf", "hcenter>parent.hcenter top>parent.top", "85,60 30x10"},
        {"jcc", "hcenter>parent.hcenter top>parent.top", "75,60 50x10"},
        {"jsc", "left>parent.left top>parent.top", "0,80 50x10"},
        {"jec", "right>parent.right top>parent.top", "150,100 50x10"},
        {"jnf", "left>parent.left top>parent.top", "0,120 30x10"},
        {"jnc", "left>jnf.right right>parent.right top>parent.top", "30,120 170x10"},
        // A middle inline-block and a centring block centre their children vertically.
        {"midc", "left>parent.left vcenter>parent.vcenter", "0,155 20x10"},
        {"aic", "left>parent.left vcenter>parent.vcenter", "0,195 20x10"},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(anchorsOf(byId(e.id)), e.anchors) << e.id;
        EXPECT_EQ(rectOf(e.id), e.rect) << e.id;
    }
    expectStableUnderRequeue(byId("page"));
}

// Min and max sizes clamp what the offsets give; the side that was not given is worked out again.
TEST_F(HtmlPageTest, AbsoluteLimitsOnAPage)
{
    // The x blocks give a1, a3 and a4 a content size of 20. The limits are chosen to lie on the
    // other side of it or of the stretched size, so each of them takes effect.
    load(R"(<div id="page"><div id="box"><div id="a1"><div class="x"></div></div><div id="a2"></div>)"
         R"(<div id="a3"><div class="x"></div></div><div id="a4"><div class="x"></div></div><div id="a5"></div>)"
         R"(<div id="a6"></div>)"
         R"(</div></div>)",
         "#page { display: block; width: 400px; height: 300px } "
         "#box { display: block; position: relative; width: 200px; height: 100px } "
         ".x { display: block; width: 20px; height: 20px } "
         "#a1, #a2, #a3 { display: block; position: absolute; top: 0px; width: auto; height: 5px } "
         "#a1 { left: 10px; min-width: 50px } #a2 { left: 10px; right: 10px; max-width: 100px } "
         "#a3 { right: 10px; min-width: 50px } "
         "#a4, #a5 { display: block; position: absolute; left: 0px; top: 5px; width: 5px; height: auto } "
         "#a4 { max-height: 10px } #a5 { bottom: 5px; max-height: 50px } "
         "#a6 { display: block; position: absolute; left: 10px; right: 10px; top: 10px; width: auto; height: 5px; "
         "  max-width: 100px; margin-left: 5px; margin-right: 5px }");
    const struct
    {
        const char* id;
        // The width of a1 is raised from 20 to 50, and a3 is placed from the right: 200 - 10 - 50
        // = 140. Stretching a2 would give 180, which the maximum cuts to 100, and stretching a5
        // would give 90, cut to 50.
        const char* rect;
        // The offsets are stored as margins, so the side that gives way after clamping can be read
        // here: 200 - 10 - 100 = 90 on the right of a2, and 100 - 5 - 50 = 45 below a5.
        const char* margins; // top right bottom left
    } expected[] = {
        {"a1", "10,0 50x5", "0 0 0 10"}, {"a2", "10,0 100x5", "0 90 0 10"}, {"a3", "140,0 50x5", "0 10 0 0"},
        {"a4", "0,5 5x10", "5 0 0 0"},   {"a5", "0,5 5x50", "5 0 45 0"},
        // Between two offsets the clamped width holds: the right side leaves the own margins out.
        {"a6", "10,10 100x5", "10 90 0 10"},
    };
    for (const auto& e : expected) {
        const UIWidgetPtr widget = byId(e.id);
        EXPECT_EQ(rectOf(widget), e.rect) << e.id;
        EXPECT_EQ(std::to_string(widget->getMarginTop()) + " " + std::to_string(widget->getMarginRight()) + " " +
                      std::to_string(widget->getMarginBottom()) + " " + std::to_string(widget->getMarginLeft()),
                  e.margins)
            << e.id;
    }
    expectStableUnderRequeue(byId("page"));
}

TEST_F(HtmlPageTest, ARowShrinksWithItsContent)
{
    // The table's height fits its content and the row's is automatic, so both must follow the one
    // block inside. The empty cell has only paddings, which makes it the cell that could hold on
    // to an old height.
    load(R"(<div id="page"><table id="t"><tr id="row"><td id="empty"></td><td><div id="content"></div></td></tr>)"
         R"(</table></div>)",
         "#page { display: block; width: 400px; height: 300px } "
         "#t { display: table; width: 100px; height: fit-content } #row { display: table-row; height: auto } "
         "td { display: table-cell; height: auto } #empty { padding-top: 2px; padding-bottom: 2px } "
         "#content { display: block; width: 10px; height: 30px }");
    EXPECT_EQ(rectOf("row"), "0,0 100x30");
    // The cell fills the row less its own paddings: 30 - 2 - 2 = 26.
    EXPECT_EQ(rectOf("empty"), "0,0 50x26");
    // The first argument picks the dimension: false is the height, true the width.
    byId("content")->applyCssDimension(false, "5px");
    byId("t")->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
    settle();
    // The empty cell now needs 2 + 2 = 4, less than the 5 of the content. If its earlier 26 were
    // measured as content, the row could never get smaller again.
    EXPECT_EQ(rectOf("row"), "0,0 100x5") << "the empty cell holds nothing but its paddings";
    EXPECT_EQ(rectOf("t"), "0,0 100x5");
    expectStableUnderRequeue(byId("page"));
}

TEST_F(HtmlPageTest, HugeSpansAndTheDeepestPageStayBounded)
{
    std::string cells;
    // Taken at their word, the spans would ask for 1000 * 1000 columns in a single row, so the
    // work for the table has to be bounded and not follow the numbers in the markup.
    for (int i = 0; i < 1000; ++i) cells += R"(<td colspan="1000">x</td>)";
    // The html element, the page, the blocks and the span fill the parser's bound of open elements.
    const int depth = static_cast<int>(kMaxOpenHtmlElements) - 3;
    std::string nested;
    for (int i = 0; i < depth; ++i) nested += "<div class=n>";
    nested += "<span id=deepest>abc</span>";
    for (int i = 0; i < depth; ++i) nested += "</div>";
    // The wide table and the deep nesting share a page, so one load covers both extremes. The
    // nested blocks shrink to their content, which makes each width depend on the level below it
    // down to the innermost span.
    load(R"(<div id="page"><table id="t"><tr id="row">)" + cells + "</tr></table>" + nested + "</div>",
         "#page { display: block; width: 400px; height: 300px } #t { display: table; width: 400px; height: auto } "
         "#row { display: table-row; height: auto } td { display: table-cell; height: auto } "
         ".n { display: block; width: fit-content; height: fit-content } #deepest { display: inline-block; "
         "width: fit-content; height: fit-content }");
    // The checks below dereference this widget, so the test stops here if the parser dropped the
    // innermost element.
    ASSERT_TRUE(byId("deepest")) << "the page is within the parser's bound";
    EXPECT_EQ(byId("t")->getWidth(), 400);
    EXPECT_EQ(byId("row")->getChildCount(), 1000u);
    // A share of 400 / 1000 is below one pixel, and a column is kept at 1. The cells then reach
    // past the table, whose width stays at 400.
    EXPECT_EQ(byId("row")->getChildByIndex(1)->getWidth(), 1) << "a thousand columns share 400 pixels";
    EXPECT_EQ(byId("deepest")->getWidth(), 15);
    // The second child of the page is the outermost nested block. The only text lies below the
    // depth at which measuring stops, so this direct call finds no width, while the laid out span
    // above still has its 3 * 5 = 15.
    EXPECT_EQ(HtmlSizePass::fitContentWidth(*byId("page")->getChildByIndex(2), 0), 0)
        << "deeper than 32 levels counts nothing";
}

// Pages that name no font: the offsets act although nothing else runs the boxes' size pass.
TEST_F(HtmlPageTest, AbsoluteOffsetsOnAPageWithoutAFont)
{
    const struct
    {
        const char* name;
        const char* offsets;
        // The box starts at 0,20, below the block above it. From the right and bottom, x is 200 -
        // 10 - 30 = 160 and y is 20 + 100 - 5 - 20 = 95. In percent, x is half of 200 and y is 20
        // plus a tenth of 100.
        const char* rect;
    } cases[] = {
        {"left and top", "left: 10px; top: 5px", "10,25 30x20"},
        {"right and bottom", "right: 10px; bottom: 5px", "160,95 30x20"},
        {"percent of the box", "left: 50%; top: 10%", "100,30 30x20"},
    };
    for (const auto& c : cases) {
        // Uses loadStyled where most tests use load, so that the page gets no font. The offsets
        // are spliced into the rule of abs, which leaves the rest of the page equal for all cases.
        loadStyled(R"(<div id="page"><div id="above"></div><div id="box"><div id="abs"></div></div></div>)",
                   std::string("#page { display: block; width: 400px; height: 300px } "
                               "#above { display: block; width: 10px; height: 20px } "
                               "#box { display: block; position: relative; width: 200px; height: 100px } "
                               "#abs { display: block; position: absolute; width: 30px; height: 20px; ") +
                       c.offsets + " }");
        EXPECT_EQ(rectOf("box"), "0,20 200x100") << c.name;
        EXPECT_EQ(rectOf("abs"), c.rect) << c.name;
        closeAll();
    }
}

// Top-level elements of two pages, or of a page and a klui widget, under one parent with one id:
// each page goes below the widget before it, once, and nothing loops.
TEST_F(HtmlPageTest, PagesWhoseTopElementsShareAnIdStackOnce)
{
    const UIWidgetPtr root = g_ui.getRootWidget();
    const UIWidgetPtr plain = UIWidget::create();
    plain->setId("top");
    root->addChild(plain);
    plain->setRect(Rect(0, 0, 100, 30));
    // Created before the pages are loaded, so that errors logged while loading and settling are
    // caught as well.
    const LogCapture log;
    const std::string css = "#top { display: block; width: 100px; height: 50px }";
    loadStyled(R"(<div id="top"><div id="one"></div></div>)", css);
    loadStyled(R"(<div id="top"><div id="two"></div></div>)", css);
    // Repeated frames show a page that would be moved again in each pass: a position that creeps
    // or two widgets that push each other would not end at the values below.
    for (int frame = 0; frame < 10; ++frame) settle();
    // The indexes below need three children, so the test stops here when a page is missing.
    ASSERT_EQ(root->getChildCount(), 3);
    EXPECT_EQ(rectOf(root->getChildByIndex(1)), "0,0 100x30");
    EXPECT_EQ(rectOf(root->getChildByIndex(2)), "0,30 100x50") << "below the klui widget";
    // The widgets stack by their heights: 30 for the plain one, then 50 for the first page, which
    // puts the second at 80. Had the shared id led to the wrong widget, both pages could end up at
    // the same place.
    EXPECT_EQ(rectOf(root->getChildByIndex(3)), "0,80 100x50") << "below the first page";
    EXPECT_TRUE(log.errors().empty()) << log.all();
    closeAll();
    // The test made this widget itself, outside the loaded pages, so it also removes it.
    plain->destroy();
}

// A wrapped line of a centred paragraph is centred on its own.
TEST_F(HtmlPageTest, EachWrappedLineOfACentredParagraphIsCentred)
{
    std::string spans;
    for (int i = 0; i < 100; ++i) spans += "<span></span>";
    // A line of 600 holds sixty spans of 10, which leaves forty for the second line. The two lines
    // have different free space, so one offset for the whole paragraph could not be right for
    // both.
    load(R"(<div id="page">)" + spans + "</div>",
         "#page { display: block; width: 600px; height: 100px; text-align: center } "
         "span { display: inline-block; width: 10px; height: 10px }");
    const UIWidgetPtr page = byId("page");
    ASSERT_EQ(page->getChildCount(), 100);
    // Gives the outer edges of a line and the tops of its first and last span, so a span that
    // slipped to another line shows up too. The right edge is the last pixel covered, which is why
    // a line of 600 ends at 599.
    const auto extent = [&](int first, int last) {
        const Rect& a = page->getChildByIndex(first)->getRect();
        const Rect& b = page->getChildByIndex(last)->getRect();
        return std::to_string(a.left()) + ".." + std::to_string(b.right()) + " at " + std::to_string(a.top()) + "," +
               std::to_string(b.top());
    };
    EXPECT_EQ(extent(1, 60), "0..599 at 0,0") << "a full line";
    // Forty spans take 400, and (600 - 400) / 2 = 100 is left on each side: pixels 100 to 499.
    EXPECT_EQ(extent(61, 100), "100..499 at 10,10") << "forty spans centred in 600";
    expectStableUnderRequeue(page);
}

// More boxes than one run of the batch takes: the runs before the last hold the page's layout
// pass, which places every box once, after the batch, where each flow put it.
TEST_F(HtmlPageTest, APageLongerThanOneBatchRunIsPassedOverOnce)
{
    constexpr int count = 3000;
    // Ten boxes of 37 fill the page's 370 exactly, so the alignment of the lines has no free space
    // to work with and a box's place follows from its index alone.
    constexpr int perLine = 10;
    std::string boxes;
    for (int i = 0; i < count; ++i) boxes += "<i></i>";
    load(
        R"(<div id="page">)" + boxes + "</div>",
        "#page { display: block; width: 370px; height: 300px } i { display: inline-block; width: 37px; height: 12px }");
    const UIWidgetPtr page = byId("page");
    ASSERT_EQ(page->getChildCount(), count);
    // The counter is hooked up after loading has settled, so it leaves out the layout passes of
    // the load and counts those caused by the tasks queued below.
    run("passes = 0 g_ui.getRootWidget():recursiveGetChildById('page').onLayoutUpdate = "
        "function() passes = passes + 1 end");

    // Queues a task for every box, which is what makes the batch longer than one run. Each of them
    // touches the same parent, so without the hold the page could be laid out once per run.
    for (const UIWidgetPtr& box : page->getChildren()) box->scheduleHtmlTask(UIWidget::HtmlTask::AlignPass);
    settle();
    EXPECT_EQ(runString("return tostring(passes)"), "1");
    std::string misplaced;
    // Gathers the wrong places into one string and stops at about 200 characters, so a failure
    // prints a short list and not thousands of lines.
    for (int i = 0; i < count && misplaced.size() < 200; ++i) {
        // Column and row come from the index: box 13 is in column 3 of row 1, at 3 * 37 = 111 and
        // 12. The rows run far past the page's height of 300, which does not limit them.
        const Rect expected(i % perLine * 37, i / perLine * 12, 37, 12);
        // This list starts at 0, unlike getChildByIndex, which starts at 1.
        const UIWidgetPtr& box = page->getChildren()[static_cast<std::size_t>(i)];
        if (box->getRect() != expected) misplaced += std::to_string(i) + " at " + rectOf(box) + "; ";
    }
    EXPECT_EQ(misplaced, "");
}

} // namespace

namespace {

// An absolute box is block-level: inline and inline-block boxes take their top offset as a
// block does, not the line's margins.
TEST_F(HtmlPageTest, AnAbsoluteInlineBoxTakesItsTop)
{
    // The first span has a top margin of 3 and shares the parent with the absolute ones, so a box
    // that was still treated as part of the line would show a y other than its own offset.
    load(R"(<div id="page"><span id="first">x</span><span id="in"></span><span id="ib"></span></div>)",
         "#page { display: block; position: relative; width: 300px; height: 200px } "
         "#first { display: inline-block; width: 10px; height: 10px; margin-top: 3px } "
         "#in { position: absolute; left: 20px; top: 40px; width: 10px; height: 10px } "
         "#ib { display: inline-block; position: absolute; left: 50px; top: 60px; width: 10px; height: 10px }");
    EXPECT_EQ(rectOf("in"), "20,40 10x10");
    EXPECT_EQ(rectOf("ib"), "50,60 10x10");
}

// An absolute box follows its containing block when that is not its parent.
TEST_F(HtmlPageTest, AnAbsoluteBoxFollowsAContainingBlockAboveItsParent)
{
    // The boxes lt and rb stand in mid, which is not positioned, so their offsets refer to g, one
    // level up. The box own is a direct child of g with the same offsets as rb and serves as the
    // measure for it.
    load(R"(<div id="page"><div id="g"><div id="mid"><div id="lt"></div><div id="rb"></div></div>)"
         R"(<div id="own"></div></div></div>)",
         "#page { display: block; width: 800px; height: 600px } "
         "#g { display: block; position: relative; width: 300px; height: 100px } "
         "#mid { display: block; width: 100px; height: 20px } "
         "#lt, #rb, #own { display: block; position: absolute; width: 20px; height: 10px } "
         "#lt { left: 50%; top: 10% } #rb, #own { right: 0px; bottom: 0px }");
    // Half of g's 300 is 150 and a tenth of its 100 is 10. Measured against mid, which is 100 by
    // 20, it would be 50 and 2.
    EXPECT_EQ(rectOf("lt"), "150,10 20x10");
    EXPECT_EQ(rectOf("rb"), "280,90 20x10");
    // Only g is changed. Its size has to reach the boxes inside mid, although mid itself keeps its
    // size and gives them no reason to move.
    byId("g")->applyCssDimension(true, "500px");
    byId("g")->applyCssDimension(false, "200px");
    settle();
    // The corner moves to 500 - 20 = 480 and 200 - 10 = 190, the same for own and rb, and the
    // percentages of lt resolve again to 250 and 20.
    EXPECT_EQ(rectOf("own"), "480,190 20x10");
    EXPECT_EQ(rectOf("lt"), "250,20 20x10");
    EXPECT_EQ(rectOf("rb"), "480,190 20x10");
}

// Numbers past what a layout can add up are held at a bound, so the sums keep their sign.
TEST_F(HtmlPageTest, HugeCssNumbersDoNotOverflowTheLayout)
{
    // The values sit at or past the ends of a 32-bit integer: 2147483647 plus a padding of 10
    // would wrap to a negative width, and the column gap does not fit in 32 bits at all.
    load(R"(<div id="page"><div id="wide"></div><div id="low"></div><div id="gap"></div></div>)",
         "#page { display: block; width: 300px; height: 200px } "
         "#wide { display: block; width: 2147483647px; padding-left: 10px; height: 5px } "
         "#low { display: block; width: 5px; height: 5px; margin-top: 2147483647px } "
         "#gap { display: flex; width: 50px; height: 5px; column-gap: 99999999999px; margin-left: -2147483648px }");
    // The checks ask for signs and rough sizes, not exact values, so the bound itself can change
    // without breaking them.
    EXPECT_GT(byId("wide")->getRect().width(), 300);
    EXPECT_GT(byId("low")->getRect().top(), 0);
    EXPECT_LT(byId("gap")->getMarginLeft(), 0);
    // The left edge already contains the negative margin, and adding it once more must still stay
    // above about -1.07 billion, half of the 32-bit range. That leaves room for further sums.
    EXPECT_GT(byId("gap")->getRect().left() + byId("gap")->getMarginLeft(), -2147483647 / 2);
}

// The size pass leaves an element without text or children alone, so clearing an
// element's own text must not wait for it: the old text would stay drawn.
TEST_F(HtmlPageTest, AnElementsClearedTextIsNoLongerDrawn)
{
    load(R"(<div id="page"><div id="own"></div></div>)",
         "#page { display: block; width: 200px; height: 50px } #own { display: block; width: 100px; height: 10px }");
    const UIWidgetPtr own = byId("own");
    own->setText("hello");
    // The text has to be drawn once before it is cleared. Without this step the later check would
    // pass even if clearing did nothing.
    settle();
    EXPECT_EQ(own->getDrawnText(), "hello");
    own->setText("");
    settle();
    EXPECT_EQ(own->getDrawnText(), "");
}

} // namespace
