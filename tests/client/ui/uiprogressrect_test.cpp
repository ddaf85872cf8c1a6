/*
 * Drives a countdown widget with a clock that the test sets itself, and checks its events, its
 * text and the triangles it draws. Starting it fires a progress update at once; after that,
 * advance() moves the clock and polls the dispatcher, and each 100 ms step fires one more update
 * until the finish event. The drawing tests leave the countdown out and set the percent directly.
 * They need the opaque background from SetUp, since a transparent one draws no wipe.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/ui/uiprogressrect.h"
#include "client/ui/widgetfixture.h"

namespace {

// A progress rect "w" whose script events append to the Lua list `log`.
class UIProgressRectTest : public ClientWidgetTest
{
protected:
    void SetUp() override
    {
        ClientWidgetTest::SetUp();
        g_lua.registerClass<UIProgressRect, UIWidget>();
        setMillis(1000);
        widget = UIProgressRect::create();
        widget->setRect(Rect(0, 0, 40, 20));
        widget->setBackgroundColor(Color(255, 0, 0, 255));
        expose(widget, "w");
        // The arguments are the percent, the remaining and the elapsed milliseconds: '4 2400 100'
        // is the first step of a 2500 ms countdown.
        run("log = {} "
            "function w:onProgressUpdate(p, r, e) table.insert(log, string.format('%g %d %d', p, r, e)) end "
            "function w:onProgressFinish() table.insert(log, 'finish') end");
    }
    void TearDown() override
    {
        // Ends a countdown that a test left running before the widget is released.
        widget->stop();
        widget.reset();
        ClientWidgetTest::TearDown();
    }
    std::string events() { return runString("local s = table.concat(log, '|') log = {} return s"); }

    // Advances the clock in 100 ms steps, running the dispatcher after each.
    void advance(int steps)
    {
        for (int i = 0; i < steps; ++i) {
            setMillis(g_clock.millis() + 100);
            g_dispatcher.poll();
        }
    }

    // Returns the corners of the drawn triangles, three to a triangle; an empty list means that
    // nothing was drawn.
    std::vector<Point> wipe(float percent, bool reverse)
    {
        widget->setPercent(percent);
        widget->setPercentReverse(reverse);
        return vertices(record([this] { widget->drawSelf(DrawPoolType::ForegroundUI); }));
    }

    std::shared_ptr<UIProgressRect> widget;
};

TEST_F(UIProgressRectTest, TimeTexts)
{
    // From ten seconds on the text has no decimals, from one second it has one, and below that
    // two, so 999 ms rounds up to 1.00s. Zero gives no text.
    const std::vector<std::pair<uint32_t, std::string>> cases{
        {2500, "2.5s"}, {500, "0.50s"}, {1500, "1.5s"}, {12000, "12s"}, {999, "1.00s"}, {10000, "10s"}, {0, ""}};
    for (const auto& [ms, text] : cases) EXPECT_EQ(UIProgressRect::timeText(ms), text) << ms;
}

TEST_F(UIProgressRectTest, ZeroDurationFinishesAtOnce)
{
    widget->setText("old");
    // No duration was set and it is 0, so start() itself fires the last update and the finish
    // event, without a poll.
    widget->start();
    EXPECT_EQ(events(), "100 0 0|finish");
    EXPECT_FLOAT_EQ(widget->getPercent(), 100);
    EXPECT_EQ(widget->getText(), "");
    EXPECT_FALSE(widget->isRunning());
}

TEST_F(UIProgressRectTest, CountdownStepsEveryHundredMillisecondsAndFinishes)
{
    widget->setDuration(2500);
    widget->start();
    EXPECT_EQ(events(), "0 2500 0");
    EXPECT_EQ(widget->getText(), "2.5s");

    // Ten steps are 1000 of 2500 ms, or 40 percent at 4 percent a step.
    advance(10);
    EXPECT_EQ(widget->getText(), "1.5s");
    EXPECT_FLOAT_EQ(widget->getPercent(), 40);
    EXPECT_EQ(events(), "4 2400 100|8 2300 200|12 2200 300|16 2100 400|20 2000 500|24 1900 600|28 1800 700|"
                        "32 1700 800|36 1600 900|40 1500 1000");

    // The last of these steps reaches 2500 ms and fires both the update at 100 percent and the
    // finish event.
    advance(15);
    EXPECT_EQ(events(), "44 1400 1100|48 1300 1200|52 1200 1300|56 1100 1400|60 1000 1500|64 900 1600|"
                        "68 800 1700|72 700 1800|76 600 1900|80 500 2000|84 400 2100|88 300 2200|"
                        "92 200 2300|96 100 2400|100 0 2500|finish");
    EXPECT_FALSE(widget->isRunning());
    EXPECT_EQ(widget->getTimeElapsed(), 2500u);
    advance(3);
    EXPECT_EQ(events(), "");
}

TEST_F(UIProgressRectTest, StopKeepsPercentAndTextAndShowTimeRewrites)
{
    widget->setDuration(2000);
    widget->start();
    advance(5);
    events();
    // Stopped after 500 of 2000 ms, it keeps its 25 percent, and the time that passes afterwards
    // does not count.
    widget->stop();
    advance(5);
    EXPECT_EQ(events(), "");
    EXPECT_FLOAT_EQ(widget->getPercent(), 25);
    EXPECT_EQ(widget->getText(), "1.5s");
    EXPECT_EQ(widget->getTimeElapsed(), 500u);

    // Starting again begins from zero and does not resume: the text below shows the full 2.0s, not
    // 1.5s.
    widget->start();
    events();
    widget->showTime(false);
    EXPECT_EQ(widget->getText(), "");
    widget->showTime(true);
    EXPECT_EQ(widget->getText(), "2.0s");
}

TEST_F(UIProgressRectTest, PercentIsClamped)
{
    widget->setPercent(150);
    EXPECT_FLOAT_EQ(widget->getPercent(), 100);
    widget->setPercent(-5);
    EXPECT_FLOAT_EQ(widget->getPercent(), 0);
}

// The content rectangle is 0..39 × 0..19: centre (19, 9).
TEST_F(UIProgressRectTest, WipeTriangles)
{
    // The wipe turns clockwise from (19, 0), above the centre. Reversed, it covers the part from 0
    // to the percent, otherwise the part from the percent to 100. So 0 forward and 100 reversed
    // cover the whole rectangle with five triangles, and 12.5, the top right corner, splits them
    // into the first one and the other four. The right and bottom corners are at 40 and 20, one
    // past the last pixel.
    const Point c(19, 9);
    struct Case
    {
        float percent;
        bool reverse;
        std::vector<Point> corners;
    };
    const std::vector<Case> cases{
        {0,
         false,
         {c, {40, 0}, {19, 0}, c, {40, 20}, {40, 0}, c, {0, 20}, {40, 20}, c, {0, 0}, {0, 20}, c, {19, 0}, {0, 0}}},
        {100, false, {}},
        {0, true, {}},
        {100,
         true,
         {c, {40, 0}, {19, 0}, c, {40, 20}, {40, 0}, c, {0, 20}, {40, 20}, c, {0, 0}, {0, 20}, c, {19, 0}, {0, 0}}},
        {12.5f, true, {c, {40, 0}, {19, 0}}},
        {12.5f, false, {c, {40, 20}, {40, 0}, c, {0, 20}, {40, 20}, c, {0, 0}, {0, 20}, c, {19, 0}, {0, 0}}},
        // Reversed offsets take the float percent, the others whole percents.
        {50, true, {c, {40, 0}, {19, 0}, c, {40, 20}, {40, 0}, c, {21, 20}, {40, 20}}},
        {50, false, {c, {0, 20}, {22, 20}, c, {0, 0}, {0, 20}, c, {19, 0}, {0, 0}}},
        {99.9f,
         true,
         {c, {40, 0}, {19, 0}, c, {40, 20}, {40, 0}, c, {0, 20}, {40, 20}, c, {0, 0}, {0, 20}, c, {18, 0}, {0, 0}}},
        {99.9f, false, {c, {19, 0}, {18, 0}}},
    };
    for (const Case& test : cases)
        EXPECT_EQ(wipe(test.percent, test.reverse), test.corners) << test.percent << " reverse " << test.reverse;
}

TEST_F(UIProgressRectTest, NoWipeWithoutBackgroundOrProgress)
{
    // At 0 percent the wipe would cover the whole rectangle, so the empty result comes from the
    // transparent background here and from showProgress further down.
    widget->setBackgroundColor(Color(255, 0, 0, 0));
    EXPECT_TRUE(wipe(0, false).empty());
    widget->setBackgroundColor(Color(255, 0, 0, 255));
    widget->showProgress(false);
    EXPECT_TRUE(wipe(0, false).empty());
}

TEST_F(UIProgressRectTest, StyleAttributes)
{
    widget->applyStyle(
        uitest::parseStyle("P\n  percent: 30.5\n  duration: 700\n  percent-reverse: true\n  show-time: false\n"));
    EXPECT_FLOAT_EQ(widget->getPercent(), 30.5f);
    EXPECT_EQ(widget->getDuration(), 700u);
    EXPECT_TRUE(widget->isPercentReverse());
    // With the time shown, the text after start() would be 2.0s.
    widget->setDuration(2000);
    widget->start();
    EXPECT_EQ(widget->getText(), "");
}

} // namespace
