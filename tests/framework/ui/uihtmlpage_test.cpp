/*
 * Loads one HTML page with its stylesheet, lets the size pass run and compares the resulting
 * rectangles, margins and anchors with values worked out by hand. The later steps reuse the same
 * widgets and change lengths or sizes one at a time, so they depend on the state left by the steps
 * before them. Each change takes effect only when settle() runs the pending work, which is why
 * every read of a new width follows it.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "uihtmlanchors.h"
#include "uihtmlpagefixture.h"

using htmlanchors::anchorsOf;

namespace {

void dump(const UIWidgetPtr& w, int depth = 0)
{
    if (!w) return;
    const Rect& r = w->getRect();
    printf("%*s%s [%s] %d,%d %dx%d disp=%d m=%d,%d,%d,%d  {%s}\n", depth * 2, "", w->getId().c_str(), w->getText().c_str(), r.x(), r.y(),
           r.width(), r.height(), (int)w->getDisplay(), w->getMarginTop(), w->getMarginRight(), w->getMarginBottom(), w->getMarginLeft(), anchorsOf(w).c_str());
    for (const auto& c : w->getChildren()) dump(c, depth + 1);
}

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
    EXPECT_EQ(rectOf("page"), "0,0 300x300") << "a px width holds the paddings";
    EXPECT_EQ(rectOf("full"), "10,0 280x10");
    // The page's content width is 300 - 10 - 10 = 280, and half of that is 140.
    EXPECT_EQ(rectOf("half"), "10,9 140x10");
    // The children take 5+40+5 and 5+60+5, so the line is 120 wide and as tall as the taller
    // child, 30.
    EXPECT_EQ(rectOf("fit"), "90,18 120x30");
    EXPECT_EQ(byId("fitText")->getWidth(), 40) << "eight glyphs";
    EXPECT_EQ(anchorsOf(byId("box")), "left>parent.left top>fit.bottom") << "below the line's tallest";
    EXPECT_EQ(rectOf("box"), "10,47 200x100");
    // An auto width fills what the two offsets leave: 200 - 10 - 10 = 180, starting 10 right of
    // the box's x of 10.
    EXPECT_EQ(rectOf("both"), "20,47 180x10");
    EXPECT_EQ(byId("both")->getMarginLeft(), 10);
    EXPECT_EQ(byId("both")->getMarginRight(), 10);
    EXPECT_EQ(rectOf("own"), "25,47 100x10") << "its own margin moves it and keeps its width";
    EXPECT_EQ(byId("quarter")->getMarginLeft(), 100) << "25% of the top-most ancestor's 400";
    EXPECT_EQ(rectOf("item"), "10,146 40x50");
    expectStableUnderRequeue(byId("page"));

    int32_t width = 0;
    int32_t height = 0;
    // With a limit of 100, the children's 50 + 70 no longer fit on one line. The width is then the
    // wider line, 70, and the height is 20 + 30.
    byId("fit")->measureContent(width, height, 100);
    EXPECT_EQ(width, 70) << "the second child wraps";
    EXPECT_EQ(height, 50);

    // A wider page leaves the applied percent alone until the length is dirty again.
    const UIWidgetPtr half = byId("half");
    // The content width becomes 420 - 20 = 400, so 50% would be 200, yet a scheduled pass alone
    // keeps 140.
    byId("page")->setWidth(420);
    half->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
    settle();
    EXPECT_EQ(half->getWidth(), 140);
    half->applyCssDimension(true, "50%");
    settle();
    EXPECT_EQ(half->getWidth(), 200);

    // The flex item keeps a width within one pixel of what it measures.
    const UIWidgetPtr item = byId("item");
    // The content measures 40. Widths of 41 and 39 are one pixel off and stay, while 45 is
    // corrected to 40.
    for (const auto& [current, expected] : {std::pair{41, 41}, {39, 39}, {45, 40}}) {
        item->resize(current, 10);
        item->applyCssDimension(true, "auto");
        byId("row")->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
        settle();
        EXPECT_EQ(item->getWidth(), expected) << current;
    }
}

} // namespace
