/*
 * Checks how a graph widget stores values, turns them into points and labels, and places the
 * readout boxes that follow the mouse. Values enter through addValue, which trims them to the
 * capacity and can drop runs of small ones. updateGraph then computes points and labels, hover
 * picks the value under the mouse, and resolveOverlaps separates boxes that would cover one
 * another. The probe class lets the tests call these steps singly and in that order, without a
 * real mouse. Graph numbers passed to the widget start at 1, while graphs() is indexed from 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/ui/uigraph.h"
#include "client/ui/widgetfixture.h"
#include "support/logcapture.h"

namespace {

// Opens the update and readout steps, which drawSelf runs for the window's mouse.
class GraphProbe : public UIGraph
{
public:
    using UIGraph::Graph;
    using UIGraph::graphs;
    using UIGraph::resolveOverlaps;
    using UIGraph::updateGraph;
    // Takes the 1-based number that the widget's methods use. graphs() gives read-only access, so
    // the cast is needed for updateInfo to store the picked index, line and box in the graph
    // itself. The result tells whether the picked value changed, so a second call that picks the
    // same value returns false.
    bool hover(int index, int mouseX) { return updateInfo(const_cast<Graph&>(graphs()[index - 1]), mouseX); }
};

class UIGraphTest : public ClientWidgetTest
{
protected:
    void SetUp() override
    {
        ClientWidgetTest::SetUp();
        // The probe's registration names UIGraph as its base, so UIGraph is registered first.
        g_lua.registerClass<UIGraph, UIWidget>();
        g_lua.registerClass<GraphProbe, UIGraph>();
        graph = std::make_shared<GraphProbe>();
        // The id appears in the widget's warnings, as the "(g)" that the out-of-bounds test
        // expects.
        graph->setId("g");
    }
    std::shared_ptr<GraphProbe> graph;
};

TEST_F(UIGraphTest, NumberTexts)
{
    // The unit is chosen before rounding, so 999999 stays in thousands and reads 1000.0K. A zero
    // decimal is left out for round values such as 3000, and 123456789 loses its fraction
    // altogether. The lowest int is included because it has no positive counterpart in an int.
    const std::vector<std::pair<int, std::string>> cases{{999, "999"},
                                                         {1000, "1K"},
                                                         {3000, "3K"},
                                                         {1500, "1.5K"},
                                                         {1234, "1.2K"},
                                                         {-2500, "-2.5K"},
                                                         {999999, "1000.0K"},
                                                         {1000000, "1KK"},
                                                         {2500000, "2.5KK"},
                                                         {123456789, "123KK"},
                                                         {-2147483648, "-2147KK"},
                                                         {0, "0"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(UIGraph::formatNumber(value), text) << value;
}

TEST_F(UIGraphTest, CapacityKeepsTheNewestValues)
{
    graph->createGraph();
    // With room for three values, adding the fourth drops the oldest, 1.
    graph->setCapacity(3);
    for (const int value : {1, 2, 3, 4}) graph->addValue(1, value);
    EXPECT_EQ(graph->getValues(1), (std::vector<int>{2, 3, 4}));
    // A negative capacity compares as a huge unsigned number and trims nothing.
    graph->setCapacity(-1);
    graph->addValue(1, 5);
    EXPECT_EQ(graph->getValues(1), (std::vector<int>{2, 3, 4, 5}));
}

TEST_F(UIGraphTest, SmallValueRunsKeepEveryEleventh)
{
    graph->createGraph();
    graph->addValue(1, 1, true);
    // The 1 already counts as small, so the zeros continue its run: ten are dropped and the 11th
    // is kept, then ten more are dropped and the 22nd is kept.
    for (int i = 0; i < 22; ++i) graph->addValue(1, 0, true);
    EXPECT_EQ(graph->getValues(1), (std::vector<int>{1, 0, 0}));
    // The 5 is too large to be dropped and ends the run. Of the two zeros after it one is kept at
    // once, without waiting for an eleventh, because the value before it was not small.
    graph->addValue(1, 5, true);
    graph->addValue(1, 0, true);
    graph->addValue(1, 0, true);
    EXPECT_EQ(graph->getValues(1), (std::vector<int>{1, 0, 0, 5, 0}));
}

TEST_F(UIGraphTest, SmallValueRunIsCountedAcrossGraphsAndResetByAnyKeptValue)
{
    graph->createGraph();
    graph->createGraph();
    graph->addValue(1, 1);
    graph->addValue(2, 1);
    // Ten drops shared by both graphs; the eleventh, on either graph, is kept.
    for (int i = 0; i < 5; ++i) {
        graph->addValue(1, 0, true);
        graph->addValue(2, 0, true);
    }
    graph->addValue(1, 0, true);
    EXPECT_EQ(graph->getValues(1), (std::vector<int>{1, 0}));
    EXPECT_EQ(graph->getValues(2), (std::vector<int>{1}));

    // A value kept without ignoring small values also restarts the run.
    for (int i = 0; i < 5; ++i) graph->addValue(1, 0, true);
    graph->addValue(2, 0);
    // Five drops came before the plain zero on graph 2. Had the count gone on from there, the
    // sixth of these ten would have been the eleventh and graph 1 would hold another zero.
    for (int i = 0; i < 10; ++i) graph->addValue(1, 0, true);
    EXPECT_EQ(graph->getValues(1), (std::vector<int>{1, 0}));
    EXPECT_EQ(graph->getValues(2), (std::vector<int>{1, 0}));
}

TEST_F(UIGraphTest, LabelsWithoutGraphsAndThePostponedUpdate)
{
    // With no graph to take it, the value is refused, and the update that follows leaves the
    // labels empty because the widget has no rectangle yet.
    graph->addValue(1, 3);
    graph->clear();
    graph->updateGraph();
    EXPECT_EQ(graph->getMaxLabel(), "");

    graph->setRect(Rect(20, 0, 100, 50));
    // Once there is a rectangle, drawing runs the update that is still due. With no values to
    // measure, the labels fall back to a scale from 0 to 1.
    record([this] { graph->drawSelf(DrawPoolType::ForegroundUI); });
    EXPECT_EQ(graph->getMaxLabel(), "1");
    EXPECT_EQ(graph->getAverageLabel(), "0.5");
    EXPECT_EQ(graph->getMinLabel(), "0");
}

TEST_F(UIGraphTest, PointsAndLabels)
{
    graph->setRect(Rect(0, 0, 101, 51));
    graph->createGraph();
    graph->createGraph();
    graph->addValue(1, 7);
    for (const int value : {4, 4, 4}) graph->addValue(2, value);
    graph->updateGraph();
    // One value sits at the left edge; equal values on the bottom line plus one.
    EXPECT_EQ(graph->graphs()[0].points, (std::vector<Point>{{0, 51}}));
    // Equal values leave a range of zero to scale by, so they are all put at the bottom. Three
    // values split the width of 101 into steps of 50.5, cut to 0, 50 and 101.
    EXPECT_EQ(graph->graphs()[1].points, (std::vector<Point>{{0, 51}, {50, 51}, {101, 51}}));
    EXPECT_EQ(graph->getMaxLabel(), "4");
    EXPECT_EQ(graph->getAverageLabel(), "7");

    graph->addValue(1, 2000);
    graph->addValue(1, 1500);
    graph->updateGraph();
    // The range is now 7 to 2000 over a height of 51, so 1500 lies (2000 - 1500) x 51 / 1993 =
    // 12.8 below the top, cut to 12.
    EXPECT_EQ(graph->graphs()[0].points, (std::vector<Point>{{0, 51}, {50, 0}, {101, 12}}));
    // (7 + 2000 + 1500) / 3 = 1169, shown as 1.2K.
    EXPECT_EQ(graph->getAverageLabel(), "1.2K");
}

TEST_F(UIGraphTest, ReadoutSidesAndOverlaps)
{
    graph->setRect(Rect(0, 0, 200, 200));
    graph->createGraph();
    graph->createGraph();
    // Three values over 200 pixels stand at x 0, 100 and 200. Their heights are the bottom, the
    // top and the middle, which the overlap cases below rely on.
    for (const int value : {0, 10, 5}) {
        graph->addValue(1, value);
        graph->addValue(2, value);
    }
    graph->updateGraph();

    // Near the right edge the box goes left of the line, near the left edge to its right.
    ASSERT_TRUE(graph->hover(1, 190));
    EXPECT_EQ(graph->graphs()[0].infoLine[0], Point(200, 0));
    EXPECT_EQ(graph->graphs()[0].infoRect.right(), 190);
    // 195 is still nearest to the third value, at x 200, as 190 was, so nothing changed.
    EXPECT_FALSE(graph->hover(1, 195));
    ASSERT_TRUE(graph->hover(1, 10));
    EXPECT_EQ(graph->graphs()[0].infoRect.left(), 10);
    EXPECT_EQ(graph->graphs()[0].infoText, "Value:  0");

    // Mid-height the second box moves up to end 2 px above the first.
    ASSERT_TRUE(graph->hover(1, 200));
    ASSERT_TRUE(graph->hover(2, 200));
    graph->resolveOverlaps();
    // These are references into the graphs, so they also show the boxes as moved by the second
    // resolveOverlaps below.
    const Rect& first = graph->graphs()[0].infoRect;
    const Rect& second = graph->graphs()[1].infoRect;
    EXPECT_EQ(first, graph->graphs()[0].infoRectBg);
    EXPECT_EQ(second.bottom(), first.top() - 2);
    EXPECT_EQ(second.height(), first.height());

    // At the top there is no room above: it goes 2 px below instead.
    ASSERT_TRUE(graph->hover(1, 100));
    ASSERT_TRUE(graph->hover(2, 100));
    graph->resolveOverlaps();
    EXPECT_EQ(second.top(), first.bottom() + 2);
    EXPECT_EQ(second.height(), first.height());
}

TEST_F(UIGraphTest, ZeroWidthContentPicksTheFirstValue)
{
    // One pixel wide, the rectangle has its left and right edge both at x 10, so there is no width
    // to divide the mouse position by.
    graph->setRect(Rect(10, 0, 1, 50));
    graph->createGraph();
    graph->addValue(1, 3);
    graph->addValue(1, 8);
    ASSERT_TRUE(graph->hover(1, 10));
    EXPECT_EQ(graph->graphs()[0].infoIndex, 0);
}

TEST_F(UIGraphTest, OutOfBoundsWarnings)
{
    LogCapture log;
    graph->createGraph();
    graph->setLineColor(0, Color::red);
    graph->setLineWidth(2, 3);
    graph->setInfoText(-1, "x");
    graph->setInfoLineColor(5, Color::red);
    graph->setTextBackground(2, Color::red);
    graph->setGraphVisible(2, false);
    graph->addValue(2, 1);
    // The whole list is compared, so the order of the calls above matters and each refused call
    // must log exactly one message.
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"[UIGraph::setLineColor (g)] Graph of index 0 out of bounds.",
                                        "[UIGraph::setLineWidth (g)] Graph of index 2 out of bounds.",
                                        "[UIGraph::setInfoText (g)] Graph of index -1 out of bounds.",
                                        "[UIGraph::setInfoLineColor (g)] Graph of index 5 out of bounds.",
                                        "[UIGraph::setTextBackground (g)] Graph of index 2 out of bounds.",
                                        "[UIGraph::setGraphVisible (g)] Graph of index 2 out of bounds.",
                                        "[UIGraph::addValue (g)] Graph of index 2 out of bounds. Use:\n"
                                        "    if graph:getGraphsCount() == 0 then\n"
                                        "        graph:createGraph()\n"
                                        "        graph:setLineWidth(1, 1)\n"
                                        "        graph:setLineColor(1, \"#FF0000\")\n"
                                        "    end\n"
                                        "    graph:addValue(1,value)"}));
    // The value meant for graph 2 must not have landed in graph 1.
    EXPECT_TRUE(graph->getValues(1).empty());
}

} // namespace
