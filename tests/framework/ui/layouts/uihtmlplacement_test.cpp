/*
 * Builds whole pages and checks where their boxes stand, first for different margins and offsets
 * in the CSS, then after a script has changed the tree, a text, a font, a placement or a style.
 * load() settles the page before it returns, but a change made by run() only queues layout work,
 * so settle() has to come before rects are read again. The tests that loop over cases close each
 * page before loading the next, because the pages reuse the same ids and widgets are looked up
 * from the root.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/stdext/string.h"
#include "uihtmlpagefixture.h"

namespace {

// Pages changed by scripts the way a page author changes them; w(id) finds a widget.
class HtmlPlacementTest : public HtmlPageTest
{
protected:
    void SetUp() override
    {
        HtmlPageTest::SetUp();
        // Defined once the base fixture has set up the UI. It searches from the root on every
        // call, so it finds the widgets of whichever page is loaded at that time.
        run("function w(id) return g_ui.getRootWidget():recursiveGetChildById(id) end");
    }

    // The top rows of the ids, as "id=y".
    static std::string rows(const std::vector<std::string>& ids)
    {
        // A missing widget gives "b=missing" instead of ending the test, so a failed comparison
        // shows the state of all the ids at once.
        std::string text;
        for (const std::string& id : ids) {
            if (!text.empty()) text += ' ';
            const UIWidgetPtr widget = byId(id);
            text += id + "=" + (widget ? std::to_string(widget->getRect().top()) : "missing");
        }
        return text;
    }
};

TEST_F(HtmlPlacementTest, MarginsBetweenStackedBlocksCollapse)
{
    const struct
    {
        const char* name;
        const char* css;
        // bottom() is the last row inside a box, so blocks that touch are already 1 apart. Margins
        // of 10 and 20 collapse to 20 and give 21; -5 and 20 add up to 15 and give 16.
        int32_t gap; // the second block's top minus the first one's bottom
    } cases[] = {
        {"no margins: the row after", "", 1},
        {"the larger margin, not the sum", "#one { margin-bottom: 10px } #two { margin-top: 20px }", 21},
        {"a negative margin is added", "#one { margin-bottom: -5px } #two { margin-top: 20px }", 16},
        {"one margin alone", "#two { margin-top: 7px }", 8},
    };
    for (const auto& c : cases) {
        load(R"(<div id="page"><div id="one"></div><div id="two"></div></div>)",
             std::string("#page { display: block; width: 300px; height: 200px } "
                         "#one, #two { display: block; width: 50px; height: 10px } ") +
                 c.css);
        EXPECT_EQ(byId("two")->getRect().top() - byId("one")->getRect().bottom(), c.gap) << c.name;
        // The next page has a "one" and a "two" as well, and a page left open would be found by
        // the same lookup.
        closeAll();
    }
}

TEST_F(HtmlPlacementTest, AutoMarginsAndRelativeOffsets)
{
    const struct
    {
        const char* name;
        const char* css;
        // The box has 300 - 100 = 200 pixels to spare. Two auto margins take 100 each, so x is 10
        // + 100 = 110. A left one alone takes all 200 and gives 210, or 190 beside a right margin
        // of 20.
        const char* box;
        // The same in every case: the block below stays at y 10, since a relative offset moves
        // only the box that has it.
        const char* next;
    } cases[] = {
        // The content runs from x 10 to 309.
        {"both margins auto centre", "margin: 0 auto", "110,0 100x10", "10,10 100x10"},
        {"a left auto margin pushes right", "margin-left: auto", "210,0 100x10", "10,10 100x10"},
        {"a fixed right margin stays", "margin-left: auto; margin-right: 20px", "190,0 100x10", "10,10 100x10"},
        {"relative top and left move the box, not the flow", "position: relative; top: 5px; left: 7px",
         "17,5 100x10", "10,10 100x10"},
        {"relative bottom and right move it back", "position: relative; bottom: 4px; right: 3px", "7,-4 100x10",
         "10,10 100x10"},
        {"top wins over bottom", "position: relative; top: 2px; bottom: 9px", "10,2 100x10", "10,10 100x10"},
        {"a centred box moves too", "position: relative; margin: 0 auto; left: 10px", "120,0 100x10",
         "10,10 100x10"},
    };
    for (const auto& c : cases) {
        load(R"(<div id="page"><div id="box"></div><div id="next"></div></div>)",
             std::string("#page { display: block; width: 300px; height: 200px; padding-left: 10px; "
                         "padding-right: 10px } #box, #next { display: block; width: 100px; height: 10px } "
                         "#box { ") +
                 c.css + " }");
        EXPECT_EQ(rectOf("box"), c.box) << c.name;
        EXPECT_EQ(rectOf("next"), c.next) << c.name;
        // Running the passes again must not add an offset twice. Starting from 17,5, a second top
        // of 5 and left of 7 would end at 24,10.
        expectStableUnderRequeue(byId("page"));
        closeAll();
    }
}

// Three stacked blocks 10, 20 and 30 high, and a second container below.
TEST_F(HtmlPlacementTest, TreeChangesFlowTheChildrenAgain)
{
    const struct
    {
        const char* name;
        const char* script;
        // The expected boxes from top to bottom. Each y is the sum of the heights above it: with
        // "c" lowered to the front, "a" starts at 30 and "b" at 30 + 10 = 40.
        const char* rows;
    } cases[] = {
        {"removed", "w('page'):removeChild(w('b'))", "a=0 c=10"},
        {"destroyed", "w('b'):destroy()", "a=0 c=10"},
        {"display none", "w('b'):setDisplay(0)", "a=0 c=10"},
        {"hidden and shown again", "w('b'):setDisplay(0) w('b'):setDisplay(1)", "a=0 b=10 c=30"},
        {"lowered", "w('page'):lowerChild(w('c'))", "c=0 a=30 b=40"},
        {"raised", "w('page'):raiseChild(w('a'))", "b=0 c=20 a=50"},
        {"moved to an index", "w('page'):moveChildToIndex(w('c'), 2)", "a=0 c=10 b=40"},
        {"reordered", "w('page'):reorderChildren({w('c'), w('b'), w('a')})", "c=0 b=30 a=50"},
        {"inserted into another parent", "w('other'):insertChild(1, w('b'))", "a=0 c=10 b=100 d=120"},
        {"added to another parent", "w('other'):addChild(w('a'))", "b=0 c=20 d=100 a=105"},
    };
    for (const auto& c : cases) {
        // Both containers have a fixed height of 100, so "other" starts at y 100 no matter what
        // "page" loses. A box moved there counts from 100: put before "d", the 20 high "b" pushes
        // it to 120.
        load(R"(<div id="top"><div id="page"><div id="a"></div><div id="b"></div><div id="c"></div></div>)"
             R"(<div id="other"><div id="d"></div></div></div>)",
             "#top { display: block; width: 300px; height: 300px } "
             "#page, #other { display: block; width: 300px; height: 100px } "
             "#a, #b, #c, #d { display: block; width: 50px } #a { height: 10px } #b { height: 20px } "
             "#c { height: 30px } #d { height: 5px }");
        // Pins the starting layout, so that a difference found later comes from the script.
        ASSERT_EQ(rows({"a", "b", "c", "d"}), "a=0 b=10 c=30 d=100");
        run(c.script);
        settle();
        std::vector<std::string> ids;
        // The ids are taken from the expected text, "c=0 a=30 b=40" giving c, a, b. rows() then
        // answers in the same order, and a box that was removed or hidden is not asked for.
        for (const std::string& row : stdext::split(c.rows, " ")) ids.push_back(row.substr(0, row.find('=')));
        EXPECT_EQ(rows(ids), c.rows) << c.name;
        closeAll();
    }
}

// A fit-content span around one text: the span follows what the text becomes.
TEST_F(HtmlPlacementTest, TextAndFontChangesResizeTheBoxesAround)
{
    // Nearly twice as wide as the grid font: "abc" takes 27 pixels instead of 15. The font is
    // imported before the loop because the script refers to it by name.
    files.write("wide.klfont",
                fonts::klfont("wide", fonts::GridKeys + std::string("  fixed-glyph-width: 9\n  space-width: 3\n")));
    ASSERT_TRUE(g_fonts.importFont("/wide"));
    files.copyTrueType("sans.ttf");
    const struct
    {
        const char* name;
        std::string script;
    } cases[] = {
        {"a longer text", "w('fit'):getChildByIndex(1):setText('abcdef')"},
        {"another font", "w('fit'):getChildByIndex(1):setFont('wide')"},
        {"a TrueType font", "w('fit'):getChildByIndex(1):setTTFFont('/sans.ttf', 24, 0, '#000000')"},
    };
    for (const auto& c : cases) {
        load(R"(<div id="page"><span id="fit">abc</span><div id="below"></div></div>)",
             "#page { display: block; width: 300px; height: 200px; text-align: left } "
             "#fit { display: inline-block; width: fit-content; height: fit-content } "
             "#below { display: block; width: 10px; height: 10px }");
        // The index counts from 1, as in the scripts. The scripts change this text widget in
        // place, so the pointer stays good after they have run.
        const UIWidgetPtr text = byId("fit")->getChildByIndex(1);
        ASSERT_EQ(rectOf(byId("fit")), "0,0 15x8");
        run(c.script);
        settle();
        // The TrueType case has no round number to expect, so the text only has to outgrow its
        // first 15 pixels. The exact checks are the relations: the span is as large as its text,
        // and the block below starts on the row right after the span.
        EXPECT_GT(text->getWidth(), 15) << c.name;
        EXPECT_EQ(byId("fit")->getSize(), text->getSize()) << c.name;
        EXPECT_EQ(byId("below")->getRect().top(), byId("fit")->getRect().bottom() + 1) << c.name;
        closeAll();
    }
}

TEST_F(HtmlPlacementTest, AGrowingTextGrowsItsFitContentHeightBox)
{
    load(R"(<div id="page"><div id="box">abc</div><div id="below"></div></div>)",
         "#page { display: block; width: 300px; height: 200px } "
         "#box { display: block; width: 100px; height: fit-content } "
         "#below { display: block; width: 10px; height: 10px }");
    ASSERT_EQ(byId("box")->getHeight(), 8);
    // One line of 8 pixels becomes 16 at twice the scale. The width is fixed at 100, so only the
    // height can follow, and "below" moves down with it.
    run("w('box'):getChildByIndex(1):setFontScale(2)");
    settle();
    EXPECT_EQ(byId("box")->getHeight(), 16);
    EXPECT_EQ(rectOf("below"), "0,16 10x10");
}

TEST_F(HtmlPlacementTest, APlacementSetByScriptPlacesTheBox)
{
    load(R"(<div id="page"><span id="s"></span></div>)",
         "#page { display: block; width: 300px; height: 200px; text-align: left } "
         "#s { display: inline-block; width: 20px; height: 10px }");
    ASSERT_EQ(rectOf("s"), "0,0 20x10");
    run("w('s'):setPlacement('bottom-right')");
    settle();
    // The box's corner meets the corner of the page: 300 - 20 = 280 and 200 - 10 = 190.
    EXPECT_EQ(rectOf("s"), "280,190 20x10");
}

// The flex layout places its items once; a container that only moves takes them along.
TEST_F(HtmlPlacementTest, AMovedFlexContainerTakesItsItemsAndTheirTextAreas)
{
    load(R"(<div id="page"><div id="above"></div><div id="row"><div id="item">go</div><div id="other"></div>)"
         R"(</div></div>)",
         "#page { display: block; width: 300px; height: 200px } #above { display: block; width: 10px; "
         "height: 10px } #row { display: flex; width: 300px; height: 30px } "
         "#item, #other { display: block; width: fit-content; height: 20px; text-align: left }");
    const UIWidgetPtr text = byId("item")->getChildByIndex(1);
    text->setEventListener(EVENT_TEXT_CLICK);
    // The tags are not shown and only "go" lies between them. The three glyphs of "go!" make the
    // item 15 wide.
    text->setText("[text-event]go[/text-event]!");
    settle();
    // No frame is drawn here, so the glyph positions are computed by hand before a lookup by
    // position. This is not repeated after the move, so the later lookup depends on the text areas
    // having moved along.
    text->updateGlyphsCoords();
    ASSERT_EQ(rectOf("item"), "0,10 15x20");
    ASSERT_EQ(text->getTextByPos(Point(2, 12)), "go");

    // Growing this block by 30 pushes the row from y 10 to 40 and leaves its size alone. The point
    // that hit the text at y 12 must then hit it at 42 and find nothing at 12.
    run("w('above'):setHeight('40px')");
    settle();
    EXPECT_EQ(rectOf("row"), "0,40 300x30");
    EXPECT_EQ(rectOf("item"), "0,40 15x20");
    EXPECT_EQ(byId("other")->getRect().top(), 40);
    EXPECT_EQ(text->getRect().top(), 40);
    EXPECT_EQ(text->getTextByPos(Point(2, 42)), "go") << "the text area moved with its text";
    EXPECT_EQ(text->getTextByPos(Point(2, 12)), "");
}

// A script that makes a box absolute: its auto width fits the content from then on.
TEST_F(HtmlPlacementTest, ABoxTurnedAbsoluteFitsItsContent)
{
    load(R"(<div id="page"><div id="box">abc</div></div>)",
         "#page { display: block; position: relative; width: 300px; height: 200px } "
         "#box { display: block; width: auto; height: 10px }");
    // While in the flow, an auto width fills the page. Without this check, the narrow width at the
    // end would not prove a change.
    ASSERT_EQ(byId("box")->getWidth(), 300);
    run("w('box'):mergeStyle({position = 'absolute', left = '0px', top = '0px'})");
    settle();
    // The style change has replaced the auto width itself, not just the current size. That is why
    // the text set afterwards is followed too: 6 * 5 = 30.
    EXPECT_EQ(byId("box")->getCssWidth().unit, CssLength::FitContent);
    run("w('box'):getChildByIndex(1):setText('abcdef')");
    settle();
    EXPECT_EQ(byId("box")->getWidth(), 30) << "six glyphs";
}

} // namespace
